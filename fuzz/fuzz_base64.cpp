// Base64 decoding of arbitrary text; whatever decodes must survive a round
// trip through the encoder.
#include <cstdlib>
#include <cstring>

#include "base/lvsf_codec.h"
#include "base/lvsf_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    char *out = nullptr;
    size_t out_len = 0;
    int rc = lvsf_base64_decode(text, size, &out, &out_len);
    if (rc != 0) {
        // A failed decode must leave both outputs as they were set above.
        if (out || out_len)
            __builtin_trap();
        return 0;
    }
    // Four characters carry three bytes, and the added 3 leaves room for a partial last group: a
    // size of 6 allows 1 * 3 + 3 = 6 bytes.
    if (!out || out[out_len] != '\0' || out_len > size / 4 * 3 + 3)
        __builtin_trap();
    char *again = lvsf_base64_encode(out, out_len);
    if (!again)
        __builtin_trap();
    char *back = nullptr;
    size_t back_len = 0;
    // Compared by length, since decoded bytes may include NULs.
    if (lvsf_base64_decode(again, std::strlen(again), &back, &back_len) != 0 ||
        back_len != out_len || std::memcmp(back, out, out_len) != 0)
        __builtin_trap();
    std::free(back);
    std::free(again);
    std::free(out);
    return 0;
}
