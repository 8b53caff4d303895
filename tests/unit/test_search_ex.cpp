// lvsubfetch_search_ex: reading and validating the request, the provider
// choice and order, folding the outcomes, the hub's language loop, and the
// deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "fixtures.h"
#include "lvsubfetch.h"
#include "recording_http.h"
#include "search/lvsf_search.h"
#include "transport/lvsf_http.h"

using lvsf_test::RecordingHttp;
using lvsf_test::service_answer;
using lvsf_test::text_of;

namespace {

// The tests compare these texts whole, so rewording a message in the library means changing it
// here too. Most rows reach the same return code, and only the text shows which check refused the
// request.
const char k_numbers_msg[] = "search_ex: season/episode/file_size/providers must be non-negative integers";
const char k_imdb_msg[] = "search_ex: imdb_id is not an IMDb id (tt0111161)";
const char k_hash_msg[] = "search_ex: hash_osdb must be 16 hex digits";
const char k_needs_msg[] = "search_ex: needs imdb_id, query, filename, hash_shooter or hash_osdb + file_size";
const char k_mask_msg[] = "search_ex: providers must be a mask of SHOOTER|OSDB|SUBHUB|OSDB_REST|STREMIO_OSDB|SUBDL";
const char k_none_msg[] = "search_ex: no requested provider can use the given identifiers";
const char k_no_io_msg[] = "no transport installed (lvsubfetch_set_http_backend / lvsubfetch_set_io)";

// deadline_ms has its own range and its own message, apart from k_numbers_msg, so a test can tell
// which of the two checks spoke when both values are bad.
const char k_deadline_msg[] = "search_ex: deadline_ms must be an integer from 0 to 3600000";

// One selection makes one result, so a test can count the successful hub calls by the results they
// add. The language inside stays eng even where a route for another language returns it.
const char k_hub_one[] = R"([{"selection":{"id":"hub-1","fileName":"Tide.srt","language":"eng"}}])";

// Used both after a refusal and after lvsf_query_free, where no pointer or number may be left
// behind. The fields are listed by hand: one added to lvsf_query goes unchecked until it is added
// here.
bool zeroed(const lvsf_query &q)
{
    return !q.imdb_id && !q.query && !q.filename && !q.hash_osdb && !q.hash_shooter && !q.lang &&
           q.season == 0 && q.episode == 0 && q.file_size == 0 && q.providers == 0 &&
           q.deadline_ms == 0;
}

// The last error is library-wide state, so each test shuts the library down before and after
// itself and does not depend on what ran earlier.
class ParseQuery : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

// Rows with two faults pin the order of the checks: with imdb_id "no id" and season -1 the numbers
// are reported, and with imdb_id "abc" and a one-digit hash the IMDb id is. Moving a check in the
// parser changes which message such a row gets.
TEST_F(ParseQuery, RefusedRequests)
{
    // The limits are tight: season 100001 is refused here while episode 100000 is accepted in the
    // next test. A blank after the digits ("3 ") is refused, although blanks before them are
    // allowed. Member names are case-sensitive, so "Query" gives no identifier at all.
    struct {
        const char *json;
        const char *msg;
    } cases[] = {
        {"", "search_ex: request_json is empty"},
        {"{\"query\":\"x\",}", "search_ex: request_json is not JSON"},
        {"{\"query\":\"x\"} {}", "search_ex: request_json is not JSON"},
        {"{'query':'x'}", "search_ex: request_json is not JSON"},
        {"[{\"query\":\"x\"}]", "search_ex: request_json must be an object"},
        {"null", "search_ex: request_json must be an object"},
        {"\"tt0111161\"", "search_ex: request_json must be an object"},
        // Numbers: every bad value, reported before the identifiers are judged.
        {R"({"query":"x","season":-1})", k_numbers_msg},
        {R"({"query":"x","season":100001})", k_numbers_msg},
        {R"({"query":"x","episode":"2x"})", k_numbers_msg},
        {R"({"query":"x","episode":""})", k_numbers_msg},
        {R"({"query":"x","episode":" "})", k_numbers_msg},
        {R"({"query":"x","episode":"3 "})", k_numbers_msg},
        {R"({"query":"x","file_size":-5})", k_numbers_msg},
        {R"({"query":"x","file_size":"-5"})", k_numbers_msg},
        {R"({"query":"x","providers":true})", k_numbers_msg},
        {R"({"query":"x","providers":70000})", k_numbers_msg},
        {R"({"query":"x","providers":-1})", k_numbers_msg},
        {R"({"query":"x","season":[1]})", k_numbers_msg},
        {R"({"query":"x","season":{}})", k_numbers_msg},
        {R"({"query":"x","season":1e19})", k_numbers_msg},
        {R"({"query":"x","season":-1e19})", k_numbers_msg},
        {R"({"query":"x","season":18446744073709551615})", k_numbers_msg},
        {R"({"query":"x","season":"99999999999999999999"})", k_numbers_msg},
        {R"({"season":false})", k_numbers_msg},
        {R"({"imdb_id":"no id","season":-1})", k_numbers_msg},
        // IMDb ids, then the hash, then the identifiers.
        {R"({"imdb_id":"abc"})", k_imdb_msg},
        {R"({"imdb_id":"tt0000000"})", k_imdb_msg},
        {R"({"imdb_id":"tt12345678901"})", k_imdb_msg},
        {R"({"imdb_id":0})", k_imdb_msg},
        {R"({"imdb_id":-111161})", k_imdb_msg},
        {R"({"imdb_id":18446744073709551615})", k_imdb_msg},
        {R"({"imdb_id":"abc","hash_osdb":"1"})", k_imdb_msg},
        {R"({"query":"x","hash_osdb":"0123456789abcde"})", k_hash_msg},
        {R"({"query":"x","hash_osdb":"0123456789abcdef0"})", k_hash_msg},
        {R"({"query":"x","hash_osdb":"0123456789abcdeg"})", k_hash_msg},
        {R"({"hash_osdb":"0x23456789abcdef"})", k_hash_msg},
        {R"({})", k_needs_msg},
        {R"({"lang":"en","season":1,"episode":2,"providers":119})", k_needs_msg},
        {R"({"hash_osdb":"0123456789abcdef"})", k_needs_msg},
        {R"({"hash_osdb":"0123456789abcdef","file_size":0})", k_needs_msg},
        {R"({"hash_osdb":"0123456789abcdef","file_size":"0"})", k_needs_msg},
        {R"({"query":"","filename":"","hash_shooter":"","imdb_id":""})", k_needs_msg},
        {R"({"query":7,"filename":null,"hash_shooter":["a"],"imdb_id":1.5})", k_needs_msg},
        {R"({"Query":"x","FileName":"y","IMDB_ID":"tt0111161"})", k_needs_msg},
        // Texts are whole or refused: an escaped NUL would cut them.
        {R"({"query":"man of steel","rank":"downloads\u0000x"})", "search_ex: rank holds a NUL character (\\u0000)"},
        {R"({"hash_osdb":"0123456789abcdef\u0000zz","file_size":5})",
         "search_ex: hash_osdb holds a NUL character (\\u0000)"},
        {R"({"query":"man\u0000 of steel"})", "search_ex: query holds a NUL character (\\u0000)"},
        {R"({"imdb_id":"tt0111161\u0000","query":"x"})", "search_ex: imdb_id holds a NUL character (\\u0000)"},
        {R"({"query":"x","filename":"\u0000.mkv"})", "search_ex: filename holds a NUL character (\\u0000)"},
        {R"({"query":"x","hash_shooter":"a;b\u0000"})", "search_ex: hash_shooter holds a NUL character (\\u0000)"},
        {R"({"query":"x","lang":"en\u0000,fr"})", "search_ex: lang holds a NUL character (\\u0000)"},
        {R"({"query":"x","season":"5\u0000"})", k_numbers_msg},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        lvsf_query q{};
        // A non-zero field on entry makes the zeroed check mean something: a refusal has to clear
        // the output, not just leave it untouched.
        q.season = 9;
        EXPECT_EQ(lvsf_parse_query(c.json, std::strlen(c.json), &q), LVSF_ERR_INVALID_ARG);
        EXPECT_STREQ(lvsubfetch_last_error(), c.msg);
        EXPECT_TRUE(zeroed(q));
    }
    lvsf_query q{};
    // A null pointer counts as an empty request whatever length comes with it, so the 5 must not
    // lead to a read.
    EXPECT_EQ(lvsf_parse_query(nullptr, 5, &q), LVSF_ERR_INVALID_ARG);
    EXPECT_STREQ(lvsubfetch_last_error(), "search_ex: request_json is empty");
    // The length given counts, not the NUL.
    EXPECT_EQ(lvsf_parse_query("{\"query\":\"x\"}", 5, &q), LVSF_ERR_INVALID_ARG);
    // Five bytes of that text are {"que, which ends inside a string, although the literal as a
    // whole is valid JSON.
    EXPECT_STREQ(lvsubfetch_last_error(), "search_ex: request_json is not JSON");
}

// Columns after the JSON are the expected fields in order, with nullptr for a text that must stay
// unset. An empty string counts as unset too: "query":"" gives a null query, and the file name
// beside it is what makes the request usable.
TEST_F(ParseQuery, AcceptedRequests)
{
    // Fractions are cut toward zero before the range is checked, so 2.9 gives 2 and -0.5 gives 0
    // instead of a refusal. A null number is 0, as if left out. An integer imdb_id is kept as its
    // plain digits, "111161"; the tt form is built later, when a provider is asked.
    struct {
        const char *json;
        const char *imdb, *query, *filename, *hash_osdb, *hash_shooter, *lang;
        int season, episode;
        // File sizes need 64 bits: 7033732714 in the rows below does not fit in an int.
        long long size;
        int providers;
    } cases[] = {
        {R"({"imdb_id":111161})", "111161", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0},
        {R"({"imdb_id":"tt0111161","season":"2","episode":2.9,"file_size":" +12","providers":null})",
         "tt0111161", nullptr, nullptr, nullptr, nullptr, nullptr, 2, 2, 12, 0},
        {R"({"query":"x","season":-0.5,"episode":100000,"providers":65535})", nullptr, "x", nullptr, nullptr,
         nullptr, nullptr, 0, 100000, 0, 65535},
        {R"({"hash_osdb":"0123456789ABCDEF","file_size":7033732714,"lang":"en,pt-br"})", nullptr, nullptr,
         nullptr, "0123456789ABCDEF", nullptr, "en,pt-br", 0, 0, 7033732714, 0},
        // Numbers in strings read like strtoll; one beyond 64 bits is its limit.
        {R"({"hash_osdb":"0123456789abcdef","file_size":"99999999999999999999"})", nullptr, nullptr, nullptr,
         "0123456789abcdef", nullptr, nullptr, 0, 0, 9223372036854775807LL, 0},
        {R"({"query":"","filename":"Tide.mkv","hash_shooter":"a;b","other":[1,2]})", nullptr, nullptr,
         "Tide.mkv", nullptr, "a;b", nullptr, 0, 0, 0, 0},
        // The first member of a name counts.
        {R"({"query":"first","query":"second","season":3,"season":"bad"})", nullptr, "first", nullptr,
         nullptr, nullptr, nullptr, 3, 0, 0, 0},
        {R"({"query":"x","file_size":8.99e18})", nullptr, "x", nullptr, nullptr, nullptr, nullptr, 0, 0,
         8990000000000000000LL, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        lvsf_query q{};
        // ASSERT, not EXPECT: after a refusal the field checks below would only add noise, so the
        // test stops here and prints the library's reason.
        ASSERT_EQ(lvsf_parse_query(c.json, std::strlen(c.json), &q), 0) << lvsubfetch_last_error();
        // Both sides go through text_of because either pointer may be null, and a std::string
        // cannot be built from a null pointer.
        EXPECT_EQ(text_of(q.imdb_id), text_of(c.imdb));
        EXPECT_EQ(text_of(q.query), text_of(c.query));
        EXPECT_EQ(text_of(q.filename), text_of(c.filename));
        EXPECT_EQ(text_of(q.hash_osdb), text_of(c.hash_osdb));
        EXPECT_EQ(text_of(q.hash_shooter), text_of(c.hash_shooter));
        EXPECT_EQ(text_of(q.lang), text_of(c.lang));
        EXPECT_EQ(q.season, c.season);
        EXPECT_EQ(q.episode, c.episode);
        EXPECT_EQ(q.file_size, c.size);
        EXPECT_EQ(q.providers, c.providers);
        // A query that was accepted has to be freed by its caller. The free also sets each field
        // back to zero, so no pointer to released text remains in the struct.
        lvsf_query_free(&q);
        EXPECT_TRUE(zeroed(q));
    }
}

// Both ends of the range are allowed: 0 and 3600000 pass, -1 and 3600001 do not. The conversion is
// the one the other numbers get, so "2000" in quotes is read, 1999.9 becomes 1999 and -0.5 becomes
// 0 before the range is looked at.
TEST_F(ParseQuery, DeadlineMember)
{
    struct {
        const char *value; // "" leaves the member out
        int deadline_ms;   // -1: refused
    } cases[] = {
        {"", 0},           {"0", 0},          {"null", 0},        {"2000", 2000},
        {"\"2000\"", 2000}, {"1999.9", 1999},  {"3600000", 3600000}, {"-0.5", 0},
        {"-1", -1},        {"3600001", -1},   {"\"-5\"", -1},     {"\"2 s\"", -1},
        {"true", -1},      {"[1000]", -1},    {"1e19", -1},       {"18446744073709551615", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The object is left open so the member can be appended: the value 2000 gives
        // {"query":"x","deadline_ms":2000}. The query is valid by itself, so the deadline is the
        // only thing that can be refused.
        std::string json = R"({"query":"x")";
        if (*c.value)
            json += std::string(R"(,"deadline_ms":)") + c.value;
        json += "}";
        lvsf_query q{};
        int rc = lvsf_parse_query(json.c_str(), json.size(), &q);
        // A negative expectation is only the table's mark for a refusal; a parsed deadline is
        // never below 0.
        if (c.deadline_ms < 0) {
            EXPECT_EQ(rc, LVSF_ERR_INVALID_ARG);
            EXPECT_STREQ(lvsubfetch_last_error(), k_deadline_msg);
            EXPECT_TRUE(zeroed(q));
        } else {
            ASSERT_EQ(rc, 0) << lvsubfetch_last_error();
            EXPECT_EQ(q.deadline_ms, c.deadline_ms);
            lvsf_query_free(&q);
        }
    }
    // The other numbers are judged first, the identifiers after.
    lvsf_query q{};
    const char both[] = R"({"query":"x","season":-1,"deadline_ms":-1})";
    EXPECT_EQ(lvsf_parse_query(both, std::strlen(both), &q), LVSF_ERR_INVALID_ARG);
    EXPECT_STREQ(lvsubfetch_last_error(), k_numbers_msg);
    const char no_id[] = R"({"deadline_ms":-1})";
    EXPECT_EQ(lvsf_parse_query(no_id, std::strlen(no_id), &q), LVSF_ERR_INVALID_ARG);
    EXPECT_STREQ(lvsubfetch_last_error(), k_deadline_msg);
}

// Each test gets its own RecordingHttp as a member. TearDown runs before members are destroyed, so
// the library is shut down while the transport it was given still exists.
class SearchEx : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }

    // Every provider answers with results in its service's shape.
    void answer_all()
    {
        http.answer("GET", "strem.io/subtitles/", 200, service_answer("stremio-movie.json"));
        http.answer("GET", "api.opensubtitles.com", 200, service_answer("rest-search-by-hash.json"));
        http.answer("GET", "api.subdl.com", 200, service_answer("subdl-search.json"));
        http.answer("POST", "shooter.cn", 200, service_answer("shooter-search.json"));
        // Login and search are posted to the same URL, so the last argument is needed to tell the
        // two answers apart; the same words appear in the recorded tags.
        http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-login.xml"), "LogIn");
        http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-search.xml"), "SearchSubtitles");
        http.answer("GET", "/api/hub", 200, k_hub_one);
        ASSERT_EQ(http.install(), 0);
    }
    // Keys stay set from one search to the next, so a test that needs the state without keys has
    // to run its searches before calling this.
    static void set_keys()
    {
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), 0);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key"), 0);
    }
    // Clearing the log first makes the returned tags, and indexes such as http.log()[1], count
    // from this search alone. The routes are kept. The code is checked with EXPECT, so the tags
    // come back even when it differs, and the caller's comparison still shows what was sent.
    std::vector<std::string> run(const char *json, int code)
    {
        http.clear_log();
        EXPECT_EQ(lvsubfetch_search_ex(json), code) << json << ": " << lvsubfetch_last_error();
        return http.tags();
    }
    // Returning std::string makes EXPECT_EQ compare characters; with two const char pointers it
    // would compare addresses.
    static std::string err() { return lvsubfetch_last_error(); }
    // Each of the six subtitle providers has status asked_status when its bit
    // is in asked, else not-queried.
    static void expect_statuses(int asked, int asked_status)
    {
        // The test is (asked & p) ? asked_status : not-queried, since & binds tighter than ?:. All
        // six are checked, so a provider that was asked when it should not have been fails as
        // well.
        for (int p : {LVSF_P_STREMIO_OSDB, LVSF_P_OSDB_REST, LVSF_P_SUBDL, LVSF_P_SHOOTER, LVSF_P_OSDB,
                      LVSF_P_SUBHUB})
            EXPECT_EQ(lvsubfetch_provider_status(p), asked & p ? asked_status : LVSF_ST_NOT_QUERIED) << p;
    }
    using tags = std::vector<std::string>;

    // Tests that need different answers in each row declare a local RecordingHttp and install that
    // instead of this one.
    RecordingHttp http;
};

