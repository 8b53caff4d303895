// The transport frame over a hand-made tavrin_http table and tavrin_io face
// that record what they receive and answer from a script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/lvsf_error.h"
#include "fixtures.h"
#include "lvsubfetch.h"
#include "transport/lvsf_http.h"

namespace {

// One scripted reply. The status is held twice, as the out value and as the ":status" line, so
// that a test can make the two disagree or leave one out. A result code and an error text are
// independent too: a reply can fail without a text, or succeed with one.
struct answer {
    int rc = 0;
    int64_t status_out = 200;
    std::string status_hdr = "200";                           // ":status", none when ""
    std::vector<std::pair<std::string, std::string>> headers; // after ":status"
    std::vector<std::string> pieces;
    const char *err = nullptr;
};

// What one request looked like, copied into strings so that a test can still read it after
// lvsf_send has returned and the pointers in the request record mean nothing. Only the presence of
// a login is kept, not its text.
struct seen_req {
    uint32_t struct_size;
    std::string method, url;
    std::vector<std::string> headers;
    bool has_body;
    std::string body;
    int64_t timeout_ms, connect_timeout_ms, stall_timeout_ms;
    uint64_t flags;
    bool auth;
    size_t pieces_taken; // pieces delivered before on_body asked to stop
};

// A scripted backend: request i gets answers[i], or the last answer. The frame
// tests keep their own instead of lvsf_test::RecordingHttp: they see every
// field of the request record (size, timeouts, flags, login) and script what
// that one keeps fixed (result code, error text, body pieces, free_buf calls).
struct backend {
    // Needs at least one entry before a request arrives, because the index below is clamped to
    // size() - 1, which wraps for an empty vector.
    std::vector<answer> answers;
    // Also the script's position: its size is the number of the request being answered, so a test
    // that clears it starts the script again at answers[0].
    std::vector<seen_req> seen;
    int freed = 0;

    // Plays one answer through the callbacks in the order status, headers, body, and writes the
    // out values last. The frame therefore learns of status_out only after the whole body has been
    // offered.
    static int request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out)
    {
        auto *b = static_cast<backend *>(ctx);
        // With two answers, requests 0, 1 and 2 get answers 0, 1 and 1. The current request is not
        // in seen yet, so seen.size() is its own index.
        const answer &a = b->answers[std::min(b->seen.size(), b->answers.size() - 1)];
        seen_req s{};
        s.struct_size = req->struct_size;
        s.method = req->method;
        s.url = req->url;
        for (size_t i = 0; i < req->nheaders; i++)
            s.headers.emplace_back(req->headers[i]);
        // Kept apart from the text, since a null body and an empty one would both leave s.body
        // empty.
        s.has_body = req->body != nullptr;
        if (req->body)
            s.body.assign(static_cast<const char *>(req->body), req->body_len);
        s.timeout_ms = req->timeout_ms;
        s.connect_timeout_ms = req->connect_timeout_ms;
        s.stall_timeout_ms = req->stall_timeout_ms;
        s.flags = req->flags;
        s.auth = req->auth_user != nullptr;
        if (!a.status_hdr.empty())
            req->on_header(req->user, ":status", a.status_hdr.c_str());
        for (const auto &[name, value] : a.headers)
            req->on_header(req->user, name.c_str(), value.c_str());
        for (const std::string &piece : a.pieces) {
            // Counted before the callback runs, so the piece that makes the frame ask for a stop
            // is included: a limit of 10 against two pieces of 10 bytes gives 2.
            s.pieces_taken++;
            if (req->on_body(req->user, piece.data(), piece.size()) != 0)
                break;
        }
        // Stored only now, when pieces_taken has its final value. An earlier push would have saved
        // a copy with the count still at 0.
        b->seen.push_back(s);
        *status_out = a.status_out;
        // The text must come from malloc, as free_buf hands it to free. It is set whatever rc
        // says, which lets a test give a successful request a text to release.
        if (a.err)
            *err_out = strdup(a.err);
        return a.rc;
    }

    // Counts each call, so a test can tell that the frame gave a text back exactly once, or that
    // it had nothing to give back.
    static void free_buf(void *ctx, char *buf)
    {
        static_cast<backend *>(ctx)->freed++;
        std::free(buf);
    }

    // The table carries this object's address as its context, so the object must stay in place and
    // alive for as long as the table is installed. 32 and 1 are the struct_size and abi that
    // InstallingTables shows to be required.
    tavrin_http table() { return tavrin_http{32, 1, this, request, free_buf, 0}; }
};

// Builds an answer whose two statuses agree. An empty body adds no piece at all, so on_body is not
// called even once, which differs from a call with zero bytes.
answer ok(std::string body = "", int64_t status = 200)
{
    answer a;
    a.status_out = status;
    a.status_hdr = std::to_string(status);
    if (!body.empty())
        a.pieces.push_back(std::move(body));
    return a;
}

// The Location goes in exactly as given, relative or absolute, since resolving it is the frame's
// work.
answer redirect(int64_t status, std::string location)
{
    answer a = ok("", status);
    a.headers = {{"Location", std::move(location)}};
    return a;
}

// Runs each test against a library that was just shut down, so a user agent, key or transport set
// by an earlier test cannot leak in. TearDown shuts it down again before the members are
// destroyed, because the installed table points at be.
class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        // A local that is gone once SetUp returns, while the tests send afterwards: the library
        // must copy the table, not keep its address.
        tavrin_http t = be.table();
        ASSERT_EQ(lvsubfetch_set_http_backend(&t), 0);
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // Sends as one fixed provider, which is why the decoding errors expected below begin with
    // "shooter:". The answer lands in the shared resp, so a test releases it before it sends
    // again.
    int send(const lvsf_req &req) { return lvsf_send(LVSF_P_SHOOTER, &req, &resp); }

    backend be;
    lvsf_resp resp{};
};

// All other fields stay zero: no body, no method, no redirects, no decoding and no body limit of
// the test's own. The record keeps only the pointer, so the URL text must outlive the request.
lvsf_req get(const char *url)
{
    lvsf_req r{};
    r.url = url;
    return r;
}

// Pins the defaults that a bare URL gets: GET, one minute in total, 15 seconds to connect, no
// stall limit of the frame's own, and User-Agent as the sole header.
TEST_F(Frame, PlainGetRecord)
{
    be.answers = {ok("hello")};
    lvsf_req req = get("https://a.example/x");
    ASSERT_EQ(send(req), 0);
    ASSERT_EQ(be.seen.size(), 1u);
    const seen_req &s = be.seen[0];
    EXPECT_EQ(s.struct_size, 128u);
    EXPECT_EQ(s.method, "GET");
    EXPECT_EQ(s.url, "https://a.example/x");
    EXPECT_FALSE(s.has_body);
    EXPECT_EQ(s.timeout_ms, 60000);
    EXPECT_EQ(s.connect_timeout_ms, 15000);
    EXPECT_EQ(s.stall_timeout_ms, 0);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_FALSE(s.auth);
    EXPECT_EQ(s.headers, std::vector<std::string>{"User-Agent: LUMENO PLAYER 2027 v2.0.0"});
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(std::string(resp.body, resp.body_len), "hello");
    // The terminator lies one past body_len and is not counted, so the body can be used as C text
    // as well as by its length.
    EXPECT_EQ(resp.body[resp.body_len], '\0');
    EXPECT_EQ(resp.truncated, 0);
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_SHOOTER), 200);
    EXPECT_EQ(lvsubfetch_last_http_code(), 200);
    lvsf_resp_free(&resp);
}

