// Stremio OpenSubtitles addon: request paths, the language filter, the answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "offline_routes.h"
#include "providers/lvsf_provider.h"
#include "providers/lvsf_stremio.h"

namespace {

using lvsf_test::FakeRoutes;
using lvsf_test::text_of;

const char k_host[] = "https://opensubtitles-v3.strem.io";

// Starts and ends with a shut-down library, because results, status and last error are shared by
// the whole process. The tests build their own FakeRoutes instead of taking one from here.
class Stremio : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

// Season and episode both zero or less make a movie path; one positive value makes it a series,
// and the other then becomes 1. The id may be bare digits or sit inside a web address, and is
// padded to seven digits: "111161" becomes tt0111161.
TEST_F(Stremio, RequestPath)
{
    // The video hash is sent only when it has exactly 16 characters and the size is above zero;
    // with 15 or 17 characters, or size 0, that part is left out without an error. The characters
    // themselves are not checked but escaped, so a space turns into %20 and a slash into %2F and
    // can't break the path.
    struct {
        const char *imdb;
        int season, episode;
        const char *hash;
        int64_t size;
        std::string expected;
    } cases[] = {
        {"tt0111161", 0, 0, nullptr, 0, "/subtitles/movie/tt0111161.json"},
        {"111161", 0, 0, nullptr, 0, "/subtitles/movie/tt0111161.json"},
        {"tt111161", -1, 0, nullptr, 0, "/subtitles/movie/tt0111161.json"},
        {"https://www.imdb.com/title/tt12345678/", 0, 0, nullptr, 0, "/subtitles/movie/tt12345678.json"},
        {"tt0111161", 2, 5, "8e245d9679d31e12", 12909756,
         "/subtitles/series/tt0111161:2:5/videoHash=8e245d9679d31e12&videoSize=12909756.json"},
        {"tt0111161", 0, 3, nullptr, 0, "/subtitles/series/tt0111161:1:3.json"},
        {"tt0111161", 4, 0, nullptr, 0, "/subtitles/series/tt0111161:4:1.json"},
        {"tt0111161", 0, 0, "8e245d9679d31e1", 100, "/subtitles/movie/tt0111161.json"},
        {"tt0111161", 0, 0, "8e245d9679d31e12f", 100, "/subtitles/movie/tt0111161.json"},
        {"tt0111161", 0, 0, "8e245d9679d31e12", 0, "/subtitles/movie/tt0111161.json"},
        {"tt0111161", 0, 0, "8e245d9679 31e/2", 7,
         "/subtitles/movie/tt0111161/videoHash=8e245d9679%2031e%2F2&videoSize=7.json"},
    };
    FakeRoutes routes;
    // One route for all cases, since the search succeeds whichever path was asked; the path is
    // checked through the recorded address.
    routes.add_service("GET", "/subtitles/", "200", "stremio-movie.json");
    ASSERT_EQ(routes.install(), 0);
    for (const auto &c : cases) {
        lvsf_reset_search();
        lvsf_query q{};
        q.imdb_id = c.imdb;
        q.season = c.season;
        q.episode = c.episode;
        q.hash_osdb = c.hash;
        q.file_size = c.size;
        EXPECT_EQ(lvsf_stremio_search(&q), 0) << lvsubfetch_last_error();
        EXPECT_EQ(lvsubfetch_fake_last_url(), k_host + c.expected);
    }
    EXPECT_STREQ(lvsubfetch_fake_last_headers_json(), "{\"User-Agent\":\"LUMENO PLAYER 2027 v2.0.0\"}");
}

// A hash and size are not enough: the id is the one thing this provider can't do without. Null,
// empty, all zeros, no digits and 11 digits are turned down alike, before any request, so the
// status still says the provider was not queried.
TEST_F(Stremio, NeedsAnImdbId)
{
    FakeRoutes routes;
    routes.add_service("GET", "/", "200", "stremio-movie.json");
    ASSERT_EQ(routes.install(), 0);
    // The cast gives the list a single element type; a bare nullptr beside string literals could
    // not be deduced.
    for (const char *id : {static_cast<const char *>(nullptr), "", "tt0000000", "abc", "tt12345678901"}) {
        lvsf_query q{};
        q.imdb_id = id;
        q.hash_osdb = "8e245d9679d31e12";
        q.file_size = 100;
        EXPECT_EQ(lvsf_stremio_search(&q), LVSF_ERR_INVALID_ARG);
        EXPECT_STREQ(lvsubfetch_last_error(), "stremio-osdb: needs an imdb_id");
    }
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_NOT_QUERIED);
}

