// SubDL provider: the search request, reading its answer, and the download
// of an archive with the extraction of its subtitle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "offline_routes.h"
#include "providers/lvsf_subdl.h"
#include "zip_archives.h"

using lvsf_test::FakeRoutes;
using lvsf_test::make_zip;

namespace {

// Checks how a SubDL search builds its URL, how answers and failures become results, return codes,
// error texts and a provider status, and how a download unpacks an archive into a result. Searches
// and downloads talk to routes installed through FakeRoutes, while parse hands a literal body
// straight to the parser. Results, status, last error and API key are library-wide state, so the
// fixture shuts the library down around each test, and the search and parse loops reset the search
// before each case. The download fixture seeds its results by hand, so no search has to run first.
const char k_key[] = "subdl-key-1234";

class Subdl : public ::testing::Test {
protected:
    // Dropping the state beforehand as well as afterwards keeps a key or result of an earlier test
    // out; RefusedBeforeAnyRequest, for one, depends on SubDL starting without a key.
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
    // With key false the routes are in place but the provider stays without a key. A failed ASSERT
    // in here returns from this helper only, and the calling test carries on.
    void install(const FakeRoutes &routes, bool key = true)
    {
        ASSERT_EQ(routes.install(), 0);
        if (key) {
            ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, k_key), 0);
        }
    }
    // Pointer and length are passed separately, so the parser is told the exact size and an empty
    // body arrives as length 0.
    lvsf_found parse(const std::string &body) { return lvsf_subdl_parse(body.data(), body.size()); }
    std::string err() const { return lvsubfetch_last_error(); }
    int status() const { return lvsubfetch_provider_status(LVSF_P_SUBDL); }
};

TEST_F(Subdl, RequestForms)
{
    FakeRoutes routes;
    routes.add_service("GET", "/subtitles?", "200", "subdl-search.json");
    install(routes);
    std::string base = std::string(lvsubfetch_host(LVSF_P_SUBDL)) + "/subtitles?api_key=***";
    // The IMDb number is taken from bare digits, a tt form or a full link and padded to seven
    // digits: tt111161 becomes tt0111161, and eight digits stay as they are. With an ID, title and
    // filename are left out; without a usable one the title is sent, and an empty title falls back
    // to the filename. A season or episode above 0 makes the type tv, while 0 and -1 give movie.
    // Unknown languages are dropped, so "xx,chi,zht" sends a single ZH and "xx" alone sends no
    // languages parameter.
    struct {
        lvsf_query q;
        std::string query_string;
    } cases[] = {
        {{"tt111161", 0, 0, "ignored", "ignored.mkv", nullptr, nullptr, nullptr, 0, 0},
         "&imdb_id=tt0111161&type=movie&subs_per_page=30&hi=1"},
        {{"111161", 1, 0, nullptr, nullptr, nullptr, nullptr, "en", 0, 0},
         "&imdb_id=tt0111161&type=tv&season_number=1&languages=EN&subs_per_page=30&hi=1"},
        {{"https://www.imdb.com/title/tt12345678/", 0, 0, nullptr, nullptr, nullptr, nullptr,
          nullptr, 0, 0},
         "&imdb_id=tt12345678&type=movie&subs_per_page=30&hi=1"},
        {{nullptr, 2, 0, "A Title", "file.mkv", nullptr, nullptr, "en,pt-br", 0, 0},
         "&film_name=A%20Title&type=tv&season_number=2&languages=EN,BR_PT&subs_per_page=30&hi=1"},
        {{"no digits", 0, 3, "", "The Show S01E03.mkv", nullptr, nullptr, "xx,chi,zht", 0, 0},
         "&film_name=The%20Show%20S01E03.mkv&type=tv&episode_number=3&languages=ZH"
         "&subs_per_page=30&hi=1"},
        {{nullptr, -1, -1, "x&y=z", nullptr, nullptr, nullptr, "xx", 0, 0},
         "&film_name=x%26y%3Dz&type=movie&subs_per_page=30&hi=1"},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        EXPECT_EQ(lvsf_subdl_search(&c.q), 0);
        // The recorded URL shows *** in place of the key, so the comparison also proves that the
        // key is masked there.
        EXPECT_EQ(std::string(lvsubfetch_fake_last_url()), base + c.query_string);
    }
}

