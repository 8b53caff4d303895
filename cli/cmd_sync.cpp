// sync: how a subtitle file lines up with a video's speech, and a copy shifted to fit.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "commands.h"
#include "encoding.h"
#include "exit_code.h"
#include "failure.h"
#include "interrupt.h"
#include "lvsubfetch.h"
#include "options.h"
#include "output_name.h"
#include "speech_fit.h"
#include "text.h"
#include "tracks.h"
#include "video.h"

namespace {

// 64 << 20 is 67108864 bytes: read_subtitle takes a file of exactly that size and refuses one byte
// more. Its message spells the limit out, so the two change together.
constexpr size_t k_largest_subtitle = 64 << 20;

struct file_bytes {
    std::string bytes;
    std::string reason; // why the file cannot be read, "" when it was
};

// Callers test reason before they use bytes: after a failure midway, bytes still holds what was
// read up to then.
file_bytes read_subtitle(const std::string &path)
{
    if (std::string reason = unreadable_reason(path); !reason.empty())
        return {"", reason};
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {"", std::strerror(errno)};
    file_bytes out;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal that arrives during the read, such as the first Ctrl-C, is no read error; the
        // loop goes on and cmd_sync notices the interruption at its library calls.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            out.reason = std::strerror(errno);
        // Tested before the append, so bytes never grows past the limit, whatever size the file
        // seemed to have.
        if (n > 0 && out.bytes.size() + static_cast<size_t>(n) > k_largest_subtitle)
            out.reason = "larger than a subtitle can be (64 MiB)";
        // End of file (n is 0) leaves reason empty; an error or an oversized file comes here with
        // reason set. All of them leave by this break so that the descriptor is closed.
        if (n <= 0 || !out.reason.empty())
            break;
        out.bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

// Says why the speech of the video could not be measured; its exit code.
int speech_failure(const std::string &source, int code)
{
    // Asked first, because a Ctrl-C also makes the library call fail, and the message below would
    // then blame the video.
    if (interrupted())
        return interrupted_exit();
    std::fprintf(stderr, "lvsubfetch: %s: cannot measure its speech: %s\n", printable(source).c_str(),
                 library_message(code).c_str());
    return code == LVSF_ERR_PARSE ? EXIT_IO : EXIT_LIBRARY;
}

void print_fit(std::FILE *to, const subtitle_fit &fit)
{
    std::fprintf(to, "offset  %s\nratio   %s\nscore   %s (%s %s)\n", seconds_text(fit.offset_ms).c_str(),
                 number_text(fit.ratio).c_str(), number_text(fit.score, 3).c_str(),
                 fits(fit) ? "fits: at least" : "does not fit: under", number_text(LVSF_SYNC_FITS, 2).c_str());
}

} // namespace

// The subtitle is read and converted before the speech is measured, so a bad subtitle path fails
// early. The fit call receives only the cues, so it has to come after lvsubfetch_sync_video, which
// takes the video.
int cmd_sync(const options &o)
{
    // args[0] is the command name, so two operands make three.
    if (o.args.size() != 3)
        return usage_error("sync takes a VIDEO and a SUBTITLE", "sync");
    const std::string &source = o.args[1], &subtitle = o.args[2];
    bool to_stdout = o.out && *o.out == "-";
    if (to_stdout && o.json)
        return usage_error("sync: --json and -o - both want standard output", "sync");
    file_bytes file = read_subtitle(subtitle);
    if (!file.reason.empty())
        return cannot_read(subtitle, file.reason);
    // The library takes the cues as UTF-8, as get writes them.
    utf8_outcome text = subtitle_to_utf8(file.bytes);
    if (!text.note.empty())
        std::fprintf(stderr, "lvsubfetch: %s: %s%s\n", printable(subtitle).c_str(), text.warning ? "warning: " : "",
                     text.note.c_str());
    if (!is_url(source))
        if (std::string reason = unreadable_reason(source); !reason.empty())
            return cannot_read(source, reason);
    quiet_ffmpeg_log();
    if (int rc = lvsubfetch_sync_video(source.c_str()))
        return speech_failure(source, rc);
    // cues points into text.bytes, which must stay alive and unchanged until the shift below has
    // read it.
    const auto *cues = reinterpret_cast<const unsigned char *>(text.bytes.data());
    subtitle_fit fit;
    if (int rc = lvsubfetch_sync_fit_bytes(cues, text.bytes.size(), &fit.offset_ms, &fit.ratio, &fit.score)) {
        if (interrupted())
            return interrupted_exit();
        std::fprintf(stderr, "lvsubfetch: %s: cannot measure it: %s\n", printable(subtitle).c_str(),
                     library_message(rc).c_str());
        return EXIT_LIBRARY;
    }
    // With -o - the measurement goes to standard error, so that standard output carries the
    // subtitle alone.
    if (o.json)
        std::printf("{%s}\n", fit_members(fit).c_str());
    else
        print_fit(to_stdout ? stderr : stdout, fit);
    if (!o.out)
        return EXIT_OK;
    // Reached only when a copy was asked for: a poor fit ends with EXIT_LIBRARY here, while the
    // same fit without -o is just reported and ends with EXIT_OK.
    if (!fits(fit)) {
        std::fprintf(stderr, "lvsubfetch: %s does not fit the speech of %s; %s is not written\n",
                     printable(subtitle).c_str(), printable(source).c_str(), printable(*o.out).c_str());
        return EXIT_LIBRARY;
    }
    const unsigned char *shifted = nullptr;
    size_t len = 0;
    if (int rc = lvsubfetch_sync_shift(cues, text.bytes.size(), fit.offset_ms, fit.ratio, &shifted, &len))
        return library_failure("shifting " + printable(subtitle), rc, o);
    if (to_stdout) {
        // A failure to write is told when the program ends.
        write_stdout(std::string_view(reinterpret_cast<const char *>(shifted), len));
        return EXIT_OK;
    }
    write_outcome written = write_file(*o.out, shifted, len, o.force);
    if (written.code) {
        std::fprintf(stderr, "lvsubfetch: %s\n", written.message.c_str());
        return written.code;
    }
    // Left out under --json, where standard output holds just the one object printed above.
    if (!o.json)
        std::printf("wrote %s (%zu bytes), %s\n", printable(*o.out).c_str(), len, shift_text(fit).c_str());
    return EXIT_OK;
}