TEST_F(Stremio, ServiceAnswer)
{
    FakeRoutes routes;
    routes.add_service("GET", "/subtitles/movie/tt7654321.json", "200", "stremio-movie.json");
    ASSERT_EQ(routes.install(), 0);
    lvsf_query q{};
    q.imdb_id = "tt7654321";
    ASSERT_EQ(lvsf_stremio_search(&q), 0);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_WORKING);
    ASSERT_EQ(lvsubfetch_result_count(), 3);
    struct {
        const char *id, *language;
        int method;
    } expected[] = {{"1953766280", "en", LVSF_MATCH_HASH},
                    {"1953766301", "fr", LVSF_MATCH_IMDB},
                    {"1953766350", "pb", LVSF_MATCH_IMDB}};
    // Without a name in the answer, the file is called after its id with ".srt". The match method
    // differs from entry to entry, since the addon itself marks which ones it found by hash.
    for (int i = 0; i < 3; i++) {
        const lvsf_result *r = lvsf_result_at(i);
        EXPECT_EQ(r->provider, LVSF_P_STREMIO_OSDB);
        EXPECT_EQ(text_of(r->id), expected[i].id);
        EXPECT_EQ(text_of(r->filename), std::string(expected[i].id) + ".srt");
        EXPECT_EQ(text_of(r->ext), ".srt");
        EXPECT_EQ(text_of(r->language), expected[i].language);
        EXPECT_EQ(text_of(r->url),
                  std::string("https://subs5.strem.io/en/download/subencoding-stremio-utf8/src-api/file/") +
                      expected[i].id);
        EXPECT_EQ(text_of(r->uploader), "");
        EXPECT_EQ(r->match_method, expected[i].method);
        EXPECT_EQ(r->download_count, -1);
        EXPECT_EQ(r->rating_permille, -1);
        EXPECT_EQ(r->hearing_impaired, -1);
    }
    // The results download through the direct URL download.
    routes.add_service("GET", "/src-api/file/", "200", "rest-subtitle-file.srt");
    // Installing again brings the new route into use. The results of the search must survive this,
    // as the download reads the third one.
    ASSERT_EQ(routes.install(), 0);
    ASSERT_EQ(lvsf_url_download(LVSF_P_STREMIO_OSDB, lvsf_result_at(2)), 0);
    EXPECT_EQ(std::string(lvsf_result_at(2)->data, lvsf_result_at(2)->data_len),
              lvsf_test::service_answer("rest-subtitle-file.srt"));
}

