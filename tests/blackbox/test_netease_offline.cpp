// Lyrics search by title through the offline transport, on the Netease
// service's own answers.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "lvsubfetch.h"

namespace {

using lvsf_test::TempDir;

// Runs a lyrics search by title against canned answers. install() writes routes.txt and the answer
// files into a temporary directory, points the offline transport at it and sets the provider's
// host. A search then posts the cleaned title and artist, picks a song whose name contains the
// title, and fetches that song's lyric by id. The tests check the request text, the single result
// with its attached lyric, and how the refusals and empty answers map to error code, provider
// status and message.
const char *const k_host = "http://netease.test";
const std::string k_song = "\xE6\xB5\xB7\xE9\x98\x94\xE5\xA4\xA9\xE7\xA9\xBA"; // the first song's name
// The UTF-8 bytes of k_song, percent-encoded as the request body carries them. The two constants
// must change together, or the route below no longer matches.
const std::string k_song_enc = "%E6%B5%B7%E9%98%94%E5%A4%A9%E7%A9%BA";

class NeteaseOffline : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }

    // routes.txt from the given lines, beside the named service answers.
    void install(const std::string &routes, std::initializer_list<const char *> answers)
    {
        for (const char *name : answers)
            dir_.write(name, lvsf_test::service_answer(name));
        // Written before the transport is installed, because installing reads routes.txt and fails
        // without it.
        dir_.write("routes.txt", routes);
        ASSERT_EQ(lvsubfetch_set_fake_http(dir_.path().c_str()), 0);
        // Only the host is replaced, so the paths in the routes and in the checked URL are the
        // ones the library builds.
        ASSERT_EQ(lvsubfetch_set_host(LVSF_P_NETEASE, k_host), 0);
    }

    TempDir dir_;
};

TEST_F(NeteaseOffline, FindsSongAndAttachesLyric)
{
    // A route gives the method, a piece of the URL, a piece of the body or "-", the status and the
    // answer file. As the body is matched too, a successful search already proves the text that
    // was sent.
    install("POST /api/search/get/ s=" + k_song_enc + "%20Beyond&type=1&limit=10&offset=0 200 "
            "netease-search.json\n"
            "GET /api/song/lyric?os=osx&id=347230&lv=-1&kv=-1&tv=-1 - 200 netease-lyric.json\n",
            {"netease-search.json", "netease-lyric.json"});
    // "(Live)" is cleaned off the title, and the artist is appended after a space, sent as %20.
    EXPECT_EQ(lvsubfetch_search_by_title((k_song + " (Live)").c_str(), "Beyond", "zh"), 0)
        << lvsubfetch_last_error();
    // One request for the search and one for the lyric.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 2);
    EXPECT_EQ(std::string(lvsubfetch_fake_last_url()),
              std::string(k_host) + "/api/song/lyric?os=osx&id=347230&lv=-1&kv=-1&tv=-1");
    ASSERT_EQ(lvsubfetch_result_count(), 1);
    EXPECT_EQ(lvsubfetch_result_provider(0), LVSF_P_NETEASE);
    EXPECT_EQ(lvsubfetch_result_filename(0), k_song + " - Beyond.lrc");
    EXPECT_STREQ(lvsubfetch_result_language(0), "zh");
    EXPECT_STREQ(lvsubfetch_result_ext(0), ".lrc");
    EXPECT_STREQ(lvsubfetch_result_id(0), "347230");
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_NETEASE), LVSF_ST_WORKING);
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_NETEASE), 200);

    // The LRC text is there without a download.
    size_t len = 0;
    // The length leaves out the closing NUL, which is still there at data[len] for callers that
    // read it as a C string.
    const unsigned char *data = lvsubfetch_data(0, &len);
    ASSERT_NE(data, nullptr);
    std::string text(reinterpret_cast<const char *>(data), len);
    EXPECT_EQ(text.rfind("[00:00.000] ", 0), 0u);
    EXPECT_NE(text.find("[00:23.04]"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(data[len], '\0');
}

TEST_F(NeteaseOffline, CleanedTitleAndArtistOnTheWire)
{
    // Only the third song qualifies: the first has its id as a string, and the second lacks the
    // title. The match ignores case, so "SONG NAME" is accepted.
    dir_.write("search.json",
               R"({"code":200,"result":{"songs":[)"
               R"j({"name":"Song Name (Live)","id":"7"},)j"       // id not a number
               R"({"name":"Other Song","id":8},)"                 // name without the title
               R"({"name":"SONG NAME","id":12345,"artists":[]}]}})");
    dir_.write("lyric.json", R"({"nolyric":false,"lrc":{"lyric":"[ar:Artist A]\nla la"}})");
    install("POST /api/search/get/ s=Song%20Name%20Artist%20A&type=1 200 search.json\n"
            "GET id=12345& - 200 lyric.json\n",
            {});
    // The track number and the "feat." part are cleaned off, and of the two artists only the first
    // is sent, giving "Song Name Artist A".
    EXPECT_EQ(lvsubfetch_search_by_title("03. Song Name (feat. Someone)", "Artist A, Artist B",
                                         nullptr),
              0)
        << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_result_count(), 1);
    EXPECT_STREQ(lvsubfetch_result_filename(0), "SONG NAME.lrc"); // no artist in the answer
    EXPECT_STREQ(lvsubfetch_result_language(0), "");
    EXPECT_STREQ(lvsubfetch_result_id(0), "12345");
    size_t len = 0;
    ASSERT_NE(lvsubfetch_data(0, &len), nullptr);
    // The lyric arrives unchanged: 13 characters of tag, a newline and 5 of text.
    EXPECT_EQ(len, 19u);

    // An artist that says nothing is left out of the search text.
    EXPECT_EQ(lvsubfetch_search_by_title("01 - Song Name", "unknown artist", "en"),
              LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_fake_last_body(), "s=Song%20Name&type=1&limit=10&offset=0");
    EXPECT_EQ(lvsubfetch_result_count(), 0);
}

