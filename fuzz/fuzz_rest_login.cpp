// The OpenSubtitles REST login answer: a token, and a download base that is
// only ever an https URL on a bare host.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "providers/lvsf_rest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *token = nullptr, *base = nullptr;
    lvsf_found rc =
        lvsf_rest_parse_login(reinterpret_cast<const char *>(data), size, &token, &base);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::out_of_memory});
    if ((rc == lvsf_found::ok) != (token != nullptr) || (token && !*token) ||
        (rc != lvsf_found::ok && base))
        __builtin_trap();
    if (base) {
        const char *host = base + 8;
        size_t n = std::strlen(base);
        if (std::strncmp(base, "https://", 8) != 0 || n < 15 ||
            std::strcmp(base + n - 7, "/api/v1") != 0)
            __builtin_trap();
        const char *slash = std::strchr(host, '/');
        if (slash != base + n - 7 || std::strchr(base, '?'))
            __builtin_trap();
    }
    std::free(token);
    std::free(base);
    return 0;
}
