// The progress layer around a scripted inner table: what the line shows, and
// that every exchange reaches the inner table and comes back unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lvsubfetch.h"
#include "progress.h"

namespace {

// Checks how a URL is turned into a provider name and how the progress layer behaves around an
// HTTP table. A script object, passed as the table's ctx, tells scripted_request what to play and
// records what it received. drawn() wraps that table in a layer that writes to a temporary file,
// sends one request through it and returns the text written. The tick length decides whether
// anything is drawn: 5 ms makes the line appear during the scripted pauses, 60000 ms keeps it
// away. This list of names is shared by the tests and is only read.
const provider_names k_providers = provider_list();

TEST(ExchangeProvider, NamesTheProviderByBaseUrlThenDomainThenHost)
{
    // Two providers share the subtitles.lumenoplayer.com host, so there the path decides. A host
    // of no provider is shown in lower case without user, password or port, and bytes such as ESC
    // or a space become "?", so a URL cannot send control sequences to the terminal.
    struct {
        const char *url, *expected;
    } cases[] = {
        {"https://api.subdl.com/api/v1/subtitles?api_key=k", "subdl"},
        {"https://dl.subdl.com/subtitle/1-2.zip", "subdl"},
        {"https://subtitles.lumenoplayer.com/api/hub?method=1", "subhub"},
        {"https://subtitles.lumenoplayer.com/api/KeyValue/Set", "cloud"},
        {"https://subs5.strem.io/en/download/file/1", "stremio-osdb"},
        {"https://www.opensubtitles.com/download/abc/file.srt", "osdb-rest"},
        {"https://api.opensubtitles.org/xml-rpc", "osdb"},
        {"https://www.shooter.cn/api/subapi.php?fetch=MTIz", "shooter"},
        {"http://user:pw@CDN.Example.NET:8443/a?b", "cdn.example.net"},
        {"http://ev\x1b[2Jil.example/x", "ev?[2jil.example"},
        {"not a url", "not?a?url"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exchange_provider(c.url, k_providers), c.expected) << c.url;

    // A base URL on a loopback address names only what is under it.
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_SUBDL, "http://127.0.0.1:8080/status/500"), 0);
    EXPECT_EQ(exchange_provider("http://127.0.0.1:8080/status/500/subtitles?api_key=k", k_providers), "subdl");
    EXPECT_EQ(exchange_provider("http://127.0.0.1:8080/status/500", k_providers), "subdl");
    // The new base URL replaces the provider's own domain, so this address now falls back to its
    // host name.
    EXPECT_EQ(exchange_provider("https://dl.subdl.com/subtitle/1.zip", k_providers), "dl.subdl.com");
    EXPECT_EQ(exchange_provider("http://127.0.0.1:8080/stall/1", k_providers), "subdl"); // same address
    EXPECT_EQ(exchange_provider("http://127.0.0.2/x", k_providers), "127.0.0.2");
    lvsubfetch_shutdown();
}

// An inner table that answers as the script says, pausing where it says.
struct script {
    int pause_before_ms = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<size_t> pieces;
    int pause_after_ms = 0;
    int rc = 0;
    const char *error = nullptr;
    // what the inner table saw
    std::vector<int> callback_results;
    // A shallow copy: its pointers still lead to the caller's data, which lets the test compare
    // the headers pointer itself.
    tavrin_http_req seen{};
    std::string seen_url;
    int frees = 0;
};