// The backend delivers no piece here, yet the body must be an allocated empty text and not null,
// so that callers need no null check after a success. Releasing clears the pointer, and releasing
// a null response is allowed.
TEST_F(Frame, EmptyBodyIsAnEmptyText)
{
    be.answers = {ok("", 204)};
    lvsf_req req = get("https://a.example/");
    ASSERT_EQ(send(req), 0);
    ASSERT_NE(resp.body, nullptr);
    EXPECT_EQ(resp.body_len, 0u);
    EXPECT_STREQ(resp.body, "");
    EXPECT_EQ(resp.status, 204);
    lvsf_resp_free(&resp);
    EXPECT_EQ(resp.body, nullptr);
    lvsf_resp_free(nullptr);
}

// The limit of 40 lines counts the frame's own ones. They come first, so the caller's last lines
// are what falls away: beside one fixed line X-H0 to X-H38 are sent, beside two only X-H0 to
// X-H37.
TEST_F(Frame, HeaderListOrderAndLimit)
{
    std::vector<std::string> extra;
    for (int i = 0; i < 45; i++)
        extra.push_back("X-H" + std::to_string(i) + ": v");
    // Filled only once extra is complete. Growing that vector moves its strings, and pointers
    // taken on the way could be left dangling.
    std::vector<const char *> lines;
    for (const std::string &e : extra)
        lines.push_back(e.c_str());

    // Without a method the body decides, POST with one and GET without; a method that is given is
    // used as it stands.
    struct {
        const char *body;
        const char *content_type;
        const char *method;
        std::vector<std::string> fixed; // lines before the extra ones
        const char *sent_method;
    } cases[] = {
        {nullptr, nullptr, nullptr, {"User-Agent: LUMENO PLAYER 2027 v2.0.0"}, "GET"},
        // a content type without a body is not sent
        {nullptr, "text/plain", nullptr, {"User-Agent: LUMENO PLAYER 2027 v2.0.0"}, "GET"},
        {"{}", "application/json", nullptr,
         {"User-Agent: LUMENO PLAYER 2027 v2.0.0", "Content-Type: application/json"}, "POST"},
        // an invalid content type is dropped silently
        {"{}", "text/\tbad", nullptr, {"User-Agent: LUMENO PLAYER 2027 v2.0.0"}, "POST"},
        {"{}", nullptr, "PUT", {"User-Agent: LUMENO PLAYER 2027 v2.0.0"}, "PUT"},
        {nullptr, nullptr, "DELETE", {"User-Agent: LUMENO PLAYER 2027 v2.0.0"}, "DELETE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent_method);
        // Also rewinds the script, so that at(0) below is this row's request and not the first
        // row's.
        be.seen.clear();
        be.answers = {ok("x")};
        lvsf_req req = get("https://a.example/");
        req.method = c.method;
        req.body = c.body;
        req.body_len = c.body ? std::strlen(c.body) : 0;
        req.content_type = c.content_type;
        req.headers = lines.data();
        req.nheaders = lines.size();
        ASSERT_EQ(send(req), 0);
        const seen_req &s = be.seen.at(0);
        EXPECT_EQ(s.method, c.sent_method);
        ASSERT_EQ(s.headers.size(), 40u);
        std::vector<std::string> expected = c.fixed;
        // Tops the fixed lines up to 40 with the first extra ones, so the comparison checks the
        // order as well as the count.
        for (size_t i = 0; expected.size() < 40; i++)
            expected.push_back(extra[i]);
        EXPECT_EQ(s.headers, expected);
        EXPECT_EQ(s.has_body, c.body != nullptr);
        EXPECT_EQ(s.body, c.body ? c.body : "");
        lvsf_resp_free(&resp);
    }
}

// Follows one setting through its whole life: accepted, refused with the old value kept, reset by
// an empty or null text, and forgotten at shutdown.
TEST_F(Frame, UserAgent)
{
    be.answers = {ok()};
    // Sends a request and returns its first header line, which is where the frame puts the
    // User-Agent. This checks what goes out, not merely what the setter returned.
    auto sent_ua = [&] {
        be.seen.clear();
        lvsf_req req = get("https://a.example/");
        EXPECT_EQ(send(req), 0);
        lvsf_resp_free(&resp);
        return be.seen.at(0).headers.at(0);
    };
    // Bytes above 0x7f are allowed, here an accented letter in UTF-8; only control bytes and the
    // length are refused.
    EXPECT_EQ(lvsubfetch_set_user_agent("Shell/1.0 (caf\xc3\xa9)"), 0);
    EXPECT_EQ(sent_ua(), "User-Agent: Shell/1.0 (caf\xc3\xa9)");

    // The longest value accepted. One more character is among the refused ones below, so both
    // sides of the limit are covered.
    std::string max(500, 'u');
    EXPECT_EQ(lvsubfetch_set_user_agent(max.c_str()), 0);
    EXPECT_EQ(sent_ua(), "User-Agent: " + max);

    // A tab, one character too many, and a line break, which would otherwise start a header line
    // of its own.
    const std::string bad[] = {"tab\there", std::string(501, 'u'), "line\r\nX-Evil: 1"};
    for (const std::string &b : bad) {
        EXPECT_EQ(lvsubfetch_set_user_agent(b.c_str()), LVSF_ERR_INVALID_ARG);
        EXPECT_STREQ(lvsubfetch_last_error(),
                     "set_user_agent: not a valid header value (control bytes or > 500 chars)");
        EXPECT_EQ(sent_ua(), "User-Agent: " + max); // previous value kept
    }

    EXPECT_EQ(lvsubfetch_set_user_agent(""), 0);
    EXPECT_EQ(sent_ua(), "User-Agent: LUMENO PLAYER 2027 v2.0.0");
    // Set first so that the null which follows has a value to undo; after the empty text above,
    // the default was already back.
    EXPECT_EQ(lvsubfetch_set_user_agent("Other"), 0);
    EXPECT_EQ(lvsubfetch_set_user_agent(nullptr), 0);
    EXPECT_EQ(sent_ua(), "User-Agent: LUMENO PLAYER 2027 v2.0.0");

    EXPECT_EQ(lvsubfetch_set_user_agent("Forgotten"), 0);
    lvsubfetch_shutdown();
    // Shutdown dropped the transport along with the user agent, so the table must be installed
    // again before anything can be sent.
    tavrin_http t = be.table();
    ASSERT_EQ(lvsubfetch_set_http_backend(&t), 0);
    EXPECT_EQ(sent_ua(), "User-Agent: LUMENO PLAYER 2027 v2.0.0");
}

// The truncated flag means that bytes were lost, not that the limit was reached: ten bytes against
// a limit of 10 leave it at 0. In the row with the empty piece, the full buffer neither stops nor
// sets the flag on "", and only "x" does both, hence three pieces taken.
TEST_F(Frame, BodyLimitAndTruncation)
{
    struct {
        size_t limit;
        std::vector<std::string> pieces;
        std::string kept;
        int truncated;
        size_t pieces_taken;
    } cases[] = {
        {10, {"0123456789", "abcdefghij"}, "0123456789", 1, 2},
        {10, {"0123456789"}, "0123456789", 0, 1},
        {10, {"01234", "56789"}, "0123456789", 0, 2},
        {10, {"0123456789abcdefghij"}, "0123456789", 1, 1},
        {10, {"0123456789", "", "x"}, "0123456789", 1, 3},
        {4, {"ab\0cdef"}, std::string("ab\0c", 4), 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kept);
        be.seen.clear();
        answer a;
        a.pieces = c.pieces;
        // The literal in the table was converted as C text and ends at its NUL, leaving "ab". This
        // row, the only one with a limit of 4, needs all seven bytes to show that a NUL in the
        // body is kept and counted.
        if (c.limit == 4)
            a.pieces = {std::string("ab\0cdef", 7)};
        be.answers = {a};
        lvsf_req req = get("https://a.example/");
        req.max_body = c.limit;
        ASSERT_EQ(send(req), 0);
        EXPECT_EQ(resp.status, 200);
        EXPECT_EQ(std::string(resp.body, resp.body_len), c.kept);
        EXPECT_EQ(resp.body[resp.body_len], '\0');
        EXPECT_EQ(resp.truncated, c.truncated);
        EXPECT_EQ(be.seen.at(0).pieces_taken, c.pieces_taken);
        lvsf_resp_free(&resp);
    }
}

// With partial_only set, a 200 means the server is sending the whole file instead of the range.
// The frame then keeps the first piece and stops, without marking the body truncated. A 206, or a
// request without the flag, gets every piece.
TEST_F(Frame, PartialOnly)
{
    answer whole = ok();
    whole.pieces = {"first", "second", "third"};
    struct {
        int64_t status;
        int partial_only;
        std::string kept;
    } cases[] = {
        {200, 1, "first"},
        {206, 1, "firstsecondthird"},
        {200, 0, "firstsecondthird"},
    };
    for (const auto &c : cases) {
        whole.status_out = c.status;
        // Must match the out value here: while pieces arrive the frame can know the status only
        // from this line, as the backend writes status_out after the body.
        whole.status_hdr = std::to_string(c.status);
        be.answers = {whole};
        lvsf_req req = get("https://a.example/");
        req.partial_only = c.partial_only;
        ASSERT_EQ(send(req), 0);
        EXPECT_EQ(resp.status, c.status);
        EXPECT_EQ(std::string(resp.body, resp.body_len), c.kept);
        EXPECT_EQ(resp.truncated, 0);
        lvsf_resp_free(&resp);
    }
}

// A nonzero status_out is taken first, then the ":status" line, and 0 stands for no status at all.
// The result must show up in three places: the response, the code kept for the provider passed to
// lvsf_send, and the last code overall.
TEST_F(Frame, StatusCapture)
{
    struct {
        int64_t status_out;
        const char *status_hdr;
        int64_t status;
    } cases[] = {
        {0, "404", 404}, // reported only through ":status"
        {201, "", 201},  // only through status_out
        {503, "200", 503}, // status_out wins
        {0, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        answer a = ok("body");
        a.status_out = c.status_out;
        a.status_hdr = c.status_hdr;
        be.answers = {a};
        lvsf_req req = get("https://a.example/");
        ASSERT_EQ(lvsf_send(LVSF_P_CLOUD, &req, &resp), 0);
        EXPECT_EQ(resp.status, c.status);
        EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_CLOUD), c.status);
        EXPECT_EQ(lvsubfetch_last_http_code(), c.status);
        lvsf_resp_free(&resp);
    }
}

