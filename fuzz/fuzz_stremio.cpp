// The Stremio addon's answer, with and without a language filter.
#include <cstring>

#include "base/lvsf_results.h"
#include "fuzz_support.h"
#include "providers/lvsf_stremio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lvsf_reset_search();
    // Odd lengths parse with the filter and even ones without; each code in the list has a comma
    // on both sides.
    const char *filter = size % 2 ? ",eng,pob," : nullptr;
    lvsf_found rc = lvsf_stremio_parse(reinterpret_cast<const char *>(data), size, filter);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::nothing,
                          lvsf_found::out_of_memory});
    if ((rc == lvsf_found::ok) != (lvsubfetch_result_count() > 0))
        __builtin_trap();
    for (int i = 0; i < lvsubfetch_result_count(); i++) {
        const lvsf_result *r = lvsf_result_at(i);
        // strncmp gives nonzero on a mismatch, so the bracket is true only when neither scheme
        // fits. The null test comes first because strncmp must not get a null pointer.
        if (!r->url || (std::strncmp(r->url, "https://", 8) && std::strncmp(r->url, "http://", 7)))
            __builtin_trap();
    }
    fuzz::check_results();
    lvsf_reset_search();
    return 0;
}
