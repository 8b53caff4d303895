// lyrics: the LRC lyrics of a song, written to a file.
#include <cstdio>
#include <string_view>

#include "commands.h"
#include "exit_code.h"
#include "failure.h"
#include "interrupt.h"
#include "lvsubfetch.h"
#include "options.h"
#include "output_name.h"
#include "text.h"

int cmd_lyrics(const options &o)
{
    if (o.args.size() < 2 || o.args.size() > 3)
        return usage_error("lyrics takes TITLE and an optional ARTIST", "lyrics");
    const char *artist = o.args.size() == 3 ? o.args[2].c_str() : nullptr;
    // A song has one language: of a list (a settings file's included) the first.
    std::string language = o.lang ? comma_items(*o.lang)[0] : "";
    if (o.lang && language != *o.lang)
        std::fprintf(stderr, "lvsubfetch: note: lyrics takes one language; searching in %s\n",
                     printable(language).c_str());
    int rc = lvsubfetch_search_by_title(o.args[1].c_str(), artist, language.empty() ? nullptr : language.c_str());
    if (interrupted())
        return interrupted_exit();
    if (rc)
        return library_failure("lyrics search", rc, o);
    size_t len = 0;
    const unsigned char *data = lvsubfetch_data(0, &len);
    if (o.out && *o.out == "-") {
        // A failure to write is told when the program ends.
        write_stdout(std::string_view(reinterpret_cast<const char *>(data), len));
        return EXIT_OK;
    }
    std::string path = o.out ? *o.out : std::string(lvsubfetch_result_filename(0));
    if (!o.out && (path.empty() || path.find('/') != std::string::npos || path == ".."))
        path = "lyrics.lrc";
    write_outcome written = write_file(path, data, len, o.force);
    if (written.code) {
        std::fprintf(stderr, "lvsubfetch: %s\n", written.message.c_str());
        return written.code;
    }
    std::printf("wrote %s (%zu bytes)\n", printable(path).c_str(), len);
    return EXIT_OK;
}