TEST_F(Subdl, RefusedBeforeAnyRequest)
{
    FakeRoutes routes;
    routes.add_service("GET", "/subtitles?", "200", "subdl-search.json");
    // The route would answer, so the refusal below can only come from the missing key.
    install(routes, false);
    lvsf_query q{};
    q.query = "x";
    EXPECT_EQ(lvsf_subdl_search(&q), 9);
    EXPECT_EQ(err(), "subdl: no Api-Key (lvsubfetch_set_provider_api_key)");
    EXPECT_EQ(status(), LVSF_ST_RESTRICTED);

    // Clears the restricted status left by the first refusal; otherwise the LVSF_ST_NOT_QUERIED
    // check further down could not hold.
    lvsf_reset_search();
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, k_key), 0);
    lvsf_query empty{};
    // "tt" carries no digits and so does not count as an ID; with title and filename empty as
    // well, nothing is left to search for.
    empty.imdb_id = "tt";
    empty.query = "";
    empty.filename = "";
    EXPECT_EQ(lvsf_subdl_search(&empty), 6);
    EXPECT_EQ(err(), "subdl: needs imdb_id or query");
    EXPECT_EQ(status(), LVSF_ST_NOT_QUERIED);
    // Covers both refusals at once: neither the missing key nor the empty query reached the fake
    // transport.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
}

// The two routes differ only in the film_name they match, so one installation serves a successful
// and an unsuccessful search. Both answers come with HTTP 200; the second is recognised as empty
// from its body alone.
TEST_F(Subdl, ServiceAnswers)
{
    FakeRoutes routes;
    routes.add_service("GET", "film_name=found", "200", "subdl-search.json");
    routes.add_service("GET", "film_name=missing", "200", "subdl-error.json");
    install(routes);
    lvsf_query q{};
    q.query = "found";
    ASSERT_EQ(lvsf_subdl_search(&q), 0);
    EXPECT_EQ(status(), LVSF_ST_WORKING);
    ASSERT_EQ(lvsubfetch_result_count(), 2);
    const lvsf_result *a = lvsf_result_at(0);
    EXPECT_EQ(a->provider, LVSF_P_SUBDL);
    // The ID is the last part of the archive path without .zip, as the URL checked below shows.
    EXPECT_STREQ(a->id, "3295658-3318092");
    EXPECT_STREQ(a->filename, "The.Tide.Keeper.2019.WEB.H264-RBB.srt");
    EXPECT_STREQ(a->language, "en");
    // The extension stays empty until a download has opened the archive; the .srt in the filename
    // is provisional.
    EXPECT_STREQ(a->ext, "");
    EXPECT_STREQ(a->url, "https://dl.subdl.com/subtitle/3295658-3318092.zip");
    EXPECT_STREQ(a->uploader, "sash35");
    EXPECT_EQ(a->hearing_impaired, 0);
    EXPECT_EQ(a->match_method, LVSF_MATCH_IMDB);
    // -1 stands for a number that is not known, which keeps it apart from a real zero.
    EXPECT_EQ(a->download_count, -1);
    EXPECT_EQ(a->rating_permille, -1);
    EXPECT_EQ(a->link, nullptr);
    const lvsf_result *b = lvsf_result_at(1);
    // br_pt is only lower-cased here, unlike pt-br, which ElementFields expects to become pb.
    EXPECT_STREQ(b->language, "br_pt");
    EXPECT_STREQ(b->uploader, "");
    EXPECT_EQ(b->hearing_impaired, 1);

    lvsf_reset_search();
    q.query = "missing";
    EXPECT_EQ(lvsf_subdl_search(&q), 5);
    EXPECT_EQ(err(), "subdl: can't find movie or tv");
    EXPECT_EQ(status(), LVSF_ST_EMPTY);
}

