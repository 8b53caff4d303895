// Every provider asked at once, as a shell sees it: whatever order the
// answers come in, the searches give what the fixed order gives (code, last
// error, last HTTP code, every status and HTTP code, the results), and a
// table that does not say it can carry concurrent exchanges is never entered
// by two threads at once; each request record names the provider it is for;
// the outcome callback tells each provider's outcome as it ends, without
// changing the search, so that a player can stop waiting for a stalled one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "offline_routes.h"
#include "recording_http.h"

using lvsf_test::read_file;
using lvsf_test::RecordingHttp;
using lvsf_test::route_lines;
using lvsf_test::RouteLine;

namespace {

const std::string k_demo = lvsf_test::demo_dir();

// A player's request: both hashes, size, file name, an IMDb id, two languages.
std::string request(bool concurrent)
{
    return lvsf_test::demo_request("en,pt-br", concurrent ? "" : R"(,"concurrent":false)");
}

int search_ex(bool concurrent)
{
    return lvsubfetch_search_ex(request(concurrent).c_str());
}

int first_generation_search(bool)
{
    return lvsubfetch_search("9fe5c5a7c0e3e0c5d6a5f6c7b8a9d0e1", "5b8f8f4e41ccb21e", 7033732714,
                             "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv", "en,pt-br",
                             LVSF_P_SHOOTER | LVSF_P_OSDB | LVSF_P_SUBHUB | LVSF_P_OSDB_REST);
}

// Everything a shell can read of a search.
struct seen {
    int rc;
    std::string error;
    int64_t last_http;
    std::vector<int> statuses;
    std::vector<int64_t> codes;
    std::vector<std::string> messages;
    std::string results;
    bool operator==(const seen &) const = default;
};

seen look(int rc)
{
    seen s{rc, lvsubfetch_last_error(), lvsubfetch_last_http_code(), {}, {}, {}, lvsubfetch_results_json()};
    for (int p = 1; p <= LVSF_P_CLOUD; p <<= 1) {
        s.statuses.push_back(lvsubfetch_provider_status(p));
        s.codes.push_back(lvsubfetch_provider_http_code(p));
        s.messages.push_back(lvsubfetch_provider_message(p));
    }
    return s;
}

std::ostream &operator<<(std::ostream &os, const seen &s)
{
    os << "rc " << s.rc << ", error \"" << s.error << "\", last HTTP " << s.last_http << ", statuses";
    for (size_t i = 0; i < s.statuses.size(); i++)
        os << " " << s.statuses[i] << "/" << s.codes[i] << " \"" << s.messages[i] << "\"";
    return os << ", results " << s.results;
}

// Routes over the demo's answers: the scenario's own first, each answer held
// back by the delay of its route.
void add_routes(RecordingHttp &http, const std::vector<RouteLine> &lines, std::vector<int> &delays)
{
    for (const RouteLine &r : lines) {
        if (r.file == "!transport")
            http.fail(r.method, r.url_part, r.body_part == "-" ? "" : r.body_part);
        else
            http.answer(r.method, r.url_part, std::stoi(r.status),
                        r.file == "-" ? "" : read_file(k_demo + "/" + r.file),
                        r.body_part == "-" ? "" : r.body_part);
    }
    delays.assign(lines.size(), 0);
    for (size_t i = 0; i < lines.size(); i++)
        http.on_hit(lines[i].url_part, [&delays, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delays[i]));
        });
}

// The demo's answers with some of them replaced: failures of every kind.
std::vector<RouteLine> with_failures()
{
    std::vector<RouteLine> lines = {
        {"GET", "api.opensubtitles.com/api/v1/subtitles", "-", "403", "-", ""},
        {"GET", "api.subdl.com/api/v1/subtitles", "-", "200", "!transport", ""},
        {"GET", "opensubtitles-v3.strem.io/subtitles/", "-", "404", "-", ""},
        {"POST", "api.opensubtitles.org/xml-rpc", "<methodName>SearchSubtitles</methodName>", "500",
         "-", ""},
        {"GET", "lang=pob", "-", "502", "-", ""},
    };
    for (const RouteLine &r : route_lines(k_demo))
        lines.push_back(r);
    return lines;
}

// Every search answered 404.
std::vector<RouteLine> all_missing()
{
    return {{"ANY", "/", "-", "404", "-", ""}};
}

// What the outcome callback was told, and whether two calls ever overlapped.
struct told_outcome {
    int provider, status, count;
};
struct outcomes_told {
    std::mutex guard;
    std::vector<told_outcome> list;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // With a stalled provider: raised once an outcome with results has come
    // and the stalled provider's request is waiting, whichever comes second.
    bool raise_at_first_results = false;
    std::atomic<bool> results_seen{false};
    std::atomic<bool> stalled_waiting{false};
    std::atomic<bool> flag{false};
};

