// The SubDL search answer: every result's URL is a path on the download
// server, never a way out of it.
#include <cstring>

#include "base/lvsf_results.h"
#include "fuzz_support.h"
#include "providers/lvsf_subdl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lvsf_reset_search();
    lvsf_found rc = lvsf_subdl_parse(reinterpret_cast<const char *>(data), size);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::nothing,
                          lvsf_found::out_of_memory});
    if ((rc == lvsf_found::ok) != (lvsubfetch_result_count() > 0))
        __builtin_trap();
    for (int i = 0; i < lvsubfetch_result_count(); i++) {
        const lvsf_result *r = lvsf_result_at(i);
        if (!r->url || std::strstr(r->url, "..") || std::strncmp(r->url, "https://", 8) != 0 ||
            !std::strchr(r->url + 8, '/'))
            __builtin_trap();
    }
    fuzz::check_results();
    lvsf_reset_search();
    return 0;
}
