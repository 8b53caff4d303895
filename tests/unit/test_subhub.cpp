// Hub provider: reading selections and downloads, and the download request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/lvsf_codec.h"
#include "base/lvsf_results.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "offline_routes.h"
#include "providers/lvsf_subhub.h"

using lvsf_test::FakeRoutes;

namespace {

class Subhub : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
    lvsf_found parse(const std::string &body) { return lvsf_subhub_parse_search(body.data(), body.size()); }
    lvsf_found parse_download(std::string body, lvsf_result *r)
    {
        return lvsf_subhub_parse_download(body.data(), body.size(), r);
    }
    // A result as the search leaves it.
    lvsf_result *result(const char *language, const char *link = "{}")
    {
        lvsf_result *r = lvsf_add_result(LVSF_P_SUBHUB);
        r->language = language ? strdup(language) : nullptr;
        r->ext = strdup("");
        r->link = link ? strdup(link) : nullptr;
        return r;
    }
    std::string err() const { return lvsubfetch_last_error(); }
};

TEST_F(Subhub, SelectionNumbers)
{
    // Values of the wrong type are ignored, not converted: "5" is no count and 1 is no boolean. A
    // lower-case key that is present hides its capitalised form even when it is null, which is why
    // the last row gives -1 and not 4.
    struct {
        const char *members;
        int download_count, rating_permille, hearing_impaired;
    } cases[] = {
        {"", -1, -1, -1},
        {R"("downloadCount":0,"rating":0,"isHearingImpaired":false)", 0, -1, 0},
        {R"("downloadCount":-3,"rating":-2,"isHearingImpaired":true)", -1, -1, 1},
        {R"("downloadCount":5e12,"rating":12)", 2147483647, 1000, -1},
        {R"("downloadCount":2147483647,"rating":10)", 2147483647, 1000, -1},
        {R"("downloadCount":18446744073709551615,"rating":9.999)", 2147483647, 1000, -1},
        {R"("downloadCount":12.9,"rating":7.25)", 12, 725, -1},
        {R"("downloadCount":-0.5,"rating":0.004)", -1, 0, -1},
        {R"("rating":6.666,"isHearingImpaired":1)", -1, 667, -1},
        {R"("downloadCount":"5","rating":"7","isHearingImpaired":"true")", -1, -1, -1},
        {R"("DownloadCount":4,"Rating":5,"IsHearingImpaired":true)", 4, 500, 1},
        {R"("downloadCount":null,"DownloadCount":4)", -1, -1, -1},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        // The comma is added only when members follow, since a trailing one would make the body
        // invalid JSON.
        std::string sel = std::string(R"([{"selection":{"id":"1")") + (*c.members ? "," : "") +
                          c.members + "}}]";
        ASSERT_EQ(parse(sel), lvsf_found::ok) << sel;
        const lvsf_result *r = lvsf_result_at(0);
        EXPECT_EQ(r->download_count, c.download_count) << sel;
        EXPECT_EQ(r->rating_permille, c.rating_permille) << sel;
        EXPECT_EQ(r->hearing_impaired, c.hearing_impaired) << sel;
        EXPECT_EQ(r->match_method, LVSF_MATCH_FULLTEXT);
    }
}

// The first spelling found decides, even with an unusable value: fileName 3 hides FileName and
// leaves the filename empty. In the same way a "selection" that is text hides "Selection", so four
// elements give three results.
TEST_F(Subhub, KeySpellingsAndLink)
{
    std::string body =
        R"([{"selection":{"Id":"upper","FileName":"F.srt","Language":"fre","UploaderName":"U"}},)"
        R"({"selection":{"id":"lower","Id":"x","fileName":3,"FileName":"ignored","uploaderName":"u"},)"
        R"("extra" : { "list" : [1, 2.5, "\u00e9"] }, "selection":{"id":"second"}},)"
        R"({"selection":"text","Selection":{"id":"never"}},)"
        R"({"Selection":{"id":"capital"}}])";
    ASSERT_EQ(parse(body), lvsf_found::ok);
    ASSERT_EQ(lvsubfetch_result_count(), 3);
    const lvsf_result *a = lvsf_result_at(0);
    EXPECT_STREQ(a->id, "upper");
    EXPECT_STREQ(a->filename, "F.srt");
    EXPECT_STREQ(a->language, "fre");
    EXPECT_STREQ(a->uploader, "U");
    // The link holds the whole element and not just the selection, because it is what the download
    // sends back.
    EXPECT_STREQ(a->link,
                 R"({"selection":{"Id":"upper","FileName":"F.srt","Language":"fre","UploaderName":"U"}})");
    const lvsf_result *b = lvsf_result_at(1);
    EXPECT_STREQ(b->id, "lower");
    EXPECT_STREQ(b->filename, "");
    EXPECT_STREQ(b->uploader, "u");
    EXPECT_STREQ(b->link, "{\"selection\":{\"id\":\"lower\",\"Id\":\"x\",\"fileName\":3,\"FileName\":"
                          "\"ignored\",\"uploaderName\":\"u\"},\"extra\":{\"list\":[1,2.5,\"\xc3\xa9\"]},"
                          "\"selection\":{\"id\":\"second\"}}");
    const lvsf_result *c = lvsf_result_at(2);
    EXPECT_STREQ(c->id, "capital");
    EXPECT_STREQ(c->uploader, "");
    // Hub results have no address of their own; the link takes that role.
    EXPECT_EQ(c->url, nullptr);
}

