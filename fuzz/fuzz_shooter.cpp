// The Shooter search answer.
#include "base/lvsf_results.h"
#include "fuzz_support.h"
#include "providers/lvsf_shooter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lvsf_reset_search();
    int rc = lvsf_shooter_parse(reinterpret_cast<const char *>(data), size);
    fuzz::check_code(rc, {0, 3, 4, 8});
    if ((rc == 0) != (lvsubfetch_result_count() > 0))
        __builtin_trap();
    fuzz::check_results();
    lvsf_reset_search();
    return 0;
}
