// OpenSubtitles REST provider: request building, answer reading, login,
// two-step download and the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/lvsf_error.h"
#include "base/lvsf_lang.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "offline_routes.h"
#include "providers/lvsf_provider.h"
#include "providers/lvsf_rest.h"
#include "recording_http.h"

namespace {

using lvsf_test::FakeRoutes;
using lvsf_test::RecordingHttp;
using lvsf_test::text_of;

const char k_host[] = "https://api.opensubtitles.com/api/v1";

class Rest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "test-api-key"), 0);
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // A REST result whose file id is id.
    static lvsf_result *record(const char *id)
    {
        lvsf_result *r = lvsf_add_result(LVSF_P_OSDB_REST);
        r->id = strdup(id);
        return r;
    }
};

// ---- search request ----

TEST_F(Rest, SearchUrl)
{
    std::string long_name(400, 'N');
    struct {
        const char *imdb;
        int season, episode;
        const char *query, *filename, *hash, *lang;
        std::string expected; // after the base URL
    } cases[] = {
        {"tt0111161", 1, 2, nullptr, nullptr, nullptr, "pt-BR,en",
         "/subtitles?episode_number=2&languages=en,pt-br&parent_imdb_id=111161&season_number=1"},
        {"tt0111161", 0, 0, nullptr, "ignored.mkv", "8E245D9679D31E12FF", nullptr,
         "/subtitles?imdb_id=111161&moviehash=8e245d9679d31e12"},
        {"0111161", 0, 3, "ignored", nullptr, nullptr, nullptr,
         "/subtitles?episode_number=3&parent_imdb_id=111161"},
        {"tt42", 2, -1, nullptr, nullptr, nullptr, "eng,eng,en", "/subtitles?languages=en&parent_imdb_id=42&season_number=2"},
        {nullptr, 0, 0, nullptr, nullptr, "ABCDEF", "xx", "/subtitles?moviehash=abcdef"},
        {nullptr, 0, 0, "My Movie/Take 1", "file.mkv", "", nullptr, "/subtitles?query=my+movie%2Ftake+1"},
        {"no digits", 0, 0, "", "Am\xc3\x89lie (2001) ~x_y-z.MKV", nullptr, "fre,chi,zht",
         "/subtitles?languages=fr,zh-cn,zh-tw&query=am%C3%89lie+%282001%29+~x_y-z.mkv"},
        {nullptr, 0, 0, nullptr, long_name.c_str(), nullptr, nullptr,
         "/subtitles?query=" + std::string(299, 'n')},
        // The episode of a text search, in the order of the keys.
        {nullptr, 1, 3, "The Show", nullptr, nullptr, "en",
         "/subtitles?episode_number=3&languages=en&query=the+show&season_number=1"},
        {"no digits", 2, 0, nullptr, "The.Show.mkv", nullptr, nullptr,
         "/subtitles?query=the.show.mkv&season_number=2"},
        {nullptr, -1, 4, "The Show", nullptr, nullptr, nullptr,
         "/subtitles?episode_number=4&query=the+show"},
        {nullptr, 1, 3, "The Show", nullptr, "ABCDEF", nullptr, "/subtitles?moviehash=abcdef"},
    };
    FakeRoutes routes;
    routes.add_service("GET", "/subtitles", "200", "rest-search-empty.json");
    ASSERT_EQ(routes.install(), 0);
    for (const auto &c : cases) {
        lvsf_query q{};
        q.imdb_id = c.imdb;
        q.season = c.season;
        q.episode = c.episode;
        q.query = c.query;
        q.filename = c.filename;
        q.hash_osdb = c.hash;
        q.lang = c.lang;
        EXPECT_EQ(lvsf_rest_search(&q), LVSF_ERR_NOT_FOUND) << lvsubfetch_last_error();
        EXPECT_EQ(lvsubfetch_fake_last_url(), k_host + c.expected);
    }
    std::string headers = lvsubfetch_fake_last_headers_json();
    EXPECT_NE(headers.find("\"Api-Key\":\"***\""), std::string::npos) << headers;
    EXPECT_NE(headers.find("\"Accept\":\"application/json\""), std::string::npos) << headers;
    EXPECT_STREQ(lvsubfetch_fake_last_body(), "");
}

TEST_F(Rest, SearchSendsAtMost32LanguagesSorted)
{
    std::string list;
    std::vector<std::string> codes;
    for (int i = 39; i >= 0; i--) { // 40 distinct languages, reverse table order
        list += std::string(list.empty() ? "" : ",") + lvsf_lang_table[i].iso6392;
        if (codes.size() < 32)
            codes.push_back(lvsf_rest_code(i));
    }
    std::sort(codes.begin(), codes.end());
    std::string joined;
    for (const std::string &c : codes)
        joined += (joined.empty() ? "" : ",") + c;

    FakeRoutes routes;
    routes.add_service("GET", "/subtitles", "200", "rest-search-empty.json");
    ASSERT_EQ(routes.install(), 0);
    lvsf_query q{};
    q.query = "x";
    q.lang = list.c_str();
    lvsf_rest_search(&q);
    EXPECT_EQ(lvsubfetch_fake_last_url(),
              std::string(k_host) + "/subtitles?languages=" + joined + "&query=x");
}

