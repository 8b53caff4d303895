// The zip reader over arbitrary archives: an extracted member is within the
// 16 MiB limit, NUL-terminated and comes with its stored name (which may
// begin with a NUL byte, so read as text it can be empty); a failure leaves
// nothing behind.
#include <cstdlib>
#include <cstring>

#include "base/lvsf_codec.h"
#include "base/lvsf_util.h"
#include "fuzz_support.h"
#include "providers/lvsf_subdl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *out = nullptr, *name = nullptr;
    size_t out_len = 0;
    int rc = lvsf_unzip_subtitle(reinterpret_cast<const char *>(data), size, &out, &out_len, &name);
    fuzz::check_code(rc, {0, -1, -2, -3, -4});
    if (rc != 0) {
        if (out || name || out_len)
            __builtin_trap();
        return 0;
    }
    if (!out || !name || out_len > LVSF_16MIB || out[out_len] != '\0')
        __builtin_trap();
    std::free(out);
    std::free(name);
    return 0;
}