void on_outcome(void *opaque, int provider, int status, int count)
{
    auto *t = static_cast<outcomes_told *>(opaque);
    if (++t->inside > 1)
        t->overlapped = true;
    {
        std::lock_guard<std::mutex> hold(t->guard);
        t->list.push_back({provider, status, count});
    }
    if (t->raise_at_first_results && count > 0) {
        t->results_seen = true;
        if (t->stalled_waiting)
            t->flag = true;
    }
    --t->inside;
}

int flag_up(void *opaque)
{
    return static_cast<outcomes_told *>(opaque)->flag ? 1 : 0;
}

// The results of provider in the table.
int results_of(int provider)
{
    int n = 0;
    for (int i = 0; i < lvsubfetch_result_count(); i++)
        n += lvsubfetch_result_provider(i) == provider;
    return n;
}

// Each provider told once, with the status the search left it and a count
// that its results in the table (duplicates merged) do not pass.
void expect_told_as_left(outcomes_told &t)
{
    EXPECT_FALSE(t.overlapped);
    std::vector<int> providers;
    for (const told_outcome &o : t.list) {
        SCOPED_TRACE(lvsubfetch_provider_name(o.provider));
        EXPECT_EQ(std::count(providers.begin(), providers.end(), o.provider), 0);
        providers.push_back(o.provider);
        EXPECT_EQ(o.status, lvsubfetch_provider_status(o.provider));
        EXPECT_LE(results_of(o.provider), o.count);
        EXPECT_EQ(results_of(o.provider) > 0, o.count > 0);
    }
}

class ConcurrentSearch : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }

    // A fresh library (no session kept from the run before) on http.
    static void prepare(RecordingHttp &http, uint64_t caps)
    {
        lvsubfetch_shutdown();
        http.set_table(sizeof(tavrin_http), caps);
        ASSERT_EQ(http.install(), 0);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key"), 0);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key"), 0);
    }
};

TEST_F(ConcurrentSearch, AnyOrderOfAnswersGivesWhatTheFixedOrderGives)
{
    struct {
        const char *what;
        std::vector<RouteLine> lines;
    } scenarios[] = {
        {"every provider answers", route_lines(k_demo)},
        {"failures of every kind", with_failures()},
        {"nothing anywhere", all_missing()},
    };
    struct {
        const char *what;
        int (*search)(bool concurrent);
        bool by_request; // "concurrent": false asks for the fixed order
    } searches[] = {
        {"search_ex", search_ex, true},
        {"search", first_generation_search, false},
    };
    constexpr int k_runs = 25;
    std::mt19937 random(20270102);
    std::uniform_int_distribution<int> delay_ms(0, 12);
    for (const auto &sc : scenarios) {
        for (const auto &s : searches) {
            SCOPED_TRACE(std::string(sc.what) + ", " + s.what);
            RecordingHttp http;
            http.set_logging(false);
            std::vector<int> delays;
            add_routes(http, sc.lines, delays);
            // The fixed order: asked for by the request, or a table without the capability.
            prepare(http, s.by_request ? TAVRIN_HTTP_CAP_CONCURRENT : 0);
            const seen fixed = look(s.search(false));
            for (int run = 0; run < k_runs; run++) {
                for (int &d : delays)
                    d = delay_ms(random);
                prepare(http, TAVRIN_HTTP_CAP_CONCURRENT);
                // Every other run tells each outcome as it comes: the same search.
                outcomes_told told;
                if (run % 2)
                    lvsubfetch_set_outcome_callback(on_outcome, &told);
                const seen at_once = look(s.search(true));
                ASSERT_EQ(at_once, fixed) << "run " << run;
                expect_told_as_left(told);
                EXPECT_EQ(told.list.empty(), run % 2 == 0);
            }
            EXPECT_GT(http.most_at_once(), 1) << "the providers were never asked at once";
        }
    }
}

