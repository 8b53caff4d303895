// headers_json as the shell passes it: accepted lists hold only valid header
// lines, and recording them again gives strict JSON.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_json.h"
#include "base/lvsf_util.h"
#include "fuzz_support.h"
#include "transport/lvsf_http_headers.h"

namespace {

// Wants at least one byte before the first colon, a space right after it, no control bytes and
// fewer than 2048 bytes in all.
bool valid_line(const char *line)
{
    const char *colon = std::strchr(line, ':');
    if (!colon || colon == line || colon[1] != ' ')
        return false;
    // Read as unsigned so that bytes from 128 up pass; as signed chars they would be negative and
    // fall below 32.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(line); *p; p++) {
        if (*p < 32 || *p == 127)
            return false;
    }
    return std::strlen(line) < 2048;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string json = fuzz::text(data, size);
    char **lines = nullptr;
    size_t count = 0;
    int rc = lvsf_parse_headers_json(json.c_str(), &lines, &count);
    if (rc != 0) {
        // A refused list must hand back nothing to free, and 6 is the one error code allowed.
        if (lines || count || rc != 6)
            __builtin_trap();
        return 0;
    }
    // A null list is fine only when the count is 0.
    if (count > 32 || (count && !lines))
        __builtin_trap();
    for (size_t i = 0; i < count; i++) {
        if (!valid_line(lines[i]))
            __builtin_trap();
    }
    // A null result skips this check; otherwise the text must parse as an object, not an array.
    if (char *recorded = lvsf_headers_to_json(lines, count)) {
        lvsf_jdoc doc;
        if (!lvsf_json_parse(doc, recorded, std::strlen(recorded)) || !doc.IsObject())
            __builtin_trap();
        std::free(recorded);
    }
    lvsf_free_lines(lines, count);
    return 0;
}
