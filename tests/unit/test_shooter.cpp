// Shooter provider: search with its language fallback, answer parsing, download.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/lvsf_results.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "offline_routes.h"
#include "providers/lvsf_shooter.h"

using lvsf_test::FakeRoutes;

namespace {

// The functions under test take no handle: results, last error and provider status are read
// through free functions, so they live in state shared by the whole process. Shutting the library
// down at both ends keeps one test's state out of the next. Tests either pass a body straight to
// parse(), or add routes to routes_, call install() and run a real search or download against
// them.
class Shooter : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
    // ASSERT_EQ needs a function returning void. Routes are added first, then installed.
    void install() { ASSERT_EQ(routes_.install(), 0); }
    // The length goes along with the pointer, so the parser gets the exact byte count that its
    // messages quote.
    lvsf_found parse(const std::string &body) { return lvsf_shooter_parse(body.data(), body.size()); }
    std::string err() const { return lvsubfetch_last_error(); }
    int status() const { return lvsubfetch_provider_status(LVSF_P_SHOOTER); }
    FakeRoutes routes_;
};

// Bodies that give no result fall in two groups. "nothing" is a proper answer without subtitles;
// "unreadable" is an answer that can't be understood. The search turns the first into return code
// 5 and the second into 3, and the language fallback depends on that difference.
TEST_F(Shooter, UnusableAnswers)
{
    // Balanced and well-formed, 2000 + 2000 = 4000 bytes, so its refusal comes from nesting depth
    // and not from syntax. The unclosed run of 100000 brackets below must likewise end in an error
    // and not exhaust the stack.
    std::string deep = std::string(2000, '[') + std::string(2000, ']');
    // One byte means "no subtitles" whatever the byte is: "[" is judged by its length before it
    // could fail as JSON. Zero bytes are unreadable instead. In the last case each entry lacks a
    // usable link in its own way: wrong type, no Files, empty Files, or a Link that is missing,
    // empty, null or a number. Such entries are skipped silently, so the whole answer counts as
    // empty.
    struct {
        std::string body;
        lvsf_found rc;
        const char *msg;
    } cases[] = {
        {"\xff", lvsf_found::nothing, "shooter: 1-byte response (no subtitles for this hash)"},
        {"[", lvsf_found::nothing, "shooter: 1-byte response (no subtitles for this hash)"},
        {"", lvsf_found::unreadable, "shooter: response is not JSON (0 bytes)"},
        {"<html>oops</html>", lvsf_found::unreadable, "shooter: response is not JSON (17 bytes)"},
        {"[{\"Files\":[]},]", lvsf_found::unreadable, "shooter: response is not JSON (15 bytes)"},
        {deep, lvsf_found::unreadable, "shooter: response is not JSON (4000 bytes)"},
        {std::string(100000, '['), lvsf_found::unreadable, "shooter: response is not JSON (100000 bytes)"},
        {"null", lvsf_found::unreadable, "shooter: response JSON is not an array"},
        {"{\"Files\":[]}", lvsf_found::unreadable, "shooter: response JSON is not an array"},
        {"[]", lvsf_found::nothing, "shooter: JSON array had no downloadable files"},
        {R"([1,"x",{},{"Desc":"d"},{"Files":[]},{"Files":"x"},)"
         R"({"Files":[2,{},{"Link":5},{"Link":""},{"Ext":"srt"},{"Link":null}]}])",
         lvsf_found::nothing, "shooter: JSON array had no downloadable files"},
    };
    for (const auto &c : cases) {
        // Clears what the previous case left, so the message and the count below belong to this
        // body alone.
        lvsf_reset_search();
        EXPECT_EQ(parse(c.body), c.rc) << c.body.substr(0, 40);
        EXPECT_EQ(err(), c.msg) << c.body.substr(0, 40);
        EXPECT_EQ(lvsubfetch_result_count(), 0);
    }
    // A null body is not the same as an empty one: it is unreadable too, but leaves the message
    // empty, while "" above reports 0 bytes.
    lvsf_reset_search();
    EXPECT_EQ(lvsf_shooter_parse(nullptr, 0), lvsf_found::unreadable);
    EXPECT_EQ(err(), "");
}