TEST_F(NeteaseOffline, NoLyricAnswers)
{
    // Lower case on purpose, as the name match ignores case.
    const char *const found = "tide keeper"; // the second song of the answer
    // The request count tells where a search stopped: 1 at the search, 2 at the lyric. A missing
    // lyric, and even a 404 for it, means "not found" with the provider up but empty. A refusal
    // code or a 503 marks it down, and an answer of the wrong shape counts as a parse error. The
    // last row serves routes.txt itself as an answer that is not JSON.
    struct {
        const char *title;
        const char *routes;
        int code;
        int status;
        const char *message;
        int requests;
    } cases[] = {
        {"Missing Song", "POST / - 200 netease-search.json\n", LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY,
         "netease: no song name contains the title", 1},
        {found, "POST / - 200 netease-search.json\nGET / - 200 netease-lyric-instrumental.json\n",
         LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY, "netease: instrumental (nolyric)", 2},
        {found, "POST / - 200 netease-search.json\nGET / - 200 netease-lyric-pure-music.json\n",
         LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY, "netease: instrumental (pureMusic)", 2},
        {found, "POST / - 200 netease-search.json\nGET / - 200 netease-lyric-uncollected.json\n",
         LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY, "netease: no lrc.lyric", 2},
        {found, "POST / - 200 netease-search.json\nGET / - 200 netease-lyric-placeholder.json\n",
         LVSF_ERR_NOT_FOUND, LVSF_ST_EMPTY, "netease: placeholder lyric (no lyrics yet)", 2},
        {found, "POST / - 200 netease-blocked.json\n", LVSF_ERR_HTTP, LVSF_ST_DOWN,
         "netease: search code -460", 1},
        // A refusal of the lyric request is not "no lyric".
        {found, "POST / - 200 netease-search.json\nGET / - 200 netease-blocked.json\n",
         LVSF_ERR_HTTP, LVSF_ST_DOWN, "netease: lyric code -460", 2},
        {found, "POST / - 503 netease-blocked.json\n", LVSF_ERR_HTTP, LVSF_ST_DOWN,
         "netease search: HTTP 503: {\"code\":-460,\"msg\":\"Cheating\"}", 1},
        {found, "POST / - 200 netease-search.json\nGET / - 404 -\n", LVSF_ERR_NOT_FOUND,
         LVSF_ST_EMPTY, "netease lyric: HTTP 404", 2},
        {found, "POST / - 200 !transport\n", LVSF_ERR_TRANSPORT, LVSF_ST_DOWN,
         "transport: fake: simulated transport failure", 1},
        {found, "POST / - 200 netease-search.json\nGET / - 200 !transport\n", LVSF_ERR_TRANSPORT,
         LVSF_ST_DOWN, "transport: fake: simulated transport failure", 2},
        {found, "POST / - 200 netease-lyric-placeholder.json\n", LVSF_ERR_PARSE,
         LVSF_ST_PARSED_NOTHING, "netease: search has no 'result'", 1},
        {found, "POST / - 200 netease-search.json\nGET / - 200 routes.txt\n", LVSF_ERR_PARSE,
         LVSF_ST_PARSED_NOTHING, "netease: lyric response is not JSON", 2},
    };
    // This answer comes from the test data path rather than from service_answer(), so install()
    // cannot place it and it is written once here.
    dir_.write("netease-lyric-pure-music.json",
               lvsf_test::read_file(lvsf_test::test_data_path("netease-lyric-pure-music.json")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.routes);
        // Installing again also starts the request count from zero, so the count below belongs to
        // this row alone.
        install(c.routes, {"netease-search.json", "netease-lyric-instrumental.json",
                           "netease-lyric-uncollected.json", "netease-lyric-placeholder.json",
                           "netease-blocked.json"});
        EXPECT_EQ(lvsubfetch_search_by_title(c.title, nullptr, "en"), c.code);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_NETEASE), c.status);
        EXPECT_EQ(lvsubfetch_fake_request_count(), c.requests);
        EXPECT_EQ(lvsubfetch_result_count(), 0);
        // With no result there is no data either, and the length pointer may be null.
        EXPECT_EQ(lvsubfetch_data(0, nullptr), nullptr);
    }
}