// Plays the script in the order of a real exchange: wait, headers, body pieces, wait, status.
// Callback results are recorded but not obeyed, so a request to stop does not shorten the script.
// Both callbacks are called without a null check, so the layer has to supply its own even when the
// caller set none.
int scripted_request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    auto &s = *static_cast<script *>(ctx);
    s.seen = *req;
    s.seen_url = req->url;
    std::this_thread::sleep_for(std::chrono::milliseconds(s.pause_before_ms));
    for (const auto &[name, value] : s.headers)
        s.callback_results.push_back(req->on_header(req->user, name.c_str(), value.c_str()));
    std::string piece;
    for (size_t n : s.pieces) {
        piece.assign(n, 'x');
        s.callback_results.push_back(req->on_body(req->user, piece.data(), piece.size()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(s.pause_after_ms));
    *status_out = 200;
    *err_out = s.error ? strdup(s.error) : nullptr;
    return s.rc;
}

// Counts the calls, so a test can tell that the error text made by strdup came back to the table
// that allocated it.
void scripted_free(void *ctx, char *buf)
{
    static_cast<script *>(ctx)->frees++;
    std::free(buf);
}

struct file_closer {
    void operator()(FILE *f) const { std::fclose(f); }
};

// What the layer wrote while the scripted exchange ran.
std::string drawn(script &s, const tavrin_http_req &req, int tick_ms, int *rc = nullptr)
{
    // Declared before the layer and so destroyed after it: the stream stays open for as long as
    // the layer exists.
    std::unique_ptr<FILE, file_closer> out(std::tmpfile());
    progress_layer layer;
    progress_wrap(layer, {sizeof(tavrin_http), TAVRIN_HTTP_ABI, &s, scripted_request, scripted_free, 0},
                  k_providers, out.get(), tick_ms);
    int64_t status = 0;
    char *error = nullptr;
    int result = layer.table.request(layer.table.ctx, &req, &status, &error);
    EXPECT_EQ(status, 200);
    if (rc)
        *rc = result;
    // The text goes back through the layer's table, not straight to free, so that the forwarding
    // is tested as well.
    if (error)
        layer.table.free_buf(layer.table.ctx, error);
    // The layer is still alive here, so the text holds only what was written by then, including
    // the clearing of the line.
    std::rewind(out.get());
    std::string text;
    // fgetc returns an int so that EOF stays distinct from a byte of 0xFF.
    for (int c; (c = std::fgetc(out.get())) != EOF;)
        text += static_cast<char>(c);
    return text;
}

tavrin_http_req request_to(const char *url)
{
    // Zeroed, so the callbacks stay null unless a test sets them.
    tavrin_http_req req{};
    req.struct_size = sizeof req;
    req.method = "GET";
    req.url = url;
    return req;
}

TEST(ProgressLayer, ShowsTheWaitThenTheBytesAndClearsTheLine)
{
    const char *url = "https://dl.subdl.com/subtitle/1.zip";
    // The pieces add up: 1024 + 512 = 1536 bytes is 1.5 KiB, and 1000 stays in bytes because it is
    // under 1024. The total is left out when no length was sent or when the count has passed it.
    // Header names match in either case.
    struct {
        std::vector<std::pair<std::string, std::string>> headers;
        std::vector<size_t> pieces;
        const char *shown;
    } cases[] = {
        {{{":status", "200"}, {"content-length", "2048"}}, {1024, 512}, "subdl: 1.5 KiB of 2.0 KiB, "},
        {{{":status", "200"}}, {1000}, "subdl: 1000 B, "},
        // a body decompressed past its Content-Length
        {{{":status", "200"}, {"Content-Length", "1024"}}, {3072}, "subdl: 3.0 KiB, "},
        {{{":status", "200"}, {"Content-Length", "3145728"}}, {1048576, 524288}, "subdl: 1.5 MiB of 3.0 MiB, "},
    };
    for (const auto &c : cases) {
        script s;
        // Far longer than the 5 ms tick, so the waiting line is drawn before the first header; the
        // pause after the body does the same for the byte count.
        s.pause_before_ms = 150;
        s.headers = c.headers;
        s.pieces = c.pieces;
        s.pause_after_ms = 150;
        tavrin_http_req req = request_to(url);
        std::string text = drawn(s, req, 5);
        // The sequence returns to the first column and erases the line. Only "0." is compared
        // because the exact wait varies.
        EXPECT_NE(text.find("\r\033[Kasking subdl... 0."), std::string::npos) << text;
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("\r\033[K")) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
}

TEST(ProgressLayer, AShortExchangeDrawsNothing)
{
    script s;
    s.headers = {{":status", "200"}};
    s.pieces = {10};
    tavrin_http_req req = request_to("https://api.subdl.com/api/v1/subtitles");
    // The exchange ends well before the first tick, so not even the clearing sequence may be
    // written.
    EXPECT_EQ(drawn(s, req, 60000), "");
}

struct recorder {
    std::vector<std::string> seen;
    int answer = 0;
};

// Header and body callbacks append to the same list, so the order between them is checked too.
int record_header(void *user, const char *name, const char *value)
{
    auto &r = *static_cast<recorder *>(user);
    r.seen.push_back(std::string(name) + "=" + value);
    return r.answer;
}

int record_body(void *user, const void *data, size_t len)
{
    auto &r = *static_cast<recorder *>(user);
    r.seen.push_back(std::string(static_cast<const char *>(data), len));
    return r.answer;
}

TEST(ProgressLayer, PassesTheExchangeThroughUnchanged)
{
    // An answer of 1 asks for the exchange to stop; the layer must hand it on just as it does 0.
    for (int answer : {0, 1}) {
        script s;
        s.headers = {{":status", "200"}, {"Content-Length", "3"}};
        s.pieces = {3};
        s.rc = -1;
        s.error = "boom";
        recorder r{{}, answer};
        tavrin_http_req req = request_to("https://api.subdl.com/api/v1/subtitles");
        const char *headers[] = {"Accept: */*"};
        req.headers = headers;
        req.nheaders = 1;
        req.timeout_ms = 1234;
        req.flags = TAVRIN_HTTP_F_COMPRESSED;
        req.on_header = record_header;
        req.on_body = record_body;
        req.user = &r;
        int rc = 0;
        drawn(s, req, 60000, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(s.frees, 1); // the error text went back to the inner table
        EXPECT_EQ(s.seen_url, req.url);
        EXPECT_EQ(s.seen.headers, req.headers);
        EXPECT_EQ(s.seen.nheaders, 1u);
        EXPECT_EQ(s.seen.timeout_ms, 1234);
        EXPECT_EQ(s.seen.flags, TAVRIN_HTTP_F_COMPRESSED);
        EXPECT_EQ(r.seen, (std::vector<std::string>{":status=200", "Content-Length=3", "xxx"}));
        // One answer for each of the two headers and one for the single body piece.
        EXPECT_EQ(s.callback_results, (std::vector<int>{answer, answer, answer})); // stop requests too
    }
    // Without callbacks of its own the request still gets the body counted and dropped.
    script s;
    s.headers = {{":status", "200"}};
    s.pieces = {5};
    tavrin_http_req req = request_to("https://api.subdl.com/api/v1/subtitles");
    drawn(s, req, 60000);
    // The layer's own callbacks answer 0 for the header and the piece, which lets the exchange go
    // on.
    EXPECT_EQ(s.callback_results, (std::vector<int>{0, 0}));
}

TEST(ProgressLayer, FreesTextsOnlyWhenTheInnerTableDoes)
{
    script s;
    progress_layer layer;
    progress_wrap(layer, {sizeof(tavrin_http), TAVRIN_HTTP_ABI, &s, scripted_request, nullptr, 0}, k_providers,
                  stderr, 100);
    // A wrapper installed here would have no inner function to call, so the null has to show
    // through.
    EXPECT_EQ(layer.table.free_buf, nullptr);
}

} // namespace
