// The OpenSubtitles REST search answer.
#include "base/lvsf_results.h"
#include "fuzz_support.h"
#include "lvsubfetch.h"
#include "providers/lvsf_rest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The result table outlives a call, so records of an earlier input would falsify the count.
    lvsf_reset_search();
    // The length's parity picks the method without using up an input byte: 10 bytes give full
    // text, 11 give IMDb.
    int method = size % 2 ? LVSF_MATCH_IMDB : LVSF_MATCH_FULLTEXT;
    lvsf_found rc = lvsf_rest_parse_search(reinterpret_cast<const char *>(data), size, method);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::nothing,
                          lvsf_found::out_of_memory});
    if ((rc == lvsf_found::ok) != (lvsubfetch_result_count() > 0))
        __builtin_trap();
    for (int i = 0; i < lvsubfetch_result_count(); i++) {
        const lvsf_result *r = lvsf_result_at(i);
        // A record may claim a hash match whichever method was passed in.
        if (r->match_method != method && r->match_method != LVSF_MATCH_HASH)
            __builtin_trap();
    }
    fuzz::check_results();
    lvsf_reset_search();
    return 0;
}
