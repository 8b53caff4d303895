// The tavrin offline backend on its own, as the program installs it: loading
// a directory, the table it gives, and exchanges through that table without
// the library's offline transport.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "tavrin/tavrin_http_offline.h"

namespace {

using lvsf_test::TempDir;

// One exchange through a table: status, headers and body as delivered.
struct exchange {
    int rc = 0;
    // The start value of -1 is one no request should leave behind. A later test expects 0 after a
    // failed exchange, which shows that the table wrote the status itself.
    int64_t status = -1;
    std::string error;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Static, because the table takes plain C function pointers. The exchange being filled comes
    // back through user, and both callbacks cast it.
    static int on_header(void *user, const char *name, const char *value)
    {
        static_cast<exchange *>(user)->headers.emplace_back(name, value);
        return 0;
    }
    static int on_body(void *user, const void *data, size_t len)
    {
        // Appending lets a body arrive in several pieces, and the explicit length keeps NUL bytes
        // in it.
        static_cast<exchange *>(user)->body.append(static_cast<const char *>(data), len);
        return 0;
    }
};

// Runs one request to its end and returns what the callbacks collected. The header list is taken
// by value so that the array r.headers points into lives until request has returned.
exchange send(const tavrin_http &table, const char *method, const char *url,
              std::vector<const char *> lines = {}, const char *body = nullptr)
{
    exchange x;
    tavrin_http_req r{};
    r.struct_size = sizeof r;
    r.method = method;
    r.url = url;
    r.headers = lines.data();
    r.nheaders = lines.size();
    r.body = body;
    // The length comes from strlen, so a test body must not contain a NUL. Without a body the
    // length is 0.
    r.body_len = body ? std::strlen(body) : 0;
    r.on_header = exchange::on_header;
    r.on_body = exchange::on_body;
    // The callbacks write into this local object, so the whole exchange has to happen inside the
    // request call.
    r.user = &x;
    char *err = nullptr;
    x.rc = table.request(table.ctx, &r, &x.status, &err);
    if (err) {
        x.error = err;
        // The error text belongs to the table, so it goes back through the table's own free_buf,
        // and only after it has been copied.
        table.free_buf(table.ctx, err);
    }
    return x;
}

TEST(TavrinOffline, LoadFailuresSayWhy)
{
    TempDir dir;
    dir.write("comments/routes.txt", "# only a comment\n\nGET /too few\n");
    std::string missing = dir.path() + "/missing";
    // A slash and 1022 letters make 1023 characters, which pass the length check and fail only
    // when the file is read. The first case, with 1024, is refused before that.
    std::string longest = "/" + std::string(1022, 'd');
    struct {
        std::string dir, error;
    } cases[] = {
        {std::string(1024, 'd'), "fake http: dir path too long"},
        {longest, "fake http: cannot read " + longest + "/routes.txt"},
        {missing, "fake http: cannot read " + missing + "/routes.txt"},
        {dir.path() + "/comments", "fake http: " + dir.path() + "/comments/routes.txt has no routes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir.substr(0, 60));
        std::string error;
        EXPECT_EQ(tavrin_offline_load(c.dir, error), nullptr);
        EXPECT_EQ(error, c.error);
    }
}

TEST(TavrinOffline, TableAnswersWithoutTheLibrary)
{
    // The checks at the end expect a request count of 0 and an empty last URL, so nothing from an
    // earlier test may remain.
    lvsubfetch_shutdown();
    TempDir one, two;
    // The third field is text the request body must contain, or "-" for no condition. The status
    // word "range" lets the Range header decide the answer.
    one.write("routes.txt", "GET /video - range video.bin video.hdr\nPOST /api login 201 -\n");
    one.write("video.bin", "0123456789");
    one.write("video.hdr", "ETag: \"v1\"\r\n");
    two.write("routes.txt", "ANY /video - 200 other.txt\n");
    two.write("other.txt", "other");
    std::string error;
    tavrin_offline first = tavrin_offline_load(one.path(), error);
    tavrin_offline second = tavrin_offline_load(two.path(), error);
    ASSERT_NE(first, nullptr) << error;
    ASSERT_NE(second, nullptr) << error;
    // Each table holds a bare pointer to its loaded routes as ctx, so first and second must
    // outlive a and b.
    tavrin_http a = tavrin_offline_table(first.get());
    tavrin_http b = tavrin_offline_table(second.get());
    EXPECT_EQ(a.struct_size, sizeof(tavrin_http));
    EXPECT_EQ(a.abi, TAVRIN_HTTP_ABI);
    EXPECT_EQ(a.ctx, first.get());
    EXPECT_EQ(a.caps, 0u); // exchanges in the order they are sent

    // Each table answers from its own directory.
    exchange ranged = send(a, "GET", "http://h/video", {"Range: bytes=2-4"});
    EXPECT_EQ(ranged.rc, 0);
    EXPECT_EQ(ranged.status, 206);
    // The order counts as well: the status line first, then the computed range, then the headers
    // from video.hdr.
    EXPECT_EQ(ranged.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {":status", "206"}, {"Content-Range", "bytes 2-4/10"}, {"ETag", "\"v1\""}}));
    // Both ends of a range are included, so 2-4 of the ten digits is three bytes.
    EXPECT_EQ(ranged.body, "234");
    exchange posted = send(a, "POST", "http://h/api", {}, "user=login");
    EXPECT_EQ(posted.status, 201);
    EXPECT_EQ(posted.body, "");
    // The route's method is ANY, so a PUT matches it too.
    exchange other = send(b, "PUT", "http://h/video");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, "other");
    // Only the first directory has a route for /api. A match here would mean that the tables share
    // routes.
    EXPECT_EQ(send(b, "POST", "http://h/api", {}, "user=login").error,
              "fake: no route matches (offline backend never reaches the network)");

    // The library's offline transport saw none of it.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
    EXPECT_STREQ(lvsubfetch_fake_last_url(), "");
}

TEST(TavrinOffline, TableWithoutRoutesMatchesNothing)
{
    // A table made from no routes can still be called and reports an ordinary failure.
    tavrin_http none = tavrin_offline_table(nullptr);
    EXPECT_EQ(none.ctx, nullptr);
    exchange x = send(none, "GET", "http://h/anything");
    EXPECT_EQ(x.rc, -1);
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(x.error, "fake: no route matches (offline backend never reaches the network)");
    EXPECT_TRUE(x.headers.empty());
    // A missing method is refused with a message of its own, not the one for an unmatched route.
    EXPECT_EQ(send(none, nullptr, "http://h/").error, "fake: bad request");
}

} // namespace