TEST_F(ConcurrentSearch, ATableWithoutTheCapabilityIsEnteredByOneThreadAtATime)
{
    struct {
        const char *what;
        uint32_t struct_size;
        uint64_t caps;
        bool at_once;
    } tables[] = {
        // The bytes after a first-version table are not its own: never read.
        {"32 bytes", 32, TAVRIN_HTTP_CAP_CONCURRENT, false},
        {"40 bytes without the capability", 40, 0, false},
        {"40 bytes with it", 40, TAVRIN_HTTP_CAP_CONCURRENT, true},
    };
    for (const auto &t : tables) {
        SCOPED_TRACE(t.what);
        RecordingHttp http;
        std::vector<int> delays;
        add_routes(http, route_lines(k_demo), delays);
        delays.assign(delays.size(), 20); // long enough for any overlap to happen
        lvsubfetch_shutdown();
        http.set_table(t.struct_size, t.caps);
        ASSERT_EQ(http.install(), 0);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key"), 0);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key"), 0);
        EXPECT_EQ(search_ex(true), LVSF_OK) << lvsubfetch_last_error();
        EXPECT_EQ(first_generation_search(true), LVSF_OK) << lvsubfetch_last_error();
        // Stremio, REST, SubDL, Shooter, XML-RPC LogIn and search, the hub twice;
        // then Shooter, XML-RPC (its session kept), the hub once, REST.
        EXPECT_EQ(http.log().size(), 12u);
        if (t.at_once)
            EXPECT_GT(http.most_at_once(), 1);
        else
            EXPECT_EQ(http.most_at_once(), 1);
    }
}

TEST_F(ConcurrentSearch, EachRequestRecordNamesItsProvider)
{
    RecordingHttp http;
    std::vector<int> delays;
    add_routes(http, route_lines(k_demo), delays);
    http.answer("GET", "/video.mkv", 206, std::string(4096, 'v'));
    prepare(http, TAVRIN_HTTP_CAP_CONCURRENT);
    ASSERT_EQ(search_ex(true), LVSF_OK) << lvsubfetch_last_error();
    for (int i = 0; i < lvsubfetch_result_count(); i++)
        lvsubfetch_download(i);
    ASSERT_EQ(first_generation_search(true), LVSF_OK) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_search_by_title("Tide", nullptr, nullptr), LVSF_OK) << lvsubfetch_last_error();
    char out[512];
    lvsubfetch_hash_http_url("http://127.0.0.1:9/video.mkv", nullptr, 1, out, sizeof out);
    std::vector<std::string> seen;
    for (const lvsf_test::RecordedRequest &r : http.log()) {
        // The service a request went to ("osdb-rest login", "shooter file"): its
        // first word is its provider's name; remote hashing goes under the cloud.
        const std::string tag = lvsf_test::request_tag(r);
        const std::string service = r.url.find("/video.mkv") != std::string::npos ? "cloud" : tag.substr(0, tag.find(' '));
        EXPECT_EQ(lvsubfetch_provider_name(static_cast<int>(r.provider)), service) << tag;
        seen.push_back(service);
    }
    for (const char *name : {"stremio-osdb", "osdb-rest", "subdl", "shooter", "osdb", "subhub", "netease", "cloud"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
}

TEST_F(ConcurrentSearch, OutcomesOfTheFixedOrderComeInThatOrder)
{
    RecordingHttp http;
    std::vector<int> delays;
    add_routes(http, route_lines(k_demo), delays);
    prepare(http, TAVRIN_HTTP_CAP_CONCURRENT);
    outcomes_told told;
    lvsubfetch_set_outcome_callback(on_outcome, &told);
    ASSERT_EQ(search_ex(false), LVSF_OK) << lvsubfetch_last_error();
    expect_told_as_left(told);
    std::vector<int> order;
    for (const auto &o : told.list)
        order.push_back(o.provider);
    EXPECT_EQ(order, (std::vector<int>{LVSF_P_STREMIO_OSDB, LVSF_P_OSDB_REST, LVSF_P_SUBDL, LVSF_P_SHOOTER,
                                       LVSF_P_OSDB, LVSF_P_SUBHUB}));
    // The single-provider searches tell their one outcome too.
    told.list.clear();
    ASSERT_EQ(lvsubfetch_search_subhub(2, "Tide", 0, "en"), LVSF_OK) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_search_by_title("Tide", nullptr, nullptr), LVSF_OK) << lvsubfetch_last_error();
    ASSERT_EQ(told.list.size(), 2u);
    EXPECT_EQ(told.list[0].provider, LVSF_P_SUBHUB);
    EXPECT_EQ(told.list[0].status, LVSF_ST_WORKING);
    EXPECT_GT(told.list[0].count, 0);
    EXPECT_EQ(told.list[1].provider, LVSF_P_NETEASE);
    EXPECT_EQ(told.list[1].count, 1);
    // Removed, and forgotten by shutdown.
    lvsubfetch_set_outcome_callback(nullptr, nullptr);
    ASSERT_EQ(search_ex(false), LVSF_OK);
    lvsubfetch_set_outcome_callback(on_outcome, &told);
    prepare(http, TAVRIN_HTTP_CAP_CONCURRENT);
    ASSERT_EQ(search_ex(false), LVSF_OK);
    EXPECT_EQ(told.list.size(), 2u);
}