TEST_F(Rest, SearchRefusals)
{
    FakeRoutes routes;
    routes.add_service("GET", "/subtitles", "200", "rest-search-by-hash.json");
    ASSERT_EQ(routes.install(), 0);
    lvsf_query q{};
    q.query = "x";

    lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, nullptr);
    EXPECT_EQ(lvsf_rest_search(&q), LVSF_ERR_RESTRICTED);
    EXPECT_STREQ(lvsubfetch_last_error(), "osdb-rest: no Api-Key (lvsubfetch_set_provider_api_key); "
                                          "the service answers 403 without one");
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_OSDB_REST), LVSF_ST_RESTRICTED);

    lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "test-api-key");
    lvsf_reset_search();
    lvsf_query none{};
    none.imdb_id = "tt0000000";
    none.query = "";
    none.filename = "";
    none.hash_osdb = "";
    EXPECT_EQ(lvsf_rest_search(&none), LVSF_ERR_INVALID_ARG);
    EXPECT_STREQ(lvsubfetch_last_error(), "osdb-rest: needs imdb_id, hash_osdb or query/filename");
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_OSDB_REST), LVSF_ST_NOT_QUERIED);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
}

TEST_F(Rest, SearchOutcomes)
{
    FakeRoutes routes;
    routes.add_service("GET", "query=found", "200", "rest-search-by-hash.json");
    routes.add_service("GET", "query=empty", "200", "rest-search-empty.json");
    routes.add_service("GET", "query=forbidden", "403", "rest-403-bad-key.json");
    routes.add_service("GET", "query=limited", "429", "rest-429.json");
    routes.route("GET", "query=gone", "404", "-");
    routes.add("GET", "query=ctl", "500", std::string("oops\ttab\0nul\x01" "end", 16));
    routes.add("GET", "query=html", "200", "<html>busy</html>");
    routes.add("GET", "query=nodata", "200", "{\"data\":{}}");
    routes.add("GET", "query=down", "!transport", "");
    ASSERT_EQ(routes.install(), 0);
    struct {
        const char *query;
        int code, status, results;
        const char *message;
    } cases[] = {
        {"found", 0, LVSF_ST_WORKING, 3, ""},
        {"empty", 5, LVSF_ST_EMPTY, 0, "osdb-rest: no subtitles for this query"},
        {"forbidden", 9, LVSF_ST_RESTRICTED, 0,
         "osdb-rest: HTTP 403: {\"message\":\"You cannot consume this service\"}"},
        {"limited", 2, LVSF_ST_DOWN, 0, "osdb-rest: HTTP 429: {\"message\":\"API rate limit exceeded\"}"},
        {"gone", 5, LVSF_ST_EMPTY, 0, "osdb-rest: HTTP 404"},
        {"ctl", 2, LVSF_ST_DOWN, 0, "osdb-rest: HTTP 500: oops tab nul end"},
        {"html", 3, LVSF_ST_PARSED_NOTHING, 0, "osdb-rest: search response is not JSON"},
        {"nodata", 3, LVSF_ST_PARSED_NOTHING, 0, "osdb-rest: response has no data array"},
        {"down", 1, LVSF_ST_DOWN, 0, "transport: fake: simulated transport failure"},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        lvsf_query q{};
        q.query = c.query;
        EXPECT_EQ(lvsf_rest_search(&q), c.code) << c.query;
        EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_OSDB_REST), c.status) << c.query;
        EXPECT_EQ(lvsubfetch_result_count(), c.results) << c.query;
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
    }
}

// ---- search answer ----

struct Parsed {
    lvsf_found code;
    const lvsf_result *r; // the first result, or nullptr
};

Parsed parse(const std::string &body, int method = LVSF_MATCH_FULLTEXT)
{
    lvsf_reset_search();
    lvsf_found code = lvsf_rest_parse_search(body.data(), body.size(), method);
    return {code, lvsf_result_at(0)};
}

std::string answer_of(const std::string &attributes)
{
    return "{\"data\":[{\"id\":\"1\",\"attributes\":" + attributes + "}]}";
}

