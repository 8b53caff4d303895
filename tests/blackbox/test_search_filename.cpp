// A shell that passes search_ex or the first-generation search the video's
// path: its folders never reach a service, whichever separator the path uses.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "recording_http.h"

namespace {

using lvsf_test::RecordedRequest;
using lvsf_test::RecordingHttp;
using lvsf_test::service_answer;

// The code and message of one search (search_ex over the four providers
// that send the file name: REST, SubDL, XML-RPC and the hub), then every
// request (method, URL, body) it made.
std::string requests_for(const std::string &filename,
                         const std::function<int(const std::string &)> &search =
                             [](const std::string &name) {
                                 return lvsubfetch_search_ex(
                                     ("{\"providers\":86,\"lang\":\"en\",\"filename\":\"" + name + "\"}").c_str());
                             })
{
    lvsubfetch_shutdown();
    RecordingHttp http;
    http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-login.xml"), "LogIn");
    http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-search-nothing.xml"), "SearchSubtitles");
    http.answer("GET", "/subtitles", 200, service_answer("rest-search-empty.json"));
    http.answer("GET", "/api/hub", 200, "[]");
    EXPECT_EQ(http.install(), 0);
    lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key");
    lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key");
    int rc = search(filename);
    std::string seen = std::to_string(rc) + " " + lvsubfetch_last_error() + "\n";
    for (const RecordedRequest &r : http.log())
        seen += r.method + " " + r.url + "\n" + r.body + "\n";
    lvsubfetch_shutdown();
    return seen;
}

TEST(SearchFilename, APathSendsItsNameAlone)
{
    const std::string reference = requests_for("Show.S01E03.mkv");
    for (const char *sent : {"hub?method=2&name=Show.S01E03.mkv", "query=show.s01e03.mkv",
                             "film_name=Show.S01E03.mkv", "<string>Show.S01E03.mkv</string>"})
        EXPECT_NE(reference.find(sent), std::string::npos) << sent << "\n" << reference;
    const char *paths[] = {
        "/home/anna/Private/Show.S01E03.mkv",
        R"(C:\\Users\\anna\\Private\\Show.S01E03.mkv)",
        R"(\\\\nas\\anna/Private\\Show.S01E03.mkv)",
        "./Show.S01E03.mkv",
    };
    for (const char *path : paths) {
        std::string seen = requests_for(path);
        EXPECT_EQ(seen, reference) << path;
        EXPECT_EQ(seen.find("anna"), std::string::npos) << path;
    }
    // A path that ends in a separator names no file.
    for (const char *folder : {"/home/anna/", R"(C:\\Users\\anna\\)"})
        EXPECT_EQ(requests_for(folder),
                  "6 search_ex: needs imdb_id, query, filename, hash_shooter or hash_osdb + file_size\n")
            << folder;
}

// The first generation's three providers that send the file name: XML-RPC,
// the hub and REST.
int first_generation(const std::string &filename)
{
    return lvsubfetch_search(nullptr, nullptr, 0, filename.c_str(), "en",
                             LVSF_P_OSDB | LVSF_P_SUBHUB | LVSF_P_OSDB_REST);
}

TEST(SearchFilename, TheFirstGenerationSendsAPathsNameAlone)
{
    const std::string reference = requests_for("Show.S01E03.mkv", first_generation);
    for (const char *sent : {"hub?method=2&name=Show.S01E03.mkv", "query=show.s01e03.mkv",
                             "<string>Show.S01E03.mkv</string>"})
        EXPECT_NE(reference.find(sent), std::string::npos) << sent << "\n" << reference;
    for (const char *path : {"/home/anna/Private/Show.S01E03.mkv", R"(C:\Users\anna\Show.S01E03.mkv)"}) {
        std::string seen = requests_for(path, first_generation);
        EXPECT_EQ(seen, reference) << path;
        EXPECT_EQ(seen.find("anna"), std::string::npos) << path;
    }
}

} // namespace