// Header names match in any letter case. For a repeated header the first value stays, except for
// Content-Encoding, whose lines form one list and are joined with a comma.
TEST_F(Frame, FirstValuesKeptAndCodingLinesJoined)
{
    answer a = ok("x", 206);
    a.headers = {{"content-range", "bytes 0-0/10"},
                 {"Content-Range", "bytes 1-1/10"},
                 {"LOCATION", "/first"},
                 {"Location", "/second"},
                 {"content-encoding", "gzip"},
                 {"Content-Encoding", "br"},
                 {"etag", "\"v1\""},
                 {"ETag", "\"v2\""},
                 {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"},
                 {"Last-Modified", "Tue, 02 Jan 2024 00:00:00 GMT"}};
    be.answers = {a};
    lvsf_req req = get("https://a.example/");
    ASSERT_EQ(send(req), 0);
    EXPECT_STREQ(resp.content_range, "bytes 0-0/10");
    EXPECT_STREQ(resp.location, "/first");
    EXPECT_STREQ(resp.content_encoding, "gzip, br"); // one list over two lines
    EXPECT_STREQ(resp.etag, "\"v1\"");
    EXPECT_STREQ(resp.last_modified, "Mon, 01 Jan 2024 00:00:00 GMT");
    EXPECT_EQ(std::string(resp.body, resp.body_len), "x"); // not asked to decode
    lvsf_resp_free(&resp);
    // Releasing must also clear the header texts, so that a reused response does not show values
    // from the answer before.
    EXPECT_EQ(resp.content_range, nullptr);
    EXPECT_EQ(resp.location, nullptr);
    EXPECT_EQ(resp.content_encoding, nullptr);
    EXPECT_EQ(resp.etag, nullptr);
    EXPECT_EQ(resp.last_modified, nullptr);
}

// Covers decoding on request: which codings are understood, which errors the rest give, and when
// the body is left as it came.
TEST_F(Frame, DecodedBody)
{
    const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n";
    const std::string gz = lvsf_test::content_coded(srt, "gzip");
    const std::string zl = lvsf_test::content_coded(srt, "deflate");
    // A deflate stream without the zlib wrapper. Servers send both kinds under the name "deflate",
    // so the frame has to accept either.
    const std::string raw = lvsf_test::content_coded(srt, "raw-deflate");
    // Inflates to 16777217 bytes, one more than 16 MiB (16 * 1024 * 1024 = 16777216), so it goes
    // over the limit by the smallest possible amount.
    const std::string bomb = lvsf_test::content_coded(std::string(16777217, 'a'), "gzip");
    // Coded inputs that came out empty would make the rows below meaningless, so the test ends
    // here in that case.
    ASSERT_FALSE(gz.empty() || zl.empty() || raw.empty() || bomb.empty());
    // Coding names are trimmed and matched in any letter case. An empty body counts as empty text,
    // not as a corrupt stream. The cut of 9 bytes takes the 8-byte gzip trailer and one byte of
    // the compressed data before it.
    const struct {
        const char *coding;
        std::string body;
        int code;
        std::string result; // the body, or the last error
    } cases[] = {
        {"gzip", gz, 0, srt},
        {" GZIP ", gz, 0, srt},
        {"x-gzip", gz, 0, srt},
        {"deflate", zl, 0, srt},
        {"Deflate", raw, 0, srt},
        {"identity", srt, 0, srt},
        {"", srt, 0, srt},
        {"gzip", "", 0, ""},
        {"br", srt, LVSF_ERR_PARSE,
         "shooter: the answer has Content-Encoding \"br\", which cannot be decoded"},
        {"gzip, br", gz, LVSF_ERR_PARSE,
         "shooter: the answer has Content-Encoding \"gzip, br\", which cannot be decoded"},
        {"gzip", srt, LVSF_ERR_PARSE, "shooter: the answer's gzip encoding is corrupt or truncated"},
        {"gzip", gz.substr(0, gz.size() - 9), LVSF_ERR_PARSE,
         "shooter: the answer's gzip encoding is corrupt or truncated"},
        {"deflate", srt, LVSF_ERR_PARSE,
         "shooter: the answer's deflate encoding is corrupt or truncated"},
        {"gzip", bomb, LVSF_ERR_PARSE, "shooter: the compressed answer inflates to over 16 MiB"},
    };
    for (const auto &c : cases) {
        // The size tells apart the rows that share a coding name.
        SCOPED_TRACE(std::string(c.coding) + " " + std::to_string(c.body.size()));
        answer a = ok(c.body);
        a.headers = {{"Content-Encoding", c.coding}};
        be.answers = {a};
        lvsf_req req = get("https://a.example/sub.srt");
        req.decode_body = 1;
        ASSERT_EQ(send(req), c.code);
        if (c.code == 0) {
            EXPECT_EQ(std::string(resp.body, resp.body_len), c.result);
            EXPECT_EQ(resp.body[resp.body_len], '\0');
        } else {
            EXPECT_EQ(lvsubfetch_last_error(), c.result);
            // A body that cannot be decoded must not be left in the response, where a caller might
            // take the coded bytes for text.
            EXPECT_EQ(resp.body, nullptr);
        }
        lvsf_resp_free(&resp);
    }

    // A body cut at the limit stays as it came, for the caller to refuse.
    answer a = ok(gz);
    a.headers = {{"Content-Encoding", "gzip"}};
    be.answers = {a};
    lvsf_req req = get("https://a.example/sub.srt");
    req.decode_body = 1;
    // Ten bytes of a gzip stream cannot be inflated, yet this is no parse error: the truncated
    // flag tells the caller, and the bytes are the raw ones.
    req.max_body = 10;
    ASSERT_EQ(send(req), 0);
    EXPECT_EQ(resp.truncated, 1);
    EXPECT_EQ(std::string(resp.body, resp.body_len), gz.substr(0, 10));
    lvsf_resp_free(&resp);

    // An error answer is decoded when it can be and otherwise kept as it
    // came, so that its status is what gets reported.
    for (const std::string &body : {gz, srt}) {
        // Both bodies end as the same text by different routes: gz is inflated, while srt, which
        // is no gzip stream, is passed through. With status 200 the second one was a parse error
        // in the table above.
        answer failed = ok(body);
        failed.status_out = 404;
        failed.status_hdr = "404";
        failed.headers = {{"Content-Encoding", "gzip"}};
        be.answers = {failed};
        // Lifts the limit of 10 set on this same request, which would otherwise cut both bodies.
        req.max_body = 0;
        ASSERT_EQ(send(req), 0);
        EXPECT_EQ(resp.status, 404);
        EXPECT_EQ(std::string(resp.body, resp.body_len), srt);
        lvsf_resp_free(&resp);
    }

    // A plain request decodes only when asked to.
    be.answers = {a};
    lvsf_req plain = lvsf_plain_req("https://a.example/", "{}", "application/json");
    plain.decode_body = 1;
    ASSERT_EQ(send(plain), 0);
    EXPECT_EQ(std::string(resp.body, resp.body_len), srt);
    lvsf_resp_free(&resp);
    plain.decode_body = 0;
    ASSERT_EQ(send(plain), 0);
    EXPECT_EQ(std::string(resp.body, resp.body_len), gz);
    lvsf_resp_free(&resp);
}

// Content-Encoding lines make one list, as if sent on one line: "identity"
// entries count for nothing, and more than one coding is refused.
TEST_F(Frame, CodingListOverSeveralLines)
{
    const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n";
    const std::string gz = lvsf_test::content_coded(srt, "gzip");
    // Compressed twice, so undoing a single layer would give gz and not the text. The frame
    // refuses such a list and does not hand out a half-decoded body.
    const std::string gz2 = lvsf_test::content_coded(gz, "gzip");
    const std::string refused =
        "shooter: the answer has Content-Encoding \"gzip, gzip\", which cannot be decoded";
    // Two "gzip" lines and one line with "gzip, gzip" must give the very same message. A list that
    // is refused is quoted whole, with its "identity" entries, although these do not count as
    // codings.
    const struct {
        std::vector<std::string> lines;
        std::string body;
        int code;
        std::string result; // the body, or the last error
    } cases[] = {
        {{"gzip", "gzip"}, gz2, LVSF_ERR_PARSE, refused},
        {{"gzip, gzip"}, gz2, LVSF_ERR_PARSE, refused},
        {{"identity", "gzip"}, gz, 0, srt},
        {{"identity, gzip"}, gz, 0, srt},
        {{"gzip", "identity"}, gz, 0, srt},
        {{"gzip", ""}, gz, 0, srt},
        {{"identity", "identity"}, srt, 0, srt},
        {{"identity", "br"}, srt, LVSF_ERR_PARSE,
         "shooter: the answer has Content-Encoding \"identity, br\", which cannot be decoded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.front() + " (" + std::to_string(c.lines.size()) + " lines)");
        answer a = ok(c.body);
        // One callback for each line, as a server's separate header lines would arrive; the
        // joining is left to the frame.
        for (const std::string &line : c.lines)
            a.headers.emplace_back("Content-Encoding", line);
        be.answers = {a};
        lvsf_req req = get("https://a.example/sub.srt");
        req.decode_body = 1;
        ASSERT_EQ(send(req), c.code);
        if (c.code == 0)
            EXPECT_EQ(std::string(resp.body, resp.body_len), c.result);
        else
            EXPECT_EQ(lvsubfetch_last_error(), c.result);
        lvsf_resp_free(&resp);
    }
}

// The limit counts requests, not hops: the first one plus four redirects. The fifth answer is
// itself a redirect and is returned as it is, status 308 with its Location, instead of an error;
// the sixth answer is not asked for.
TEST_F(Frame, RedirectChainUsesFiveRequests)
{
    be.answers = {redirect(301, "/r1"), redirect(302, "/r2"), redirect(303, "/r3"),
                  redirect(307, "/r4"), redirect(308, "/r5"), ok("never")};
    lvsf_req req = get("https://a.example/start");
    req.follow_redirects = 1;
    ASSERT_EQ(send(req), 0);
    ASSERT_EQ(be.seen.size(), 5u);
    const char *urls[] = {"https://a.example/start", "https://a.example/r1", "https://a.example/r2",
                          "https://a.example/r3", "https://a.example/r4"};
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(be.seen[i].url, urls[i]);
    EXPECT_EQ(resp.status, 308);
    EXPECT_STREQ(resp.location, "/r5");
    lvsf_resp_free(&resp);
}

// Nothing of a redirect's answer may reach the caller. The hop sets a Location, a Content-Range
// and a truncated body, and all three must be gone from the final response.
TEST_F(Frame, RedirectFollowedToTheFinalAnswer)
{
    answer hop = redirect(302, "https://b.example/final");
    hop.headers.push_back({"Content-Range", "bytes 0-1/2"});
    hop.pieces = {"moved moved moved"};
    be.answers = {hop, ok("done")};
    lvsf_req req = get("https://a.example/start");
    req.follow_redirects = 1;
    // The limit applies to each answer on its own: the hop's 17 bytes go over 5, while the 4 bytes
    // of "done" fit.
    req.max_body = 5; // the hop's body is truncated; the final one is not
    ASSERT_EQ(send(req), 0);
    ASSERT_EQ(be.seen.size(), 2u);
    EXPECT_EQ(be.seen[1].url, "https://b.example/final");
    EXPECT_EQ(be.seen[1].method, "GET");
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(std::string(resp.body, resp.body_len), "done");
    EXPECT_EQ(resp.truncated, 0);
    EXPECT_EQ(resp.location, nullptr);
    EXPECT_EQ(resp.content_range, nullptr);
    lvsf_resp_free(&resp);
}

// Each row takes away one condition for following: a request without a body, the caller's wish, a
// redirecting status, and a Location. The first answer is then returned as a normal success.
TEST_F(Frame, RedirectsNotFollowed)
{
    struct {
        const char *what;
        answer first;
        const char *body;
        int follow;
    } cases[] = {
        {"POST", redirect(302, "/next"), "a=1", 1},
        {"not asked", redirect(302, "/next"), nullptr, 0},
        {"304", redirect(304, "/next"), nullptr, 1},
        {"no Location", ok("", 302), nullptr, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        be.seen.clear();
        be.answers = {c.first, ok("followed")};
        lvsf_req req = get("https://a.example/start");
        req.body = c.body;
        req.body_len = c.body ? std::strlen(c.body) : 0;
        req.follow_redirects = c.follow;
        ASSERT_EQ(send(req), 0);
        EXPECT_EQ(be.seen.size(), 1u);
        EXPECT_EQ(resp.status, c.first.status_out);
        // EXPECT_STREQ treats two null pointers as equal, so the row without headers checks that
        // location stays null and is not an empty text.
        EXPECT_STREQ(resp.location, c.first.headers.empty() ? nullptr : "/next");
        lvsf_resp_free(&resp);
    }
}

// Relative targets are resolved against the URL of the request that was redirected. In the last
// row the slash after "?" belongs to the query, so the directory is "/" and "z" becomes "/z"; the
// port is kept. An absolute target is used as written, even with its scheme in capitals.
TEST_F(Frame, LocationResolution)
{
    struct {
        const char *current, *location, *next;
    } cases[] = {
        {"https://h.example/b/c", "next", "https://h.example/b/next"},
        {"https://h.example/b/c", "./a", "https://h.example/b/a"},
        {"https://h.example/b/c", "../d", "https://h.example/d"},
        {"https://h.example/b/c?old=1", "?x=1", "https://h.example/b/c?x=1"},
        {"https://h.example/b/c", "/x", "https://h.example/x"},
        {"https://h.example/b/c", "//h2/x", "https://h2/x"},
        {"https://h.example/b/c", "http://o.example/y?q=1", "http://o.example/y?q=1"},
        {"http://h.example/b/c", "https://o.example", "https://o.example"},
        {"http://h.example/b/c", "HTTPS://o.example/z", "HTTPS://o.example/z"},
        {"https://h.example", "next", "https://h.example/next"},
        {"https://h.example", "/x", "https://h.example/x"},
        {"http://h.example:8080/a?b=/c", "z", "http://h.example:8080/z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.location);
        be.seen.clear();
        be.answers = {redirect(302, c.location), ok("x")};
        lvsf_req req = get(c.current);
        req.follow_redirects = 1;
        ASSERT_EQ(send(req), 0);
        ASSERT_EQ(be.seen.size(), 2u);
        EXPECT_EQ(be.seen[1].url, c.next);
        lvsf_resp_free(&resp);
    }
}

// Only http and https targets are followed. For others the redirect itself is the answer, with its
// Location left unresolved for the caller to see.
TEST_F(Frame, OtherSchemesAreNotFollowed)
{
    for (const char *location : {"ftp://h.example/x", "file:///etc/passwd", "mailto:a@h.example"}) {
        SCOPED_TRACE(location);
        be.seen.clear();
        be.answers = {redirect(302, location), ok("x")};
        lvsf_req req = get("https://h.example/b/c");
        req.follow_redirects = 1;
        ASSERT_EQ(send(req), 0);
        EXPECT_EQ(be.seen.size(), 1u);
        EXPECT_EQ(resp.status, 302);
        EXPECT_STREQ(resp.location, location);
        lvsf_resp_free(&resp);
    }
}

// The examples of RFC 3986, section 5.4, against its base URI.
TEST(ResolveUrl, Rfc3986Examples)
{
    // Has a parameter and a query, so the rows show which parts a reference replaces: "?y" keeps
    // "d;p" and swaps the query, while "g" replaces "d;p?q" as a whole.
    const char *base = "http://a/b/c/d;p?q";
    // Dot segments are removed from the path alone. In "g;x=1/../y" the parameter belongs to its
    // segment, so ".." drops "g;x=1" and leaves "/b/c/y"; after "?" or "#" the dots are plain
    // text. Going up past the root stays at the root.
    const struct {
        const char *ref, *target;
    } cases[] = {
        // 5.4.1 normal examples
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2 abnormal examples
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"}, // the strict parser
    };
    for (const auto &c : cases)
        EXPECT_EQ(lvsf_resolve_url(base, c.ref), c.target) << c.ref;
}

// The key is set for a different provider than the one sending, so the masking must cover the keys
// of all providers and not just the sender's.
TEST_F(Frame, TransportErrorsAreRedacted)
{
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "SeCrEtKeY42"), 0);
    // A success first, so that the codes are 200 before the failures. Otherwise the zeros expected
    // below could simply be values that were never set.
    be.answers = {ok("", 200)};
    lvsf_req warm = get("https://a.example/");
    ASSERT_EQ(send(warm), 0);
    lvsf_resp_free(&resp);
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_SHOOTER), 200);

    struct {
        const char *err;
        const char *message;
        int freed;
    } cases[] = {
        {"connect to https://x/?api_key=SeCrEtKeY42 failed", "transport: connect to https://x/?api_key=*** failed", 1},
        {nullptr, "transport: request failed", 0},
    };
    for (const auto &c : cases) {
        be.freed = 0;
        // The backend delivers a body and headers and only then reports failure. What has been
        // collected by then must be dropped, since the response has to come back empty.
        answer a = ok("partial body");
        a.headers = {{"Location", "/leak-check"}, {"Content-Range", "bytes 0-1/2"}};
        a.rc = -1;
        a.err = c.err;
        be.answers = {a};
        lvsf_req req = get("https://a.example/");
        EXPECT_EQ(send(req), LVSF_ERR_TRANSPORT);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        // Zero in the second row: without an error text there is nothing to release, and free_buf
        // must not be called.
        EXPECT_EQ(be.freed, c.freed);
        EXPECT_EQ(resp.body, nullptr);
        EXPECT_EQ(resp.location, nullptr);
        EXPECT_EQ(resp.content_range, nullptr);
        EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_SHOOTER), 0);
        EXPECT_EQ(lvsubfetch_last_http_code(), 0);
    }
}

