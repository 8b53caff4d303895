// The libcurl backend driven directly against the loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/lvsf_json.h"
#include "fixtures.h"
#include "http_server.h"
#include "tavrin/tavrin_http_curl.h"
#include "tavrin/tavrin_http_util.h"
#include "tavrin/tavrin_http_winhttp.h"

namespace {

using lvsf_test::HttpServer;

// What the callbacks saw, and when they ask to stop.
struct seen {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Counts the calls of on_body, not bytes.
    int pieces = 0;
    // Set when body data comes while no header has been recorded yet.
    int body_before_headers = 0;
    int stop_at_header = -1; // index of the header call that answers 1
    // 0 means the body is never stopped.
    int stop_after_pieces = 0;

    // Finds the first header of that name in any letter case, nullptr when there is none. The
    // pointer leads into headers, so it is lost when seen_ is reset.
    const std::string *header(const char *name) const
    {
        for (const auto &h : headers)
            if (strcasecmp(h.first.c_str(), name) == 0)
                return &h.second;
        return nullptr;
    }
};

// The header is recorded before the stop is decided, so the one that stops the exchange is still
// in the list. The default of -1 matches no index.
int on_header(void *user, const char *name, const char *value)
{
    auto *s = static_cast<seen *>(user);
    s->headers.emplace_back(name, value);
    return static_cast<int>(s->headers.size()) - 1 == s->stop_at_header;
}

// Appends by length, so zero bytes in the data are kept. With stop_after_pieces at 1 the first
// call already answers 1.
int on_body(void *user, const void *data, size_t len)
{
    auto *s = static_cast<seen *>(user);
    if (s->headers.empty())
        s->body_before_headers = 1;
    s->body.append(static_cast<const char *>(data), len);
    s->pieces++;
    return s->stop_after_pieces && s->pieces >= s->stop_after_pieces;
}

struct outcome {
    int rc;
    int64_t status;
    std::string err;
};

// The server and its files are made once for the whole suite, while url_ and seen_ are new for
// each test because gtest builds a fixture object per test. A test that runs several exchanges has
// to reset seen_ between them, or the recorded headers and bodies pile up.
class CurlBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The directory comes first because the server is started on its path; the teardown goes
        // the other way round.
        files_ = new lvsf_test::TempDir;
        std::string data;
        // The 1000 bytes repeat the alphabet, so a range served from a wrong offset nearly always
        // shows in its content.
        for (int i = 0; i < 1000; i++)
            data += static_cast<char>('a' + i % 26);
        files_->write("video.bin", data);
        server_ = new HttpServer(files_->path());
    }
    static void TearDownTestSuite()
    {
        delete server_;
        delete files_;
    }

    // The request borrows the text of url_ and the address of seen_, so it should be run before
    // another make() replaces the URL. Assigning a new value to seen_ keeps its address, which
    // lets a test run the same request again.
    tavrin_http_req make(const std::string &path, const char *method = "GET")
    {
        url_ = server_->url(path);
        tavrin_http_req r{};
        r.struct_size = sizeof r;
        r.method = method;
        r.url = url_.c_str();
        r.timeout_ms = 15000;
        r.connect_timeout_ms = 5000;
        r.on_header = on_header;
        r.on_body = on_body;
        r.user = &seen_;
        return r;
    }

    outcome run(const tavrin_http_req &r)
    {
        const tavrin_http *http = tavrin_http_curl();
        // Neither start value is one a backend would give. The request has to set status and err
        // itself, on success as well: an err left at 1 would be read as a string below and crash.
        int64_t status = -7;
        char *err = reinterpret_cast<char *>(1);
        outcome o;
        o.rc = http->request(http->ctx, &r, &status, &err);
        o.status = status;
        if (err) {
            o.err = err;
            // The message belongs to the backend, so it is copied first and then given back
            // through the same table.
            http->free_buf(http->ctx, err);
        }
        return o;
    }

    // The request as the echo route saw it.
    lvsf_jdoc echoed()
    {
        lvsf_jdoc doc;
        EXPECT_TRUE(lvsf_json_parse(doc, seen_.body.data(), seen_.body.size())) << seen_.body;
        return doc;
    }

    // Gathers every value sent under the name, in order. An empty result therefore means the
    // header was not sent, and two values would show that it was sent twice.
    static std::vector<std::string> header_values(const lvsf_jdoc &doc, const char *name)
    {
        std::vector<std::string> out;
        const lvsf_jval *list = lvsf_jarr(&doc, "headers");
        for (const auto &h : list->GetArray())
            if (strcasecmp(h[0].GetString(), name) == 0)
                out.emplace_back(h[1].GetString());
        return out;
    }

    static HttpServer *server_;
    static lvsf_test::TempDir *files_;
    std::string url_;
    seen seen_;
};