// The request is parsed first, then its mask is checked, and only then is a transport required.
// Mask 256 without a transport therefore gives 6, while a good request without one gives 7.
TEST_F(SearchEx, ChecksRunInOrder)
{
    answer_all();
    // The six providers add up to 119 (1+2+4+16+32+64). One unknown bit refuses the whole mask, so
    // 9 fails although its bit 1 is valid. 118 is all but Shooter, the one that takes
    // hash_shooter; 101 is 1+4+32+64, which leaves out both providers that can search by an
    // OpenSubtitles hash.
    struct {
        const char *json;
        bool transport;
        int code;
        const char *msg;
    } cases[] = {
        {nullptr, true, 6, "search_ex: request_json is empty"},
        {"{", true, 6, "search_ex: request_json is not JSON"},
        // The request is judged before the transport.
        {R"({"lang":"en"})", false, 6, k_needs_msg},
        {R"({"query":"x","providers":8})", true, 6, k_mask_msg},
        {R"({"query":"x","providers":128})", true, 6, k_mask_msg},
        {R"({"query":"x","providers":9})", true, 6, k_mask_msg},
        {R"({"query":"x","providers":256})", false, 6, k_mask_msg},
        {R"({"query":"x"})", false, 7, k_no_io_msg},
        // Nobody requested can use what is given.
        {R"({"query":"x","providers":1})", true, 6, k_none_msg},
        {R"({"filename":"a.mkv","providers":32})", true, 6, k_none_msg},
        {R"({"hash_shooter":"a;b","providers":118})", true, 6, k_none_msg},
        {R"({"hash_osdb":"0123456789abcdef","file_size":9,"providers":101})", true, 6, k_none_msg},
        // Without keys the default has no use for an IMDb id beyond Stremio,
        // nor for an OpenSubtitles hash at all.
        {R"({"hash_osdb":"0123456789abcdef","file_size":9})", true, 6, k_none_msg},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msg);
        // Installed anew for each row because an earlier row may have removed the transport.
        ASSERT_EQ(http.install(), 0);
        // A successful hub search leaves one result and a queried status behind. Without it, the
        // zero count and the not-queried status checked below would hold even if the refused call
        // reset nothing.
        ASSERT_EQ(lvsubfetch_search_ex(R"({"query":"fill","providers":4})"), 0);
        ASSERT_EQ(lvsubfetch_result_count(), 1);
        // Removed only after the filling search, which needs a transport itself.
        if (!c.transport) {
            ASSERT_EQ(lvsubfetch_set_io(nullptr), 0);
        }
        // No tags: a refused request must not reach the network, even where a transport is
        // installed.
        EXPECT_EQ(run(c.json, c.code), tags{});
        EXPECT_EQ(err(), c.msg);
        // The search reset ran before any test.
        EXPECT_EQ(lvsubfetch_result_count(), 0);
        EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), LVSF_ST_NOT_QUERIED);
    }
}

