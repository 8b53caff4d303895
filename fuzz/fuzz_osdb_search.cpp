// The OpenSubtitles XML-RPC SearchSubtitles answer, read into the result
// table, which is then written as the results JSON.
#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "providers/lvsf_osdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lvsf_reset_search();
    int status = -1;
    int rc = lvsf_osdb_parse_search(reinterpret_cast<const char *>(data), size, &status);
    if (rc != 0 && rc != 3 && rc != 4 && rc != 8 && rc != 9)
        __builtin_trap();
    if ((rc == 0) != (lvsubfetch_result_count() > 0) || status < 0 || status > 999)
        __builtin_trap();
    lvsf_pop_incomplete();
    if (!lvsubfetch_results_json())
        __builtin_trap();
    lvsf_reset_search();
    return 0;
}
