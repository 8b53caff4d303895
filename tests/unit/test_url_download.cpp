// Direct URL download: limits, statuses, redirects, placeholder, ownership.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "offline_routes.h"
#include "providers/lvsf_provider.h"
#include "providers/lvsf_stremio.h"

namespace {

using lvsf_test::FakeRoutes;

// Runs direct downloads against fake routes. Tests add their routes, install them and then
// download into a record, so an add after install would come too late for the requests.
class UrlDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shutting down here as well as in TearDown gives each test a request count, last URL and
        // last error of its own.
        lvsubfetch_shutdown();
        lvsf_reset_search();
    }
    // TearDown runs before the fixture's members are destroyed, so the library is shut down while
    // the route files still exist.
    void TearDown() override { lvsubfetch_shutdown(); }

    // A record that already holds "old" bytes, fetched from url.
    lvsf_result *record(int provider, const char *url)
    {
        lvsf_result *r = lvsf_add_result(provider);
        // strdup must not be given null, and the null URL is itself one of the tested cases.
        r->url = url ? strdup(url) : nullptr;
        // A heap copy, because a download that succeeds replaces this block. The old text shows
        // later whether a failed one left the record alone.
        r->data = strdup("old");
        r->data_len = 3;
        r->downloaded = 1;
        return r;
    }

    FakeRoutes routes;
};

std::string data_of(const lvsf_result *r)
{
    return std::string(r->data, r->data_len);
}

TEST_F(UrlDownload, NoUrlFailsBeforeSending)
{
    // This route would answer any method, so a request that did go out would be counted. The count
    // of 0 below shows that the check comes before sending.
    routes.add("ANY", "/", "200", "x");
    ASSERT_EQ(routes.install(), 0);
    for (const char *url : {static_cast<const char *>(nullptr), ""}) {
        lvsf_result *r = record(LVSF_P_STREMIO_OSDB, url);
        EXPECT_EQ(lvsf_url_download(LVSF_P_STREMIO_OSDB, r), LVSF_ERR_INVALID_ARG);
        EXPECT_STREQ(lvsubfetch_last_error(), "stremio-osdb: result has no download URL");
        EXPECT_EQ(data_of(r), "old");
    }
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
}

TEST_F(UrlDownload, AttachesTheBodyAndReplacesOldData)
{
    std::string srt = lvsf_test::service_answer("rest-subtitle-file.srt");
    routes.add_service("GET", "/ok", "200", "rest-subtitle-file.srt");
    routes.add_service("GET", "/partial", "206", "rest-subtitle-file.srt");
    ASSERT_EQ(routes.install(), 0);
    // A 206 answer is accepted like a 200, and its body is attached as the whole file.
    for (const char *url : {"https://dl.example/ok", "https://dl.example/partial"}) {
        lvsf_result *r = record(LVSF_P_STREMIO_OSDB, url);
        ASSERT_EQ(lvsf_url_download(LVSF_P_STREMIO_OSDB, r), LVSF_OK) << lvsubfetch_last_error();
        EXPECT_EQ(data_of(r), srt);
        // The terminator lies just past data_len and is not counted in it.
        EXPECT_EQ(r->data[r->data_len], '\0');
        EXPECT_EQ(r->downloaded, 1);
        EXPECT_EQ(lvsubfetch_fake_last_url(), std::string(url));
        // The recorded request holds a User-Agent and nothing else, so no provider header goes to
        // the download host.
        EXPECT_STREQ(lvsubfetch_fake_last_headers_json(), "{\"User-Agent\":\"LUMENO PLAYER 2027 v2.0.0\"}");
    }
    // A successful download leaves the provider's status as the reset set it. Only some failures
    // change it, as the table in the last test shows.
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_NOT_QUERIED);
}

TEST_F(UrlDownload, SixteenMebibytesAndNoMore)
{
    // 16 times 1024 times 1024 bytes. The limit itself is allowed. The two larger bodies are one
    // byte and 40000 bytes over it.
    const size_t limit = 16777216;
    routes.add("GET", "/exact", "200", std::string(limit, 'a'));
    routes.add("GET", "/over", "200", std::string(limit + 1, 'b'));
    routes.add("GET", "/huge", "200", std::string(limit + 40000, 'c'));
    ASSERT_EQ(routes.install(), 0);

    lvsf_result *r = record(LVSF_P_SUBDL, "https://dl.example/exact");
    ASSERT_EQ(lvsf_url_download(LVSF_P_SUBDL, r), LVSF_OK);
    EXPECT_EQ(r->data_len, limit);
    for (const char *url : {"https://dl.example/over", "https://dl.example/huge"}) {
        // Each refused body gets a new record, so the "old" checked below cannot be left from an
        // earlier pass.
        r = record(LVSF_P_SUBDL, url);
        EXPECT_EQ(lvsf_url_download(LVSF_P_SUBDL, r), LVSF_ERR_PARSE) << url;
        EXPECT_STREQ(lvsubfetch_last_error(), "subdl download: body over 16 MiB");
        EXPECT_EQ(data_of(r), "old");
    }
}

