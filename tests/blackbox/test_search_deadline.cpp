// An extended search bounded by deadline_ms through the built-in libcurl
// backend, over loopback servers of which one answers at once and the others
// stall for far longer than the deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "lvsubfetch.h"
#include "stalled_providers.h"

namespace {

// Asked at once, or with "concurrent": false in this order: Stremio, SubDL,
// then the hub.
std::string request(bool concurrent = true)
{
    return std::string(R"({"imdb_id":"tt7654321","filename":"Tide.mkv","providers":100,)") +
           R"("deadline_ms":1500,"concurrent":)" + (concurrent ? "true}" : "false}");
}

class SearchDeadline : public ::testing::Test {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), LVSF_OK);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key"), LVSF_OK);
        ASSERT_TRUE(net.stall({LVSF_P_SUBDL, LVSF_P_SUBHUB}));
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // The search's result code, checking that it ended well within a stall.
    static int search(bool concurrent = true)
    {
        auto start = std::chrono::steady_clock::now();
        int rc = lvsubfetch_search_ex(request(concurrent).c_str());
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(1500 + 1500));
        return rc;
    }

    lvsf_test::StalledProviders net{20};
};

TEST_F(SearchDeadline, AnswersBeforeTheDeadlineAreKept)
{
    ASSERT_TRUE(net.answer_stremio());
    ASSERT_EQ(search(), LVSF_OK) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_result_count(), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(lvsubfetch_result_provider(i), LVSF_P_STREMIO_OSDB);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_WORKING);
    // SubDL's request was cut at the deadline, which leaves it not queried;
    // the hub was never asked.
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBDL), LVSF_ST_NOT_QUERIED);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), LVSF_ST_NOT_QUERIED);
}

TEST_F(SearchDeadline, NothingBeforeTheDeadlineNamesWhoDidNotAnswer)
{
    ASSERT_TRUE(net.stall({LVSF_P_STREMIO_OSDB}));
    struct {
        bool concurrent;
        const char *message;
    } cases[] = {
        // All three asked at once, all cut off.
        {true, "search_ex: deadline of 1500 ms passed; no answer from: stremio-osdb, subdl, subhub"},
        // Stremio cut off; the others never asked.
        {false, "search_ex: deadline of 1500 ms passed; no answer from: stremio-osdb; "
                "not asked: subdl, subhub"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.concurrent);
        EXPECT_EQ(search(c.concurrent), LVSF_ERR_TRANSPORT);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(lvsubfetch_result_count(), 0);
        // Not queried, and so no message of their own: the last error names them.
        for (int p : {LVSF_P_STREMIO_OSDB, LVSF_P_SUBDL, LVSF_P_SUBHUB}) {
            EXPECT_EQ(lvsubfetch_provider_status(p), LVSF_ST_NOT_QUERIED) << p;
            EXPECT_STREQ(lvsubfetch_provider_message(p), "") << p;
        }
    }
}

} // namespace