// Null names, values and data from a careless backend are not dereferenced.
int careless_request(void *, const tavrin_http_req *req, int64_t *status_out, char **)
{
    // A header without a name is ignored.
    req->on_header(req->user, nullptr, "x");
    // A header without a value counts as an empty one, so the test finds "" in location and not
    // null.
    req->on_header(req->user, "Location", nullptr);
    // Leaves no usable status from this line; the one the test sees comes from status_out.
    req->on_header(req->user, ":status", "not a number");
    req->on_body(req->user, "ab", 2);
    req->on_body(req->user, nullptr, 0);
    // A length without data has to be answered with a request to stop. The result travels to the
    // test through the status below: 200 if the frame asked for it, 500 if not.
    int stop = req->on_body(req->user, nullptr, 5);
    // Delivered although the frame asked to stop. The test expects "abcd", so the refused call
    // neither adds to the body nor closes it.
    req->on_body(req->user, "cd", 2);
    *status_out = stop ? 200 : 500;
    return 0;
}

TEST_F(Frame, CarelessBackendCallbacks)
{
    // No context and no free_buf: the table is accepted all the same, and as this backend sets no
    // error text there is nothing to release.
    tavrin_http t = {32, 1, nullptr, careless_request, nullptr, 0};
    ASSERT_EQ(lvsubfetch_set_http_backend(&t), 0);
    lvsf_req req = get("https://a.example/");
    ASSERT_EQ(send(req), 0);
    EXPECT_EQ(resp.status, 200);
    EXPECT_STREQ(resp.location, "");
    EXPECT_EQ(std::string(resp.body, resp.body_len), "abcd");
    lvsf_resp_free(&resp);
}

