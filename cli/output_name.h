// Where a subtitle goes and how it is named and written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// stem.tag.ext (a result's lvsubfetch_result_language_tag), the extension
// reduced to letters and digits (default srt).
std::string subtitle_name(const std::string &stem, const std::string &tag, const std::string &ext);
// The names in dir of subtitles of stem in the language of tag: stem.LANG.EXT,
// LANG any code lvsubfetch_lang_tag gives tag for (case ignored, ISO 639-1,
// 639-2/B or /T, with a region: "EN", "fre", "pt-br", "en-us"), EXT any
// subtitle extension the library knows; none for "und".
std::vector<std::string> subtitles_of(const std::string &dir, const std::string &stem, const std::string &tag);

struct write_outcome {
    int code; // an exit code
    std::string message;
};
// Writes a new file, or with replace over an existing regular file; a
// symbolic link or any other kind of file in its place is refused. The bytes
// go to a temporary file beside path that is renamed into place, so a failed
// write leaves what was there untouched.
write_outcome write_file(const std::string &path, const unsigned char *data, size_t len, bool replace);
// Makes the folders of path below base that are missing; "" or what failed.
std::string make_folders(const std::string &base, const std::string &path);
