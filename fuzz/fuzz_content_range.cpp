// Content-Range values: the parser's results must be consistent with what it
// accepted, and the total helper must agree with it.
#include <string>

#include "base/lvsf_util.h"
#include "fuzz_support.h"
#include "tavrin/tavrin_http_util.h"
#include "transport/lvsf_http_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string value = fuzz::text(data, size);
    int64_t first = 0, last = 0, total = 0;
    int rc = tavrin_content_range(value.c_str(), &first, &last, &total);
    if (rc != 0 && rc != -1)
        __builtin_trap();
    if (rc == 0) {
        // Each part may be -1 but nothing lower; the two checks below skip negative parts.
        if (first < -1 || last < -1 || total < -1)
            __builtin_trap();
        if (last >= 0 && last < first)
            __builtin_trap();
        // The total is held against first alone: for 10-19 a total of 5 traps and 15 passes.
        if (first >= 0 && last >= 0 && total >= 0 && total < first)
            __builtin_trap();
    }
    int64_t tfirst = 0, ttotal = 0;
    int trc = lvsf_content_range_total(value.c_str(), &tfirst, &ttotal);
    // The helper must succeed exactly when the parser does and gives both a first byte and a
    // total; a -1 in either means it must fail.
    bool both = rc == 0 && first >= 0 && total >= 0;
    if ((trc == 0) != both)
        __builtin_trap();
    if (trc == 0 && (tfirst != first || ttotal != total))
        __builtin_trap();
    return 0;
}