TEST_F(Rest, ServiceAnswer)
{
    std::string body = lvsf_test::service_answer("rest-search-by-hash.json");
    ASSERT_EQ(parse(body).code, lvsf_found::ok);
    ASSERT_EQ(lvsubfetch_result_count(), 3);
    struct {
        const char *id, *filename, *ext, *language, *uploader;
        int count, rating, hi, method;
    } expected[] = {
        {"7120011", "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt", ".srt", "en", "willow", 10906, 850,
         0, LVSF_MATCH_HASH},
        {"7120099", "The Tide Keeper (2019) SDH.srt", ".srt", "en", "", 431, 0, 1, LVSF_MATCH_FULLTEXT},
        {"7121500", "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.pt-br.ass", ".ass", "pt-BR", "marina",
         2210, 600, 0, LVSF_MATCH_HASH},
    };
    for (int i = 0; i < 3; i++) {
        const lvsf_result *r = lvsf_result_at(i);
        const auto &e = expected[i];
        EXPECT_EQ(r->provider, LVSF_P_OSDB_REST);
        EXPECT_EQ(text_of(r->id), e.id);
        EXPECT_EQ(text_of(r->filename), e.filename);
        EXPECT_EQ(text_of(r->ext), e.ext);
        EXPECT_EQ(text_of(r->language), e.language);
        EXPECT_EQ(text_of(r->uploader), e.uploader);
        EXPECT_EQ(r->download_count, e.count);
        EXPECT_EQ(r->rating_permille, e.rating);
        EXPECT_EQ(r->hearing_impaired, e.hi);
        EXPECT_EQ(r->match_method, e.method);
        EXPECT_EQ(r->url, nullptr);
        EXPECT_EQ(r->link, nullptr);
    }
}

TEST_F(Rest, ElementsThatAddNoResult)
{
    const char *attributes[] = {
        "{\"files\":[{\"file_id\":0}]}",
        "{\"files\":[{\"file_id\":-4}]}",
        "{\"files\":[{\"file_id\":12.0}]}",
        "{\"files\":[{\"file_id\":\"12\"}]}",
        "{\"files\":[]}",
        "{\"files\":[{}]}",
        "{\"files\":[[1]]}",
        "{\"files\":{\"file_id\":3}}",
        "{\"release\":\"x\"}",
        "{}",
        "[1]",
    };
    for (const char *a : attributes) {
        EXPECT_EQ(parse(answer_of(a)).code, lvsf_found::nothing) << a;
        EXPECT_EQ(lvsubfetch_result_count(), 0);
        EXPECT_STREQ(lvsubfetch_last_error(), "osdb-rest: no subtitles for this query");
    }
    EXPECT_EQ(parse("{\"data\":[7,null,{\"attributes\":{}}]}").code, lvsf_found::nothing);
    EXPECT_EQ(parse("{\"data\":[]}").code, lvsf_found::nothing);
    // Only the first file counts; a later good one does not rescue the element.
    EXPECT_EQ(parse(answer_of("{\"files\":[{\"file_id\":0},{\"file_id\":5}]}")).code, lvsf_found::nothing);
}

TEST_F(Rest, UnreadableAnswers)
{
    struct {
        std::string body;
        const char *message;
    } cases[] = {
        {"", "osdb-rest: search response is not JSON"},
        {"{\"data\":[]", "osdb-rest: search response is not JSON"},
        {"{\"data\":[]} x", "osdb-rest: search response is not JSON"},
        {"[]", "osdb-rest: response has no data array"},
        {"{\"data\":null}", "osdb-rest: response has no data array"},
        {"{\"total\":1}", "osdb-rest: response has no data array"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse(c.body).code, lvsf_found::unreadable) << c.body;
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
    }
    EXPECT_EQ(lvsf_rest_parse_search(nullptr, 0, 2), lvsf_found::unreadable);
}

