// lvsubfetch_search_subhub as a shell uses it, over the offline transport.
#include <gtest/gtest.h>

#include <string>

#include "lvsubfetch.h"
#include "offline_routes.h"

using lvsf_test::FakeRoutes;

namespace {

// Doubles as the host setting and as the expected prefix of the request URLs. The query string is
// joined straight on to it, so it must not end in a slash.
const char k_base[] = "https://hub.test/api/hub";
// Two entries that must both become results. The second spells its members Selection and Id, has
// an extra member and carries nothing but an id, so both spellings and the missing fields are
// covered. Tests rely on the count of 2.
const char k_two[] =
    R"([{"selection":{"id":"s1","fileName":"Movie.srt","language":"eng","downloadCount":3}},)"
    R"({"Selection":{"Id":"s2"},"extra":true}])";

class SearchSubhub : public ::testing::Test {
protected:
    // Transport, host and results are library-wide state, so a test must not inherit them from the
    // one before.
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
    // Shutdown drops the transport, so each test calls this before its first search. It returns
    // void because the ASSERT macros need that.
    void install(const FakeRoutes &routes)
    {
        ASSERT_EQ(routes.install(), 0);
        ASSERT_EQ(lvsubfetch_set_host(LVSF_P_SUBHUB, k_base), 0);
    }
    // Returned as std::string so that EXPECT_EQ compares the text, not two pointers.
    std::string err() const { return lvsubfetch_last_error(); }
    int status() const { return lvsubfetch_provider_status(LVSF_P_SUBHUB); }
};

TEST_F(SearchSubhub, ArgumentsAreCheckedAfterTheTableIsCleared)
{
    FakeRoutes routes;
    routes.add("GET", "/api/hub", "200", k_two);
    install(routes);
    // Methods 3 and 5 are sums of valid values and are still refused, so method is not a bit mask.
    // The first row has a bad method, an empty query and no size, and the method message wins.
    struct {
        int method;
        const char *query;
        long long size;
        const char *msg;
    } cases[] = {
        {0, "", 0, "search_subhub: method must be 1 (hash), 2 (fulltext) or 4 (imdb)"},
        {3, nullptr, 10, "search_subhub: method must be 1 (hash), 2 (fulltext) or 4 (imdb)"},
        {5, "q", 10, "search_subhub: method must be 1 (hash), 2 (fulltext) or 4 (imdb)"},
        {2, nullptr, 0, "search_subhub: query is empty"},
        {4, "", 0, "search_subhub: query is empty"},
        {1, "hash", 0, "search_subhub: hash search needs file_size > 0 (HubController:63)"},
        {1, "hash", -5, "search_subhub: hash search needs file_size > 0 (HubController:63)"},
        {4, "tt-no-digits", 0, "search_subhub: imdb id has no digits"},
    };
    for (const auto &c : cases) {
        // Fills the table with two rows first, so that a count of 0 afterwards shows that the
        // refused call cleared it.
        ASSERT_EQ(lvsubfetch_search_subhub(2, "fill", 0, nullptr), 0);
        ASSERT_EQ(lvsubfetch_result_count(), 2);
        // Taken after the filling search, so an equal count later means the refused call sent
        // nothing.
        int sent = lvsubfetch_fake_request_count();
        EXPECT_EQ(lvsubfetch_search_subhub(c.method, c.query, c.size, "en"), 6) << c.msg;
        EXPECT_EQ(err(), c.msg);
        EXPECT_EQ(lvsubfetch_result_count(), 0) << c.msg;
        EXPECT_EQ(lvsubfetch_fake_request_count(), sent) << c.msg;
        EXPECT_EQ(status(), LVSF_ST_NOT_QUERIED) << c.msg;
    }

    // The arguments below are valid, so the call gets as far as the missing transport and returns
    // 7 rather than 6.
    lvsubfetch_shutdown();
    EXPECT_EQ(lvsubfetch_search_subhub(2, "q", 0, nullptr), 7);
    EXPECT_EQ(err(), "no transport installed (lvsubfetch_set_http_backend / lvsubfetch_set_io)");
}

TEST_F(SearchSubhub, RequestForms)
{
    FakeRoutes routes;
    routes.add("GET", "/api/hub", "200", k_two);
    install(routes);
    std::string digits40 = "1234567890123456789012345678901234567890";
    struct {
        int method;
        std::string query;
        long long size;
        const char *langs;
        std::string query_string;
    } cases[] = {
        {1, "ab cd/ef", 1234, "en,fr", "?method=1&fileHash=ab%20cd%2Fef&fileSize=1234&lang=eng%2Cfre"},
        {1, "0123abcd", 9000000000LL, nullptr, "?method=1&fileHash=0123abcd&fileSize=9000000000&lang=eng"},
        {2, "The Movie (2019)", 77, nullptr, "?method=2&name=The%20Movie%20%282019%29&lang=eng"},
        {2, "x", 0, "xx,", "?method=2&name=x&lang=eng"},
        {2, "x", 0, "chn,pt-BR,ger", "?method=2&name=x&lang=chi%2Cpob%2Cger"},
        {2, "x", 0, "en-US", "?method=2&name=x&lang=eng"},
        {2, "x", 0, "pt-PT,xx-YY", "?method=2&name=x&lang=por"},
        // A code ends at a space: English is not lost.
        {2, "x", 0, "en fr,de", "?method=2&name=x&lang=eng%2Cger"},
        {4, "tt0133093", 0, "", "?method=4&imdbId=0133093&lang=eng"},
        {4, "https://www.imdb.com/title/tt0133093/", 0, "fr", "?method=4&imdbId=0133093&lang=fre"},
        {4, digits40, 0, nullptr, std::string("?method=4&imdbId=") + digits40.substr(0, 31) + "&lang=eng"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lvsubfetch_search_subhub(c.method, c.query.c_str(), c.size, c.langs), 0);
        EXPECT_EQ(std::string(lvsubfetch_fake_last_url()), k_base + c.query_string);
        EXPECT_STREQ(lvsubfetch_fake_last_body(), "");
    }
}

TEST_F(SearchSubhub, Answers)
{
    // The brackets balance, so this is well-formed JSON and only its depth can make the parser
    // refuse it.
    std::string deep = std::string(1500, '[') + std::string(1500, ']');
    // An answer that holds nothing usable gives 5 and EMPTY, one of the wrong shape gives 3 and
    // PARSED_NOTHING. In "no usable id" each entry is skipped without failing the whole; its last
    // one shows that a lower-case id is taken first, and being a number it is not replaced by the
    // valid Id beside it.
    struct {
        const char *what;
        std::string status_code;
        std::string body;
        int rc;
        int status;
        const char *msg;
    } cases[] = {
        {"null", "200", "null", 5, LVSF_ST_EMPTY, "subhub: null result"},
        {"object", "200", R"({"selection":{"id":"1"}})", 3, LVSF_ST_PARSED_NOTHING,
         "subhub: search response is not an array"},
        {"empty array", "200", "[]", 5, LVSF_ST_EMPTY, "subhub: no usable selections in response"},
        {"no usable id", "200",
         R"([3,{},{"x":1},{"selection":{}},{"selection":{"id":""}},{"Selection":{"id":5}},)"
         R"({"selection":"s"},{"selection":{"id":7,"Id":"lower-wins"}}])",
         5, LVSF_ST_EMPTY, "subhub: no usable selections in response"},
        {"not JSON", "200", "<html>", 3, LVSF_ST_PARSED_NOTHING, "subhub: search response is not JSON"},
        {"deeply nested", "200", deep, 3, LVSF_ST_PARSED_NOTHING, "subhub: search response is not JSON"},
        {"refused", "403", "denied", 9, LVSF_ST_RESTRICTED, "subhub: HTTP 403: denied"},
        {"missing", "404", "", 5, LVSF_ST_EMPTY, "subhub: HTTP 404"},
        {"server error", "500", "boom", 2, LVSF_ST_DOWN, "subhub: HTTP 500: boom"},
        {"transport", "!transport", "", 1, LVSF_ST_DOWN, "transport: fake: simulated transport failure"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeRoutes routes;
        routes.add("GET", "/api/hub", c.status_code, c.body);
        // Replaces the routes of the previous case without a shutdown in between.
        install(routes);
        EXPECT_EQ(lvsubfetch_search_subhub(2, "q", 0, nullptr), c.rc);
        EXPECT_EQ(status(), c.status);
        // The text of a refusal's body is appended after the HTTP status; with an empty body, as
        // for 404, the colon goes too.
        EXPECT_EQ(err(), c.msg);
        EXPECT_EQ(lvsubfetch_result_count(), 0);
    }
}

TEST_F(SearchSubhub, Results)
{
    FakeRoutes routes;
    routes.add("GET", "/api/hub", "200", k_two);
    install(routes);
    ASSERT_EQ(lvsubfetch_search_subhub(4, "tt1", 0, nullptr), 0);
    EXPECT_EQ(status(), LVSF_ST_WORKING);
    // Success leaves an empty error text, not an old message.
    EXPECT_EQ(err(), "");
    ASSERT_EQ(lvsubfetch_result_count(), 2);
    EXPECT_EQ(lvsubfetch_result_provider(0), LVSF_P_SUBHUB);
    EXPECT_STREQ(lvsubfetch_result_filename(0), "Movie.srt");
    EXPECT_STREQ(lvsubfetch_result_language(0), "eng");
    EXPECT_STREQ(lvsubfetch_result_id(0), "s1");
    // The extension stays empty although the file name ends in .srt, so it is not derived from the
    // name.
    EXPECT_STREQ(lvsubfetch_result_ext(0), "");
    // A selection with nothing but an id is still a complete result.
    EXPECT_STREQ(lvsubfetch_result_filename(1), "");
    EXPECT_STREQ(lvsubfetch_result_language(1), "");
    // Found through the capitalised Selection and Id.
    EXPECT_STREQ(lvsubfetch_result_id(1), "s2");
}

} // namespace
