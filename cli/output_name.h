// Where a subtitle goes and how it is named and written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// stem.tag.ext (a result's lvsubfetch_result_language_tag), the extension
// reduced to letters and digits (default srt).
std::string subtitle_name(const std::string &stem, const std::string &tag, const std::string &ext);
// A subtitle of a video already in its folder: stem[.LANG][.FLAG...].EXT,
// EXT a subtitle extension the library knows, LANG "und" or a code
// lvsubfetch_lang_tag reads (case ignored, ISO 639-1, 639-2/B or /T, with a
// region, or an English name of the language table: "EN", "fre", "pt-br",
// "en-us", "English", "Portuguese (BR)"), FLAG one of sdh, hi, cc, forced,
// default, full, case ignored.
struct subtitle_there {
    std::string name;
    std::string tag;     // its language tag; "und" as written, "" when the name has no language
    bool forced = false; // it holds only the lines in a foreign language
};
// The names in dir, sorted; none when it cannot be read.
std::vector<std::string> folder_names(const std::string &dir);
// The subtitles of stem among names, the folder_names of dir.
std::vector<subtitle_there> subtitles_there(const std::string &dir, const std::vector<std::string> &names,
                                            const std::string &stem);

struct write_outcome {
    int code; // an exit code
    std::string message;
    int error = 0; // the errno of a failed write
};
// Why path cannot take a new file (replace: over the regular file there),
// or "" when it can; the code is EXIT_EXISTS.
write_outcome write_refusal(const std::string &path, bool replace);
// Writes a new file, or with replace over an existing regular file; a
// symbolic link or any other kind of file in its place is refused. The bytes
// go to a temporary file beside path that is renamed into place, so a failed
// write leaves what was there untouched.
write_outcome write_file(const std::string &path, const unsigned char *data, size_t len, bool replace);
// Makes the folders of path below base that are missing; "" or what failed.
std::string make_folders(const std::string &base, const std::string &path);
