// Where a subtitle goes and how it is named and written.
#pragma once

#include <cstddef>
#include <string>

// The language part of a subtitle name for a --lang code: the language
// table's ISO 639-1 code, with the region where its row has one (pt-BR,
// zh-CN, zh-TW), as lvsubfetch_result_language_tag gives a result's; any
// other code lowercased; "und" for none.
std::string language_tag(const std::string &code);
// stem.tag.ext (a result's lvsubfetch_result_language_tag), the extension
// reduced to letters and digits (default srt).
std::string subtitle_name(const std::string &stem, const std::string &tag, const std::string &ext);
// Whether dir already holds a subtitle of stem in one of the comma list's
// languages, under its ISO 639-1 or 639-2 code.
bool has_subtitle(const std::string &dir, const std::string &stem, const std::string &languages);

struct write_outcome {
    int code; // an exit code
    std::string message;
};
// Writes data to standard output; EXIT_IO with a message when it cannot.
int write_stdout(const unsigned char *data, size_t len);
// Writes a new file, or with replace over an existing regular file; a
// symbolic link or any other kind of file in its place is refused.
write_outcome write_file(const std::string &path, const unsigned char *data, size_t len, bool replace);
