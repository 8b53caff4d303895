// A cancel that lands after a search began and before it asked anyone (a
// player's quit racing its search): no request is sent, and the search fails
// with 1 naming the providers it did not ask, never 5.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lvsubfetch.h"
#include "recording_http.h"
#include "transport/lvsf_cancel.h"

namespace {

TEST(SearchCancelledEarly, NamesEveryProviderNotAsked)
{
    struct {
        std::function<int()> search;
        const char *message;
    } cases[] = {
        {[] { return lvsubfetch_search("a;b;c;d", nullptr, 0, "Tide.mkv", "en", 0); },
         "search: cancelled; not asked: shooter, subhub"},
        {[] { return lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","filename":"Tide.mkv","providers":36})"); },
         "search_ex: cancelled; not asked: stremio-osdb, subhub"},
        {[] { return lvsubfetch_search_subhub(2, "Tide", 0, "en"); },
         "search_subhub: cancelled; not asked: subhub"},
        {[] { return lvsubfetch_search_by_title("Tide", nullptr, nullptr); },
         "search_by_title: cancelled; not asked: netease"},
    };
    for (const auto &c : cases) {
        lvsubfetch_shutdown();
        lvsf_test::RecordingHttp http;
        http.answer("ANY", "/", 200, "[]");
        ASSERT_EQ(http.install(), 0);
        {
            // The export's own call nests in this one, cancelled before it starts.
            lvsf_call_scope call;
            ASSERT_EQ(lvsf_cancel(), 1);
            EXPECT_EQ(c.search(), LVSF_ERR_TRANSPORT);
        }
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_TRUE(http.log().empty());
        for (int p = LVSF_P_SHOOTER; p <= LVSF_P_CLOUD; p <<= 1)
            EXPECT_EQ(lvsubfetch_provider_status(p), LVSF_ST_NOT_QUERIED) << p;
    }
    lvsubfetch_shutdown();
}

} // namespace
