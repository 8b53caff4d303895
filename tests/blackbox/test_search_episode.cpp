// An extended search for an episode of a series, as a shell sends it: what
// the REST and XML-RPC searches ask the services for.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "recording_http.h"

namespace {

using lvsf_test::RecordedRequest;
using lvsf_test::RecordingHttp;
using lvsf_test::service_answer;

const char k_rest[] = "https://api.opensubtitles.com/api/v1/subtitles";
const char k_token[] = "\"8i5cmaihsgtcuat7ciefqb7df1\""; // of xmlrpc-login.xml

class SearchEpisode : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

// The one request of the log that request_tag names tag.
RecordedRequest sent(const RecordingHttp &http, const std::string &tag)
{
    RecordedRequest found;
    int count = 0;
    for (const RecordedRequest &r : http.log())
        if (lvsf_test::request_tag(r) == tag) {
            found = r;
            count++;
        }
    EXPECT_EQ(count, 1) << tag;
    return found;
}

TEST_F(SearchEpisode, TextSearchesAskForTheEpisode)
{
    struct {
        const char *request;
        const char *rest_query; // after the REST search URL
        const char *xmlrpc_members; // the search struct as Python reads it
    } cases[] = {
        {R"({"query":"The Show","season":1,"episode":3,"lang":"en","providers":18})",
         "?episode_number=3&languages=en&query=the+show&season_number=1",
         R"({"sublanguageid": "eng", "query": "The Show", "season": "1", "episode": "3"})"},
        {R"({"filename":"The.Show.mkv","season":2,"providers":18})",
         "?query=the.show.mkv&season_number=2",
         R"({"query": "The.Show.mkv", "season": "2"})"},
        {R"({"query":"The Show","episode":12,"providers":18})", "?episode_number=12&query=the+show",
         R"({"query": "The Show", "episode": "12"})"},
        {R"({"query":"The Show","providers":18})", "?query=the+show", R"({"query": "The Show"})"},
        // An IMDb id leads the REST search; XML-RPC never sends one and
        // keeps its plain text search.
        {R"({"query":"The Show","imdb_id":"tt0111161","season":1,"episode":3,"providers":18})",
         "?episode_number=3&parent_imdb_id=111161&season_number=1",
         R"({"query": "The Show"})"},
        // A hash search stays a hash search.
        {R"({"query":"The Show","hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714,)"
         R"("season":1,"episode":3,"providers":18})",
         "?moviehash=5b8f8f4e41ccb21e",
         R"({"moviehash": "5b8f8f4e41ccb21e", "moviebytesize": 7033732714.0})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request);
        lvsubfetch_shutdown();
        RecordingHttp http;
        http.answer("GET", k_rest, 200, service_answer("rest-search-empty.json"));
        http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-login.xml"), "LogIn");
        http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-search-nothing.xml"),
                    "SearchSubtitles");
        ASSERT_EQ(http.install(), 0);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), 0);

        EXPECT_EQ(lvsubfetch_search_ex(c.request), LVSF_ERR_NOT_FOUND) << lvsubfetch_last_error();
        EXPECT_EQ(sent(http, "osdb-rest").url, std::string(k_rest) + c.rest_query);
        EXPECT_EQ(lvsf_test::xmlrpc_call_json(sent(http, "osdb SearchSubtitles").body),
                  std::string("[\"SearchSubtitles\", [") + k_token + ", [" + c.xmlrpc_members +
                      "], {\"limit\": 100}]]");
    }
}

} // namespace
