// The offline transport: route files in a temporary directory, answered
// through the frame and through the backend table directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "transport/lvsf_fake.h"
#include "transport/lvsf_http.h"

namespace {

using lvsf_test::TempDir;

// The letters cycle with the offset, so a slice taken at the wrong place usually shows in a
// compare: byte 990 is 'c', as 990 % 26 is 2.
std::string thousand_bytes()
{
    std::string s;
    for (int i = 0; i < 1000; i++)
        s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

// The installed transport, its recordings and the last error are reached without a handle, so they
// outlive a test object. Shutting the library down on both sides of a test keeps routes and counts
// from leaking into the next one.
class Fake : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override
    {
        lvsf_resp_free(&resp);
        lvsubfetch_shutdown();
    }

    // Returns the library's own code, 0 when the table loaded. The table must be on disk before
    // the call, which reads it. Body files are opened only when a route answers, so a missing one
    // does not fail here.
    int install(const std::string &routes)
    {
        dir.write("routes.txt", routes);
        return lvsubfetch_set_fake_http(dir.path().c_str());
    }

    // Sends a request with the given method, URL, body and extra lines.
    int send(const char *method, const char *url, const char *body = nullptr,
             std::vector<const char *> lines = {})
    {
        // Frees the answer of the previous call, so a test can send in a row. Pointers taken from
        // resp before this are dead afterwards.
        lvsf_resp_free(&resp);
        lvsf_req req{};
        req.method = method;
        req.url = url;
        req.body = body;
        // The length comes from strlen, so a body with a NUL inside cannot be sent through this
        // helper; such a test has to fill in its own lvsf_req.
        req.body_len = body ? std::strlen(body) : 0;
        // The request only points into the vector, which is a parameter and so lives until
        // lvsf_send returns.
        req.headers = lines.data();
        req.nheaders = lines.size();
        return lvsf_send(LVSF_P_SUBHUB, &req, &resp);
    }

    // Built from the length, not up to a NUL, so binary bodies compare in full.
    std::string body() const { return std::string(resp.body, resp.body_len); }

    TempDir dir;
    // Zeroed, because send() and TearDown() free it even when no request has filled it yet.
    lvsf_resp resp{};
};

TEST_F(Fake, FirstMatchingRouteAnswers)
{
    dir.write("hub.json", "[1]");
    dir.write("other.json", "[2]");
    dir.write("post.txt", "posted");
    dir.write("any.txt", "any");
    // The fields are method, URL part, body part, status and body file; "-" means no body
    // condition, or an empty body. Order decides: with the two POST lines swapped, the 403 route
    // would also take the login of bob.
    ASSERT_EQ(install("GET /api/hub - 200 hub.json\n"
                      "GET /api/hub - 200 other.json\n"
                      "POST /login user=bob 201 post.txt\n"
                      "POST /login - 403 -\n"
                      "ANY /anything - 404 any.txt\n"),
              0);
    // A null answer marks a request that no route may take; its status of -1 is not checked.
    struct {
        const char *method, *url, *body;
        int64_t status;
        const char *answer;
    } cases[] = {
        {"GET", "https://h.example/api/hub?q=1", nullptr, 200, "[1]"},
        {"POST", "https://h.example/login", "name&user=bob&x", 201, "posted"},
        {"POST", "https://h.example/login", "user=alice", 403, ""},
        {"POST", "https://h.example/login", nullptr, 403, ""},
        {"GET", "https://h.example/login", nullptr, -1, nullptr}, // method differs
        {"PUT", "https://h.example/anything/x", "b", 404, "any"},
        {"DELETE", "https://h.example/anything", nullptr, 404, "any"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.url);
        int rc = send(c.method, c.url, c.body);
        if (!c.answer) {
            EXPECT_EQ(rc, LVSF_ERR_TRANSPORT);
            EXPECT_STREQ(lvsubfetch_last_error(),
                         "transport: fake: no route matches (offline backend never reaches the network)");
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(resp.status, c.status);
        EXPECT_EQ(body(), c.answer);
        // The code is kept per provider, so this must ask for the provider that send() uses.
        EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_SUBHUB), c.status);
    }
}