// A text set by a request that succeeded still belongs to the backend's allocator and has to go
// back through free_buf, or it would leak.
TEST_F(Frame, ErrorTextOnSuccessIsReleased)
{
    answer a = ok("fine");
    a.err = "warning";
    be.answers = {a};
    lvsf_req req = get("https://a.example/");
    ASSERT_EQ(send(req), 0);
    EXPECT_EQ(be.freed, 1);
    lvsf_resp_free(&resp);
}

// Checks the short form of a request, taking the body out of a response, and what a refused
// request leaves behind.
TEST_F(Frame, PlainRequest)
{
    be.answers = {ok("answer", 201)};
    ASSERT_EQ(send(lvsf_plain_req("https://a.example/p", "k=v", "application/x-www-form-urlencoded")),
              0);
    EXPECT_EQ(std::string(resp.body, resp.body_len), "answer");
    EXPECT_EQ(resp.status, 201);
    // Starts at a wrong value, so the comparison below holds only if the call writes the real
    // length, 6.
    size_t len = 1;
    // Ownership passes to the caller, who releases the text with free. The response drops its
    // pointer, so a later lvsf_resp_free cannot free it twice.
    char *body = lvsf_resp_take_body(&resp, &len);
    EXPECT_EQ(std::string(body, len), "answer");
    EXPECT_EQ(resp.body, nullptr);
    std::free(body);
    const seen_req &s = be.seen.at(0);
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.body, "k=v");
    EXPECT_EQ(s.headers.at(1), "Content-Type: application/x-www-form-urlencoded");

    be.seen.clear();
    be.answers = {redirect(302, "/elsewhere")};
    ASSERT_EQ(send(lvsf_plain_req("https://a.example/g", nullptr, "text/plain")), 0);
    EXPECT_EQ(be.seen.at(0).method, "GET");
    EXPECT_EQ(be.seen.size(), 1u); // no redirects in a plain request
    EXPECT_EQ(resp.status, 302);
    // Only the User-Agent: without a body the content type is left out.
    EXPECT_EQ(be.seen.at(0).headers.size(), 1u);
    lvsf_resp_free(&resp);

    // Removes the table that was installed through lvsubfetch_set_http_backend as well; the two
    // setters share one transport.
    lvsubfetch_set_io(nullptr);
    EXPECT_EQ(send(lvsf_plain_req("https://a.example/g", nullptr, nullptr)), LVSF_ERR_NO_IO);
    EXPECT_EQ(resp.body, nullptr);
    EXPECT_EQ(resp.body_len, 0u);
    EXPECT_EQ(resp.status, 0);
}

