// The release-name reader over arbitrary bytes, and the fit of a name to
// itself: the parts read are well formed, and a name never names another
// title or episode than its own.
#include <cstdint>
#include <string>

#include "base/lvsf_release.h"
#include "base/lvsf_results.h"
#include "search/lvsf_fit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name(reinterpret_cast<const char *>(data), size);
    const lvsf_release r = lvsf_read_release(name);
    if (!r.title.empty() && (r.title.front() == ' ' || r.title.back() == ' ' ||
                             r.title.find("  ") != std::string::npos))
        __builtin_trap();
    for (char c : r.title + r.group)
        if (c >= 'A' && c <= 'Z')
            __builtin_trap();
    if (r.episode_last < r.episode || (r.episode && r.episode_last == 0))
        __builtin_trap();
    if (r.year && (r.year < 1900 || r.year > 2099))
        __builtin_trap();

    const std::string file = name.substr(0, name.find('\0'));
    lvsf_result res{};
    res.filename = const_cast<char *>(file.c_str());
    lvsf_fit_results({lvsf_read_release(file), "", 0}, true, &res, 1);
    const lvsf_release self = lvsf_read_release(file);
    const int want = self.title.empty() ? LVSF_FIT_UNKNOWN : self.group.empty() ? LVSF_FIT_EPISODE : LVSF_FIT_RELEASE;
    if (res.fit != want || res.fit_rank <= 0)
        __builtin_trap();
    return 0;
}