TEST_F(Rest, NamesAndExtensions)
{
    std::string r600(600, 'R');
    std::string f700 = std::string(700, 'F') + ".srt";
    // Cuts fall inside a character: they go back to its start.
    auto times = [](const char *s, int n) {
        std::string out;
        while (n-- > 0)
            out += s;
        return out;
    };
    const std::string euros = "F" + times("\xE2\x82\xAC", 234), emoji = "R" + times("\xF0\x9F\x98\x80", 150);
    struct {
        std::string files_and_release;
        std::string filename, ext;
    } cases[] = {
        {"\"files\":[{\"file_id\":9,\"file_name\":\"Movie.Name.EN.SRT\"}]", "Movie.Name.EN.SRT", ".srt"},
        {"\"files\":[{\"file_id\":9,\"file_name\":\"Movie.Name\"}]", "Movie.Name.srt", ".srt"},
        {"\"files\":[{\"file_id\":9,\"file_name\":\"Movie.Sami\"}]", "Movie.Sami", ".sami"},
        {"\"files\":[{\"file_id\":9,\"file_name\":\"Movie.srt.zip\"}]", "Movie.srt.zip.srt", ".srt"},
        {"\"files\":[{\"file_id\":9,\"file_name\":\"\"}],\"release\":\"" + r600 + "\"",
         std::string(500, 'R') + ".srt", ".srt"},
        {"\"files\":[{\"file_id\":9,\"file_name\":7}],\"release\":\"Rel\"", "Rel.srt", ".srt"},
        {"\"files\":[{\"file_id\":9}],\"release\":\"\"", "opensubtitles-9.srt", ".srt"},
        {"\"files\":[{\"file_id\":9,\"file_name\":\"" + f700 + "\"}]", std::string(599, 'F'), ".srt"},
        {"\"files\":[{\"file_id\":9,\"file_name\":\"" + euros + ".srt\"}]", "F" + times("\xE2\x82\xAC", 199),
         ".srt"},
        {"\"files\":[{\"file_id\":9,\"file_name\":\"" + euros + "\"}]", "F" + times("\xE2\x82\xAC", 199), ".srt"},
        {"\"files\":[{\"file_id\":9}],\"release\":\"" + emoji + "\"",
         "R" + times("\xF0\x9F\x98\x80", 124) + ".srt", ".srt"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(answer_of("{" + c.files_and_release + "}"));
        ASSERT_EQ(p.code, lvsf_found::ok) << c.files_and_release;
        EXPECT_EQ(text_of(p.r->filename), c.filename);
        EXPECT_EQ(text_of(p.r->ext), c.ext);
        EXPECT_EQ(text_of(p.r->id), "9");
        EXPECT_EQ(text_of(p.r->language), "");
        EXPECT_EQ(text_of(p.r->uploader), "");
    }
}

TEST_F(Rest, Numbers)
{
    struct {
        const char *members;
        int count, rating, hi, method;
    } cases[] = {
        {"", -1, -1, -1, LVSF_MATCH_IMDB},
        {"\"ratings\":7.46,\"download_count\":12.9", 12, 746, -1, LVSF_MATCH_IMDB},
        {"\"ratings\":7.5,\"download_count\":0", 0, 750, -1, LVSF_MATCH_IMDB},
        {"\"ratings\":11,\"download_count\":-5", -1, 1000, -1, LVSF_MATCH_IMDB},
        {"\"ratings\":-1,\"download_count\":3e10", INT_MAX, 0, -1, LVSF_MATCH_IMDB},
        {"\"ratings\":0,\"download_count\":2147483648", INT_MAX, 0, -1, LVSF_MATCH_IMDB},
        {"\"download_count\":18446744073709551615", INT_MAX, -1, -1, LVSF_MATCH_IMDB},
        {"\"download_count\":-0.5", -1, -1, -1, LVSF_MATCH_IMDB},
        {"\"ratings\":\"8\",\"download_count\":\"5\"", -1, -1, -1, LVSF_MATCH_IMDB},
        {"\"hearing_impaired\":true,\"moviehash_match\":true", -1, -1, 1, LVSF_MATCH_HASH},
        {"\"hearing_impaired\":false,\"moviehash_match\":false", -1, -1, 0, LVSF_MATCH_IMDB},
        {"\"hearing_impaired\":1,\"moviehash_match\":\"true\"", -1, -1, -1, LVSF_MATCH_IMDB},
        {"\"moviehash_match\":true,\"moviehash_match\":false", -1, -1, -1, LVSF_MATCH_HASH},
    };
    for (const auto &c : cases) {
        std::string a = std::string("{\"files\":[{\"file_id\":1}]") + (*c.members ? "," : "") +
                        c.members + "}";
        Parsed p = parse(answer_of(a), LVSF_MATCH_IMDB);
        ASSERT_EQ(p.code, lvsf_found::ok) << c.members;
        EXPECT_EQ(p.r->download_count, c.count) << c.members;
        EXPECT_EQ(p.r->rating_permille, c.rating) << c.members;
        EXPECT_EQ(p.r->hearing_impaired, c.hi) << c.members;
        EXPECT_EQ(p.r->match_method, c.method) << c.members;
    }
}

TEST_F(Rest, UploaderAndLanguage)
{
    struct {
        const char *members;
        const char *uploader, *language;
    } cases[] = {
        {"\"uploader\":{\"name\":\"bob\"},\"language\":\"pt-BR\"", "bob", "pt-BR"},
        {"\"uploader\":{\"name\":null},\"language\":null", "", ""},
        {"\"uploader\":\"bob\",\"language\":3", "", ""},
        {"\"uploader\":{\"id\":1}", "", ""},
    };
    for (const auto &c : cases) {
        Parsed p = parse(answer_of(std::string("{\"files\":[{\"file_id\":1}],") + c.members + "}"));
        ASSERT_EQ(p.code, lvsf_found::ok);
        EXPECT_EQ(text_of(p.r->uploader), c.uploader);
        EXPECT_EQ(text_of(p.r->language), c.language);
    }
}

TEST_F(Rest, FullTableStopsQuietly)
{
    std::string body = lvsf_test::service_answer("rest-search-by-hash.json");
    lvsf_reset_search();
    for (int i = 0; i < 255; i++)
        lvsf_add_result(LVSF_P_SHOOTER);
    EXPECT_EQ(lvsf_rest_parse_search(body.data(), body.size(), 2), lvsf_found::ok);
    EXPECT_EQ(lvsubfetch_result_count(), 256);
    EXPECT_EQ(text_of(lvsf_result_at(255)->id), "7120011");
    lvsf_clear_err();
    EXPECT_EQ(lvsf_rest_parse_search(body.data(), body.size(), 2), lvsf_found::nothing);
    EXPECT_STREQ(lvsubfetch_last_error(), "osdb-rest: no subtitles for this query");
}

TEST_F(Rest, KnownExtensions)
{
    for (const char *e : {".srt", ".ASS", ".ssa", ".vtt", ".sub", ".smi", ".sami", ".txt", ".mpl",
                          ".tmp", ".sbv", ".dfxp", ".TTML", ".lrc"})
        EXPECT_EQ(lvsf_known_sub_ext(e), 1) << e;
    for (const char *e : {"srt", ".srt ", ".zip", ".idx", "", ".s"})
        EXPECT_EQ(lvsf_known_sub_ext(e), 0) << e;
    EXPECT_EQ(lvsf_known_sub_ext(nullptr), 0);
}

// ---- login and download answers ----

TEST_F(Rest, LoginAnswer)
{
    std::string host199 = std::string(181, 'h') + ".opensubtitles.com"; // 199 bytes
    struct {
        std::string body;
        lvsf_found code;
        std::string token, base; // "<none>": no base URL
        const char *message;
    } cases[] = {
        {lvsf_test::service_answer("rest-login.json"), lvsf_found::ok,
         "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.eyJpc3MiOiJsb2NhbCIsImlkIjo2OTkwMjJ9.c2lnbmF0dXJl",
         "https://api.opensubtitles.com/api/v1", nullptr},
        {"{\"token\":\"t0k\",\"base_url\":\"" + host199 + "\"}", lvsf_found::ok, "t0k",
         "https://" + host199 + "/api/v1", nullptr},
        {"{\"token\":\"t0k\",\"base_url\":\"" + host199 + "h\"}", lvsf_found::ok, "t0k", "<none>", nullptr},
        {"{\"token\":\"t0k\",\"base_url\":\"opensubtitles.com\"}", lvsf_found::ok, "t0k",
         "https://opensubtitles.com/api/v1", nullptr},
        // The key and the token go only to hosts of the service's own domain.
        {"{\"token\":\"t0k\",\"base_url\":\"evil.example\"}", lvsf_found::ok, "t0k", "<none>", nullptr},
        {"{\"token\":\"t0k\",\"base_url\":\"evilopensubtitles.com\"}", lvsf_found::ok, "t0k", "<none>", nullptr},
        {"{\"token\":\"t0k\",\"base_url\":\"opensubtitles.com.evil.example\"}", lvsf_found::ok, "t0k", "<none>", nullptr},
        {"{\"token\":\"t0k\",\"base_url\":\"a b.opensubtitles.com\"}", lvsf_found::ok, "t0k", "<none>", nullptr},
        {"{\"token\":\"t0k\",\"base_url\":\"evil.example/x\"}", lvsf_found::ok, "t0k", "<none>", nullptr},
        {"{\"token\":\"t0k\",\"base_url\":\"evil.example?x\"}", lvsf_found::ok, "t0k", "<none>", nullptr},
        {"{\"token\":\"t0k\",\"base_url\":\"\"}", lvsf_found::ok, "t0k", "<none>", nullptr},
        {"{\"token\":\"t0k\",\"base_url\":5}", lvsf_found::ok, "t0k", "<none>", nullptr},
        {"{\"token\":\"t0k\"}", lvsf_found::ok, "t0k", "<none>", nullptr},
        {lvsf_test::service_answer("rest-login-bad-password.json"), lvsf_found::unreadable, "", "",
         "osdb-rest: login returned no token"},
        {"{\"token\":\"\"}", lvsf_found::unreadable, "", "", "osdb-rest: login returned no token"},
        {"{\"token\":7}", lvsf_found::unreadable, "", "", "osdb-rest: login returned no token"},
        {"{\"token\":\"t0k\\r\\nX-Injected: 1\"}", lvsf_found::unreadable, "", "",
         "osdb-rest: login returned a token that cannot travel in a header"},
        {"[\"token\"]", lvsf_found::unreadable, "", "", "osdb-rest: login returned no token"},
        {"token", lvsf_found::unreadable, "", "", "osdb-rest: login response is not JSON"},
    };
    for (auto &c : cases) {
        char *token = reinterpret_cast<char *>(1), *base = reinterpret_cast<char *>(1);
        EXPECT_EQ(lvsf_rest_parse_login(c.body.data(), c.body.size(), &token, &base), c.code) << c.body;
        if (c.code == lvsf_found::ok) {
            EXPECT_EQ(text_of(token), c.token);
            EXPECT_EQ(text_of(base), c.base) << c.body;
        } else {
            EXPECT_EQ(token, nullptr);
            EXPECT_EQ(base, nullptr);
            EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        }
        std::free(token);
        std::free(base);
    }
}

TEST_F(Rest, DownloadAnswer)
{
    struct {
        std::string body;
        lvsf_found code;
        const char *result; // link, or the message
    } cases[] = {
        {lvsf_test::service_answer("rest-download.json"), lvsf_found::ok,
         "https://www.opensubtitles.com/download/7A1D3F0E9B2C4D5E6F708192A3B4C5D6E7F8091A2B3C4D5E6/"
         "subfile/The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt"},
        {"{\"link\":\"http://dl.example/a\"}", lvsf_found::ok, "http://dl.example/a"},
        {lvsf_test::service_answer("rest-406-quota.json"), lvsf_found::unreadable,
         "osdb-rest: download has no link: You have downloaded your allowed 5 subtitles for 24h.Your "
         "quota will be renewed in 20 hours and 4 minutes (2026-12-23 23:59:59 UTC) ts=1797983999 "},
        {"{\"link\":\"ftp://dl.example/a\",\"message\":7}", lvsf_found::unreadable, "osdb-rest: download has no link"},
        {"{\"link\":\"/relative\"}", lvsf_found::unreadable, "osdb-rest: download has no link"},
        {"{}", lvsf_found::unreadable, "osdb-rest: download has no link"},
        {"[\"https://x\"]", lvsf_found::unreadable, "osdb-rest: download has no link"},
        {"{\"link\":", lvsf_found::unreadable, "osdb-rest: download response is not JSON"},
    };
    for (const auto &c : cases) {
        char *link = reinterpret_cast<char *>(1);
        EXPECT_EQ(lvsf_rest_parse_download(c.body.data(), c.body.size(), &link), c.code) << c.body;
        if (c.code == lvsf_found::ok) {
            EXPECT_EQ(text_of(link), c.result);
        } else {
            EXPECT_EQ(link, nullptr);
            EXPECT_STREQ(lvsubfetch_last_error(), c.result);
        }
        std::free(link);
    }
}

// ---- login and download through a transport ----

std::string link_answer(const std::string &link)
{
    return "{\"link\":\"" + link + "\",\"remaining\":19}";
}

// The service's own answers to the login, the download link and the file.
void serve_download(FakeRoutes &routes)
{
    routes.add_service("POST", "/login", "200", "rest-login.json");
    routes.add_service("POST", "/download", "200", "rest-download.json");
    routes.add_service("GET", "/subfile/", "200", "rest-subtitle-file.srt");
}

TEST_F(Rest, DownloadWithServiceAnswers)
{
    FakeRoutes routes;
    serve_download(routes);
    ASSERT_EQ(routes.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", "pa55word"), 0);
    lvsf_result *r = record("7120011");
    ASSERT_EQ(lvsf_rest_download(r), 0) << lvsubfetch_last_error();
    EXPECT_EQ(std::string(r->data, r->data_len), lvsf_test::service_answer("rest-subtitle-file.srt"));
    EXPECT_EQ(r->downloaded, 1);
    EXPECT_EQ(text_of(r->url).rfind("https://www.opensubtitles.com/download/", 0), 0u);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 3);
    // The session is kept: the next download does not log in.
    lvsf_result *again = record("7121500");
    ASSERT_EQ(lvsf_rest_download(again), 0);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 5);
}