// A number that overflows a double (a long mantissa, a small exponent) makes
// the answer unreadable: its selection could not be written back as the link.
TEST_F(Subhub, NumberBeyondTheDoubleRange)
{
    const std::string huge = std::string(260, '6') + "e94";
    for (const std::string &number : {huge, "-" + huge}) {
        lvsf_reset_search();
        std::string body = R"([{"selection":{"id":"c","DownloadCount":)" + number + "}}]";
        EXPECT_EQ(parse(body), lvsf_found::unreadable);
        EXPECT_EQ(lvsubfetch_result_count(), 0);
        EXPECT_EQ(err(), "subhub: search response is not JSON");
    }
}

TEST_F(Subhub, FullTableKeepsWhatWasAdded)
{
    // One slot remains, so the first selection is stored and the second finds no room, yet the
    // parse still succeeds.
    for (int i = 0; i < LVSF_MAX_RESULTS - 1; i++)
        ASSERT_NE(lvsf_add_result(LVSF_P_SHOOTER), nullptr);
    EXPECT_EQ(parse(R"([{"selection":{"id":"a"}},{"selection":{"id":"b"}}])"), lvsf_found::ok);
    EXPECT_STREQ(lvsf_result_at(LVSF_MAX_RESULTS - 1)->id, "a");
    EXPECT_EQ(parse(R"([{"selection":{"id":"c"}}])"), lvsf_found::nothing);
    EXPECT_EQ(err(), "subhub: no usable selections in response");
}

// Unreadable covers broken JSON, a wrong shape, invalid base64 and excess size; nothing covers an
// empty list and a subtitle that decodes to no bytes. Whitespace inside base64 is skipped, so a
// string of blanks counts as empty, whereas surplus padding or a "-" is an error. The 3000 nested
// arrays are balanced, so it is their depth that gets them refused.
TEST_F(Subhub, DownloadAnswers)
{
    // One byte above the limit once decoded, so that the size check is met at its edge.
    std::string over(LVSF_16MIB + 1, 'x');
    char *over_b64 = lvsf_base64_encode(over.data(), over.size());
    std::string big = std::string(R"([{"base64String":")") + over_b64 + "\"}]";
    // The encoder returns a heap buffer that the caller has to free; big already holds its own
    // copy.
    std::free(over_b64);
    struct {
        std::string body;
        lvsf_found rc;
        const char *msg;
    } cases[] = {
        {"", lvsf_found::unreadable, "subhub: download response is not JSON"},
        {"[{]", lvsf_found::unreadable, "subhub: download response is not JSON"},
        {std::string(3000, '[') + std::string(3000, ']'), lvsf_found::unreadable, "subhub: download response is not JSON"},
        {"null", lvsf_found::unreadable, "subhub: download response is not an array"},
        {R"({"base64String":"QUJD"})", lvsf_found::unreadable, "subhub: download response is not an array"},
        {"[]", lvsf_found::nothing, "subhub: download returned no files"},
        {R"(["QUJD"])", lvsf_found::unreadable, "subhub: download element is not an object"},
        {"[{}]", lvsf_found::unreadable, "subhub: download has no base64String"},
        {R"([{"base64String":5,"Base64String":"QUJD"}])", lvsf_found::unreadable, "subhub: download has no base64String"},
        {R"([{"base64String":"QUJD="}])", lvsf_found::unreadable, "subhub: base64String is not valid base64"},
        {R"([{"base64String":"QU-D"}])", lvsf_found::unreadable, "subhub: base64String is not valid base64"},
        {R"([{"base64String":""}])", lvsf_found::nothing, "subhub: empty subtitle"},
        {R"([{"base64String":" \n "}])", lvsf_found::nothing, "subhub: empty subtitle"},
        {big, lvsf_found::unreadable, "subhub: subtitle over 16 MiB"},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        lvsf_result *r = result("");
        EXPECT_EQ(parse_download(c.body, r), c.rc) << c.body.substr(0, 40);
        EXPECT_EQ(err(), c.msg) << c.body.substr(0, 40);
        EXPECT_EQ(r->downloaded, 0);
        // A refused answer must not leave a partly decoded buffer in the result.
        EXPECT_EQ(r->data, nullptr);
    }
}