// A table is checked before it replaces the current one, so a refused install changes nothing but
// the last error.
TEST_F(Frame, InstallingTables)
{
    EXPECT_EQ(lvsf_have_transport(), 1);
    tavrin_http good = be.table();
    // One wrong field in each row. A missing free_buf is not the reason for any refusal, as
    // CarelessBackendCallbacks installs a table without one.
    struct {
        const char *what;
        tavrin_http t;
    } bad[] = {
        {"struct_size 31", {31, 1, &be, backend::request, nullptr, 0}},
        {"abi 2", {32, 2, &be, backend::request, nullptr, 0}},
        {"no request", {32, 1, &be, nullptr, nullptr, 0}},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(lvsubfetch_set_http_backend(&b.t), LVSF_ERR_INVALID_ARG);
        EXPECT_STREQ(lvsubfetch_last_error(),
                     "set_http_backend: not a tavrin_http v1 vtable (struct_size/abi/request)");
    }
    // The previous table stays installed.
    be.answers = {ok("still")};
    lvsf_req req = get("https://a.example/");
    ASSERT_EQ(send(req), 0);
    EXPECT_EQ(be.seen.size(), 1u);
    lvsf_resp_free(&resp);

    // A larger table is accepted, only its first 32 bytes are used; success clears the error.
    struct {
        tavrin_http t;
        char tail[32];
    } big = {good, {}};
    // Claims the 32 bytes of the table plus the 32 of the tail, like a table from a newer
    // interface with more fields at its end.
    big.t.struct_size = 64;
    EXPECT_EQ(lvsubfetch_set_http_backend(&big.t), 0);
    EXPECT_STREQ(lvsubfetch_last_error(), "");
    ASSERT_EQ(send(req), 0);
    EXPECT_EQ(be.seen.size(), 2u);
    lvsf_resp_free(&resp);
}

