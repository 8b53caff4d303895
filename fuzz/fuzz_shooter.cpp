// The Shooter search answer.
#include "base/lvsf_results.h"
#include "fuzz_support.h"
#include "providers/lvsf_shooter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Emptied before parsing so the count below reflects this input alone.
    lvsf_reset_search();
    lvsf_found rc = lvsf_shooter_parse(reinterpret_cast<const char *>(data), size);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::nothing,
                          lvsf_found::out_of_memory});
    // Compared before check_results, which drops an incomplete last record and could so change the
    // count.
    if ((rc == lvsf_found::ok) != (lvsubfetch_result_count() > 0))
        __builtin_trap();
    fuzz::check_results();
    lvsf_reset_search();
    return 0;
}