// With no providers member, the choice is made at each search from the keys set at that moment and
// from what the request offers. Keys set or removed between two searches therefore change the next
// one without a restart.
TEST_F(SearchEx, DefaultMaskFollowsTheKeys)
{
    answer_all();
    const char imdb[] = R"({"imdb_id":"tt7654321"})";
    const char name[] = R"({"filename":"The.Tide.Keeper.2019.mkv","lang":"en"})";
    EXPECT_EQ(run(imdb, 0), (tags{"stremio-osdb"}));
    EXPECT_EQ(run(name, 0), (tags{"subhub"}));

    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key"), 0);
    EXPECT_EQ(run(imdb, 0), (tags{"stremio-osdb", "subdl"}));

    set_keys();
    EXPECT_EQ(run(imdb, 0), (tags{"stremio-osdb", "osdb-rest", "subdl"}));
    // The XML-RPC provider is never part of the default.
    EXPECT_EQ(run(name, 0), (tags{"osdb-rest", "subdl", "subhub"}));
    // SubDL has a key here but is not asked, because it cannot use a hash; that leaves REST alone.
    EXPECT_EQ(run(R"({"hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714})", 0), (tags{"osdb-rest"}));

    // A null key removes the stored one, and the provider drops out of the default again.
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, nullptr), 0);
    EXPECT_EQ(run(imdb, 0), (tags{"stremio-osdb", "subdl"}));
}