TEST_F(Fake, BodyPartNeverMatchesWithoutBody)
{
    dir.write("a", "a");
    ASSERT_EQ(install("ANY /x needle 200 a\n"), 0);
    EXPECT_EQ(send("GET", "http://h/x"), LVSF_ERR_TRANSPORT);
    EXPECT_EQ(send("POST", "http://h/x", "hay"), LVSF_ERR_TRANSPORT);
    EXPECT_EQ(send("POST", "http://h/x", "hayneedlehay"), 0);

    // The body is searched as text up to its first NUL.
    lvsf_resp_free(&resp);
    // The array holds 11 bytes with its terminator, so sizeof minus one sends 10: "hay", the NUL
    // and "needle".
    static const char with_nul[] = "hay\0needle";
    lvsf_req req{};
    req.url = "http://h/x";
    req.body = with_nul;
    req.body_len = sizeof with_nul - 1;
    EXPECT_EQ(lvsf_send(LVSF_P_SUBHUB, &req, &resp), LVSF_ERR_TRANSPORT);
    // A request that matched no route is recorded all the same, with its full length. The NUL is
    // shown as a dot, so the rest stays readable in a C string.
    EXPECT_STREQ(lvsubfetch_fake_last_body(), "hay.needle");
}

TEST_F(Fake, Ranges)
{
    const std::string file = thousand_bytes();
    dir.write("video.bin", file);
    // With "range" in the status field a Range line is honoured; with "norange" it is ignored and
    // the whole file comes back with 200.
    ASSERT_EQ(install("GET /r.bin - range video.bin\nGET /n.bin - norange video.bin\n"), 0);
    // An end past the file is cut to the last byte: 10-5000 becomes 10-999, which is 990 bytes. A
    // start past the end, or an end before the start, gives 416 with an empty body. A suffix
    // range, another unit or a header merely starting with "Range" counts as no range at all.
    struct {
        const char *url;
        const char *range; // nullptr: no Range line
        int64_t status;
        const char *content_range;
        size_t first, count;
    } cases[] = {
        {"http://h/r.bin", "Range: bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
        {"http://h/r.bin", "Range: bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"http://h/r.bin", "range:   bytes=10-5000", 206, "bytes 10-999/1000", 10, 990},
        {"http://h/r.bin", "Range: bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
        {"http://h/r.bin", "Range: bytes=2000-", 416, "bytes */1000", 0, 0},
        {"http://h/r.bin", "Range: bytes=50-10", 416, "bytes */1000", 0, 0},
        {"http://h/r.bin", nullptr, 200, nullptr, 0, 1000},
        {"http://h/r.bin", "Range: bytes=-500", 200, nullptr, 0, 1000},
        {"http://h/r.bin", "Range: items=0-1", 200, nullptr, 0, 1000},
        {"http://h/r.bin", "Ranges: bytes=0-1", 200, nullptr, 0, 1000},
        {"http://h/n.bin", "Range: bytes=0-99", 200, nullptr, 0, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.range ? c.range : "(none)");
        // Another line goes first, so the Range line has to be found by its name and not by its
        // position.
        std::vector<const char *> lines = {"Accept: */*"};
        if (c.range)
            lines.push_back(c.range);
        ASSERT_EQ(send("GET", c.url, nullptr, lines), 0);
        EXPECT_EQ(resp.status, c.status);
        // With a null expectation this passes only if the pointer is null too, so a 200 must carry
        // no Content-Range.
        EXPECT_STREQ(resp.content_range, c.content_range);
        EXPECT_EQ(body(), file.substr(c.first, c.count));
    }
}

// Ranges that start and end inside the pieces of a file larger than one.
TEST_F(Fake, RangesAcrossPieces)
{
    // Rising numbers do not repeat with a short period, so a piece that is skipped or sent twice
    // changes the text. The loop ends at exactly 40000 bytes, after "8221,".
    std::string file;
    for (int i = 0; file.size() < 40000; i++)
        file += std::to_string(i) + ',';
    dir.write("big.bin", file);
    ASSERT_EQ(install("GET /big - range big.bin\n"), 0);
    const std::string size = std::to_string(file.size());
    // Pieces are 16384 bytes, so they start at 0, 16384 and 32768. The first range begins inside
    // piece one and ends inside piece three, the second begins right on a boundary, and the third
    // takes one byte from either side of it.
    struct {
        const char *range;
        size_t first, count;
    } cases[] = {
        {"Range: bytes=10000-39990", 10000, 29991},
        {"Range: bytes=16384-", 16384, file.size() - 16384},
        {"Range: bytes=16383-16384", 16383, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.range);
        ASSERT_EQ(send("GET", "http://h/big", nullptr, {c.range}), 0);
        EXPECT_EQ(resp.status, 206);
        // The last position is inclusive: 10000 + 29991 - 1 gives 39990.
        EXPECT_EQ(std::string(resp.content_range),
                  "bytes " + std::to_string(c.first) + "-" + std::to_string(c.first + c.count - 1) + "/" + size);
        // Compared as a bool, so a mismatch does not print two bodies of many kilobytes.
        EXPECT_TRUE(body() == file.substr(c.first, c.count));
    }
    ASSERT_EQ(send("GET", "http://h/big"), 0);
    EXPECT_EQ(resp.status, 200);
    EXPECT_TRUE(body() == file);
}

TEST_F(Fake, RangeOfAnEmptyFile)
{
    // The "-" file has size 0, so even the open range from byte 0 starts past the end and cannot
    // be met.
    ASSERT_EQ(install("GET /e - range -\n"), 0);
    const char *range = "Range: bytes=0-";
    ASSERT_EQ(send("GET", "http://h/e", nullptr, {range}), 0);
    EXPECT_EQ(resp.status, 416);
    EXPECT_STREQ(resp.content_range, "bytes */0");
    EXPECT_EQ(resp.body_len, 0u);
}

TEST_F(Fake, FailuresBecomeTransportErrors)
{
    // "!transport" in the file field makes the route fail as a broken connection would. The
    // missing file is accepted at load and fails only when its route is asked for.
    ASSERT_EQ(install("GET /down - 200 !transport\nGET /gone - 200 missing.txt\n"), 0);
    ASSERT_EQ(send("GET", "http://h/gone"), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "transport: fake: route file missing");
    ASSERT_EQ(send("GET", "http://h/down"), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "transport: fake: simulated transport failure");
    // The route says 200, but a failed transport has no HTTP answer, so both codes read 0.
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_SUBHUB), 0);
    EXPECT_EQ(lvsubfetch_last_http_code(), 0);
    // Requests that fail are counted as well.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 2);
}

TEST_F(Fake, HeaderFilesAndRedirects)
{
    dir.write("final.txt", "arrived");
    // A header file holds "Name: value" lines. The values come out without the blanks after the
    // colon and without the CR, and the last line needs no line end.
    dir.write("moved.hdr", "# comment: skipped\r\n"
                           "no colon here\r\n"
                           "Location:   /final?x=1\r\n"
                           "X-Tab:\tkept  \r\n"
                           "Content-Range: bytes 0-0/1");
    // The optional sixth field names the header file, here on a redirect without a body.
    ASSERT_EQ(install("GET /start - 302 - moved.hdr\nGET /final - 200 final.txt\n"), 0);

    // Redirects are not followed unless asked for, so the 302 itself comes back with its Location.
    ASSERT_EQ(send("GET", "https://h.example/start"), 0);
    EXPECT_EQ(resp.status, 302);
    EXPECT_STREQ(resp.location, "/final?x=1");
    EXPECT_STREQ(resp.content_range, "bytes 0-0/1");

    lvsf_resp_free(&resp);
    // The method stays null and the GET routes still match, so lvsf_send takes null as GET.
    lvsf_req req{};
    req.url = "https://h.example/start";
    req.follow_redirects = 1;
    ASSERT_EQ(lvsf_send(LVSF_P_SUBHUB, &req, &resp), 0);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(body(), "arrived");
    // The relative Location is resolved against the scheme and host of the first URL.
    EXPECT_STREQ(lvsubfetch_fake_last_url(), "https://h.example/final?x=1");
    // One request for the plain send, then two for the followed redirect.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 3);
}

// Calls the backend table directly, recording every callback.
struct direct {
    // Names and values are copied into strings, so they can be checked after the request has
    // returned.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<size_t> pieces;
    // With -1 no call stops the transfer, as call indexes start at 0.
    int stop_header_at = -1; // index of the header call that answers 1
    int stop_body_at = -1;

    static int on_header(void *user, const char *name, const char *value)
    {
        auto *d = static_cast<direct *>(user);
        d->headers.emplace_back(name, value);
        // The entry is added first, so size minus one is the index of this very call. A nonzero
        // answer asks the backend to stop.
        return static_cast<int>(d->headers.size()) - 1 == d->stop_header_at;
    }
    static int on_body(void *user, const void *, size_t len)
    {
        auto *d = static_cast<direct *>(user);
        d->pieces.push_back(len);
        return static_cast<int>(d->pieces.size()) - 1 == d->stop_body_at;
    }

    // The request record is a local and this object is its user pointer, so all callbacks must be
    // done when request() returns. An error text belongs to the caller and goes back through the
    // free_buf of the same table; only the return code is kept.
    int run(const tavrin_http *t, const char *url, int64_t *status)
    {
        tavrin_http_req r{};
        r.struct_size = sizeof r;
        r.method = "GET";
        r.url = url;
        r.on_header = on_header;
        r.on_body = on_body;
        r.user = this;
        char *err = nullptr;
        int rc = t->request(t->ctx, &r, status, &err);
        if (err)
            t->free_buf(t->ctx, err);
        return rc;
    }
};

TEST_F(Fake, BodyPiecesAndStops)
{
    dir.write("big.bin", std::string(40000, 'z'));
    dir.write("h.hdr", "A: 1\nB: 2\n");
    dir.write("routes.txt", "GET /big - 200 big.bin h.hdr\n");
    int ok = 0;
    // Loads the table without install(), since the test needs the backend's function table itself
    // and not the library calls on top of it.
    const tavrin_http *t = lvsf_fake_http(dir.path().c_str(), &ok);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(t->struct_size, 40u);
    EXPECT_EQ(t->abi, 1u);
    EXPECT_EQ(t->caps, 0u); // the recordings keep their order

    // The full run has ":status" plus two file headers, and 40000 bytes as 16384 + 16384 + 7232.
    // The call that stops is itself recorded, so stopping at index 0 leaves one entry. A stop
    // among the headers means no body piece is delivered.
    struct {
        int stop_header_at, stop_body_at;
        size_t nheaders;
        std::vector<size_t> pieces;
    } cases[] = {
        {-1, -1, 3, {16384, 16384, 7232}},
        {-1, 0, 3, {16384}},
        {0, -1, 1, {}},  // stopped at ":status"
        {1, -1, 2, {}},  // stopped in the header file
    };
    for (const auto &c : cases) {
        direct d;
        d.stop_header_at = c.stop_header_at;
        d.stop_body_at = c.stop_body_at;
        int64_t status = -1;
        // A stop by a callback is not an error: the call still returns 0 and reports the status of
        // the route.
        EXPECT_EQ(d.run(t, "http://h/big", &status), 0);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(d.headers.size(), c.nheaders);
        EXPECT_EQ(d.headers.at(0), (std::pair<std::string, std::string>(":status", "200")));
        EXPECT_EQ(d.pieces, c.pieces);
    }

    // Without callbacks nothing is delivered; a bad record is refused.
    tavrin_http_req bare{};
    bare.method = "GET";
    bare.url = "http://h/big";
    int64_t status = 0;
    char *err = nullptr;
    EXPECT_EQ(t->request(t->ctx, &bare, &status, &err), 0);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(err, nullptr);
    // Unlike lvsf_send, the backend itself refuses a null method.
    bare.method = nullptr;
    EXPECT_EQ(t->request(t->ctx, &bare, &status, &err), -1);
    EXPECT_STREQ(err, "fake: bad request");
    // Freed before the next call, which overwrites the pointer.
    t->free_buf(t->ctx, err);
    EXPECT_EQ(t->request(t->ctx, nullptr, &status, &err), -1);
    t->free_buf(t->ctx, err);
    // Releases what lvsf_fake_http set up; t is not used after this.
    lvsf_fake_free();
}

TEST_F(Fake, Recordings)
{
    // Before any transport is installed the text is an empty JSON object, not null.
    EXPECT_STREQ(lvsubfetch_fake_last_headers_json(), "{}");
    // The key belongs to another provider than the one send() uses, so the masking below cannot
    // depend on which provider makes the request.
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "K3y-Secret"), 0);
    dir.write("ok", "ok");
    ASSERT_EQ(install("ANY / - 200 ok\n"), 0);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
    EXPECT_STREQ(lvsubfetch_fake_last_url(), "");
    EXPECT_STREQ(lvsubfetch_fake_last_body(), "");
    EXPECT_STREQ(lvsubfetch_fake_last_headers_json(), "{}");

    // The key is masked inside the URL and the body, while the text around it is kept.
    ASSERT_EQ(send("POST", "https://h/api?api_key=K3y-Secret&q=1", "key=K3y-Secret"), 0);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 1);
    EXPECT_STREQ(lvsubfetch_fake_last_url(), "https://h/api?api_key=***&q=1");
    EXPECT_STREQ(lvsubfetch_fake_last_body(), "key=***");

    ASSERT_EQ(send("GET", "https://h/x", nullptr, {"Api-Key: K3y-Secret", "Accept: */*"}), 0);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 2);
    EXPECT_STREQ(lvsubfetch_fake_last_url(), "https://h/x");
    // Each recording describes the latest request alone: a GET without a body clears the text left
    // by the POST.
    EXPECT_STREQ(lvsubfetch_fake_last_body(), "");
    // The library puts its own User-Agent first, then the caller's lines in their order.
    EXPECT_STREQ(lvsubfetch_fake_last_headers_json(),
                 "{\"User-Agent\":\"LUMENO PLAYER 2027 v2.0.0\",\"Api-Key\":\"***\",\"Accept\":\"*/*\"}");

    // Installing another transport releases the recordings.
    lvsubfetch_set_io(nullptr);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
    EXPECT_STREQ(lvsubfetch_fake_last_url(), "");
    EXPECT_STREQ(lvsubfetch_fake_last_headers_json(), "{}");
}

