// What a failed exchange leaves, as a shell reads it: the code, the
// provider's status and HTTP code after a download or a cloud call that
// meets 404, 500, 403 or a transport failure, and the last error of a search
// that returns one provider's failure while another failed after it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "offline_routes.h"
#include "recording_http.h"

using lvsf_test::FakeRoutes;
using lvsf_test::RecordingHttp;
using lvsf_test::service_answer;

namespace {

// Drives the library's public C calls against scripted HTTP answers and compares the return code
// with the error text, provider status and HTTP code that can be read afterwards. Most tests put a
// failing route in front of the demo directory's working ones, run a search that either succeeds
// or fails by design, and then read the results. The last test uses a recording backend instead,
// because it depends on timing and on which requests were sent. Library state is global to the
// process, so each test, and each round of a table, starts with a shutdown before routes, keys and
// searches are set up again.
const std::string k_demo = LVSF_SOURCE_DIR "/demo/offline";

// The demo's identifiers, for one provider at a time.
std::string request_for(int provider)
{
    // The provider value is a bit mask written as a decimal number, so two providers can be OR-ed
    // together: 16 | 4 becomes "providers":20. Every identifier is sent whichever provider is
    // chosen, which lets one request body serve them all.
    return R"({"providers":)" + std::to_string(provider) +
           R"(,"imdb_id":"tt7654321","filename":"The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv",)"
           R"("hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714,)"
           R"("hash_shooter":"9fe5c5a7c0e3e0c5d6a5f6c7b8a9d0e1","lang":"en"})";
}

// One failure an exchange can meet, and what it must leave.
struct failure {
    const char *status; // a route status, or "!transport"
    int code;
    int provider_status;
    int64_t http_code;
};

// Only the 404 leaves the provider as merely empty; the other rows mark it down or restricted. A
// transport failure never received a response, hence HTTP code 0.
const failure k_failures[] = {
    {"404", LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY, 404},
    {"500", LVSF_ERR_HTTP, LVSF_ST_DOWN, 500},
    {"403", LVSF_ERR_RESTRICTED, LVSF_ST_RESTRICTED, 403},
    {"!transport", LVSF_ERR_TRANSPORT, LVSF_ST_DOWN, 0},
};

// One exchange that fails, and the call that meets it.
struct failing_call {
    const char *what;
    int provider; // whose status and HTTP code it sets
    const char *method, *url_part, *body_part;
    // Zero means the call needs no earlier search, as with the two calls that get and set the
    // enabled list.
    int searched; // the provider whose search comes first
    std::function<int()> call;
};

// Index 0 belongs to the wanted provider because the search before it asks that provider alone;
// the test asserts this before calling.
int download_first()
{
    return lvsubfetch_download(0);
}

// Needs a search result at index 0, which is why its table row searches Shooter although the
// failure is recorded against the cloud provider. The URL buffer is only there to be passed in,
// since the tests look at the return code.
int share_first()
{
    char url[256];
    return lvsubfetch_cloud_share(0, "tt7654321", 0, 0, url, sizeof url);
}

int set_enabled()
{
    return lvsubfetch_cloud_set_enabled("user", 0, "tt7654321", 0, 0, "1,2");
}

int get_enabled()
{
    char csv[64];
    return lvsubfetch_cloud_get_enabled("user", 0, "tt7654321", 0, 0, csv, sizeof csv);
}

class FailureStatuses : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