// A missing leading dot is added to the extension, and one already there is kept. An extension
// that does not fit is dropped, not cut: 19 letters and the dot are stored, 20 letters leave it
// empty. The answer's language only fills a gap, so eng does not replace fre.
TEST_F(Subhub, DownloadedFile)
{
    std::string ext19 = "abcdefghijklmnopqrs";
    struct {
        std::string file;
        const char *language_before;
        std::string ext, language;
    } cases[] = {
        {R"("extension":"srt")", "", ".srt", ""},
        {R"("Extension":".ass","Language":"ger")", "", ".ass", "ger"},
        {std::string(R"("extension":")") + ext19 + "\"", "", "." + ext19, ""},
        {std::string(R"("extension":")") + ext19 + "t\"", "", "", ""},
        {R"("extension":"","Extension":"srt")", "", "", ""},
        {R"("extension":7,"language":3)", nullptr, "", ""},
        {R"("language":"eng")", "fre", "", "fre"},
        {R"("language":"eng")", nullptr, "", "eng"},
        {R"("language":"")", "", "", ""},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        lvsf_result *r = result(c.language_before);
        r->data = strdup("old");
        // QUJD decodes to ABC. The second element has no base64String and must not matter, since
        // only the first file is read.
        std::string body = std::string(R"([{"base64String":"QUJD",)") + c.file + R"(},{"broken":)" "[]}]";
        ASSERT_EQ(parse_download(body, r), lvsf_found::ok) << c.file;
        EXPECT_EQ(std::string(r->data, r->data_len), "ABC");
        EXPECT_EQ(r->data[3], '\0');
        EXPECT_EQ(r->downloaded, 1);
        EXPECT_EQ(r->ext, c.ext) << c.file;
        // Null and empty language are treated alike here, as building a std::string from null is
        // not allowed.
        EXPECT_EQ(r->language ? std::string(r->language) : "", c.language) << c.file;
    }
}

TEST_F(Subhub, DownloadPostsTheSelectionBack)
{
    FakeRoutes routes;
    // This route also requires the s1 ID in the posted body; the 404 route after it has no such
    // condition and takes the s2 post.
    routes.add("POST", "/api/hub", "200", R"([{"base64String":"MQ0KMDA6MDA=","extension":"srt"}])",
               "\"id\":\"s1\"");
    routes.add("POST", "/api/hub", "404", "no selection");
    ASSERT_EQ(routes.install(), 0);
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_SUBHUB, "https://hub.test/api/hub"), 0);

    const char link[] = R"({"selection":{"id":"s1","x":[1,2]},"more":"\u00e9"})";
    lvsf_result *r = result("", link);
    ASSERT_EQ(lvsf_subhub_download(r), 0);
    EXPECT_STREQ(lvsubfetch_fake_last_url(), "https://hub.test/api/hub");
    EXPECT_STREQ(lvsubfetch_fake_last_body(), link);
    EXPECT_NE(std::string(lvsubfetch_fake_last_headers_json())
                  .find("\"Content-Type\":\"application/json\""),
              std::string::npos);
    // The carriage return and line feed come through as encoded; line endings are not converted.
    EXPECT_EQ(std::string(r->data, r->data_len), "1\r\n00:00");
    EXPECT_STREQ(r->ext, ".srt");

    lvsf_result *other = result("", R"({"selection":{"id":"s2"}})");
    EXPECT_EQ(lvsf_subhub_download(other), 5);
    EXPECT_EQ(err(), "subhub download: HTTP 404: no selection");
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), LVSF_ST_EMPTY);

    lvsf_result *none = result("", nullptr);
    EXPECT_EQ(lvsf_subhub_download(none), 6);
    EXPECT_EQ(err(), "subhub: result has no selection");
    // Still two after three calls: a result without a link is refused before anything is sent.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 2);
}

} // namespace