TEST_F(UrlDownload, FollowsRedirects)
{
    // The header file is the last argument. The first Location has no host and must be resolved
    // against dl.example, while the second names another host, which makes three requests in all.
    routes.route("GET", "/first", "302", "-", "-", routes.file("to-second.txt", "Location: /second\n"));
    routes.route("GET", "/second", "301", "-", "-",
                 routes.file("to-third.txt", "Location: https://cdn.example/third\n"));
    // The path includes the host, so the final request matches only if the change of host was
    // followed.
    routes.add("GET", "cdn.example/third", "200", "third body");
    ASSERT_EQ(routes.install(), 0);
    lvsf_result *r = record(LVSF_P_OSDB_REST, "https://dl.example/first");
    ASSERT_EQ(lvsf_url_download(LVSF_P_OSDB_REST, r), LVSF_OK) << lvsubfetch_last_error();
    EXPECT_EQ(data_of(r), "third body");
    EXPECT_EQ(lvsubfetch_fake_request_count(), 3);
    EXPECT_STREQ(lvsubfetch_fake_last_url(), "https://cdn.example/third");
}

TEST_F(UrlDownload, FailuresLeaveTheRecordAsItWas)
{
    // The last column is the provider's status afterwards. An HTTP error or a transport failure
    // changes it, for instance 404 to empty and 500 to down. An answer of 200 with an unusable
    // body fails the download but leaves the status alone.
    struct {
        const char *path;
        const char *status;
        const char *file;
        int provider;
        int code;
        const char *message;
        int provider_status;
    } cases[] = {
        {"/forbidden", "403", "rest-403-bad-key.json", LVSF_P_OSDB_REST, LVSF_ERR_RESTRICTED,
         "osdb-rest download: HTTP 403: {\"message\":\"You cannot consume this service\"}",
         LVSF_ST_RESTRICTED},
        {"/missing", "404", "missing.txt", LVSF_P_SUBDL, LVSF_ERR_NOT_FOUND,
         "subdl download: HTTP 404: no such\r\nfile", LVSF_ST_EMPTY},
        {"/broken", "500", "-", LVSF_P_STREMIO_OSDB, LVSF_ERR_HTTP, "stremio-osdb download: HTTP 500",
         LVSF_ST_DOWN},
        {"/empty", "200", "-", LVSF_P_STREMIO_OSDB, LVSF_ERR_EMPTY, "stremio-osdb download: empty body",
         LVSF_ST_NOT_QUERIED},
        {"/vip", "200", "vip.srt", LVSF_P_OSDB_REST, LVSF_ERR_RESTRICTED,
         "osdb-rest download: the VIP-membership placeholder, not the subtitle", LVSF_ST_NOT_QUERIED},
        {"/down", "200", "!transport", LVSF_P_SUBDL, LVSF_ERR_TRANSPORT,
         "transport: fake: simulated transport failure", LVSF_ST_DOWN},
    };
    routes.file("missing.txt", "no such\r\nfile");
    routes.file("vip.srt", "1\r\n00:00:01,000 --> 00:00:05,000\r\nBecome OPENSUBTITLES.ORG vip today\r\n");
    for (const auto &c : cases) {
        // Names starting with "rest-" are recorded answers that must first be copied into the
        // route directory. The others, "-" and "!transport" among them, go into the route as they
        // stand.
        std::string file = std::strchr(c.file, '.') && std::strncmp(c.file, "rest-", 5) == 0
                               ? routes.answer(c.file)
                               : c.file;
        routes.route("GET", c.path, c.status, file);
    }
    ASSERT_EQ(routes.install(), 0);
    for (const auto &c : cases) {
        // Without this reset a status would carry over: /broken marks its provider as down, and
        // /empty, with the same provider, expects it not queried.
        lvsf_reset_search();
        std::string url = std::string("https://dl.example") + c.path;
        lvsf_result *r = record(c.provider, url.c_str());
        // Cleared because record sets it to 1, so a failure that marked the record as downloaded
        // would show.
        r->downloaded = 0;
        std::string expected = c.message;
        // The error text replaces each CR and each LF of the body with a blank, so "no
        // such\r\nfile" is expected with two blanks.
        for (char &ch : expected)
            if (ch == '\r' || ch == '\n')
                ch = ' ';
        EXPECT_EQ(lvsf_url_download(c.provider, r), c.code) << c.path;
        EXPECT_EQ(lvsubfetch_last_error(), expected);
        EXPECT_EQ(lvsubfetch_provider_status(c.provider), c.provider_status) << c.path;
        EXPECT_EQ(data_of(r), "old");
        EXPECT_EQ(r->downloaded, 0);
    }
}

} // namespace