TEST_F(Rest, DownloadRequests)
{
    RecordingHttp http;
    http.reply(200, "{\"token\":\"tok-1\",\"base_url\":\"vip-api.opensubtitles.com\"}");
    http.reply(200, link_answer("https://dl.example/f.srt"));
    http.reply(200, "subtitle");
    ASSERT_EQ(http.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "al\"ice", "pw\\\"x"), 0);
    lvsf_result *r = record("7120011");
    ASSERT_EQ(lvsf_rest_download(r), 0) << lvsubfetch_last_error();
    EXPECT_EQ(std::string(r->data, r->data_len), "subtitle");

    const auto &seen = http.log();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].url, std::string(k_host) + "/login");
    EXPECT_EQ(seen[0].body, "{\"username\":\"al\\\"ice\",\"password\":\"pw\\\\\\\"x\"}");
    EXPECT_EQ(seen[0].headers, (std::vector<std::string>{"User-Agent: LUMENO PLAYER 2027 v2.0.0",
                                                         "Content-Type: application/json",
                                                         "Api-Key: test-api-key",
                                                         "Accept: application/json"}));
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].url, "https://vip-api.opensubtitles.com/api/v1/download");
    EXPECT_EQ(seen[1].body, "{\"file_id\":7120011}");
    EXPECT_EQ(seen[1].headers, (std::vector<std::string>{"User-Agent: LUMENO PLAYER 2027 v2.0.0",
                                                         "Content-Type: application/json",
                                                         "Api-Key: test-api-key",
                                                         "Accept: application/json",
                                                         "Authorization: Bearer tok-1"}));
    EXPECT_EQ(seen[2].method, "GET");
    EXPECT_EQ(seen[2].url, "https://dl.example/f.srt");
    EXPECT_EQ(seen[2].headers, (std::vector<std::string>{"User-Agent: LUMENO PLAYER 2027 v2.0.0"}));
}

