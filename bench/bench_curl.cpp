// Requests per second over the built-in libcurl backend against a bare
// libcurl loop (one easy handle per request), both to the same loopback URL.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>

#include "http_server.h"
#include "tavrin/tavrin_http_curl.h"

namespace {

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
    if (err)
        http->free_buf(http->ctx, err);
    return rc == 0 && status == 200;
}

bool bare_once(const std::string &url)
{
    CURL *h = curl_easy_init();
    if (!h)
        return false;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, drop_piece);
    CURLcode rc = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(h);
    return rc == CURLE_OK && code == 200;
}

template <bool (*once)(const std::string &)>
void BM_requests(benchmark::State &state)
{
    const std::string &url = target_url();
    for (auto _ : state)
        if (!once(url)) {
            state.SkipWithError("request failed");
            break;
        }
    state.SetItemsProcessed(state.iterations());
}

// Both loops interleaved, so server-side drift hits them alike. ratio is the
// backend's time per request over the bare loop's (target: at most 1.2).
void BM_side_by_side(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    const std::string &url = target_url();
    clock::duration backend{}, bare{};
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = bare_once(url);
        auto t1 = clock::now();
        ok = backend_once(url) && ok;
        auto t2 = clock::now();
        if (!ok) {
            state.SkipWithError("request failed");
            break;
        }
        bare += t1 - t0;
        backend += t2 - t1;
    }
    double n = static_cast<double>(state.iterations());
    double bare_s = std::chrono::duration<double>(bare).count();
    double backend_s = std::chrono::duration<double>(backend).count();
    if (bare_s > 0 && backend_s > 0) {
        state.counters["bare_rps"] = n / bare_s;
        state.counters["backend_rps"] = n / backend_s;
        state.counters["ratio"] = backend_s / bare_s;
    }
}

} // namespace

BENCHMARK(BM_requests<bare_once>)->Name("BM_bare_libcurl")->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_requests<backend_once>)->Name("BM_backend_request")->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_side_by_side)->MinTime(3.0)->UseRealTime();
