// Subtitle bytes turned into UTF-8 for writing.
#pragma once

#include <string>
#include <string_view>

struct utf8_outcome {
    std::string bytes;
    std::string note;     // "" when the bytes were UTF-8 already
    bool warning = false; // the encoding was not recognised and the bytes are kept as received
};

// UTF-8 from a byte order mark, valid UTF-8 as it is, otherwise the detected
// encoding converted. Line endings are kept.
utf8_outcome subtitle_to_utf8(std::string_view raw);