TEST_F(FailureStatuses, DownloadsAndCloudCallsFollowTheHttpConventions)
{
    // XML-RPC sends login, search and download to one URL, so that row also matches on the method
    // name in the body. Without it the preceding search would meet the failure, and the download
    // would never be reached.
    const failing_call calls[] = {
        {"shooter download", LVSF_P_SHOOTER, "GET", "www.shooter.cn/api/subapi.php?fetch=", "-",
         LVSF_P_SHOOTER, download_first},
        {"osdb download", LVSF_P_OSDB, "POST", "api.opensubtitles.org/xml-rpc",
         "<methodName>DownloadSubtitles</methodName>", LVSF_P_OSDB, download_first},
        {"subhub download", LVSF_P_SUBHUB, "POST", "/api/hub", "-", LVSF_P_SUBHUB, download_first},
        {"osdb-rest download link", LVSF_P_OSDB_REST, "POST", "api.opensubtitles.com/api/v1/download",
         "-", LVSF_P_OSDB_REST, download_first},
        {"stremio-osdb download", LVSF_P_STREMIO_OSDB, "GET", "subs5.strem.io/", "-",
         LVSF_P_STREMIO_OSDB, download_first},
        {"subdl download", LVSF_P_SUBDL, "GET", "dl.subdl.com/subtitle/", "-", LVSF_P_SUBDL,
         download_first},
        {"cloud_set_enabled", LVSF_P_CLOUD, "POST", "/api/KeyValue/Set", "-", 0, set_enabled},
        {"cloud_get_enabled", LVSF_P_CLOUD, "GET", "/api/KeyValue/StartsWith", "-", 0, get_enabled},
        {"cloud_share upload", LVSF_P_CLOUD, "POST", "/api/fs/cf", "-", LVSF_P_SHOOTER, share_first},
    };
    for (const failing_call &c : calls) {
        // Each call meets each failure in a fresh library, so a status or message left by one
        // round cannot satisfy the next.
        for (const failure &f : k_failures) {
            SCOPED_TRACE(std::string(c.what) + " " + f.status);
            lvsubfetch_shutdown();
            FakeRoutes routes;
            // The failing route is added before the demo's routes, which also answer this request;
            // the failure has to be the one that is picked.
            routes.add(c.method, c.url_part, f.status, "refused", c.body_part);
            routes.add_routes_of(k_demo);
            ASSERT_EQ(routes.install(), 0) << lvsubfetch_last_error();
            ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key"), 0);
            ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key"), 0);
            lvsubfetch_arm_writes(1);
            // The search must succeed, so that the status, HTTP code and message checked below can
            // only come from the call under test.
            if (c.searched) {
                ASSERT_EQ(lvsubfetch_search_ex(request_for(c.searched).c_str()), 0)
                    << lvsubfetch_last_error();
                ASSERT_EQ(lvsubfetch_result_provider(0), c.searched);
            }
            EXPECT_EQ(c.call(), f.code) << lvsubfetch_last_error();
            EXPECT_EQ(lvsubfetch_provider_status(c.provider), f.provider_status);
            EXPECT_EQ(lvsubfetch_provider_http_code(c.provider), f.http_code);
            // The last error, led by the provider's name when it names none.
            const std::string name = lvsubfetch_provider_name(c.provider);
            const std::string last = lvsubfetch_last_error();
            // rfind with position 0 is a starts-with test. The colon or space after the name
            // matters: "osdb" alone would also match a message that begins "osdb-rest: HTTP 403",
            // while "osdb:" and "osdb " do not.
            const bool named = last.rfind(name + ":", 0) == 0 || last.rfind(name + " ", 0) == 0;
            EXPECT_EQ(lvsubfetch_provider_message(c.provider), named ? last : name + ": " + last);
            // An empty last error would otherwise pass the comparison above as just the name and a
            // colon.
            EXPECT_NE(last, "");
        }
    }
}

TEST_F(FailureStatuses, TheLastErrorIsTheMessageOfTheReturnedCode)
{
    // In each case two providers fail in one search, and the hub's later 404 must not replace the
    // first provider's code or message.
    struct {
        const char *what;
        std::function<void(FakeRoutes &)> fail;
        std::function<int()> search;
        int code;
        const char *message;
        int failed; // the provider whose message it is
        const char *provider_message;
    } cases[] = {
        {"REST refused, then the hub answered 404",
         [](FakeRoutes &r) {
             r.add_service("GET", "api.opensubtitles.com/api/v1/subtitles", "403",
                           "rest-403-bad-key.json");
             r.add("GET", "/api/hub?method=", "404", "no such title");
         },
         [] { return lvsubfetch_search_ex(request_for(LVSF_P_OSDB_REST | LVSF_P_SUBHUB).c_str()); },
         LVSF_ERR_RESTRICTED,
         "osdb-rest: HTTP 403: {\"message\":\"You cannot consume this service\"}", LVSF_P_OSDB_REST,
         // The service's own words, not its JSON, on a player's screen.
         "osdb-rest: HTTP 403: You cannot consume this service"},
        {"REST's quota used up (a refusal longer than the excerpt), then the hub answered 404",
         [](FakeRoutes &r) {
             // A 406 counts as a refusal, like the 403. The last error holds a shortened excerpt
             // of the raw JSON, cut inside the renewal time, while the provider's message holds
             // the whole text of the "message" field.
             r.add_service("GET", "api.opensubtitles.com/api/v1/subtitles", "406",
                           "rest-406-quota.json");
             r.add("GET", "/api/hub?method=", "404", "no such title");
         },
         [] { return lvsubfetch_search_ex(request_for(LVSF_P_OSDB_REST | LVSF_P_SUBHUB).c_str()); },
         LVSF_ERR_RESTRICTED,
         "osdb-rest: HTTP 406: {\"requests\":5,\"remaining\":0,\"message\":\"You have downloaded your "
         "allowed 5 subtitles for 24h.Your quota will be renewed in 20 hours and 4 minutes (2026-12-23 23",
         LVSF_P_OSDB_REST,
         "osdb-rest: HTTP 406: You have downloaded your allowed 5 subtitles for 24h.Your quota will be "
         "renewed in 20 hours and 4 minutes (2026-12-23 23:59:59 UTC) ts=1797983999"},
        {"XML-RPC down, then the hub answered 404",
         [](FakeRoutes &r) {
             // With an empty body the message ends at the status, "osdb: HTTP 500", with no
             // trailing colon.
             r.add("POST", "api.opensubtitles.org/xml-rpc", "500", "");
             r.add("GET", "/api/hub?method=", "404", "no such title");
         },
         [] {
             return lvsubfetch_search(nullptr, "5b8f8f4e41ccb21e", 7033732714, "Tide.mkv", "en",
                                      LVSF_P_OSDB | LVSF_P_SUBHUB);
         },
         LVSF_ERR_HTTP, "osdb: HTTP 500", LVSF_P_OSDB, "osdb: HTTP 500"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lvsubfetch_shutdown();
        FakeRoutes routes;
        c.fail(routes);
        routes.add_routes_of(k_demo);
        ASSERT_EQ(routes.install(), 0) << lvsubfetch_last_error();
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key"), 0);
        EXPECT_EQ(c.search(), c.code);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        // Shows that the hub was still asked after the first provider failed, and that its 404 was
        // recorded as empty.
        EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), LVSF_ST_EMPTY);
        // Each provider's own message; nothing found is no failure.
        EXPECT_STREQ(lvsubfetch_provider_message(c.failed), c.provider_message);
        EXPECT_STREQ(lvsubfetch_provider_message(LVSF_P_SUBHUB), "");
    }
}