// An explicit mask is only an upper bound: of the providers it names, those that cannot use the
// given identifiers are passed over without an error. The tags also fix the order of asking, which
// does not follow the numeric order of the bits.
TEST_F(SearchEx, EachProviderWhenItCanUseTheRequest)
{
    answer_all();
    set_keys();
    // Everything given: all six, in the fixed order.
    EXPECT_EQ(run(R"({"providers":119,"imdb_id":"tt7654321","filename":"Tide.mkv","lang":"en",)"
                  R"("hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714,"hash_shooter":"a;b"})",
                  0),
              (tags{"stremio-osdb", "osdb-rest", "subdl", "shooter", "osdb LogIn", "osdb SearchSubtitles",
                    "subhub"}));
    // A hash with its size: REST and XML-RPC only.
    EXPECT_EQ(run(R"({"providers":119,"hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714})", 0),
              (tags{"osdb-rest", "osdb SearchSubtitles"}));
    // Entry 0 is REST and entry 1 is the XML-RPC search. There is no LogIn entry, as the login
    // made by the first search in this test still serves.
    EXPECT_NE(http.log()[1].body.find("<name>moviehash</name><value><string>5b8f8f4e41ccb21e<"),
              std::string::npos);
    // A text: everybody but Stremio and Shooter.
    EXPECT_EQ(run(R"({"providers":119,"query":"The Tide Keeper","filename":"Tide.mkv"})", 0),
              (tags{"osdb-rest", "subdl", "osdb SearchSubtitles", "subhub"}));
    // The text is the query over the file name, for XML-RPC and the hub alike.
    EXPECT_NE(http.log()[2].body.find("<name>query</name><value><string>The Tide Keeper<"), std::string::npos);
    // No hash was given, so the XML-RPC search must carry the text alone.
    EXPECT_EQ(http.log()[2].body.find("moviehash"), std::string::npos);
    // Entry 3 is the hub, after REST, SubDL and XML-RPC. Spaces are sent as %20, and a request
    // without lang asks for eng.
    EXPECT_NE(http.log()[3].url.find("?method=2&name=The%20Tide%20Keeper&lang=eng"), std::string::npos);
    // Only the XML-RPC provider, by text, with a hash that lacks its size.
    EXPECT_EQ(run(R"({"providers":2,"query":"The Tide Keeper","hash_osdb":"5b8f8f4e41ccb21e"})", 0),
              (tags{"osdb SearchSubtitles"}));
    // A hash without its size is ignored when something else can be searched for; by itself it
    // would be refused as in ParseQuery.
    EXPECT_NE(http.log()[0].body.find("<name>query</name><value><string>The Tide Keeper<"), std::string::npos);
    // An IMDb id given as an integer is the same id.
    EXPECT_EQ(run(R"({"providers":32,"imdb_id":7654321})", 0), (tags{"stremio-osdb"}));
    // The tt prefix is put back for the URL, and with no season or episode the movie path is used.
    EXPECT_NE(http.log()[0].url.find("/subtitles/movie/tt7654321.json"), std::string::npos);
}