// Without a transport the error is LVSF_ERR_NO_IO, which lets a caller tell a missing backend from
// a request that failed.
TEST_F(Frame, NoTransport)
{
    lvsubfetch_shutdown();
    EXPECT_EQ(lvsf_have_transport(), 0);
    lvsf_req req = get("https://a.example/");
    EXPECT_EQ(send(req), LVSF_ERR_NO_IO);
    EXPECT_STREQ(lvsubfetch_last_error(), LVSF_NO_TRANSPORT_MSG);
    EXPECT_EQ(resp.body, nullptr);
    EXPECT_TRUE(be.seen.empty());
}

// A null table asks for the built-in backend, so the outcome depends on the build. Without one the
// call fails and still removes the installed table, unlike a malformed table, which leaves it in
// place.
TEST_F(Frame, BuiltInBackend)
{
    int rc = lvsubfetch_set_http_backend(nullptr);
#ifdef LVSF_WITH_CURL
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(lvsf_have_transport(), 1);
    EXPECT_NE(lvsf_default_http(), nullptr);
#else
    EXPECT_EQ(rc, LVSF_ERR_NO_IO);
    EXPECT_STREQ(lvsubfetch_last_error(), "set_http_backend: this build has no built-in transport "
                                          "(UWP/Android/Apple): pass the shell's tavrin_http");
    EXPECT_EQ(lvsf_have_transport(), 0);
#endif
}

// Each limit becomes the smaller of its default and the time left. With 5000 ms left all three are
// 5000; with an hour left, 60000 and 15000 stay, and the stall limit, which has no default here,
// takes the full 3600000. A deadline of 0 sets no bound.
TEST_F(Frame, DeadlineCutsTheTimeLimits)
{
    struct {
        int64_t deadline_ms;
        int64_t timeout_ms, connect_timeout_ms, stall_timeout_ms;
    } cases[] = {
        {0, 60000, 15000, 0},
        {5000, 5000, 5000, 5000},
        // Limits below the time left stay; the backend's default stall limit
        // gives way to the time left.
        {3600000, 60000, 15000, 3600000},
    };
    be.answers = {ok("x")};
    lvsf_req req = get("https://a.example/x");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deadline_ms);
        {
            lvsf_deadline_scope bound(c.deadline_ms);
            ASSERT_EQ(send(req), 0);
            lvsf_resp_free(&resp);
        }
        // The scope has ended, so no deadline may remain; -1 stands for none, while 0 would mean
        // one that has passed.
        EXPECT_EQ(lvsf_deadline_left(), -1);
        // The clock runs between the scope and the request.
        const seen_req &s = be.seen.back();
        for (auto [sent, want] : {std::pair{s.timeout_ms, c.timeout_ms},
                                  std::pair{s.connect_timeout_ms, c.connect_timeout_ms},
                                  std::pair{s.stall_timeout_ms, c.stall_timeout_ms}}) {
            EXPECT_LE(sent, want);
            // Allows up to a second to pass between opening the scope and building the request, so
            // a slow machine does not fail the test.
            EXPECT_GT(sent, want - 1000);
        }
    }
}

// The deadline is checked before the backend is called: the request counts as a transport failure
// with code 0, and the script is not touched.
TEST_F(Frame, NothingIsSentOnceTheDeadlineHasPassed)
{
    be.answers = {ok("x")};
    // Less than 20 ms left counts as passed.
    lvsf_deadline_scope bound(15);
    EXPECT_EQ(lvsf_deadline_left(), 0);
    lvsf_req req = get("https://a.example/x");
    EXPECT_EQ(send(req), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "transport: search deadline passed");
    EXPECT_EQ(resp.body, nullptr);
    EXPECT_TRUE(be.seen.empty());
    EXPECT_EQ(lvsubfetch_last_http_code(), 0);
}

// ---- the GET/POST face ----

struct face_backend {
    std::vector<std::string> calls; // "GET url" or "POST url|body|content type"
    int64_t status = 200;
    const char *text = "face body";
    int rc = 0;
    const char *err = nullptr;
    int freed = 0;

    // Records the call and answers from the fields. The context must be this struct, as the
    // pointer is cast without a check.
    static int get(void *ctx, const char *url, char **body_out, int64_t *status_out, char **err_out)
    {
        auto *f = static_cast<face_backend *>(ctx);
        f->calls.push_back(std::string("GET ") + url);
        return f->answer(body_out, status_out, err_out);
    }
    // The body must not be null, since it is appended to a string; the content type may be, and is
    // then recorded as "(none)".
    static int post(void *ctx, const char *url, const char *body, const char *content_type,
                    char **body_out, int64_t *status_out, char **err_out)
    {
        auto *f = static_cast<face_backend *>(ctx);
        f->calls.push_back(std::string("POST ") + url + "|" + body + "|" +
                           (content_type ? content_type : "(none)"));
        return f->answer(body_out, status_out, err_out);
    }
    static void free_buf(void *ctx, char *text)
    {
        static_cast<face_backend *>(ctx)->freed++;
        std::free(text);
    }
    // Fills in the body and the error text whatever rc is, so a failed call can leave two texts to
    // release. A null text leaves body_out as the frame set it up.
    int answer(char **body_out, int64_t *status_out, char **err_out)
    {
        if (text)
            *body_out = strdup(text);
        if (err)
            *err_out = strdup(err);
        *status_out = status;
        return rc;
    }
    tavrin_io face() { return tavrin_io{this, get, post, free_buf}; }
};

// Uses the same send, resp and TearDown as Frame but installs the GET/POST face instead of the
// table. Frame's SetUp is deliberately not called, so be stays out of use unless a test connects
// it.
class Face : public Frame {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        tavrin_io f = fb.face();
        ASSERT_EQ(lvsubfetch_set_io(&f), 0);
    }
    face_backend fb;
};

