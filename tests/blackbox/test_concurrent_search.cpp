// Every provider asked at once, as a shell sees it: whatever order the
// answers come in, the searches give what the fixed order gives (code, last
// error, last HTTP code, every status and HTTP code, the results), and a
// table that does not say it can carry concurrent exchanges is never entered
// by two threads at once.
#include <gtest/gtest.h>

#include <chrono>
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
                const seen at_once = look(s.search(true));
                ASSERT_EQ(at_once, fixed) << "run " << run;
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
    http.on_hit("strem.io", [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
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