TEST_F(FailureStatuses, AProviderMessageLastsUntilItsProviderIsAskedAgain)
{
    FakeRoutes routes;
    // Only the host that serves Stremio's subtitle files fails, so the search still succeeds and
    // the error first appears at the download.
    routes.add("GET", "subs5.strem.io/", "500", "busy");
    routes.add_routes_of(k_demo);
    ASSERT_EQ(routes.install(), 0) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key"), 0);
    ASSERT_EQ(lvsubfetch_search_ex(request_for(LVSF_P_STREMIO_OSDB | LVSF_P_SUBDL).c_str()), 0);
    // Doubling p visits each single-bit provider value up to the cloud's, including providers this
    // search did not ask.
    for (int p = 1; p <= LVSF_P_CLOUD; p <<= 1)
        EXPECT_STREQ(lvsubfetch_provider_message(p), "") << p;
    int stremio = 0;
    // The ranking decides where each provider's result lands, so the index is looked up. The loop
    // relies on the search having returned a Stremio result.
    while (lvsubfetch_result_provider(stremio) != LVSF_P_STREMIO_OSDB)
        stremio++;
    EXPECT_EQ(lvsubfetch_download(stremio), LVSF_ERR_HTTP);
    EXPECT_STREQ(lvsubfetch_provider_message(LVSF_P_STREMIO_OSDB), "stremio-osdb download: HTTP 500: busy");
    // A download of another provider leaves it; a search or shutdown empties it.
    int subdl = 0;
    while (lvsubfetch_result_provider(subdl) != LVSF_P_SUBDL)
        subdl++;
    EXPECT_EQ(lvsubfetch_download(subdl), LVSF_OK) << lvsubfetch_last_error();
    EXPECT_STREQ(lvsubfetch_provider_message(LVSF_P_STREMIO_OSDB), "stremio-osdb download: HTTP 500: busy");
    EXPECT_STREQ(lvsubfetch_provider_message(LVSF_P_SUBDL), "");
    // 3 is two provider bits (1 | 2) rather than one provider, and it yields an empty string, not
    // a null pointer.
    EXPECT_STREQ(lvsubfetch_provider_message(3), "");
    // This search leaves Stremio out, yet its old message is emptied: a new search clears the
    // messages of providers it does not ask too.
    ASSERT_EQ(lvsubfetch_search_ex(request_for(LVSF_P_SUBDL).c_str()), 0);
    EXPECT_STREQ(lvsubfetch_provider_message(LVSF_P_STREMIO_OSDB), "");
    EXPECT_EQ(lvsubfetch_download(0), LVSF_OK);
    lvsubfetch_shutdown();
    EXPECT_STREQ(lvsubfetch_provider_message(LVSF_P_STREMIO_OSDB), "");
}

TEST_F(FailureStatuses, AProviderCutShortByTheDeadlineAfterItAnsweredIsNotQueried)
{
    // LogIn answers 200 once the deadline has passed; the search is not sent.
    RecordingHttp http;
    http.answer("POST", "xml-rpc", 200, service_answer("xmlrpc-login.xml"), "LogIn");
    // The 150 ms pause outlasts the 100 ms deadline in the request, so time has run out when the
    // login answer is handled.
    http.on_hit("xml-rpc", [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    ASSERT_EQ(http.install(), 0);
    EXPECT_EQ(lvsubfetch_search_ex(
                  R"({"providers":2,"filename":"Tide.mkv","deadline_ms":100})"),
              LVSF_ERR_TRANSPORT);
    EXPECT_EQ(http.tags(), (std::vector<std::string>{"osdb LogIn"}));
    // A login alone does not count as querying the provider, so the status stays "not queried"
    // even though the HTTP code keeps the 200 that the login received.
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_OSDB), LVSF_ST_NOT_QUERIED);
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_OSDB), 200);
    EXPECT_EQ(lvsubfetch_last_http_code(), 200);
    EXPECT_STREQ(lvsubfetch_last_error(), "search_ex: deadline of 100 ms passed; no answer from: osdb");
}

} // namespace
