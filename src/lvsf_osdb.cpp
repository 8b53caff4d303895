#include "lvsf_osdb.h"

#include <cstring>

#include "lvsf_util.h"

namespace {

constexpr size_t k_nag_max = 4096;
// The short link to the VIP page and the domain-form name before " VIP".
const char *const k_nag_markers[] = {"osdb.link/vip", "OpenSubtitles.org VIP"};

} // namespace

void lvsf_osdb_reset() {}

int lvsf_is_vip_nag(const char *data, size_t len)
{
    if (!data || len > k_nag_max)
        return 0;
    char text[k_nag_max + 1];
    std::memcpy(text, data, len);
    text[len] = '\0';
    for (const char *marker : k_nag_markers)
        if (lvsf_ci_contains(text, marker))
            return 1;
    return 0;
}