// Languages are brought to one short form on both sides before they are compared: "por" becomes
// pt, "pt-br" and "pob" become pb, "ENG" and "english" become en. Portuguese and Brazilian
// Portuguese stay apart, so asking for "pob" drops entry 1.
TEST_F(Stremio, LanguageFilter)
{
    const std::string body =
        "{\"subtitles\":["
        "{\"id\":\"1\",\"url\":\"https://s.example/1\",\"lang\":\"por\"},"
        "{\"id\":\"2\",\"url\":\"https://s.example/2\",\"lang\":\"pt-br\"},"
        "{\"id\":\"3\",\"url\":\"https://s.example/3\",\"lang\":\"ENG\"},"
        "{\"id\":\"4\",\"url\":\"https://s.example/4\",\"lang\":\"xyz\"},"
        "{\"id\":\"5\",\"url\":\"https://s.example/5\"},"
        "{\"id\":\"6\",\"url\":\"https://s.example/6\",\"lang\":7}]}";
    // Without a filter an unknown code such as xyz is kept as it is, and a missing or numeric one
    // becomes "". With a filter these entries are dropped. A list of nothing but unknown codes
    // counts as no filter, while "chi" is known, so it filters and leaves nothing.
    struct {
        const char *lang;
        const char *kept; // "id:language" items
    } cases[] = {
        {"pob,en", "2:pb 3:en "},
        {"pt-BR, english,eng", "2:pb 3:en "},
        {"", "1:pt 2:pb 3:en 4:xyz 5: 6: "},
        {nullptr, "1:pt 2:pb 3:en 4:xyz 5: 6: "},
        {"zzz", "1:pt 2:pb 3:en 4:xyz 5: 6: "}, // nothing known: no filter
        {"chi", ""},
    };
    FakeRoutes routes;
    routes.add("GET", "/subtitles/", "200", body);
    ASSERT_EQ(routes.install(), 0);
    for (const auto &c : cases) {
        lvsf_reset_search();
        lvsf_query q{};
        q.imdb_id = "tt1";
        q.lang = c.lang;
        int rc = lvsf_stremio_search(&q);
        std::string kept;
        for (int i = 0; i < lvsubfetch_result_count(); i++)
            kept += text_of(lvsf_result_at(i)->id) + ":" + text_of(lvsf_result_at(i)->language) + " ";
        // The placeholder avoids streaming a null pointer.
        EXPECT_EQ(kept, c.kept) << (c.lang ? c.lang : "<none>");
        // An answer whose entries were all filtered out is reported like one that had none: not
        // found, with the provider marked empty and not broken.
        if (!*c.kept) {
            EXPECT_EQ(rc, LVSF_ERR_NOT_FOUND);
            EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_EMPTY);
            EXPECT_STREQ(lvsubfetch_last_error(), "stremio-osdb: no subtitles for this title/language");
        } else {
            EXPECT_EQ(rc, 0);
        }
    }
}

// Parses one element; its result or nullptr.
const lvsf_result *element(const std::string &el)
{
    lvsf_reset_search();
    std::string body = "{\"subtitles\":[" + el + "]}";
    lvsf_found rc = lvsf_stremio_parse(body.data(), body.size(), nullptr);
    // Ties the return value to the table: ok exactly when one result was added. A parser that
    // returned ok for a skipped element would fail here for every test case.
    EXPECT_EQ(rc == lvsf_found::ok, lvsubfetch_result_count() == 1) << el;
    // Null when the table is empty, which is how the tests recognise a skipped element. Use the
    // result before calling this again, as the next call resets the table.
    return lvsf_result_at(0);
}

