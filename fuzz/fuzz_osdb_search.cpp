// The OpenSubtitles XML-RPC SearchSubtitles answer, read into the result
// table, which is then written as the results JSON.
#include "base/lvsf_results.h"
#include "fuzz_support.h"
#include "lvsubfetch.h"
#include "providers/lvsf_osdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lvsf_reset_search();
    int status = -1;
    lvsf_found rc = lvsf_osdb_parse_search(reinterpret_cast<const char *>(data), size, &status);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::nothing,
                          lvsf_found::out_of_memory, lvsf_found::refused});
    if ((rc == lvsf_found::ok) != (lvsubfetch_result_count() > 0) || status < 0 || status > 999)
        __builtin_trap();
    lvsf_pop_incomplete();
    if (!lvsubfetch_results_json())
        __builtin_trap();
    lvsf_reset_search();
    return 0;
}