// Shows how a file name is put together: a non-empty string Desc cut to 400 bytes, or else
// "shooter-" and a number, followed by the extension. The number is the position among accepted
// results: {"Link":7} is skipped and uses none up, so L3, the third accepted file, becomes
// shooter-3.
TEST_F(Shooter, NamesExtensionsAndRunningNumbers)
{
    std::string desc1000(1000, 'd');
    // 30 characters, of which 20 survive: the stored extension is a dot and
    // "abcdefghijklmnopqrst", 21 bytes in total.
    std::string ext30 = "abcdefghijklmnopqrstuvwxyz1234";
    // "srt" and ".ass" both end up with exactly one dot. An Ext that is empty, missing or a number
    // gives no extension. Where a key is repeated the first one counts, even when its type is
    // wrong: "Desc":5 hides "ignored", so that entry falls back to shooter-7, and L8 wins over L9.
    std::string body =
        std::string(R"([{"Desc":"Movie Title","Files":[{"Ext":"srt","Link":"L1"},{"Ext":".ass","Link":"L2"}]},)") +
        R"({"Files":[{"Link":7},{"Ext":"srt","Link":"L3"},{"Link":"L4","Ext":""}]},)" +
        R"({"Desc":"","Files":[{"Ext":")" + ext30 + R"(","Link":"L5"}]},)" +
        R"({"Desc":")" + desc1000 + R"(","Files":[{"Ext":"sub","Link":"L6"}]},)" +
        R"({"Desc":5,"Desc":"ignored","Files":[{"Ext":5,"Link":"L7"}]},)" +
        R"({"Desc":"First","Desc":"Second","Files":[{"Link":"L8","Link":"L9"}]}])";
    ASSERT_EQ(parse(body), lvsf_found::ok);
    struct {
        std::string filename, ext, link;
    } want[] = {
        {"Movie Title.srt", ".srt", "L1"},
        {"Movie Title.ass", ".ass", "L2"},
        {"shooter-3.srt", ".srt", "L3"},
        {"shooter-4", "", "L4"},
        {std::string("shooter-5.") + ext30.substr(0, 20), std::string(".") + ext30.substr(0, 20), "L5"},
        {desc1000.substr(0, 400) + ".sub", ".sub", "L6"},
        {"shooter-7", "", "L7"},
        {"First", "", "L8"},
    };
    ASSERT_EQ(lvsubfetch_result_count(), 8);
    // The link serves as both id and link. The answer says nothing of language, counts, rating or
    // hearing-impaired text, so these hold "" or -1, and url and uploader stay null. The match
    // method is hash because the search itself is made by file hash.
    for (int i = 0; i < 8; i++) {
        const lvsf_result *r = lvsf_result_at(i);
        EXPECT_EQ(r->provider, LVSF_P_SHOOTER);
        EXPECT_EQ(r->filename, want[i].filename) << i;
        EXPECT_EQ(r->ext, want[i].ext) << i;
        EXPECT_EQ(r->id, want[i].link) << i;
        EXPECT_EQ(r->link, want[i].link) << i;
        EXPECT_STREQ(r->language, "");
        EXPECT_EQ(r->match_method, LVSF_MATCH_HASH);
        EXPECT_EQ(r->download_count, -1);
        EXPECT_EQ(r->rating_permille, -1);
        EXPECT_EQ(r->hearing_impaired, -1);
        EXPECT_EQ(r->url, nullptr);
        EXPECT_EQ(r->uploader, nullptr);
    }
}

