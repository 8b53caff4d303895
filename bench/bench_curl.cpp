// Requests per second over the built-in libcurl backend, alone and under the
// transport frame (lvsf_send), against a bare libcurl loop on one reused easy
// handle (the backend keeps its connections too), all to the same loopback URL.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>

#include "http_server.h"
#include "lvsubfetch.h"
#include "tavrin/tavrin_http_curl.h"
#include "transport/lvsf_http.h"

namespace {

// Compares the cost of one small GET through three callers: the backend table, a bare easy handle
// and lvsf_send. Each caller is a function that takes the URL and returns true only for a
// completed request with status 200, so BM_requests can take it as a template argument and
// BM_side_by_side can time all three in one iteration. Both fetch the URL, which starts the shared
// server on first use, and then install the built-in backend before their loops, keeping that
// setup out of the timing.
const std::string &target_url()
{
    static lvsf_test::HttpServer server("", 600);
    static const std::string url = server.url("/status/200?body=ok");
    return url;
}

int drop_header(void *, const char *, const char *)
{
    return 0;
}

int drop_body(void *, const void *, size_t)
{
    return 0;
}

// libcurl aborts a transfer with a write error when the callback reports fewer bytes than it was
// given, so the full size is returned although nothing is kept.
size_t drop_piece(char *, size_t size, size_t count, void *)
{
    return size * count;
}

bool backend_once(const std::string &url)
{
    const tavrin_http *http = tavrin_http_curl();
    tavrin_http_req r{};
    r.struct_size = sizeof r;
    r.method = "GET";
    r.url = url.c_str();
    r.timeout_ms = 60000;
    r.connect_timeout_ms = 15000;
    r.on_header = drop_header;
    r.on_body = drop_body;
    int64_t status = 0;
    char *err = nullptr;
    int rc = http->request(http->ctx, &r, &status, &err);
    // The text comes from the backend's allocator and has to go back through its own free_buf.
    if (err)
        http->free_buf(http->ctx, err);
    return rc == 0 && status == 200;
}

bool bare_once(const std::string &url)
{
    // Static, so that the connection cache in the handle survives between calls; a new handle each
    // time would measure connection setup as well.
    static CURL *const h = curl_easy_init();
    if (!h)
        return false;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, drop_piece);
    CURLcode rc = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    return rc == CURLE_OK && code == 200;
}

// The frame's whole path: header list, body collection, status notes.
bool frame_once(const std::string &url)
{
    lvsf_req req{};
    req.url = url.c_str();
    lvsf_resp resp;
    if (lvsf_send(LVSF_P_CLOUD, &req, &resp) != 0)
        return false;
    bool ok = resp.status == 200;
    lvsf_resp_free(&resp);
    return ok;
}

bool install_builtin()
{
    lvsubfetch_shutdown();
    return lvsubfetch_set_http_backend(nullptr) == 0;
}

template <bool (*once)(const std::string &)>
void BM_requests(benchmark::State &state)
{
    const std::string &url = target_url();
    if (!install_builtin()) {
        state.SkipWithError(lvsubfetch_last_error());
        return;
    }
    for (auto _ : state)
        if (!once(url)) {
            state.SkipWithError("request failed");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}

// The three loops interleaved, so server-side drift hits them alike. The
// ratios are time per request over the bare loop's (target: at most 1.2).
void BM_side_by_side(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    const std::string &url = target_url();
    if (!install_builtin()) {
        state.SkipWithError(lvsubfetch_last_error());
        return;
    }
    clock::duration bare{}, backend{}, frame{};
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = bare_once(url);
        auto t1 = clock::now();
        // The call stands left of && so that it runs even when an earlier one failed.
        ok = backend_once(url) && ok;
        auto t2 = clock::now();
        ok = frame_once(url) && ok;
        auto t3 = clock::now();
        if (!ok) {
            state.SkipWithError("request failed");
            break;
        }
        bare += t1 - t0;
        backend += t2 - t1;
        frame += t3 - t2;
    }
    double n = static_cast<double>(state.iterations());
    double bare_s = std::chrono::duration<double>(bare).count();
    double backend_s = std::chrono::duration<double>(backend).count();
    double frame_s = std::chrono::duration<double>(frame).count();
    // A run that failed in its first iteration leaves all three sums at zero; the check then
    // avoids dividing by them.
    if (bare_s > 0 && backend_s > 0 && frame_s > 0) {
        state.counters["bare_rps"] = n / bare_s;
        state.counters["backend_rps"] = n / backend_s;
        state.counters["frame_rps"] = n / frame_s;
        // With 0.10 s for the bare loop and 0.11 s for the backend the ratio is 1.1.
        state.counters["backend_ratio"] = backend_s / bare_s;
        state.counters["frame_ratio"] = frame_s / bare_s;
    }
}

} // namespace

// Wall time is used because waiting for the server would not show in CPU time.
BENCHMARK(BM_requests<bare_once>)->Name("BM_bare_libcurl")->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_requests<backend_once>)->Name("BM_backend_request")->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_requests<frame_once>)->Name("BM_frame_send")->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_side_by_side)->MinTime(3.0)->UseRealTime();