HttpServer *CurlBackend::server_;
lvsf_test::TempDir *CurlBackend::files_;

// The size, the abi number and the capability flags are what a caller checks in a table before
// using it, so they are held to exact values. The WinHTTP backend gives no table here.
TEST_F(CurlBackend, TableShape)
{
    const tavrin_http *http = tavrin_http_curl();
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->struct_size, 40u);
    EXPECT_EQ(http->abi, 1u);
    EXPECT_EQ(http->caps, TAVRIN_HTTP_CAP_CONCURRENT);
    EXPECT_EQ(http->ctx, nullptr);
    EXPECT_NE(http->request, nullptr);
    EXPECT_NE(http->free_buf, nullptr);
    EXPECT_EQ(tavrin_http_winhttp(), nullptr);
}

// An HTTP error is still a completed exchange: 404 or 500 gives rc 0, no message and the body as
// sent. The status also comes as a first header named ":status", ahead of any body data.
TEST_F(CurlBackend, StatusCodesAndBodies)
{
    const struct {
        const char *path;
        int64_t status;
        const char *body;
    } cases[] = {
        {"/status/200?body=hello", 200, "hello"},
        {"/status/404?body=missing", 404, "missing"},
        {"/status/500", 500, "status 500"},
        {"/status/429?body=slow%20down", 429, "slow down"},
    };
    for (const auto &c : cases) {
        seen_ = seen{};
        outcome o = run(make(c.path));
        EXPECT_EQ(o.rc, 0) << c.path << ": " << o.err;
        EXPECT_EQ(o.status, c.status) << c.path;
        EXPECT_EQ(o.err, "") << c.path;
        EXPECT_EQ(seen_.body, c.body) << c.path;
        ASSERT_FALSE(seen_.headers.empty()) << c.path;
        EXPECT_EQ(seen_.headers[0].first, ":status");
        EXPECT_EQ(seen_.headers[0].second, std::to_string(c.status));
        EXPECT_EQ(seen_.body_before_headers, 0);
    }
}

TEST_F(CurlBackend, HeaderValuesAreTrimmedAndNamesKept)
{
    // The value arrives with a space and a tab before it and two spaces and a tab after it; the
    // single spaces inside must stay.
    outcome o = run(make("/status/200?header=X-Mixed-Case:%20%09value%20with%20inner%20%20%09"));
    ASSERT_EQ(o.rc, 0) << o.err;
    const std::string *v = nullptr;
    // Compared exactly and not through seen::header, which ignores the letter case this test is
    // about.
    for (const auto &h : seen_.headers)
        if (h.first == "X-Mixed-Case")
            v = &h.second;
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, "value with inner");
}