TEST_F(Rest, DownloadWithoutLogin)
{
    RecordingHttp http;
    http.reply(200, link_answer("https://dl.example/f.srt"));
    http.reply(200, "subtitle");
    ASSERT_EQ(http.install(), 0);
    lvsf_result *r = record("42");
    ASSERT_EQ(lvsf_rest_download(r), 0) << lvsubfetch_last_error();
    ASSERT_EQ(http.log().size(), 2u);
    EXPECT_EQ(http.log()[0].url, std::string(k_host) + "/download");
    EXPECT_EQ(http.log()[0].header("Authorization"), "");
}

TEST_F(Rest, DownloadBaseUrl)
{
    // A shell's base URL of 640 bytes travels whole in the login and the link request.
    const std::string long_host = "http://127.0.0.1:9/" + std::string(640 - 19, 'p');
    struct {
        const char *shell_host; // nullptr: the default
        const char *login_base;
        std::string download_url;
    } cases[] = {
        {nullptr, "vip-api.opensubtitles.com", "https://vip-api.opensubtitles.com/api/v1/download"},
        {nullptr, "evil.example/x", std::string(k_host) + "/download"},
        {"http://127.0.0.1:9/api/v1", "vip-api.opensubtitles.com", "http://127.0.0.1:9/api/v1/download"},
        {k_host, "vip-api.opensubtitles.com", "https://vip-api.opensubtitles.com/api/v1/download"},
        {long_host.c_str(), "vip-api.opensubtitles.com", long_host + "/download"},
    };
    for (const auto &c : cases) {
        RecordingHttp http;
        http.reply(200, std::string("{\"token\":\"tok-1\",\"base_url\":\"") + c.login_base + "\"}");
        http.reply(200, link_answer("https://dl.example/f.srt"));
        http.reply(200, "subtitle");
        ASSERT_EQ(http.install(), 0);
        ASSERT_EQ(lvsubfetch_set_host(LVSF_P_OSDB_REST, c.shell_host), 0);
        ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", "pw"), 0);
        lvsf_reset_search();
        ASSERT_EQ(lvsf_rest_download(record("1")), 0) << lvsubfetch_last_error();
        ASSERT_EQ(http.log().size(), 3u);
        EXPECT_EQ(http.log()[0].url, std::string(lvsubfetch_host(LVSF_P_OSDB_REST)) + "/login");
        if (c.shell_host) {
            EXPECT_EQ(lvsubfetch_host(LVSF_P_OSDB_REST), std::string(c.shell_host));
        }
        EXPECT_EQ(http.log()[1].url, c.download_url);
    }
}