// Each row gives one HTTP outcome and the code, status and text it must produce. A refused key
// restricts the provider, a server or transport failure marks it down, and a 200 is judged by its
// body: unreadable gives 3, a readable but empty list gives 5. An error body is appended to the
// HTTP message, while the empty 502 body leaves no trailing colon.
TEST_F(Subdl, FailedSearches)
{
    struct {
        const char *what;
        std::string status_code, body;
        int rc, status;
        const char *msg;
    } cases[] = {
        {"bad key", "403", R"({"status":false,"error":"bad key"})", 9, LVSF_ST_RESTRICTED,
         R"(subdl: HTTP 403: {"status":false,"error":"bad key"})"},
        {"server error", "502", "", 2, LVSF_ST_DOWN, "subdl: HTTP 502"},
        {"transport", "!transport", "", 1, LVSF_ST_DOWN, "transport: fake: simulated transport failure"},
        {"not JSON", "200", "<html>", 3, LVSF_ST_PARSED_NOTHING, "subdl: response is not JSON"},
        {"no list", "200", R"({"status":true})", 3, LVSF_ST_PARSED_NOTHING, "subdl: no subtitles array"},
        {"empty list", "200", R"({"subtitles":[]})", 5, LVSF_ST_EMPTY, "subdl: no subtitles"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case matches the same URL pattern, so a fresh route set is installed each time to
        // let that case's answer take effect.
        FakeRoutes routes;
        routes.add("GET", "/subtitles?", c.status_code, c.body);
        install(routes);
        lvsf_reset_search();
        lvsf_query q{};
        q.imdb_id = "tt1";
        EXPECT_EQ(lvsf_subdl_search(&q), c.rc);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(err(), c.msg);
        // The URL is recorded even when the transport fails. tt1 is padded to tt0000001.
        EXPECT_STREQ(lvsubfetch_fake_last_url(),
                     (std::string(lvsubfetch_host(LVSF_P_SUBDL)) +
                      "/subtitles?api_key=***&imdb_id=tt0000001&type=movie&subs_per_page=30&hi=1")
                         .c_str());
    }
}

// Separates unreadable, where the body lacks the expected shape, from nothing, where it was
// understood but gave no result. A boolean false status wins even over a usable list, and an error
// that is not a string is replaced by the general text. The string "false" is no boolean, so
// reading goes on to the list.
TEST_F(Subdl, UnusableAnswers)
{
    // One slash and 300 letters make 301 characters, one more than the longest path accepted in
    // ElementFields.
    std::string long_url = std::string("/") + std::string(300, 'a');
    // The last body lists elements that are skipped one by one: a non-object, a missing or
    // non-string url, an absolute address, a path without a leading slash, one containing "..", an
    // overlong one and an empty one. Skipping them all ends as an empty list, not as a parse
    // error.
    struct {
        std::string body;
        lvsf_found rc;
        const char *msg;
    } cases[] = {
        {"", lvsf_found::unreadable, "subdl: response is not JSON"},
        {std::string(5000, '{'), lvsf_found::unreadable, "subdl: response is not JSON"},
        {R"({"status":false})", lvsf_found::nothing, "subdl: status false"},
        {R"({"status":false,"error":7,"subtitles":[{"url":"/a.zip"}]})", lvsf_found::nothing, "subdl: status false"},
        {R"({"status":"false","subtitles":[]})", lvsf_found::nothing, "subdl: no subtitles"},
        {R"([{"url":"/a.zip"}])", lvsf_found::unreadable, "subdl: no subtitles array"},
        {"{}", lvsf_found::unreadable, "subdl: no subtitles array"},
        {"null", lvsf_found::unreadable, "subdl: no subtitles array"},
        {R"({"subtitles":{"url":"/a.zip"}})", lvsf_found::unreadable, "subdl: no subtitles array"},
        {R"({"subtitles":[]})", lvsf_found::nothing, "subdl: no subtitles"},
        {std::string(R"({"subtitles":[1,{},{"url":5},{"url":"https://dl.subdl.com/a.zip"},)") +
             R"({"url":"a.zip"},{"url":"/x/../a.zip"},{"url":")" + long_url + R"("},{"url":""}]})",
         lvsf_found::nothing, "subdl: no subtitles"},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        EXPECT_EQ(parse(c.body), c.rc) << c.body.substr(0, 50);
        EXPECT_EQ(err(), c.msg) << c.body.substr(0, 50);
        EXPECT_EQ(lvsubfetch_result_count(), 0);
    }
    lvsf_reset_search();
    // A null pointer with length 0 is treated like an empty body.
    EXPECT_EQ(lvsf_subdl_parse(nullptr, 0), lvsf_found::unreadable);
    EXPECT_EQ(err(), "subdl: response is not JSON");
}

// Follows one accepted element into its result. The ID runs from the last slash to the first .zip,
// so /a.zip-part.zip gives a. The filename takes release_name, then name, then the ID, passing
// over an empty value, and gets .srt appended.
TEST_F(Subdl, ElementFields)
{
    // 1 + 295 + 4 makes 300 characters, the longest path accepted here; the 301 in UnusableAnswers
    // are refused.
    std::string url299 = std::string("/") + std::string(295, 'u') + ".zip";
    // Only the first 500 letters are kept before .srt is added, giving a filename of 504
    // characters.
    std::string release600(600, 'r');
    // Known codes are normalised, such as eng to en; other names are lower-cased and cut to at
    // most 7 bytes without splitting a UTF-8 character. Six x and a two-byte é would need 8 bytes,
    // so the é is dropped whole, while four x and é fit in 6.
    struct {
        std::string element;
        std::string id;
        std::string filename;
        const char *language;
    } cases[] = {
        {R"("url":"/subtitle/12345-678.zip")", "12345-678", "12345-678.srt", ""},
        {R"("url":"/nozip","name":"N","release_name":"")", "nozip", "N.srt", ""},
        {R"("url":"/a.zip-part.zip","release_name":"R","name":"N","language":"en")", "a", "R.srt", "en"},
        {R"("url":"/a.zip","language":"eng")", "a", "a.srt", "en"},
        {R"("url":"/a.zip","language":"pt-br")", "a", "a.srt", "pb"},
        {R"("url":"/a.zip","language":"English")", "a", "a.srt", "english"},
        {R"("url":"/a.zip","language":"Portuguese")", "a", "a.srt", "portugu"},
        {R"("url":"/a.zip","language":"Fran\u00e7ais")", "a", "a.srt", "fran\xc3\xa7" "a"},
        {R"("url":"/a.zip","language":"Espa\u00f1ol")", "a", "a.srt", "espa\xc3\xb1o"},
        {R"("url":"/a.zip","language":"xxxx\u00e9")", "a", "a.srt", "xxxx\xc3\xa9"},
        {R"("url":"/a.zip","language":"xxxxxx\u00e9")", "a", "a.srt", "xxxxxx"},
        {std::string(R"("url":"/a.zip","release_name":")") + release600 + "\"", "a",
         std::string(500, 'r') + ".srt", ""},
        {std::string(R"("url":")") + url299 + "\"", std::string(295, 'u'), std::string(295, 'u') + ".srt", ""},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        std::string body = std::string(R"({"subtitles":[{)") + c.element + "}]}";
        ASSERT_EQ(parse(body), lvsf_found::ok) << c.element;
        const lvsf_result *r = lvsf_result_at(0);
        EXPECT_EQ(r->id, c.id) << c.element;
        EXPECT_EQ(r->filename, c.filename) << c.element;
        EXPECT_STREQ(r->language, c.language) << c.element;
        // No element here carries a hearing-impaired flag, so the result must say unknown and not
        // "no".
        EXPECT_EQ(r->hearing_impaired, -1);
    }
}

TEST_F(Subdl, FullTableStopsReading)
{
    // Leaves exactly one free slot, filled with another provider's entries so that the SubDL
    // element is easy to tell apart.
    for (int i = 0; i < LVSF_MAX_RESULTS - 1; i++)
        ASSERT_NE(lvsf_add_result(LVSF_P_SHOOTER), nullptr);
    std::string body = R"({"subtitles":[{"url":"/a.zip"},{"url":"/b.zip"}]})";
    // Running out of room after the first element still counts as success, because one result was
    // stored.
    EXPECT_EQ(parse(body), lvsf_found::ok);
    EXPECT_STREQ(lvsf_result_at(LVSF_MAX_RESULTS - 1)->id, "a");
    // With no slot left the same body yields nothing and reports the same text as an empty list.
    EXPECT_EQ(parse(body), lvsf_found::nothing);
    EXPECT_EQ(err(), "subdl: no subtitles");
}

class SubdlDownload : public Subdl {
protected:
    // A result as the search leaves it, whose archive is served at /sub/<name>.
    lvsf_result *result(const std::string &name)
    {
        lvsf_result *r = lvsf_add_result(LVSF_P_SUBDL);
        r->id = strdup("id");
        r->filename = strdup("Provisional.srt");
        r->language = strdup("en");
        r->ext = strdup("");
        r->url = strdup(("https://dl.test/sub/" + name).c_str());
        // A recognisable old buffer shows whether a download replaced the data or, on failure,
        // left it alone.
        r->data = strdup("old");
        r->data_len = 3;
        return r;
    }
    lvsf_test::TempDir zips_;
};

// Checks that the chosen member's name replaces the provisional filename with its folders
// stripped, and that the extension is stored in lower case while the filename keeps its own:
// Sub.SRT goes with .srt.
TEST_F(SubdlDownload, ExtractsTheBestMember)
{
    FakeRoutes routes;
    routes.add_service("GET", "/sub/service.zip", "200", "subdl-archive.zip");
    routes.add_file("GET", "/sub/folder.zip", "200",
                    make_zip(zips_, "f.zip", "stored:readme.txt:r deflated:folder/Sub.SRT:*4000"));
    // The first member merely contains .txt in the middle of its name; only the final extension
    // counts, so b.txt wins.
    routes.add_file("GET", "/sub/txt.zip", "200",
                    make_zip(zips_, "n.zip", "stored:a.txt.verylongextension:x stored:b.txt:bb"));
    // The backslash is a folder separator too, leaving Movie.ASS. The inner single quotes keep the
    // name with its space together as one argument.
    routes.add_file("GET", "/sub/windows.zip", "200",
                    make_zip(zips_, "w.zip", "'deflated:Subs/Season 1\\Movie.ASS:*300'"));
    install(routes);

    struct {
        const char *archive;
        const char *filename, *ext;
        size_t len;
    } cases[] = {
        {"service.zip", "The.Tide.Keeper.2019.WEB.H264-RBB.srt", ".srt", 110},
        {"folder.zip", "Sub.SRT", ".srt", 4000},
        {"txt.zip", "b.txt", ".txt", 2},
        {"windows.zip", "Movie.ASS", ".ass", 300},
    };
    for (const auto &c : cases) {
        lvsf_result *r = result(c.archive);
        ASSERT_EQ(lvsf_subdl_download(r), 0) << c.archive;
        EXPECT_STREQ(r->filename, c.filename);
        EXPECT_STREQ(r->ext, c.ext);
        EXPECT_EQ(r->data_len, c.len);
        // The terminator lies just past data_len and is not counted in it.
        EXPECT_EQ(r->data[r->data_len], '\0');
        EXPECT_EQ(r->downloaded, 1);
        EXPECT_STREQ(r->url, (std::string("https://dl.test/sub/") + c.archive).c_str());
    }
    // The loop never resets, so index 0 is still the service.zip result; its text must have
    // survived the three later downloads.
    EXPECT_EQ(lvsf_result_at(0)->data[0], '1');
}

TEST_F(SubdlDownload, Failures)
{
    FakeRoutes routes;
    routes.add_file("GET", "/sub/readme.zip", "200",
                    make_zip(zips_, "r.zip", "deflated:readme.nfo:*100"));
    routes.add_file("GET", "/sub/huge.zip", "200",
                    make_zip(zips_, "h.zip", "deflated:big.srt:*16777300"));
    routes.add("GET", "/sub/garbage.zip", "200", "this is not an archive at all");
    routes.add_file("GET", "/sub/altered.zip", "200",
                    make_zip(zips_, "a.zip", "--alter a.srt stored:a.srt:Hello"));
    routes.add("GET", "/sub/missing.zip", "404", "gone");
    routes.add("GET", "/sub/empty.zip", "200", "");
    install(routes);
    struct {
        const char *archive;
        int rc;
        const char *msg;
        int status;
    } cases[] = {
        {"readme.zip", 4, "subdl: zip has no subtitle file", LVSF_ST_NOT_QUERIED},
        {"huge.zip", 3, "subdl: not a readable zip (-3)", LVSF_ST_NOT_QUERIED},
        {"garbage.zip", 3, "subdl: not a readable zip (-1)", LVSF_ST_NOT_QUERIED},
        {"altered.zip", 3, "subdl: not a readable zip (-1)", LVSF_ST_NOT_QUERIED},
        {"missing.zip", 5, "subdl download: HTTP 404: gone", LVSF_ST_EMPTY},
        {"empty.zip", 4, "subdl download: empty body", LVSF_ST_EMPTY},
    };
    for (const auto &c : cases) {
        lvsf_result *r = result(c.archive);
        EXPECT_EQ(lvsf_subdl_download(r), c.rc) << c.archive;
        EXPECT_EQ(err(), c.msg);
        EXPECT_EQ(status(), c.status);
        EXPECT_STREQ(r->filename, "Provisional.srt");
        EXPECT_STREQ(r->ext, "");
        EXPECT_EQ(std::string(r->data, r->data_len), "old");
        EXPECT_EQ(r->downloaded, 0);
    }
}

} // namespace