// The Location value must come back just as the server wrote it, whether it is a path, a relative
// name, a full URL or one without a scheme. Resolving it is left to the caller.
TEST_F(CurlBackend, RedirectsAreReturnedNotFollowed)
{
    std::string absolute = server_->url("/status/200");
    const struct {
        int code;
        std::string location;
    } cases[] = {
        {301, "/status/200"},
        {302, "next?x=1"},
        {307, absolute},
        {308, "//127.0.0.1/elsewhere"},
    };
    for (const auto &c : cases) {
        seen_ = seen{};
        std::string path = "/redirect/" + std::to_string(c.code) + "?to=";
        // Every byte is escaped, so that a "?" or "=" in the location stays part of the "to"
        // value; "/" becomes %2F. The unsigned type keeps bytes over 0x7f to two digits, which is
        // all esc has room for.
        for (unsigned char ch : c.location) {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", ch);
            path += esc;
        }
        outcome o = run(make(path));
        EXPECT_EQ(o.rc, 0) << o.err;
        EXPECT_EQ(o.status, c.code);
        const std::string *loc = seen_.header("Location");
        ASSERT_NE(loc, nullptr) << c.code;
        EXPECT_EQ(*loc, c.location);
        EXPECT_EQ(seen_.body, "redirect");
    }
}

TEST_F(CurlBackend, ByteRanges)
{
    std::string whole = lvsf_test::read_file(files_->path() + "/video.bin");
    const char *range = "Range: bytes=100-199";
    tavrin_http_req r = make("/files/video.bin");
    r.headers = &range;
    r.nheaders = 1;
    outcome o = run(r);
    ASSERT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.status, 206);
    // Both ends of a byte range count, so 100-199 is 100 bytes.
    EXPECT_EQ(seen_.body, whole.substr(100, 100));
    const std::string *cr = seen_.header("Content-Range");
    ASSERT_NE(cr, nullptr);
    int64_t first, last, total;
    ASSERT_EQ(tavrin_content_range(cr->c_str(), &first, &last, &total), 0) << *cr;
    EXPECT_EQ(first, 100);
    EXPECT_EQ(last, 199);
    EXPECT_EQ(total, 1000);

    // A server that ignores Range answers 200 with the whole file.
    seen_ = seen{};
    r = make("/norange/video.bin");
    r.headers = &range;
    r.nheaders = 1;
    o = run(r);
    ASSERT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(seen_.body, whole);
    // Only the status and this missing header tell the caller that it got the whole file and not
    // the part it asked for.
    EXPECT_EQ(seen_.header("Content-Range"), nullptr);

    // Past the end: 416 with the unsatisfied form.
    seen_ = seen{};
    const char *beyond = "Range: bytes=5000-";
    r = make("/files/video.bin");
    r.headers = &beyond;
    r.nheaders = 1;
    o = run(r);
    ASSERT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.status, 416);
    ASSERT_NE(seen_.header("Content-Range"), nullptr);
    EXPECT_EQ(*seen_.header("Content-Range"), "bytes */1000");
}

// A stop asked by the callback ends the exchange as a success with its real status, not as an
// error. Just one piece shows that nothing is delivered after the stop, and the size and time
// limits that the rest of the 50 MB was not read through.
TEST_F(CurlBackend, BodyCallbackStopsEarly)
{
    seen_.stop_after_pieces = 1;
    auto start = std::chrono::steady_clock::now();
    outcome o = run(make("/large/50000000"));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(seen_.pieces, 1);
    EXPECT_LT(seen_.body.size(), 50000000u);
    EXPECT_LT(took, std::chrono::seconds(5));
}

// Stopping at the very first header leaves the later headers and the whole body undelivered, yet
// the status is still reported.
TEST_F(CurlBackend, HeaderCallbackStopsBeforeTheBody)
{
    seen_.stop_at_header = 0; // at ":status"
    outcome o = run(make("/large/50000000"));
    EXPECT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(seen_.headers.size(), 1u);
    EXPECT_EQ(seen_.pieces, 0);
}