TEST_F(Rest, Unauthorized401StartsOneNewSession)
{
    RecordingHttp http;
    http.reply(200, "{\"token\":\"tok-1\"}");
    http.reply(401, "{\"message\":\"token expired\"}");
    http.reply(200, "{\"token\":\"tok-2\"}");
    http.reply(200, link_answer("https://dl.example/f.srt"));
    http.reply(200, "subtitle");
    ASSERT_EQ(http.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", "pw"), 0);
    ASSERT_EQ(lvsf_rest_download(record("1")), 0) << lvsubfetch_last_error();
    const auto &seen = http.log();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(seen[2].url, std::string(k_host) + "/login");
    EXPECT_EQ(seen[3].header("Authorization"), "Bearer tok-2");
}

TEST_F(Rest, Unauthorized401Twice)
{
    RecordingHttp http;
    http.reply(200, "{\"token\":\"tok-1\"}");
    http.reply(401, "{\"message\":\"token expired\"}");
    http.reply(200, "{\"token\":\"tok-2\"}");
    http.reply(401, "{\"message\":\"still\nexpired\"}");
    ASSERT_EQ(http.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", "pw"), 0);
    lvsf_result *r = record("1");
    EXPECT_EQ(lvsf_rest_download(r), LVSF_ERR_RESTRICTED);
    EXPECT_STREQ(lvsubfetch_last_error(), "osdb-rest download: HTTP 401: {\"message\":\"still expired\"}");
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_OSDB_REST), LVSF_ST_RESTRICTED);
    EXPECT_EQ(http.log().size(), 4u);
    EXPECT_EQ(r->url, nullptr);
    EXPECT_EQ(r->downloaded, 0);
}

