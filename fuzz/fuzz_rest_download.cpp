// The OpenSubtitles REST download-link answer: only http(s) links pass.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "providers/lvsf_rest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *link = nullptr;
    lvsf_found rc = lvsf_rest_parse_download(reinterpret_cast<const char *>(data), size, &link);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::out_of_memory});
    // Equal truth values pass: ok needs a link, and each other code needs null.
    if ((rc == lvsf_found::ok) != (link != nullptr))
        __builtin_trap();
    if (link && std::strncmp(link, "https://", 8) != 0 && std::strncmp(link, "http://", 7) != 0)
        __builtin_trap();
    std::free(link);
    return 0;
}