// No body byte comes to mark the end of the headers in these answers, so a backend that hands them
// over with the first data must also do so when the exchange ends.
TEST_F(CurlBackend, HeadersOfAnEmptyBodyArriveAtTheEnd)
{
    for (const char *path : {"/status/200?body=&header=X-Empty:%20yes", "/status/204?body="}) {
        seen_ = seen{};
        outcome o = run(make(path));
        ASSERT_EQ(o.rc, 0) << path << ": " << o.err;
        ASSERT_GE(seen_.headers.size(), 2u) << path;
        EXPECT_EQ(seen_.headers[0].first, ":status");
        EXPECT_EQ(seen_.headers[0].second, std::to_string(o.status));
        EXPECT_EQ(seen_.pieces, 0);
    }
    // Still the record of the loop's last path, the 204 answer.
    EXPECT_EQ(seen_.headers[0].second, "204");

    // HEAD sends no body either; its headers still come.
    seen_ = seen{};
    outcome o = run(make("/files/video.bin", "HEAD"));
    ASSERT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(o.status, 200);
    ASSERT_NE(seen_.header("Content-Length"), nullptr);
    // The length is that of the file a GET would send. Waiting for those 1000 bytes would hang the
    // exchange.
    EXPECT_EQ(*seen_.header("Content-Length"), "1000");
    EXPECT_EQ(seen_.pieces, 0);
}

TEST_F(CurlBackend, StalledAnswerHitsTheLowSpeedLimit)
{
    // 1500 ms gives a 2 s stall limit; the whole-exchange limit is far off.
    tavrin_http_req r = make("/stall/20");
    // With no limit on the whole exchange, only the stall limit can end it.
    r.timeout_ms = 0;
    r.stall_timeout_ms = 1500;
    auto start = std::chrono::steady_clock::now();
    outcome o = run(r);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(o.rc, -1);
    // A failed exchange reports status 0, even though this route sends its headers before it
    // stalls.
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("too slow"), std::string::npos) << o.err;
    // libcurl counts its low-speed time in whole seconds, so 1500 ms is rounded up to 2 and its
    // message names that figure.
    EXPECT_NE(o.err.find("last 2 seconds"), std::string::npos) << o.err;
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(6));
}

// The 1000 ms stall limit is set but switched off by the flag, so the exchange has to last until
// the 2500 ms timeout. The lower bound of 2400 leaves a little room for timer precision and still
// rules out an end at the stall limit.
TEST_F(CurlBackend, NoStallFlagLeavesOnlyTheTimeout)
{
    tavrin_http_req r = make("/stall/20?bytes=5");
    r.timeout_ms = 2500;
    r.stall_timeout_ms = 1000;
    r.flags = TAVRIN_HTTP_F_NO_STALL;
    auto start = std::chrono::steady_clock::now();
    outcome o = run(r);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(o.rc, -1);
    EXPECT_NE(o.err.find("timed out"), std::string::npos) << o.err;
    EXPECT_GE(took, std::chrono::milliseconds(2400));
    EXPECT_LT(took, std::chrono::seconds(6));
}