// Any result makes the search succeed, whatever else failed. With none, the first failure other
// than "not found" gives the code, and "not found" is returned only when there is no such failure.
TEST_F(SearchEx, OutcomesFoldIntoOneCode)
{
    // Mask 48 is Stremio (32) plus REST (16), with Stremio asked first. In the row 403 then 500
    // the code is thus RESTRICTED, from Stremio, and in 404 then 500 it is HTTP, from REST.
    struct {
        const char *what;
        int stremio; // HTTP status; 0 fails the exchange
        int rest;
        bool rest_empty;
        int code;
        int found;
    } cases[] = {
        {"transport failure, then results", 0, 200, false, 0, 3},
        {"transport failure, then nothing", 0, 200, true, LVSF_ERR_TRANSPORT, 0},
        // 5 (here a 404) counts as nothing: the later failure is the first real one.
        {"not found, then a server error", 404, 500, false, LVSF_ERR_HTTP, 0},
        {"refused, then a server error", 403, 500, false, LVSF_ERR_RESTRICTED, 0},
        {"both empty", 200, 200, true, LVSF_ERR_NOT_FOUND, 0},
    };
    set_keys();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new transport for each row, so routes from the row before cannot answer this one.
        RecordingHttp h;
        if (c.stremio == 0)
            h.fail("GET", "strem.io");
        else if (c.stremio == 200)
            h.answer("GET", "strem.io", 200, R"({"subtitles":[]})");
        else
            h.answer("GET", "strem.io", c.stremio, "{}");
        h.answer("GET", "api.opensubtitles.com", c.rest,
                 service_answer(c.rest_empty ? "rest-search-empty.json" : "rest-search-by-hash.json"));
        ASSERT_EQ(h.install(), 0);
        EXPECT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":48})"), c.code);
        EXPECT_EQ(lvsubfetch_result_count(), c.found);
        // The second provider is asked in every row, so a failure of the first never ends the
        // search.
        EXPECT_EQ(h.tags(), (tags{"stremio-osdb", "osdb-rest"}));
    }
    // Every queried provider empty: both statuses say so.
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_EMPTY);
    // These checks read what the last row left, so "both empty" has to stay at the end of the
    // table.
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_OSDB_REST), LVSF_ST_EMPTY);
    // The message is that of the provider asked last, even though Stremio came back empty too.
    EXPECT_EQ(err(), "osdb-rest: no subtitles for this query");
}

