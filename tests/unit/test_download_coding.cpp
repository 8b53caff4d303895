// Every subtitle download decodes a gzip or deflate Content-Encoding that the
// server sent unasked, and gets the same subtitle as from a plain answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "offline_routes.h"

namespace {

using lvsf_test::FakeRoutes;
using lvsf_test::service_answer;

// The text has one complete cue and no byte that a C string would lose, so it can serve as an
// answer body and be compared whole.
const std::string k_srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n";

// One provider's download: method, url_part and body_part pick the fake route, where "-" as
// body_part sets no condition on the body. A null link or url stays null in the result.
struct download_case {
    const char *what;
    int provider;
    const char *method, *url_part, *body_part;
    std::string answer;
    const char *link, *url, *id; // the result's fields
};

// Downloads result 0 of the case from the answer sent with coding ("" for
// none); the data, or the last error.
std::string download(const download_case &c, const std::string &coding)
{
    FakeRoutes routes;
    // The osdb case sends its login and its download to the same path, so the body part "LogIn"
    // keeps this route from answering the DownloadSubtitles request.
    routes.add("POST", "/xml-rpc", "200", service_answer("xmlrpc-login.xml"), "LogIn");
    std::string body = coding.empty() ? c.answer : lvsf_test::content_coded(c.answer, coding);
    // HTTP has one name for both forms: "raw-deflate" selects a stream without the zlib wrapper,
    // but the header still says "deflate".
    std::string sent = coding == "raw-deflate" ? "deflate" : coding;
    routes.route(c.method, c.url_part, "200", routes.file("answer", body), c.body_part,
                 coding.empty() ? "" : routes.file("coding.hdr", "Content-Encoding: " + sent + "\n"));
    if (routes.install() != 0)
        return "install failed";
    lvsubfetch_set_host(LVSF_P_SUBHUB, "https://hub.test/api/hub");
    lvsf_reset_search();
    lvsf_result *r = lvsf_add_result(c.provider);
    r->link = c.link ? strdup(c.link) : nullptr;
    r->url = c.url ? strdup(c.url) : nullptr;
    r->id = strdup(c.id);
    r->ext = strdup("");
    // A failure returns the error text in place of the data, so the comparison in the test prints
    // the reason.
    if (lvsubfetch_download(0) != LVSF_OK)
        return lvsubfetch_last_error();
    size_t len = 0;
    const unsigned char *data = lvsubfetch_data(0, &len);
    return std::string(reinterpret_cast<const char *>(data), len);
}

TEST(DownloadCoding, EveryDownloadDecodes)
{
    const download_case cases[] = {
        {"shooter", LVSF_P_SHOOTER, "GET", "/fetch", "-", k_srt, "https://dl.example/fetch?id=1",
         nullptr, "1"},
        {"subhub", LVSF_P_SUBHUB, "POST", "/api/hub", "s1",
         R"([{"base64String":"MQ0KMDA6MDA=","extension":"srt"}])", R"({"id":"s1"})", nullptr, "s1"},
        {"osdb", LVSF_P_OSDB, "POST", "/xml-rpc", "DownloadSubtitles",
         service_answer("xmlrpc-download.xml"), nullptr, nullptr, "1953766281"},
        {"direct URL", LVSF_P_STREMIO_OSDB, "GET", "/file", "-", k_srt, nullptr,
         "https://dl.example/file", "7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every download starts after a shutdown, so that state kept from the plain run, such as a
        // login, does not carry over into a coded one.
        lvsubfetch_shutdown();
        // The plain answer is the reference for the coded ones, because subhub and osdb wrap the
        // subtitle in JSON or XML and the bytes wanted are not those of c.answer.
        std::string plain = download(c, "");
        ASSERT_GT(plain.size(), 4u) << plain;
        for (const char *coding : {"gzip", "deflate", "raw-deflate"}) {
            SCOPED_TRACE(coding);
            lvsubfetch_shutdown();
            EXPECT_EQ(download(c, coding), plain);
        }
    }
    lvsubfetch_shutdown();
}

} // namespace
