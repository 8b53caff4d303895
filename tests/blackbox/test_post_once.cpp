// One answer, one request: a server that reads a POST on a kept connection
// and closes it without answering gets that POST once through the built-in
// backend, and the call fails in transport; a GET is sent again on a new
// connection as before.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>
#include <string>

#include "fixtures.h"
#include "http_server.h"
#include "lvsubfetch.h"

namespace {

using lvsf_test::HttpServer;
using lvsf_test::TempDir;

class PostOnce : public ::testing::Test {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        dir.write("rest/api/v1/subtitles", lvsf_test::service_answer("rest-search-by-hash.json"));
        ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), 0);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "post-once-key"), 0);
        ASSERT_EQ(lvsubfetch_set_host(LVSF_P_OSDB_REST, server.url("/hangup-post/files/rest/api/v1").c_str()), 0);
        ASSERT_EQ(lvsubfetch_set_host(LVSF_P_CLOUD, server.url("/hangup-post/cloud").c_str()), 0);
        lvsubfetch_arm_writes(1);
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // The requests for path (query left out) that the server saw, each as
    // the number of the connection it came on; clears the log.
    std::vector<int> arrivals(const std::string &method, const std::string &path)
    {
        rapidjson::Document log;
        log.Parse(server.get("/_log?clear=1").c_str());
        std::vector<int> connections;
        if (!log.IsArray())
            return connections;
        for (const auto &entry : log.GetArray()) {
            std::string seen = entry["path"].GetString();
            if (entry["method"].GetString() == method && seen.substr(0, seen.find('?')) == path)
                connections.push_back(entry["connection"].GetInt());
        }
        return connections;
    }

    TempDir dir;
    HttpServer server{dir.path()};
};

TEST_F(PostOnce, PostLostOnAKeptConnectionIsNotSentAgain)
{
    char csv[16];
    const struct {
        const char *name;
        std::function<int()> first, post; // a GET that keeps the connection, then the POST
        std::string get_path, post_path;
    } cases[] = {
        {"REST link request",
         [] { return lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":16}"); },
         [] { return lvsubfetch_download(0); }, "/hangup-post/files/rest/api/v1/subtitles",
         "/hangup-post/files/rest/api/v1/download"},
        {"cloud KeyValue/Set",
         [&] { return lvsubfetch_cloud_get_enabled("user7", 0, "tt0111161", 0, 0, csv, sizeof csv); },
         [] { return lvsubfetch_cloud_set_enabled("user7", 0, "tt0111161", 0, 0, "1,2"); },
         "/hangup-post/cloud/api/KeyValue/StartsWith", "/hangup-post/cloud/api/KeyValue/Set"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.first();
        std::vector<int> got = arrivals("GET", c.get_path);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(c.post(), LVSF_ERR_TRANSPORT);
        EXPECT_NE(std::string(lvsubfetch_last_error()).find("transport: "), std::string::npos)
            << lvsubfetch_last_error();
        std::vector<int> posted = arrivals("POST", c.post_path);
        ASSERT_EQ(posted.size(), 1u) << "the POST arrived more than once, or never";
        EXPECT_EQ(posted[0], got[0]) << "the POST did not come on the kept connection";
    }
}

// A GET whose kept connection closes without answering is sent again on a
// new one, as before.
TEST_F(PostOnce, GetLostOnAKeptConnectionIsAskedForAgain)
{
    char csv[16];
    lvsubfetch_cloud_get_enabled("user7", 0, "tt0111161", 0, 0, csv, sizeof csv);
    std::vector<int> kept = arrivals("GET", "/hangup-post/cloud/api/KeyValue/StartsWith");
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_OSDB_REST, server.url("/hangup-once/files/rest/api/v1").c_str()), 0);
    EXPECT_EQ(lvsubfetch_search_ex("{\"imdb_id\":\"tt0111161\",\"providers\":16}"), 0)
        << lvsubfetch_last_error();
    EXPECT_EQ(lvsubfetch_result_count(), 3);
    std::vector<int> got = arrivals("GET", "/hangup-once/files/rest/api/v1/subtitles");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], kept[0]) << "the search did not come on the kept connection";
    EXPECT_NE(got[1], kept[0]);
}

} // namespace
