// The release-name reader and the fit over long names: the input repeated
// to 1 MiB (a site tag, an episode form, a bracket over and over). Run with a
// short -timeout (scripts/fuzz.sh): a reading that is not linear in the
// name's length is a finding.
#include <cstdint>
#include <string>

#include "base/lvsf_release.h"
#include "base/lvsf_results.h"
#include "search/lvsf_fit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    constexpr size_t k_size = 1 << 20;
    const std::string piece(reinterpret_cast<const char *>(data), size);
    std::string name;
    name.reserve(k_size + size);
    while (name.size() < k_size)
        name += piece;
    const lvsf_fit_request video{lvsf_read_release(name), "", 0};
    std::string file = name.substr(0, name.find('\0'));
    lvsf_result r{};
    r.filename = file.data();
    lvsf_fit_results(video, true, &r, 1);
    if (r.fit_rank <= 0)
        __builtin_trap();
    return 0;
}
