/*
 * Asks the library for the name of each bit from 1 upward and stops at the first empty name, so
 * the library's own list decides which providers exist here.
 */
#include "providers.h"

#include <algorithm>

#include "lvsubfetch.h"
#include "text.h"

provider_names provider_list()
{
    provider_names list;
    for (int bit = 1; *lvsubfetch_provider_name(bit); bit <<= 1)
        list.emplace_back(lvsubfetch_provider_name(bit), bit);
    std::sort(list.begin(), list.end());
    return list;
}

int provider_bit(const std::string &name)
{
    for (int bit = 1; *lvsubfetch_provider_name(bit); bit <<= 1)
        if (name == lvsubfetch_provider_name(bit))
            return bit;
    return 0;
}

const char *provider_name(int bit)
{
    const char *name = lvsubfetch_provider_name(bit);
    return *name ? name : "?";
}

int provider_mask(const std::string &list)
{
    int mask = 0;
    // An empty item, as in "a,,b" or an empty list, matches no name and fails the whole list.
    for (const std::string &name : comma_items(list)) {
        int bit = provider_bit(name);
        if (!bit)
            return -1;
        mask |= bit;
    }
    return mask;
}