// The name comes from the first usable source: subtitleFileName, then movieReleaseName, then the
// id. The last two get ".srt" appended whatever they end in, so "Rel.Name.VTT" becomes
// "Rel.Name.VTT.srt". An empty subtitleFileName counts as missing.
TEST_F(Stremio, Elements)
{
    std::string n600(600, 'N');
    // Cuts fall inside a character: they go back to its start.
    std::string acutes = "N", euros = "N";
    for (int i = 0; i < 350; i++)
        acutes += "\xC3\xA9";
    for (int i = 0; i < 200; i++)
        euros += "\xE2\x82\xAC";
    // A subtitleFileName keeps its text unchanged, and only a recognised ending sets ext: ".ass"
    // does, while ".S01E01" gives ".srt" in ext alone. Only the exact string "h" means a hash
    // match; "H", "i", a number or nothing means a match by IMDb id. Whole-number ids, negative
    // ones included, are turned into text.
    struct {
        std::string members; // besides "url"
        const char *id;
        std::string filename;
        const char *ext;
        int method;
    } cases[] = {
        {"\"id\":\"a1\",\"subtitleFileName\":\"Show.S01E01.en.ass\",\"m\":\"h\"", "a1",
         "Show.S01E01.en.ass", ".ass", LVSF_MATCH_HASH},
        {"\"id\":\"a1\",\"subtitleFileName\":\"Show.S01E01\",\"m\":\"i\"", "a1", "Show.S01E01", ".srt",
         LVSF_MATCH_IMDB},
        {"\"id\":\"a1\",\"subtitleFileName\":\"\",\"movieReleaseName\":\"Rel.Name.VTT\"", "a1",
         "Rel.Name.VTT.srt", ".srt", LVSF_MATCH_IMDB},
        {"\"id\":\"a1\",\"subtitleFileName\":\"" + n600 + "\",\"m\":1", "a1", std::string(590, 'N'),
         ".srt", LVSF_MATCH_IMDB},
        {"\"id\":\"a1\",\"movieReleaseName\":\"" + n600 + "\"", "a1",
         std::string(500, 'N') + ".srt", ".srt", LVSF_MATCH_IMDB},
        {"\"id\":\"a1\",\"subtitleFileName\":\"" + acutes + "\"", "a1", acutes.substr(0, 589), ".srt",
         LVSF_MATCH_IMDB},
        {"\"id\":\"a1\",\"movieReleaseName\":\"" + euros + "\"", "a1", euros.substr(0, 499) + ".srt", ".srt",
         LVSF_MATCH_IMDB},
        {"\"id\":42,\"m\":\"H\"", "42", "42.srt", ".srt", LVSF_MATCH_IMDB},
        {"\"id\":-7", "-7", "-7.srt", ".srt", LVSF_MATCH_IMDB},
    };
    for (const auto &c : cases) {
        const lvsf_result *r = element("{" + c.members + ",\"url\":\"http://s.example/x\"}");
        ASSERT_NE(r, nullptr) << c.members;
        EXPECT_EQ(text_of(r->id), c.id);
        EXPECT_EQ(text_of(r->filename), c.filename);
        EXPECT_EQ(text_of(r->ext), c.ext);
        EXPECT_EQ(r->match_method, c.method);
        EXPECT_EQ(text_of(r->url), "http://s.example/x");
    }
    const char *skipped[] = {
        "{\"id\":1.5,\"url\":\"https://s.example/x\"}",
        "{\"id\":\"\",\"url\":\"https://s.example/x\"}",
        "{\"id\":true,\"url\":\"https://s.example/x\"}",
        "{\"url\":\"https://s.example/x\"}",
        "{\"id\":\"a\",\"url\":\"/download/a.srt\"}",
        "{\"id\":\"a\",\"url\":\"HTTPS://s.example/x\"}",
        "{\"id\":\"a\"}",
        "{}",
        "[\"a\"]",
    };
    for (const char *el : skipped) {
        EXPECT_EQ(element(el), nullptr) << el;
        EXPECT_STREQ(lvsubfetch_last_error(), "stremio-osdb: no subtitles for this title/language");
    }
}

