// The hub's search answer; each result's link (the element written back as
// JSON, the body of the later download) must itself be strict JSON.
#include <cstring>

#include "base/lvsf_results.h"
#include "fuzz_support.h"
#include "providers/lvsf_subhub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lvsf_reset_search();
    lvsf_found rc = lvsf_subhub_parse_search(reinterpret_cast<const char *>(data), size);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::nothing,
                          lvsf_found::out_of_memory});
    if ((rc == lvsf_found::ok) != (lvsubfetch_result_count() > 0))
        __builtin_trap();
    fuzz::check_results();
    for (int i = 0; i < lvsubfetch_result_count(); i++) {
        const lvsf_result *r = lvsf_result_at(i);
        lvsf_jdoc doc;
        if (!r->link || !lvsf_json_parse(doc, r->link, std::strlen(r->link)) || !doc.IsObject())
            __builtin_trap();
    }
    lvsf_reset_search();
    return 0;
}