TEST_F(ConcurrentSearch, AStalledProviderNeedNotHoldTheResultsInHand)
{
    // The hub's answers wait until the player has stopped waiting; every
    // other provider answers at once.
    RecordingHttp http;
    std::vector<int> delays;
    add_routes(http, route_lines(k_demo), delays);
    outcomes_told told;
    told.raise_at_first_results = true;
    http.on_hit("/api/hub?method=", [&told] {
        told.stalled_waiting = true;
        if (told.results_seen)
            told.flag = true;
        for (int i = 0; i < 10000 && !told.flag; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    prepare(http, TAVRIN_HTTP_CAP_CONCURRENT);
    lvsubfetch_set_outcome_callback(on_outcome, &told);
    lvsubfetch_set_interrupt(flag_up, &told);
    ASSERT_EQ(search_ex(true), LVSF_OK) << lvsubfetch_last_error();
    EXPECT_EQ(lvsubfetch_was_cancelled(), 1);
    ASSERT_FALSE(told.list.empty());
    auto first = std::find_if(told.list.begin(), told.list.end(), [](const told_outcome &o) { return o.count > 0; });
    ASSERT_NE(first, told.list.end());
    EXPECT_EQ(first->status, LVSF_ST_WORKING);
    EXPECT_GT(results_of(first->provider), 0);
    // The hub's requests were cut off: told after the first, not-queried,
    // nothing found.
    auto hub = std::find_if(first + 1, told.list.end(),
                            [](const told_outcome &o) { return o.provider == LVSF_P_SUBHUB; });
    ASSERT_NE(hub, told.list.end());
    EXPECT_EQ(hub->status, LVSF_ST_NOT_QUERIED);
    EXPECT_EQ(hub->count, 0);
    EXPECT_EQ(results_of(LVSF_P_SUBHUB), 0);
    expect_told_as_left(told);
}

TEST_F(ConcurrentSearch, ConcurrentMustBeABoolean)
{
    RecordingHttp http;
    prepare(http, TAVRIN_HTTP_CAP_CONCURRENT);
    EXPECT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","concurrent":1})"), LVSF_ERR_INVALID_ARG);
    EXPECT_STREQ(lvsubfetch_last_error(), "search_ex: concurrent must be true or false");
    EXPECT_TRUE(http.log().empty());
}

TEST_F(ConcurrentSearch, TiesAcrossProvidersKeepTheFixedOrder)
{
    // Two results each from Stremio and SubDL that tie on every ranking key
    // (IMDb match, no name to fit, downloads and hearing-impaired unknown);
    // Stremio, first in the fixed order, answers last.
    RecordingHttp http;
    http.answer("GET", "strem.io", 200,
                R"({"subtitles":[{"id":"s1","url":"https://subs5.strem.io/1","lang":"eng"},)"
                R"({"id":"s2","url":"https://subs5.strem.io/2","lang":"eng"}]})");
    http.answer("GET", "api.subdl.com", 200,
                R"({"status":true,"subtitles":[)"
                R"({"release_name":"Tide.A","name":"a.zip","lang":"english","language":"EN","url":"/subtitle/1.zip"},)"
                R"({"release_name":"Tide.B","name":"b.zip","lang":"english","language":"EN","url":"/subtitle/2.zip"}]})");
    // Each request waits (bounded) until the other is in flight too, so both
    // are asked at once however the threads start; then Stremio's answer
    // comes after SubDL's.
    std::atomic<int> in_flight{0};
    auto meet = [&in_flight] {
        ++in_flight;
        for (int waited = 0; in_flight < 2 && waited < 5000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    http.on_hit("api.subdl.com", meet);
    http.on_hit("strem.io", [&] {
        meet();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    prepare(http, TAVRIN_HTTP_CAP_CONCURRENT);
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","lang":"en","providers":96})"), 0)
        << lvsubfetch_last_error();
    EXPECT_GT(http.most_at_once(), 1);
    std::vector<int> providers;
    for (int i = 0; i < lvsubfetch_result_count(); i++)
        providers.push_back(lvsubfetch_result_provider(i));
    EXPECT_EQ(providers, (std::vector<int>{LVSF_P_STREMIO_OSDB, LVSF_P_STREMIO_OSDB, LVSF_P_SUBDL,
                                           LVSF_P_SUBDL}));
}

} // namespace