// Content-Length and Accept-Encoding lines are dropped in any letter case, as the backend sets
// these itself, and a null entry is skipped. Names are compared whole: "X-Host" and "Hostname"
// only resemble "Host" and must get through.
TEST_F(CurlBackend, RequestHeadersDroppedAndKept)
{
    const char *lines[] = {"Host: x", "content-length: 5", "ACCEPT-ENCODING: br", nullptr,
                           "X-Host: x", "Hostname: y", "Authorization: Bearer t0ken"};
    tavrin_http_req r = make("/echo");
    r.headers = lines;
    r.nheaders = std::size(lines);
    outcome o = run(r);
    ASSERT_EQ(o.rc, 0) << o.err;
    lvsf_jdoc doc = echoed();
    using v = std::vector<std::string>;
    EXPECT_EQ(header_values(doc, "Host"), v{"x"}); // sent as given, in place of the URL's
    EXPECT_EQ(header_values(doc, "Content-Length"), v{});
    EXPECT_EQ(header_values(doc, "Accept-Encoding"), v{"identity"});
    EXPECT_EQ(header_values(doc, "X-Host"), v{"x"});
    EXPECT_EQ(header_values(doc, "Hostname"), v{"y"});
    EXPECT_EQ(header_values(doc, "Authorization"), v{"Bearer t0ken"}); // no auth_user: kept
    EXPECT_EQ(header_values(doc, "Expect"), v{});

    seen_ = seen{};
    // The same lines are sent again; the caller's "br" is still dropped, and the flag alone
    // changes what is offered from identity to gzip and deflate.
    r.flags = TAVRIN_HTTP_F_COMPRESSED;
    o = run(r);
    ASSERT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(header_values(echoed(), "Accept-Encoding"), v{"gzip, deflate"});

    // Without a Host line, the URL's host.
    seen_ = seen{};
    // Starting one entry later leaves out "Host: x" and keeps the rest.
    r.headers = lines + 1;
    r.nheaders = std::size(lines) - 1;
    o = run(r);
    ASSERT_EQ(o.rc, 0) << o.err;
    EXPECT_EQ(header_values(echoed(), "Host"), v{"127.0.0.1:" + std::to_string(server_->port())});
}

TEST_F(CurlBackend, MethodsAndBodies)
{
    // Binary bodies, past the size that normally triggers 100-continue, and
    // one that libcurl reads in many pieces.
    const struct {
        const char *method;
        size_t body_len; // 0: no body
    } cases[] = {{"POST", 3000}, {"PUT", 3000}, {"POST", 1000000}, {"DELETE", 0}, {"GET", 0}};
    for (const auto &c : cases) {
        std::string body(c.body_len, 'b');
        // A body measured as a C string would end at this zero byte and arrive as 10 bytes instead
        // of 3000.
        if (c.body_len)
            body[10] = '\0';
        seen_ = seen{};
        tavrin_http_req r = make("/echo/x?y=1", c.method);
        if (c.body_len) {
            r.body = body.data();
            r.body_len = body.size();
        }
        outcome o = run(r);
        ASSERT_EQ(o.rc, 0) << c.method << ": " << o.err;
        lvsf_jdoc doc = echoed();
        EXPECT_STREQ(lvsf_jstr(&doc, "method"), c.method);
        EXPECT_STREQ(lvsf_jstr(&doc, "path"), "/echo/x?y=1");
        // The server's own count shows that the body arrived in full, and is 0 for the methods
        // sent without one.
        EXPECT_EQ(doc["body_len"].GetInt64(), static_cast<int64_t>(c.body_len)) << c.method;
        EXPECT_TRUE(header_values(doc, "Expect").empty()) << c.method;
    }
}

// User and password are given raw and the route's path holds them percent-encoded: %C3%A9 is the
// two UTF-8 bytes of the first user, %40 the "@" of its password. A refused login is a completed
// exchange with status 401, not a failure.
TEST_F(CurlBackend, BasicAuthentication)
{
    const char *stale = "Authorization: Basic d3Jvbmc6d3Jvbmc="; // wrong:wrong, dropped
    const struct {
        const char *path;
        const char *user;
        const char *pass;
        int64_t status;
    } cases[] = {
        {"/auth/u%C3%A9/p%40ss", "u\xc3\xa9", "p@ss", 200},
        {"/auth/u/secret", "u", "other", 401},
        {"/auth/u/", "u", nullptr, 200}, // no password counts as ""
        {"/auth/u/secret", nullptr, nullptr, 401},
    };
    for (const auto &c : cases) {
        seen_ = seen{};
        tavrin_http_req r = make(c.path);
        r.auth_user = c.user;
        r.auth_pass = c.pass;
        // The stale line goes along only when there is a user, because an Authorization line is
        // dropped only in favour of auth_user. The 200 answers show that the wrong login did not
        // take its place.
        if (c.user) {
            r.headers = &stale;
            r.nheaders = 1;
        }
        outcome o = run(r);
        ASSERT_EQ(o.rc, 0) << c.path << ": " << o.err;
        EXPECT_EQ(o.status, c.status) << c.path;
        EXPECT_EQ(seen_.headers[0].second, std::to_string(c.status)) << c.path;
        if (c.status == 200) {
            // Only the final answer's headers, not those of the 401 round before it.
            EXPECT_EQ(seen_.body, "authorized");
            EXPECT_EQ(seen_.header("WWW-Authenticate"), nullptr) << c.path;
        }
    }
}