TEST_F(Rest, Unauthorized401WithoutTokenIsNotRetried)
{
    RecordingHttp http;
    http.reply(401, "{\"message\":\"login first\"}");
    ASSERT_EQ(http.install(), 0);
    EXPECT_EQ(lvsf_rest_download(record("1")), LVSF_ERR_RESTRICTED);
    EXPECT_STREQ(lvsubfetch_last_error(), "osdb-rest download: HTTP 401: {\"message\":\"login first\"}");
    EXPECT_EQ(http.log().size(), 1u);
}

TEST_F(Rest, LoginOutcomes)
{
    struct {
        int64_t status;
        std::string body;
        int code;        // of the download
        size_t requests; // sent in all
        const char *message;
    } cases[] = {
        // A refused login: the download goes on without a token.
        {401, lvsf_test::service_answer("rest-login-bad-password.json"), 0, 3,
         "osdb-rest login: HTTP 401: {\"message\":\"Error, invalid username/password failed:0 "
         "remaining:10 - please check your credentials\",\"status\":401}"},
        {500, "", LVSF_ERR_HTTP, 1, "osdb-rest login: HTTP 500"},
        {200, "{\"status\":200}", LVSF_ERR_PARSE, 1, "osdb-rest: login returned no token"},
        {200, "<html>", LVSF_ERR_PARSE, 1, "osdb-rest: login response is not JSON"},
    };
    for (const auto &c : cases) {
        RecordingHttp http;
        http.reply(c.status, c.body);
        http.reply(200, link_answer("https://dl.example/f.srt"));
        http.reply(200, "subtitle");
        ASSERT_EQ(http.install(), 0);
        ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", "pw"), 0);
        lvsf_reset_search();
        EXPECT_EQ(lvsf_rest_download(record("1")), c.code) << c.body;
        EXPECT_EQ(http.log().size(), c.requests);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        if (c.requests == 3) {
            EXPECT_EQ(http.log()[1].header("Authorization"), "");
        }
    }
}

TEST_F(Rest, DownloadFailures)
{
    std::string quota = lvsf_test::service_answer("rest-406-quota.json");
    struct {
        int64_t status;
        std::string body;
        int code;
        std::string message;
    } cases[] = {
        {406, quota, LVSF_ERR_RESTRICTED, "osdb-rest download: HTTP 406: " + quota.substr(0, 159)},
        {200, "{\"message\":\"quota\"}", LVSF_ERR_PARSE, "osdb-rest: download has no link: quota"},
        {200, "nope", LVSF_ERR_PARSE, "osdb-rest: download response is not JSON"},
    };
    for (const auto &c : cases) {
        RecordingHttp http;
        http.reply(c.status, c.body);
        ASSERT_EQ(http.install(), 0);
        lvsf_reset_search();
        lvsf_result *r = record("1");
        EXPECT_EQ(lvsf_rest_download(r), c.code);
        EXPECT_EQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(r->url, nullptr);
    }

    lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, nullptr);
    lvsf_reset_search();
    EXPECT_EQ(lvsf_rest_download(record("1")), LVSF_ERR_RESTRICTED);
    EXPECT_STREQ(lvsubfetch_last_error(), "osdb-rest: no Api-Key");
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_OSDB_REST), LVSF_ST_NOT_QUERIED);
}

TEST_F(Rest, SessionResets)
{
    // Each change below forgets the session, so the next download logs in again.
    const std::vector<void (*)()> changes = {
        [] { lvsubfetch_set_host(LVSF_P_OSDB_REST, nullptr); },
        [] { lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "other-api-key"); },
        [] { lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "test-api-key"); },
        [] { lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", "pw"); },
        [] { lvsf_rest_reset(); },
    };
    FakeRoutes routes;
    serve_download(routes);
    ASSERT_EQ(routes.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", "pw"), 0);
    ASSERT_EQ(lvsf_rest_download(record("1")), 0);
    ASSERT_EQ(lvsubfetch_fake_request_count(), 3);
    int expected = 3;
    for (auto change : changes) {
        change();
        ASSERT_EQ(lvsf_rest_download(record("1")), 0);
        expected += 3;
        EXPECT_EQ(lvsubfetch_fake_request_count(), expected);
    }
    // A search never logs in and never sends the token.
    routes.add_service("GET", "/subtitles", "200", "rest-search-by-hash.json");
    ASSERT_EQ(routes.install(), 0);
    ASSERT_EQ(lvsf_rest_download(record("1")), 0);
    lvsf_query q{};
    q.query = "tide";
    ASSERT_EQ(lvsf_rest_search(&q), 0);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 4);
    EXPECT_EQ(std::string(lvsubfetch_fake_last_headers_json()).find("Authorization"), std::string::npos);
}

} // namespace
