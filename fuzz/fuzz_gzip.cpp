// The gzip reader over arbitrary bytes: a result is NUL-terminated and within
// the 16 MiB ceiling, a failure leaves nothing behind.
#include <cstdlib>

#include "base/lvsf_codec.h"
#include "base/lvsf_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *out = nullptr;
    size_t out_len = 0;
    int rc = lvsf_gunzip(data, size, &out, &out_len);
    if (rc != 0) {
        if (out || out_len || (rc != -1 && rc != -2 && rc != -3))
            __builtin_trap();
        return 0;
    }
    if (!out || out_len > 16777216 || out[out_len] != '\0')
        __builtin_trap();
    std::free(out);
    return 0;
}