// Stremio is asked first but its one result ends up third, which can only happen if the sort runs
// over the combined list after both have answered.
TEST_F(SearchEx, ResultsAreRankedAtTheEnd)
{
    answer_all();
    set_keys();
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","lang":"en","providers":48})"), 0);
    // Hash matches by download count (Stremio's has none), then the IMDb match.
    ASSERT_EQ(lvsubfetch_result_count(), 4);
    EXPECT_STREQ(lvsubfetch_result_id(0), "7120011");
    EXPECT_STREQ(lvsubfetch_result_id(1), "7121500");
    EXPECT_STREQ(lvsubfetch_result_id(2), "1953766280");
    EXPECT_STREQ(lvsubfetch_result_id(3), "7120099");
    EXPECT_EQ(lvsubfetch_result_match_method(3), LVSF_MATCH_IMDB);
}

TEST_F(SearchEx, IncompleteRecordsAreDroppedAfterEachCall)
{
    // Records left half-filled while Stremio and the first hub call were asked.
    http.fail("GET", "strem.io");
    http.answer("GET", "api.opensubtitles.com", 200, service_answer("rest-search-by-hash.json"));
    http.answer("GET", "&lang=eng", 200, "[]");
    http.answer("GET", "&lang=fre", 200, k_hub_one);
    // Adds a record in the middle of an exchange with just a file name, as a provider would that
    // stopped halfway. It is marked as Stremio's, so any that survives can be recognised at the
    // end; strdup gives the record heap text of its own.
    auto plant = [] { lvsf_add_result(LVSF_P_STREMIO_OSDB)->filename = strdup("half"); };
    http.on_hit("strem.io", plant);
    http.on_hit("&lang=eng", plant);
    ASSERT_EQ(http.install(), 0);
    set_keys();
    // Mask 52 is 32+16+4. The hub is asked twice, for eng and then fre, so the second planted
    // record has to be dropped between two calls to the same provider.
    EXPECT_EQ(run(R"({"imdb_id":"tt7654321","filename":"Tide.mkv","lang":"en,fr","providers":52})", 0),
              (tags{"stremio-osdb", "osdb-rest", "subhub", "subhub"}));
    // Three results from REST and one from the hub's French answer; each record that was not
    // cleaned up would add one.
    ASSERT_EQ(lvsubfetch_result_count(), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_NE(lvsubfetch_result_provider(i), LVSF_P_STREMIO_OSDB) << i;
}

// The hub takes one language per request, so a list becomes several calls, four at most: es, the
// fifth in the first row, is not sent. Unknown codes are skipped and fr and fre count as one
// language. If nothing usable remains, eng is asked.
TEST_F(SearchEx, HubLanguageLoop)
{
    answer_all();
    struct {
        const char *lang;
        std::vector<std::string> sent;
    } cases[] = {
        {"\"zh-cn,en,fr,de,es\"", {"chi", "eng", "fre", "ger"}},
        {"null", {"eng"}},
        {"\"\"", {"eng"}},
        {"\"xx,yy\"", {"eng"}},
        {"\"fr,xx,fre,en\"", {"fre", "eng"}},
        {"\"pt-br\"", {"pob"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lang);
        // The table carries the quotes itself, so null can be passed as a JSON null and not as the
        // text "null".
        std::string json = std::string(R"({"query":"Tide","providers":4,"lang":)") + c.lang + "}";
        run(json.c_str(), 0);
        std::vector<std::string> sent;
        // The language is the last parameter of the URL, so what follows the last '=' is the code
        // that was sent.
        for (const std::string &url : http.urls("/api/hub?method=2&name=Tide&lang="))
            sent.push_back(url.substr(url.rfind('=') + 1));
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(SearchEx, HubFindingInOneLanguageIsWorking)
{
    // One finding is enough for code 0 and a working status, in either order. Without one, the
    // code is the first real failure, as between providers, except when the last call came back
    // empty.
    struct {
        const char *what;
        int eng, fre; // HTTP status; 200 with a selection, 204 with none
        int code;
        int status;
    } cases[] = {
        {"found, then failed", 200, 500, 0, LVSF_ST_WORKING},
        {"failed, then found", 503, 200, 0, LVSF_ST_WORKING},
        {"refused, then failed", 403, 500, LVSF_ERR_RESTRICTED, LVSF_ST_DOWN},
        {"empty, then failed", 204, 500, LVSF_ERR_HTTP, LVSF_ST_DOWN},
        // The last call leaves the status, and an empty status counts as all empty.
        {"failed, then empty", 500, 204, LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY},
        {"both empty", 204, 404, LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHttp h;
        // 204 is only the table's mark for an empty answer: it is sent as status 200 with the body
        // []. Other statuses go out as they are, also with [] unless they are 200.
        for (auto [part, status] : {std::pair{"&lang=eng", c.eng}, std::pair{"&lang=fre", c.fre}})
            h.answer("GET", part, status == 204 ? 200 : status, status == 200 ? k_hub_one : "[]");
        ASSERT_EQ(h.install(), 0);
        EXPECT_EQ(lvsubfetch_search_ex(R"({"query":"Tide","lang":"en,fr","providers":4})"), c.code);
        EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), c.status);
        // Both languages are asked in each row, so neither a finding nor a failure in the first
        // stops the loop.
        EXPECT_EQ(h.log().size(), 2u);
    }
}

// Everyone but Shooter can use it; 300 ms is far more than the in-memory
// answers take, and the slow answer comes 100 ms after the deadline.
const char k_bounded[] = R"({"imdb_id":"tt7654321","filename":"Tide.mkv","providers":119,"deadline_ms":300})";

// Runs as a hook while a request is being answered, so the deadline passes during an exchange and
// not between two. The sleep has to stay longer than the 300 ms in the requests.
void past_the_deadline()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

// An answer that arrives late is still used: the slow provider keeps its results and its working
// status. What the deadline stops is the next request, so providers further down stay not-queried
// and the search returns 0.
TEST_F(SearchEx, DeadlineKeepsWhatWasFound)
{
    answer_all();
    set_keys();
    struct {
        const char *what;
        const char *json;
        const char *slow; // the route whose answer comes after the deadline
        tags asked;
        int asked_mask;
    } cases[] = {
        {"the first provider", k_bounded, "strem.io/subtitles/", {"stremio-osdb"}, LVSF_P_STREMIO_OSDB},
        {"a provider in the middle", k_bounded, "api.subdl.com", {"stremio-osdb", "osdb-rest", "subdl"},
         LVSF_P_STREMIO_OSDB | LVSF_P_OSDB_REST | LVSF_P_SUBDL},
        // The hub was asked: its other language is dropped, not reported.
        {"the hub's first language", R"({"query":"Tide","lang":"en,fr","providers":4,"deadline_ms":300})",
         "/api/hub", {"subhub"}, LVSF_P_SUBHUB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        http.on_hit(c.slow, past_the_deadline);
        EXPECT_EQ(run(c.json, 0), c.asked);
        // The hook must come off again. Left on strem.io from the first row, it would end the
        // second row's search at Stremio, before SubDL is reached.
        http.on_hit(c.slow, {});
        expect_statuses(c.asked_mask, LVSF_ST_WORKING);
        // The loop below proves nothing on an empty list, so at least one result is required
        // first.
        ASSERT_GT(lvsubfetch_result_count(), 0);
        for (int i = 0; i < lvsubfetch_result_count(); i++)
            EXPECT_NE(lvsubfetch_result_provider(i) & c.asked_mask, 0) << i;
        // -1 means that no deadline is in force. One left behind by this search would go on
        // limiting later calls.
        EXPECT_EQ(lvsf_deadline_left(), -1);
    }
}

// Not every provider was asked, so "not found" would claim too much. Even where the one provider
// asked gave a server error, the deadline decides the code and the message.
TEST_F(SearchEx, DeadlineWithNothingFoundIsATransportFailure)
{
    set_keys();
    struct {
        const char *what;
        int stremio; // HTTP status; 200 with no subtitles
        int status;
    } cases[] = {
        {"empty", 200, LVSF_ST_EMPTY},
        {"server error", 500, LVSF_ST_DOWN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHttp h;
        h.answer("GET", "strem.io/subtitles/", c.stremio, R"({"subtitles":[]})");
        h.on_hit("strem.io/subtitles/", past_the_deadline);
        ASSERT_EQ(h.install(), 0);
        EXPECT_EQ(lvsubfetch_search_ex(k_bounded), LVSF_ERR_TRANSPORT);
        // The list names only providers that would have been asked. Shooter is in the mask but
        // absent here, since the request has no hash_shooter.
        EXPECT_EQ(err(), "search_ex: deadline of 300 ms passed; not asked: osdb-rest, subdl, osdb, subhub");
        EXPECT_EQ(h.tags(), tags{"stremio-osdb"});
        EXPECT_EQ(lvsubfetch_result_count(), 0);
        // The status still tells how the provider itself answered, and is not changed by the
        // deadline.
        expect_statuses(LVSF_P_STREMIO_OSDB, c.status);
        EXPECT_EQ(lvsf_deadline_left(), -1);
    }
}

TEST_F(SearchEx, DeadlineNotReachedChangesNothing)
{
    answer_all();
    set_keys();
    const char unbounded[] = R"({"imdb_id":"tt7654321","filename":"Tide.mkv","providers":119})";
    // The first search also logs in to XML-RPC; the comparison starts after it.
    ASSERT_EQ(lvsubfetch_search_ex(unbounded), 0);
    // Copied into a string at once, because the searches that follow reset the results.
    const std::string results = lvsubfetch_results_json();
    // The same request with no deadline, with 0 and with the largest value allowed. 0 means no
    // limit, not a deadline that has already passed.
    for (const char *json :
         {unbounded, R"({"imdb_id":"tt7654321","filename":"Tide.mkv","providers":119,"deadline_ms":0})",
          R"({"imdb_id":"tt7654321","filename":"Tide.mkv","providers":119,"deadline_ms":3600000})"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(run(json, 0), (tags{"stremio-osdb", "osdb-rest", "subdl", "osdb SearchSubtitles", "subhub"}));
        EXPECT_EQ(lvsubfetch_results_json(), results);
    }
}

} // namespace