TEST_F(Face, GetAndPost)
{
    lvsf_req req = get("https://a.example/g");
    // The face hands back no headers, so there is no Location to go to, and the 302 is returned as
    // the answer.
    req.follow_redirects = 1; // not applied here
    fb.status = 302;
    ASSERT_EQ(send(req), 0);
    EXPECT_EQ(resp.status, 302);
    EXPECT_EQ(std::string(resp.body, resp.body_len), "face body");
    // The face's text has already been given back while resp.body is still readable, so the frame
    // must have made its own copy.
    EXPECT_EQ(fb.freed, 1);
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_SHOOTER), 302);
    lvsf_resp_free(&resp);

    fb.status = 200;
    req.url = "https://a.example/p";
    req.method = "POST";
    req.body = "a=1";
    req.body_len = 3;
    req.content_type = "application/x-www-form-urlencoded";
    ASSERT_EQ(send(req), 0);
    EXPECT_EQ(fb.calls, (std::vector<std::string>{
                            "GET https://a.example/g",
                            "POST https://a.example/p|a=1|application/x-www-form-urlencoded"}));
    lvsf_resp_free(&resp);
}

// The face delivers its text in one go, so the limit is applied to the finished text: 4 of the 9
// bytes stay and the flag is set. A null text after a success counts as an empty body, not as an
// error.
TEST_F(Face, BodyLimitAndMissingText)
{
    lvsf_req req = get("https://a.example/g");
    req.max_body = 4;
    ASSERT_EQ(send(req), 0);
    EXPECT_EQ(std::string(resp.body, resp.body_len), "face");
    EXPECT_EQ(resp.truncated, 1);
    lvsf_resp_free(&resp);

    fb.text = nullptr;
    ASSERT_EQ(send(req), 0);
    EXPECT_STREQ(resp.body, "");
    EXPECT_EQ(resp.body_len, 0u);
    EXPECT_EQ(resp.truncated, 0);
    lvsf_resp_free(&resp);
}

// The face has no place for headers, a partial read or another method. Sending such a request
// without them would bring a wrong answer, so it is refused before any call is made.
TEST_F(Face, RefusesWhatItCannotCarry)
{
    const char *line[] = {"X-Extra: 1"};
    // Builds a plain GET and changes what the row is about, so each refusal has a single cause.
    // The lower-case row shows that methods are compared exactly.
    auto with = [](auto set) {
        lvsf_req r = get("u");
        set(r);
        return r;
    };
    struct {
        const char *what;
        lvsf_req req;
    } cases[] = {
        {"needs_headers", with([](lvsf_req &r) { r.needs_headers = 1; })},
        {"one header", with([&](lvsf_req &r) { r.headers = line; r.nheaders = 1; })},
        {"partial_only", with([](lvsf_req &r) { r.partial_only = 1; })},
        {"PUT", with([](lvsf_req &r) { r.method = "PUT"; })},
        {"lower-case get", with([](lvsf_req &r) { r.method = "get"; })},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lvsf_send(LVSF_P_OSDB_REST, &c.req, &resp), LVSF_ERR_NO_IO);
        EXPECT_STREQ(lvsubfetch_last_error(),
                     "osdb-rest needs request headers: install a tavrin_http backend "
                     "(lvsubfetch_set_http_backend); the frozen tavrin_io face carries GET/POST only");
    }
    EXPECT_TRUE(fb.calls.empty());
}

// The error text is masked on this path too, and the body that came with the failure is released
// although it is not used.
TEST_F(Face, TransportFailure)
{
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "ApiKey-9999"), 0);
    fb.rc = 1;
    fb.err = "refused: ApiKey-9999";
    lvsf_req req = get("https://a.example/g");
    EXPECT_EQ(send(req), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "transport: refused: ***");
    EXPECT_EQ(fb.freed, 2); // body and error text
    EXPECT_EQ(lvsubfetch_last_http_code(), 0);
}

// The face has its own path to the backend, so the deadline check needs its own test. 15 ms are
// below the 20 that count as time left.
TEST_F(Face, NothingIsSentOnceTheDeadlineHasPassed)
{
    lvsf_req req = get("https://a.example/g");
    lvsf_deadline_scope bound(15);
    EXPECT_EQ(send(req), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "transport: search deadline passed");
    EXPECT_TRUE(fb.calls.empty());
}

// Installing such a face reports success, but it counts as no transport; the gap shows only when
// something is sent. One missing function is enough, even for a GET.
TEST_F(Face, WithoutGetOrPostIsNoTransport)
{
    tavrin_io f = fb.face();
    f.post = nullptr;
    ASSERT_EQ(lvsubfetch_set_io(&f), 0);
    EXPECT_EQ(lvsf_have_transport(), 0);
    lvsf_req req = get("https://a.example/g");
    EXPECT_EQ(send(req), LVSF_ERR_NO_IO);
    EXPECT_STREQ(lvsubfetch_last_error(), LVSF_NO_TRANSPORT_MSG);
    EXPECT_TRUE(fb.calls.empty());
}

// Installing a face, or removing it with null, leaves the last error alone, unlike
// lvsubfetch_set_http_backend, which clears it on success.
TEST_F(Face, InstallingKeepsLastError)
{
    lvsf_set_err("earlier");
    tavrin_io f = fb.face();
    EXPECT_EQ(lvsubfetch_set_io(&f), 0);
    EXPECT_STREQ(lvsubfetch_last_error(), "earlier");
    EXPECT_EQ(lvsubfetch_set_io(nullptr), 0);
    EXPECT_EQ(lvsf_have_transport(), 0);
}

// A face can carry a full table: when its context is a record with the right magic and size,
// requests go through that table and may have headers.
TEST_F(Face, BridgedFaceCarriesATable)
{
    tavrin_http t = be.table();
    tavrin_io_bridge bridge = {TAVRIN_IO_BRIDGE_MAGIC, sizeof bridge, &t, nullptr};
    tavrin_io f = fb.face();
    // The face's own functions would cast this context to face_backend, so they must not be
    // reached while the bridge is in place.
    f.ctx = &bridge;
    ASSERT_EQ(lvsubfetch_set_io(&f), 0);
    be.answers = {ok("bridged")};
    const char *line[] = {"Range: bytes=0-1"};
    lvsf_req req = get("https://a.example/b");
    req.headers = line;
    req.nheaders = 1;
    req.needs_headers = 1;
    ASSERT_EQ(send(req), 0);
    EXPECT_EQ(std::string(resp.body, resp.body_len), "bridged");
    ASSERT_EQ(be.seen.size(), 1u);
    EXPECT_EQ(be.seen[0].headers.at(1), "Range: bytes=0-1");
    lvsf_resp_free(&resp);

    // A record of size 16 is no bridge: the face itself is used, and refuses headers.
    bridge.size = 16;
    ASSERT_EQ(lvsubfetch_set_io(&f), 0);
    // Refused for its header before the face is called, which matters here: the context is still
    // the bridge and not a face_backend.
    EXPECT_EQ(send(req), LVSF_ERR_NO_IO);
}

} // namespace