TEST_F(Fake, RouteLines)
{
    dir.write("a", "A");
    dir.write("b", "B");
    // A line needs at least five fields, so the one with four is dropped without failing the load.
    // A method is cut to 11 characters: the long route answers "VERYLONGMET" but not its own full
    // name. A status without digits reads as 0, and "299x" as 299.
    ASSERT_EQ(install("# GET /c - 200 a\n"
                      "\n"
                      "   \t \r\n"
                      "GET /short - 200\n"             // four tokens
                      "GET\t/tab\t-\t200\ta\r\n"        // tabs and CRLF
                      "VERYLONGMETHODNAME /long - 200 a\n"
                      "GET /extra - 201 b - ignored tokens\n"
                      " GET /lead - 202 b\n"            // leading blanks are fine
                      "GET /word - abc b\n"             // status read like strtol
                      "GET /num - 299x b"),             // no final LF
              0);
    struct {
        const char *method, *url;
        int64_t status;
        const char *answer;
    } cases[] = {
        {"GET", "http://h/c", -1, nullptr},
        {"GET", "http://h/short", -1, nullptr},
        {"GET", "http://h/tab", 200, "A"},
        {"VERYLONGMET", "http://h/long", 200, "A"},
        {"VERYLONGMETHODNAME", "http://h/long", -1, nullptr},
        {"GET", "http://h/extra", 201, "B"},
        {"GET", "http://h/lead", 202, "B"},
        {"GET", "http://h/word", 0, "B"},
        {"GET", "http://h/num", 299, "B"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        int rc = send(c.method, c.url);
        if (!c.answer) {
            EXPECT_EQ(rc, LVSF_ERR_TRANSPORT);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(resp.status, c.status);
        EXPECT_EQ(body(), c.answer);
    }
}

TEST_F(Fake, NulEndsTheRouteTable)
{
    dir.write("a", "A");
    // The length is passed on below, because a string built from the pointer alone would end at
    // the inner NUL and the second route would not reach the file.
    static const char routes[] = "GET /one - 200 a\n\0GET /two - 200 a\n";
    ASSERT_EQ(install(std::string(routes, sizeof routes - 1)), 0);
    EXPECT_EQ(send("GET", "http://h/one"), 0);
    EXPECT_EQ(send("GET", "http://h/two"), LVSF_ERR_TRANSPORT);
}

TEST_F(Fake, AtMost512Routes)
{
    std::string routes;
    // The closing slash keeps the routes apart: a plain "/r51" would also match "/r512/" and hide
    // that route 512 is absent. Routes past the limit are dropped while the load still succeeds,
    // so the last one kept is number 511.
    for (int i = 0; i < 600; i++)
        routes += "GET /r" + std::to_string(i) + "/ - 200 -\n";
    ASSERT_EQ(install(routes), 0);
    EXPECT_EQ(send("GET", "http://h/r511/"), 0);
    EXPECT_EQ(send("GET", "http://h/r512/"), LVSF_ERR_TRANSPORT);
}

TEST_F(Fake, ReloadingAndFailedReload)
{
    dir.write("a", "A");
    ASSERT_EQ(install("GET /a - 200 a\n"), 0);
    ASSERT_EQ(send("GET", "http://h/a"), 0);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 1);

    TempDir other;
    other.write("b", "B");
    other.write("routes.txt", "GET /b - 200 b\n");
    // Loading another directory replaces the routes rather than adding to them, and restarts the
    // count.
    ASSERT_EQ(lvsubfetch_set_fake_io(other.path().c_str()), 0);
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
    EXPECT_EQ(send("GET", "http://h/a"), LVSF_ERR_TRANSPORT);
    ASSERT_EQ(send("GET", "http://h/b"), 0);
    EXPECT_EQ(body(), "B");

    // A failed load leaves the offline table installed with no routes.
    TempDir empty;
    // The directory has no routes.txt, so the load fails, and the routes of the previous directory
    // are gone as well.
    EXPECT_EQ(lvsubfetch_set_fake_http(empty.path().c_str()), LVSF_ERR_INVALID_ARG);
    // A transport is still in place, so a request after the failed load ends in an offline error
    // and does not go out to the network.
    EXPECT_EQ(lvsf_have_transport(), 1);
    EXPECT_EQ(send("GET", "http://h/b"), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(),
                 "transport: fake: no route matches (offline backend never reaches the network)");
}

} // namespace