// Requests with and without credentials take turns, so a login or header left over from one would
// show up in the next. The check is made on the server's log, which holds the headers as they were
// received.
TEST_F(CurlBackend, CredentialsStayWithTheirRequest)
{
    // Empties the log, so that the entries read back below come from this test alone.
    ASSERT_EQ(run(make("/_log?clear=1")).rc, 0);
    const char *bearer = "Authorization: Bearer t0ken";
    const struct {
        const char *path;
        const char *user;
        const char *pass;
        const char *header;
        const char *authorization; // the only value this path may carry
    } cases[] = {
        {"/auth/alice/one", "alice", "one", nullptr, "Basic YWxpY2U6b25l"},
        {"/echo/anonymous", nullptr, nullptr, nullptr, nullptr},
        {"/auth/bob/two", "bob", "two", nullptr, "Basic Ym9iOnR3bw=="},
        {"/echo/bearer", nullptr, nullptr, bearer, "Bearer t0ken"},
        {"/echo/anonymous-after", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        seen_ = seen{};
        tavrin_http_req r = make(c.path);
        r.auth_user = c.user;
        r.auth_pass = c.pass;
        // A single line is passed as an array of one, by the address of the pointer inside the
        // case.
        r.headers = c.header ? &c.header : nullptr;
        r.nheaders = c.header ? 1 : 0;
        outcome o = run(r);
        ASSERT_EQ(o.rc, 0) << c.path << ": " << o.err;
        EXPECT_EQ(o.status, 200) << c.path;
    }

    seen_ = seen{};
    ASSERT_EQ(run(make("/_log")).rc, 0);
    lvsf_jdoc log;
    ASSERT_TRUE(lvsf_json_parse(log, seen_.body.data(), seen_.body.size())) << seen_.body;
    int connection = log.GetArray()[0]["connection"].GetInt();
    for (const auto &entry : log.GetArray()) {
        std::string path = entry["path"].GetString();
        // Stays null for a path that must carry no credentials, and EXPECT_STREQ then fails on
        // whatever value was sent. A request without the header is not checked, so a first round
        // sent before the server asks for a login passes.
        const char *allowed = nullptr;
        for (const auto &c : cases)
            if (path == c.path)
                allowed = c.authorization;
        for (const auto &h : entry["headers"].GetArray())
            if (strcasecmp(h[0].GetString(), "Authorization") == 0) {
                EXPECT_STREQ(h[1].GetString(), allowed) << path;
            }
        // One connection carried them all, so nothing kept on it leaked.
        EXPECT_EQ(entry["connection"].GetInt(), connection) << path;
    }
}

// The release runs five times while the exchanges are going on, and must neither break one in
// progress nor keep the next from starting. All 4 threads times 10 exchanges have to succeed,
// hence 40.
TEST_F(CurlBackend, ExchangesOnSeveralThreadsWhileThePoolIsReleased)
{
    std::string url = server_->url("/status/200?body=ok");
    std::atomic<int> answered{0};
    auto exchanges = [&] {
        for (int i = 0; i < 10; i++) {
            // Each exchange records into its own object, since the fixture's seen_ has no lock.
            // The request is built by hand for the same reason: make() writes to url_.
            seen s;
            tavrin_http_req r{};
            r.struct_size = sizeof r;
            r.method = "GET";
            r.url = url.c_str();
            r.timeout_ms = 15000;
            // on_header stays null from the zeroed record, so this also covers a request without
            // that callback.
            r.on_body = on_body;
            r.user = &s;
            const tavrin_http *http = tavrin_http_curl();
            int64_t status = 0;
            char *err = nullptr;
            if (http->request(http->ctx, &r, &status, &err) == 0 && status == 200 && s.body == "ok")
                answered++;
            // On success err is null here, and free_buf has to accept that.
            http->free_buf(http->ctx, err);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back(exchanges);
    for (int i = 0; i < 5; i++) {
        tavrin_http_curl_release();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(answered, 40);
}

// A record that is too short, lacks its method or URL, or is null is refused with a fixed message.
TEST_F(CurlBackend, BadRequestsFailBeforeTheNetwork)
{
    ASSERT_EQ(run(make("/_log?clear=1")).rc, 0);

    tavrin_http_req short_record = make("/echo");
    short_record.struct_size = 120;
    tavrin_http_req no_method = make("/echo");
    no_method.method = nullptr;
    tavrin_http_req no_url = make("/echo");
    no_url.url = nullptr;
    const tavrin_http *http = tavrin_http_curl();
    for (const tavrin_http_req *r : {&short_record, &no_method, &no_url,
                                     static_cast<tavrin_http_req *>(nullptr)}) {
        // A value that must be overwritten: status is set to 0 even when the request is refused at
        // once.
        int64_t status = 99;
        char *err = nullptr;
        EXPECT_EQ(http->request(http->ctx, r, &status, &err), -1);
        EXPECT_EQ(status, 0);
        ASSERT_NE(err, nullptr);
        EXPECT_STREQ(err, "bad request");
        http->free_buf(http->ctx, err);
    }

    seen_ = seen{};
    ASSERT_EQ(run(make("/_log")).rc, 0);
    // An empty list shows that none of the four reached the server, and also that the /_log
    // requests are not listed themselves.
    EXPECT_EQ(seen_.body, "[]");
}

// Each case fails before an HTTP answer exists, so there is a message but no status and no
// headers. The file and ftp URLs must fail because of their scheme.
TEST_F(CurlBackend, TransportFailures)
{
    std::string closed;
    {
        // The server lives only in this block. Its URL is kept after it has gone, so that
        // connecting to that port fails.
        HttpServer gone;
        closed = gone.url("/status/200");
    }
    const struct {
        std::string url;
    } cases[] = {{closed}, {"file:///etc/hostname"}, {"ftp://127.0.0.1/x"}};
    for (const auto &c : cases) {
        seen_ = seen{};
        // Fills in the callbacks and timeouts; its URL is replaced by the one of the case.
        tavrin_http_req r = make("/");
        r.url = c.url.c_str();
        outcome o = run(r);
        EXPECT_EQ(o.rc, -1) << c.url;
        EXPECT_EQ(o.status, 0) << c.url;
        EXPECT_FALSE(o.err.empty()) << c.url;
        EXPECT_TRUE(seen_.headers.empty()) << c.url;
    }
}

TEST_F(CurlBackend, UnknownCertificateRefused)
{
    lvsf_test::TempDir tls;
    std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                            tls.path() + "/key.pem' -out '" + tls.path() + "/cert.pem' 2>/dev/null";
    ASSERT_EQ(std::system(make_cert.c_str()), 0);
    HttpServer https("", 60, tls.path());
    std::string url = https.url("/status/200");
    // The second time the pool's CA store is loaded already.
    for (int i = 0; i < 2; i++) {
        seen_ = seen{};
        tavrin_http_req r = make("/");
        r.url = url.c_str();
        outcome o = run(r);
        EXPECT_EQ(o.rc, -1);
        EXPECT_NE(o.err.find("certificate"), std::string::npos) << o.err;
        // The refusal comes during the TLS handshake, before any part of an answer is handed on.
        EXPECT_TRUE(seen_.headers.empty());
    }
}

} // namespace
