// Provider names as the options take them: the library's own names.
#include <gtest/gtest.h>

#include "lvsubfetch.h"
#include "providers.h"

namespace {

// Checks both directions between provider names and bits. provider_mask ORs the bits of a
// comma-separated list and gives -1 for the whole list if one item is unknown, in the wrong case
// or empty, as after a trailing comma.
TEST(ProviderNames, OptionsTakeTheLibrarysNames)
{
    struct {
        const char *list;
        int mask;
    } cases[] = {
        {"subdl", LVSF_P_SUBDL},
        {"osdb-rest,stremio-osdb,shooter", LVSF_P_OSDB_REST | LVSF_P_STREMIO_OSDB | LVSF_P_SHOOTER},
        {"cloud,netease,osdb,subhub", LVSF_P_CLOUD | LVSF_P_NETEASE | LVSF_P_OSDB | LVSF_P_SUBHUB},
        {"subdl,opensubtitles", -1},
        {"SubDL", -1},
        {"subdl,", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(provider_mask(c.list), c.mask) << c.list;
    provider_names list = provider_list();
    ASSERT_EQ(list.size(), 8u);
    for (size_t i = 0; i < list.size(); i++) {
        EXPECT_STREQ(provider_name(list[i].second), list[i].first.c_str());
        if (i) {
            // Strictly less, so this also rules out duplicate names.
            EXPECT_LT(list[i - 1].first, list[i].first); // name order
        }
    }
    EXPECT_STREQ(provider_name(0), "?");
    EXPECT_STREQ(provider_name(LVSF_P_CLOUD << 1), "?");
}

} // namespace