TEST_F(NeteaseOffline, ArgumentsAndTransport)
{
    // Has to run before install(), while no transport exists.
    EXPECT_EQ(lvsubfetch_search_by_title("Song", nullptr, nullptr), LVSF_ERR_NO_IO);
    EXPECT_STREQ(lvsubfetch_last_error(),
                 "no transport installed (lvsubfetch_set_http_backend / lvsubfetch_set_io)");

    // This route would answer any request, so the zero count below shows that bad titles are
    // refused before sending.
    install("ANY / - 200 netease-search.json\n", {"netease-search.json"});
    // Titles that are not empty can still clean down to nothing, even "Feature Film", which has no
    // brackets.
    struct {
        const char *title;
        const char *message;
    } cases[] = {
        {nullptr, "search_by_title: title is empty"},
        {"", "search_by_title: title is empty"},
        {"(Live)", "search_by_title: title is empty after cleaning"},
        {"Feature Film", "search_by_title: title is empty after cleaning"},
        {"  [Intro]", "search_by_title: title is empty after cleaning"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lvsubfetch_search_by_title(c.title, "Artist", nullptr), LVSF_ERR_INVALID_ARG);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
    }
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
    // A refused argument says nothing about the provider, so its status stays untouched.
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_NETEASE), LVSF_ST_NOT_QUERIED);
}

TEST_F(NeteaseOffline, NewSearchReplacesTheResult)
{
    install("POST / - 200 netease-search.json\nGET / - 200 netease-lyric.json\n",
            {"netease-search.json", "netease-lyric.json"});
    ASSERT_EQ(lvsubfetch_search_by_title("Tide Keeper", "Harbour Lights", nullptr), 0);
    ASSERT_EQ(lvsubfetch_result_count(), 1);
    EXPECT_STREQ(lvsubfetch_result_filename(0), "Tide Keeper (Live) - Harbour Lights.lrc");
    EXPECT_STREQ(lvsubfetch_result_id(0), "1357375695");
    // The search request succeeds but no name matches. The old result is dropped all the same, and
    // index 0 then reads as an empty name.
    EXPECT_EQ(lvsubfetch_search_by_title("No Such Song", nullptr, nullptr), LVSF_ERR_NOT_FOUND);
    EXPECT_EQ(lvsubfetch_result_count(), 0);
    EXPECT_STREQ(lvsubfetch_result_filename(0), "");
}

} // namespace
