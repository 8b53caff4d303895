// Subtitle bytes turned into UTF-8 for writing.
#pragma once

#include <string>
#include <string_view>

struct utf8_outcome {
    std::string bytes;
    std::string note;     // "" when the bytes were UTF-8 already
    bool warning = false; // the encoding was not recognised and the bytes are kept as received
};

// UTF-16 with a byte order mark converted, and without one when NUL bytes
// stand at one parity of position in a quarter of the byte pairs at least;
// UTF-8 (with or without its mark) as it is, otherwise the encoding uchardet
// detects converted, an ISO-8859 table whose C1 range the bytes use by its
// Windows code page when the table does not decode them (iso-8859-9 as
// windows-1254; likewise 1250, 1252, 1253, 1257). The bytes are kept, with a
// warning, when uchardet names no encoding or the bytes do not decode in the
// one it names into text (no invalid sequence, no control character besides
// tab, CR and LF). Line endings are kept.
utf8_outcome subtitle_to_utf8(std::string_view raw);