// A plain cut at 400 bytes would keep 0xC3 without its 0xA9 and leave invalid UTF-8. The cut moves
// back to the start of the character, so 399 bytes remain before ".srt".
TEST_F(Shooter, LongDescriptionIsNotCutInsideACharacter)
{
    // 399 ASCII bytes, then a two-byte character straddling the 400-byte limit.
    std::string desc = std::string(399, 'x') + "\xc3\xa9" + "tail";
    ASSERT_EQ(parse(std::string(R"([{"Desc":")") + desc + R"(","Files":[{"Ext":"srt","Link":"L"}]}])"), lvsf_found::ok);
    EXPECT_EQ(std::string(lvsubfetch_result_filename(0)), std::string(399, 'x') + ".srt");
}

// A full result table is not an error. The first parse finds room for "a" alone and still returns
// ok, since it added something; the second adds nothing and reports the same message as an answer
// without files.
TEST_F(Shooter, FullTableStopsQuietly)
{
    // Leaves exactly one free slot. The fillers belong to another provider, as the table is shared
    // by them all.
    for (int i = 0; i < LVSF_MAX_RESULTS - 1; i++)
        ASSERT_NE(lvsf_add_result(LVSF_P_SUBHUB), nullptr);
    std::string body = R"([{"Files":[{"Link":"a"},{"Link":"b"}]},{"Files":[{"Link":"c"}]}])";
    EXPECT_EQ(parse(body), lvsf_found::ok);
    EXPECT_EQ(lvsubfetch_result_count(), LVSF_MAX_RESULTS);
    EXPECT_STREQ(lvsf_result_at(LVSF_MAX_RESULTS - 1)->link, "a");
    EXPECT_EQ(parse(body), lvsf_found::nothing);
    EXPECT_EQ(err(), "shooter: JSON array had no downloadable files");
}

TEST_F(Shooter, ServiceAnswerThroughTheOfflineTransport)
{
    routes_.add_service("POST", "/api/subapi.php", "200", "shooter-search.json");
    install();
    // The semicolons between the four hashes must be sent as %3B in the form body, and the
    // two-letter "en" becomes the service's "eng".
    ASSERT_EQ(lvsf_shooter_search("ab12;cd34;ef56;0789", "en"), 0);
    EXPECT_STREQ(lvsubfetch_fake_last_body(),
                 "filehash=ab12%3Bcd34%3Bef56%3B0789&format=json&lang=eng");
    EXPECT_STREQ(lvsubfetch_fake_last_url(), lvsubfetch_host(LVSF_P_SHOOTER));
    EXPECT_NE(std::string(lvsubfetch_fake_last_headers_json())
                  .find("\"Content-Type\":\"application/x-www-form-urlencoded\""),
              std::string::npos);
    EXPECT_EQ(status(), LVSF_ST_WORKING);
    ASSERT_EQ(lvsubfetch_result_count(), 3);
    EXPECT_STREQ(lvsubfetch_result_filename(0), "shooter-1.srt");
    EXPECT_STREQ(lvsubfetch_result_filename(1), "The Tide Keeper 2019.ass");
    EXPECT_STREQ(lvsubfetch_result_filename(2), "The Tide Keeper 2019.srt");
    // The link is kept as the service wrote it: its percent escapes are neither decoded nor
    // encoded again.
    EXPECT_STREQ(lvsubfetch_result_id(0),
                 "https://www.shooter.cn/api/subapi.php?fetch=MTIzNDU2Nzg5&nonce=%2A%8B%11");
}

// The first language of the list decides the first request; a null or empty list starts with
// English. Only an English answer of "no subtitles" leads to a second request, in Chinese. A 404,
// a transport failure or an unreadable body ends the search at once, and Chinese first is never
// followed by English.
TEST_F(Shooter, LanguageFallback)
{
    // An answer: "search" or "not-found" (the service answers), a status code
    // with a short body, "!transport", or a body of its own.
    struct {
        const char *what;
        const char *langs;
        const char *eng;
        const char *chn;
        int rc;
        int requests;
        const char *last_lang;
        int status;
        const char *msg;
    } cases[] = {
        {"chinese first, empty: no retry", "zh-cn,en", "search", "not-found", 5, 1, "chn", 2,
         "shooter: 1-byte response (no subtitles for this hash)"},
        {"english empty, chinese empty", nullptr, "not-found", "not-found", 5, 2, "chn", 2,
         "shooter: 1-byte response (no subtitles for this hash)"},
        // The English answer's message stays: success does not clear it.
        {"english empty, chinese found", "eng,chi", "not-found", "search", 0, 2, "chn", 1,
         "shooter: 1-byte response (no subtitles for this hash)"},
        {"english found", "", "search", "not-found", 0, 1, "eng", 1, ""},
        {"english 404: no retry", "en", "404", "search", 5, 1, "eng", 2,
         "shooter: HTTP 404: gone"},
        {"english transport failure: no retry", "en", "!transport", "search", 1, 1, "eng", 4,
         "transport: fake: simulated transport failure"},
        {"english unreadable: no retry", "en", "garbage", "search", 3, 1, "eng", 3,
         "shooter: response is not JSON (7 bytes)"},
        {"chinese fallback fails", "en", "not-found", "500", 2, 2, "chn", 4,
         "shooter: HTTP 500: gone"},
        {"chinese fallback unreadable", "en", "not-found", "garbage", 3, 2, "chn", 3,
         "shooter: response is not JSON (7 bytes)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh set for each case, used in place of routes_, so that routes from earlier cases
        // can't answer this one.
        FakeRoutes routes;
        const std::string answers[2] = {c.eng, c.chn};
        // Both languages post to the same address, so a route can tell them apart only by this
        // piece of the request body.
        const char *parts[2] = {"lang=eng", "lang=chn"};
        for (int i = 0; i < 2; i++) {
            const std::string &a = answers[i];
            if (a == "search")
                routes.add_service("POST", "subapi", "200", "shooter-search.json", parts[i]);
            else if (a == "not-found")
                routes.add_service("POST", "subapi", "200", "shooter-not-found.bin", parts[i]);
            else if (a == "404" || a == "500")
                routes.add("POST", "subapi", a, "gone", parts[i]);
            else if (a == "!transport")
                routes.add("POST", "subapi", a, "", parts[i]);
            else
                routes.add("POST", "subapi", "200", a, parts[i]);
        }
        // Without this, results and messages of the previous case would remain, and the cases
        // expecting 0 results or an empty message would fail.
        lvsf_reset_search();
        ASSERT_EQ(routes.install(), 0);
        EXPECT_EQ(lvsf_shooter_search("h;h", c.langs), c.rc);
        EXPECT_EQ(lvsubfetch_fake_request_count(), c.requests);
        // The last body shows which language was asked last, and that the fallback sends the same
        // hash again.
        EXPECT_EQ(std::string(lvsubfetch_fake_last_body()),
                  std::string("filehash=h%3Bh&format=json&lang=") + c.last_lang);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(err(), c.msg);
        EXPECT_EQ(lvsubfetch_result_count(), c.rc == 0 ? 3 : 0);
    }
}

class ShooterDownload : public Shooter {
protected:
    // Makes a result by hand, so downloads are tested without a search before them. A null link
    // stays null for the case of a result without one.
    lvsf_result *result(const char *link)
    {
        lvsf_result *r = lvsf_add_result(LVSF_P_SHOOTER);
        r->link = link ? strdup(link) : nullptr;
        return r;
    }
    // Uses the stored length because a UTF-16 body contains zero bytes, at which a plain C string
    // would end.
    std::string data(const lvsf_result *r) const { return std::string(r->data, r->data_len); }
};

// A body that starts with a UTF-16 byte order mark is refused at 2 and 3 bytes, as the sign of a
// text cut at its first zero byte, and taken at 4. A lone 0xFF is no such mark and passes. The
// size limit is inclusive: exactly 16 MiB is stored, one byte more is refused.
TEST_F(ShooterDownload, Bodies)
{
    // The literals are split before "1" because a hex escape takes in every hex digit after it:
    // "\xfe1" would be one escape. The explicit lengths keep the zero byte in "1\0".
    struct {
        std::string body;
        int rc;
        const char *msg;
    } cases[] = {
        {"ok", 0, ""},
        {"abc", 0, ""},
        {std::string("\xff\xfe", 2), 3,
         "shooter download: UTF-16 body truncated by the NUL-terminated tavrin_io vtable"},
        {std::string("\xfe\xff" "1", 3), 3,
         "shooter download: UTF-16 body truncated by the NUL-terminated tavrin_io vtable"},
        {std::string("\xff\xfe" "1\0", 4), 0, ""},
        {std::string("\xff", 1), 0, ""},
        {std::string(LVSF_16MIB, 's'), 0, ""},
        {std::string(LVSF_16MIB + 1, 's'), 3, "shooter download: body over 16 MiB"},
    };
    for (const auto &c : cases) {
        FakeRoutes routes;
        routes.add("GET", "/fetch", "200", c.body);
        lvsf_reset_search();
        ASSERT_EQ(routes.install(), 0);
        lvsf_result *r = result("https://dl.example/fetch?id=1");
        // Earlier data shows both outcomes: success replaces it, while a refused body leaves "old"
        // and its length untouched and downloaded at 0.
        r->data = strdup("old");
        r->data_len = 3;
        // Prints the size on failure and not the body, which may be 16 MiB long.
        EXPECT_EQ(lvsf_shooter_download(r), c.rc) << c.body.size();
        EXPECT_EQ(err(), c.msg) << c.body.size();
        EXPECT_EQ(data(r), c.rc == 0 ? c.body : "old") << c.body.size();
        EXPECT_EQ(r->downloaded, c.rc == 0 ? 1 : 0);
    }
}

TEST_F(ShooterDownload, Failures)
{
    routes_.add("GET", "/empty", "200", "");
    routes_.add("GET", "/gone", "404", "no such file");
    routes_.add("GET", "/down", "!transport", "");
    install();
    // Nothing is reset between the cases, so the request counts add up: 0, 0, 1, 2, 3. The two
    // zeros show that a null or empty link is refused before anything is sent.
    struct {
        const char *link;
        int rc;
        const char *msg;
        int requests;
    } cases[] = {
        {nullptr, 6, "shooter: result has no link", 0},
        {"", 6, "shooter: result has no link", 0},
        {"https://dl.example/empty", 4, "shooter download: empty body", 1},
        {"https://dl.example/gone", 5, "shooter download: HTTP 404: no such file", 2},
        {"https://dl.example/down", 1, "transport: fake: simulated transport failure", 3},
    };
    for (const auto &c : cases) {
        lvsf_result *r = result(c.link);
        EXPECT_EQ(lvsf_shooter_download(r), c.rc) << c.msg;
        EXPECT_EQ(err(), c.msg);
        EXPECT_EQ(r->downloaded, 0);
        EXPECT_EQ(lvsubfetch_fake_request_count(), c.requests);
    }
    // The transport failure came last: it marks the provider down.
    EXPECT_EQ(status(), LVSF_ST_DOWN);
}

} // namespace
