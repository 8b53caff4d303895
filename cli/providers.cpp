/*
 * Maps provider names to their LVSF_P_* bits and back through one constant table, which each
 * function scans from the start.
 */
#include "providers.h"

#include "lvsubfetch.h"
#include "text.h"

namespace {

// In name order, the order of provider_list.
const struct {
    const char *name;
    int bit;
} k_providers[] = {
    {"cloud", LVSF_P_CLOUD},         {"netease", LVSF_P_NETEASE}, {"osdb", LVSF_P_OSDB},
    {"osdb-rest", LVSF_P_OSDB_REST}, {"shooter", LVSF_P_SHOOTER}, {"stremio-osdb", LVSF_P_STREMIO_OSDB},
    {"subdl", LVSF_P_SUBDL},         {"subhub", LVSF_P_SUBHUB},
};

} // namespace

provider_names provider_list()
{
    provider_names list;
    for (const auto &p : k_providers)
        list.emplace_back(p.name, p.bit);
    return list;
}

int provider_bit(const std::string &name)
{
    for (const auto &p : k_providers)
        if (name == p.name)
            return p.bit;
    return 0;
}

const char *provider_name(int bit)
{
    for (const auto &p : k_providers)
        if (p.bit == bit)
            return p.name;
    return "?";
}

int provider_mask(const std::string &list)
{
    int mask = 0;
    // Names must match exactly. comma_items keeps empty items, so "", "osdb," and "osdb, subdl" (a
    // space before the second name) all give -1, while a repeated name merely sets its bit again.
    for (const std::string &name : comma_items(list)) {
        int bit = provider_bit(name);
        if (!bit)
            return -1;
        mask |= bit;
    }
    return mask;
}
