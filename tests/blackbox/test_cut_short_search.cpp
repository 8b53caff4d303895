// A search that a cancel stops between two exchanges, as a player's quit
// handler can: after one provider's answer, before the next provider (or the
// same provider's next request) is asked. What the providers that answered
// said never reads as "nothing there": the search fails with 1 and names who
// was cut off and who was not asked, and those are not-queried with no
// message of their own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "recording_http.h"

namespace {

using lvsf_test::RecordingHttp;
using lvsf_test::service_answer;

// A file of the demo's offline answers.
std::string demo_answer(const std::string &name)
{
    return lvsf_test::read_file(lvsf_test::demo_dir() + "/" + name);
}

struct cut_case {
    const char *what;
    std::function<void(RecordingHttp &)> answers; // routes, and the one that cancels after its answer
    std::function<int()> search;
    int code;
    const char *message;
    std::vector<std::string> sent; // the requests, as request_tag names them
    int provider;                  // the provider the cancel cut off or left unasked
    int answered;                  // one that answered before, with its status
    int answered_status;
};

TEST(CutShortSearch, NamesWhoWasCutOffAndNeverReadsAsNothingThere)
{
    const cut_case cases[] = {
        {"first generation: the hub answered empty, REST not asked",
         [](RecordingHttp &http) {
             http.answer("GET", "/api/hub", 200, "[]");
             http.answer("GET", "api.opensubtitles.com", 200, service_answer("rest-search-empty.json"));
             http.after_answer("/api/hub", [] { lvsubfetch_cancel(); });
         },
         [] {
             return lvsubfetch_search(nullptr, nullptr, 0, "Tide.mkv", "en",
                                      LVSF_P_SUBHUB | LVSF_P_OSDB_REST);
         },
         LVSF_ERR_TRANSPORT, "search: cancelled; not asked: osdb-rest", {"subhub"}, LVSF_P_OSDB_REST,
         LVSF_P_SUBHUB, LVSF_ST_EMPTY},
        {"Shooter's English answer was empty, its Chinese request refused",
         [](RecordingHttp &http) {
             http.answer("POST", "shooter.cn", 200, service_answer("shooter-not-found.bin"));
             http.after_answer("shooter.cn", [] { lvsubfetch_cancel(); });
         },
         [] { return lvsubfetch_search_ex(R"({"hash_shooter":"a;b;c;d","lang":"en","providers":1})"); },
         LVSF_ERR_TRANSPORT, "search_ex: cancelled; no answer from: shooter", {"shooter"},
         LVSF_P_SHOOTER, 0, 0},
        {"the hub's first language answered empty, the second not asked",
         [](RecordingHttp &http) {
             http.answer("GET", "lang=eng", 200, "[]");
             http.answer("GET", "lang=fre", 200, demo_answer("hub-search.json"));
             http.after_answer("lang=eng", [] { lvsubfetch_cancel(); });
         },
         [] {
             return lvsubfetch_search_ex(
                 R"({"filename":"Tide.mkv","lang":"en,fr","providers":4,"concurrent":false})");
         },
         LVSF_ERR_TRANSPORT, "search_ex: cancelled; no answer from: subhub", {"subhub"},
         LVSF_P_SUBHUB, 0, 0},
    };
    for (const cut_case &c : cases) {
        SCOPED_TRACE(c.what);
        lvsubfetch_shutdown();
        RecordingHttp http;
        c.answers(http);
        ASSERT_EQ(http.install(), 0) << lvsubfetch_last_error();
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), 0);
        EXPECT_EQ(c.search(), c.code);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(http.tags(), c.sent);
        EXPECT_EQ(lvsubfetch_result_count(), 0);
        EXPECT_EQ(lvsubfetch_provider_status(c.provider), LVSF_ST_NOT_QUERIED);
        EXPECT_STREQ(lvsubfetch_provider_message(c.provider), "");
        if (c.answered) {
            EXPECT_EQ(lvsubfetch_provider_status(c.answered), c.answered_status);
        }
    }
    lvsubfetch_shutdown();
}

TEST(CutShortSearch, TheHubKeepsWhatItsFirstLanguageFound)
{
    lvsubfetch_shutdown();
    RecordingHttp http;
    http.answer("GET", "lang=eng", 200, demo_answer("hub-search.json"));
    http.answer("GET", "lang=fre", 200, "[]");
    http.after_answer("lang=eng", [] { lvsubfetch_cancel(); });
    ASSERT_EQ(http.install(), 0);
    EXPECT_EQ(lvsubfetch_search_ex(R"({"filename":"Tide.mkv","lang":"en,fr","providers":4,"concurrent":false})"),
              LVSF_OK)
        << lvsubfetch_last_error();
    EXPECT_EQ(http.tags(), std::vector<std::string>{"subhub"});
    EXPECT_GT(lvsubfetch_result_count(), 0);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), LVSF_ST_WORKING);
    lvsubfetch_shutdown();
}

} // namespace
