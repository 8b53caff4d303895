// Numbers read from answers: lvsf_read_double must read any text as strtod
// does in the C locale (the fuzzer's own locale), sign and rounding included.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_util.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text = fuzz::text(data, size);
    double expected = std::strtod(text.c_str(), nullptr);
    double got = lvsf_read_double(text.c_str());
    if (std::isnan(expected) ? !std::isnan(got)
                             : got != expected || std::signbit(got) != std::signbit(expected))
        __builtin_trap();
    return 0;
}