// Maps each kind of answer to its return code, status and message. A 404 counts as "nothing for
// this title" and gives the same code and status as an empty list, while a 503 or a transport
// failure marks the provider down.
TEST_F(Stremio, Outcomes)
{
    FakeRoutes routes;
    routes.add("GET", "tt1000001.json", "200", "Cannot GET");
    routes.add("GET", "tt1000002.json", "200", "{\"subtitles\":{}}");
    routes.add("GET", "tt1000003.json", "200", "{\"subtitles\":[],\"cacheMaxAge\":1}");
    routes.add("GET", "tt1000004.json", "404", "Not Found");
    // The "-" stands for no body, so the message ends after the code; the 404 above has a body,
    // which is quoted.
    routes.route("GET", "tt1000005.json", "503", "-");
    routes.add("GET", "tt1000006.json", "!transport", "");
    // The redirect leads to a path containing tt1000003.json, which the third route answers with
    // an empty list. Code 5 therefore proves that the redirect was followed and the second answer
    // parsed.
    routes.route("GET", "tt1000007.json", "302", "-", "-",
                 routes.file("moved.txt", "Location: /moved/tt1000003.json\n"));
    ASSERT_EQ(routes.install(), 0);
    struct {
        const char *id;
        int code, status;
        const char *message;
    } cases[] = {
        {"tt1000001", 3, LVSF_ST_PARSED_NOTHING, "stremio-osdb: response is not JSON"},
        {"tt1000002", 3, LVSF_ST_PARSED_NOTHING, "stremio-osdb: no subtitles array"},
        {"tt1000003", 5, LVSF_ST_EMPTY, "stremio-osdb: no subtitles for this title/language"},
        {"tt1000004", 5, LVSF_ST_EMPTY, "stremio-osdb: HTTP 404: Not Found"},
        {"tt1000005", 2, LVSF_ST_DOWN, "stremio-osdb: HTTP 503"},
        {"tt1000006", 1, LVSF_ST_DOWN, "transport: fake: simulated transport failure"},
        {"tt1000007", 5, LVSF_ST_EMPTY, "stremio-osdb: no subtitles for this title/language"}, // followed
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        lvsf_query q{};
        q.imdb_id = c.id;
        EXPECT_EQ(lvsf_stremio_search(&q), c.code) << c.id;
        EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), c.status) << c.id;
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
    }
    // A null body is unreadable, the same as for the Shooter parser.
    EXPECT_EQ(lvsf_stremio_parse(nullptr, 0, nullptr), lvsf_found::unreadable);
}

TEST_F(Stremio, FullTableStopsQuietly)
{
    std::string body = lvsf_test::service_answer("stremio-movie.json");
    lvsf_reset_search();
    // 255 fillers leave one slot of 256. The answer holds three entries, so the first parse stores
    // one and stops, still returning ok.
    for (int i = 0; i < 255; i++)
        lvsf_add_result(LVSF_P_SHOOTER);
    EXPECT_EQ(lvsf_stremio_parse(body.data(), body.size(), nullptr), lvsf_found::ok);
    EXPECT_EQ(lvsubfetch_result_count(), 256);
    // Clears the message so that the one checked below can only come from the second parse.
    lvsf_clear_err();
    EXPECT_EQ(lvsf_stremio_parse(body.data(), body.size(), nullptr), lvsf_found::nothing);
    EXPECT_STREQ(lvsubfetch_last_error(), "stremio-osdb: no subtitles for this title/language");
}

// A GET/POST face answering every GET with the addon's answer.
int face_get(void *, const char *, char **body, int64_t *status, char **)
{
    *body = strdup(lvsf_test::service_answer("stremio-movie.json").c_str());
    *status = 200;
    // Zero reports that the transfer worked; the HTTP status is passed separately. The body is
    // allocated with strdup and released through the face's own free callback.
    return 0;
}

// The addon is only ever read with GET. Should a POST be made, this fails the call with a text
// that shows up in the last error.
int face_post(void *, const char *, const char *, const char *, char **, int64_t *, char **err)
{
    *err = strdup("unexpected POST");
    return -1;
}

// Checks that search and download also run over the simple get/post interface, without the fake
// transport's routes.
TEST_F(Stremio, RunsOverTheGetPostFace)
{
    // The last member is the counterpart of the strdup calls above: memory handed out by a face
    // must be freed by that same face.
    tavrin_io face{nullptr, face_get, face_post, [](void *, char *p) { std::free(p); }};
    ASSERT_EQ(lvsubfetch_set_io(&face), 0);
    lvsf_query q{};
    q.imdb_id = "tt7654321";
    EXPECT_EQ(lvsf_stremio_search(&q), 0) << lvsubfetch_last_error();
    EXPECT_EQ(lvsubfetch_result_count(), 3);
    // Every GET gets the addon's JSON, so that is what is downloaded here. The call succeeds
    // because the body arrives with status 200 and is not empty; its content is not checked.
    EXPECT_EQ(lvsf_url_download(LVSF_P_STREMIO_OSDB, lvsf_result_at(0)), 0) << lvsubfetch_last_error();
}

} // namespace
