// Connection reuse over HTTPS: remote hashing against a bare libcurl loop on
// one handle, a six-provider search with one download per provider, with
// the connections, TLS handshakes and requests that the server counted, and
// a player's first and warm search with every provider at once beside the
// fixed order, each beside its floor.
//
// Needs the world that scripts/bench_network.sh makes in network namespaces:
// the service host names, files.test and bench.test resolving to an HTTPS
// loopback server (tests/support/http_server.py --tls --routes demo/offline)
// whose certificate the system store trusts, with files.test serving
// /files/video.bin. Without LVSF_BENCH_NETWORK=1 every benchmark is skipped.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netdb.h>
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lvsubfetch.h"
#include "tavrin/tavrin_http_curl.h"

namespace {

const char k_video_url[] = "https://files.test/files/video.bin";
const char k_stats_url[] = "https://bench.test/_stats?clear=1";
const char k_stats_host[] = "bench.test";
const int k_providers[] = {LVSF_P_SHOOTER, LVSF_P_OSDB, LVSF_P_SUBHUB, LVSF_P_OSDB_REST, LVSF_P_STREMIO_OSDB,
                           LVSF_P_SUBDL};
const char k_search[] =
    R"({"providers":119,"imdb_id":"tt7654321","filename":"The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv",)"
    R"("hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714,"hash_shooter":"9fe5c5a7;0a1b2c3d;1f2e3d4c;aabbccdd",)"
    R"("lang":"en,pt-br"})";

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

bool in_network(benchmark::State &state)
{
    const char *v = std::getenv("LVSF_BENCH_NETWORK");
    if (v && std::strcmp(v, "1") == 0)
        return true;
    state.SkipWithError("run through scripts/bench_network.sh");
    return false;
}

size_t keep_piece(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// A GET on h; the body, or "" when it failed.
std::string get(CURL *h, const char *url, const char *range = nullptr)
{
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_RANGE, range);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep_piece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    return curl_easy_perform(h) == CURLE_OK ? body : std::string();
}

// What the server counted over the service hosts; hosts is the most seen at once.
struct tally {
    int hosts = 0, connections = 0, tls_full = 0, tls_resumed = 0, requests = 0;
};

// Adds what the server counted since the last call.
bool take_stats(tally &t)
{
    CURL *h = curl_easy_init();
    std::string body = h ? get(h, k_stats_url) : "";
    if (h)
        curl_easy_cleanup(h);
    rapidjson::Document doc;
    if (doc.Parse(body.c_str()).HasParseError() || !doc.IsObject())
        return false;
    int hosts = 0;
    for (const auto &host : doc.GetObject()) {
        if (std::strcmp(host.name.GetString(), k_stats_host) == 0)
            continue;
        hosts++;
        t.connections += host.value["connections"].GetInt();
        t.tls_full += host.value["tls_full"].GetInt();
        t.tls_resumed += host.value["tls_resumed"].GetInt();
        t.requests += host.value["requests"].GetInt();
    }
    t.hosts = std::max(t.hosts, hosts);
    return true;
}

// The library as loaded, on the built-in backend or on table.
void fresh_library(const tavrin_http *table = nullptr)
{
    lvsubfetch_shutdown();
    lvsubfetch_set_http_backend(table);
}

// ---- remote hashing ----

// The four ranges the library asks for, fetched on h.
bool bare_ranges(CURL *h, int64_t size)
{
    const std::string ranges[] = {
        "0-65535", std::to_string(size - 65536) + "-" + std::to_string(size - 1),
        std::to_string(2 * (size / 3)) + "-" + std::to_string(2 * (size / 3) + 4095),
        std::to_string(size / 3) + "-" + std::to_string(size / 3 + 4095)};
    for (const auto &r : ranges)
        if (get(h, k_video_url, r.c_str()).empty())
            return false;
    return true;
}

int64_t library_hash()
{
    char out[512];
    if (lvsubfetch_hash_http_url(k_video_url, nullptr, 3, out, sizeof out) != 0)
        return -1;
    rapidjson::Document doc;
    doc.Parse(out);
    return doc["file_size"].GetInt64();
}

// Hashing and the bare loop interleaved. Warm: the library keeps its pool and
// the bare loop its handle between hashes. Cold: the library starts after a
// shutdown and the bare loop on a new handle, so both pay the handshake.
void BM_RemoteHashHttps(benchmark::State &state)
{
    bool cold = state.range(0) == 1;
    if (!in_network(state))
        return;
    fresh_library();
    int64_t size = library_hash();
    CURL *kept = curl_easy_init();
    if (size < 0 || !kept || !bare_ranges(kept, size)) {
        state.SkipWithError(size < 0 ? lvsubfetch_last_error() : "bare loop failed");
        return;
    }
    double library_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        if (cold)
            fresh_library();
        auto t0 = clock_type::now();
        bool ok = library_hash() == size;
        library_ms += ms_since(t0);
        CURL *h = cold ? curl_easy_init() : kept;
        t0 = clock_type::now();
        ok = bare_ranges(h, size) && ok;
        if (cold)
            curl_easy_cleanup(h);
        bare_ms += ms_since(t0);
        if (!ok) {
            state.SkipWithError("hash failed");
            break;
        }
    }
    curl_easy_cleanup(kept);
    double n = static_cast<double>(state.iterations());
    state.counters["library_ms"] = library_ms / n;
    state.counters["bare_curl_ms"] = bare_ms / n;
    state.counters["ratio"] = library_ms / bare_ms;
}

// ---- search and downloads ----

// The built-in backend dropping its pool after every exchange: one connection
// and one full handshake per request, as without sharing.
int request_then_release(void *, const tavrin_http_req *req, int64_t *status, char **err)
{
    const tavrin_http *curl = tavrin_http_curl();
    int rc = curl->request(curl->ctx, req, status, err);
    tavrin_http_curl_release();
    return rc;
}

void free_buf(void *, char *buf)
{
    const tavrin_http *curl = tavrin_http_curl();
    curl->free_buf(curl->ctx, buf);
}

const tavrin_http k_per_request = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, nullptr, request_then_release, free_buf, 0};

// k_search asking providers, all at once or in the fixed order.
std::string search_request(int providers, bool concurrent)
{
    std::string request = k_search;
    request.replace(request.find("119"), 3, std::to_string(providers));
    request.insert(request.size() - 1, concurrent ? ",\"concurrent\":true" : ",\"concurrent\":false");
    return request;
}

// A fresh library, the search (in the fixed order, which the floor below
// counts), then the first result of each provider downloaded; "" or what
// failed.
std::string search_and_download(bool reuse)
{
    fresh_library(reuse ? nullptr : &k_per_request);
    lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key");
    lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key");
    lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "demo-user", "demo pass!");
    if (lvsubfetch_search_ex(search_request(119, false).c_str()) != 0)
        return std::string("search: ") + lvsubfetch_last_error();
    for (int provider : k_providers) {
        int i = 0;
        while (i < lvsubfetch_result_count() && lvsubfetch_result_provider(i) != provider)
            i++;
        if (i == lvsubfetch_result_count())
            return "no result of provider " + std::to_string(provider);
        if (lvsubfetch_download(i) != 0)
            return "download of provider " + std::to_string(provider) + ": " + lvsubfetch_last_error();
    }
    return "";
}

// One round trip: the time a TCP connection to the server takes to open.
double round_trip_ms()
{
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo("files.test", "443", &hints, &found) != 0)
        return 0;
    double best = 0;
    for (int i = 0; i < 5; i++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        auto t0 = clock_type::now();
        bool connected = fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0;
        double ms = ms_since(t0);
        if (fd >= 0)
            close(fd);
        if (connected && (best == 0 || ms < best))
            best = ms;
    }
    freeaddrinfo(found);
    return best;
}

// Per search and its downloads: time, the server's counts and, over a link
// with delay, the ideal of one round trip per request and the floor that adds
// the connections' handshakes. Argument: 1 with the pool, 0 with one
// connection per request.
void BM_SearchAndDownloadsHttps(benchmark::State &state)
{
    bool reuse = state.range(0) == 1;
    if (!in_network(state))
        return;
    tally t;
    std::string failed = search_and_download(reuse);
    if (failed.empty() && !take_stats(t))
        failed = "no stats from the server";
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    t = tally{};
    double total_ms = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        failed = search_and_download(reuse);
        total_ms += ms_since(t0);
        if (!failed.empty() || !take_stats(t)) {
            state.SkipWithError(failed.empty() ? "no stats from the server" : failed.c_str());
            return;
        }
    }
    double n = static_cast<double>(state.iterations());
    double rtt = round_trip_ms();
    state.counters["ms"] = total_ms / n;
    state.counters["hosts"] = t.hosts;
    state.counters["requests"] = t.requests / n;
    state.counters["connections"] = t.connections / n;
    state.counters["tls_full"] = t.tls_full / n;
    state.counters["tls_resumed"] = t.tls_resumed / n;
    state.counters["rtt_ms"] = rtt;
    state.counters["ideal_ms"] = t.requests / n * rtt;
    // Each new connection adds a round trip for TCP and one for TLS 1.3.
    state.counters["floor_ms"] = (t.requests + 2.0 * t.connections) / n * rtt;
    if (rtt > 0)
        state.counters["vs_ideal"] = total_ms / n / (t.requests / n * rtt);
    lvsubfetch_shutdown();
}

// ---- a player's first and warm search, all at once or one after another ----

// The search of k_search with providers and "concurrent"; its time in ms, or
// -1 when it failed.
double timed_search(int providers, bool concurrent)
{
    const std::string request = search_request(providers, concurrent);
    auto t0 = clock_type::now();
    int rc = lvsubfetch_search_ex(request.c_str());
    return rc == 0 ? ms_since(t0) : -1;
}

// A library with nothing kept (cold: no connection, DNS answer, TLS session
// or login), or one warmed by the same search.
bool prepared(bool warm, int providers, bool concurrent)
{
    tavrin_http_curl_release();
    fresh_library();
    lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key");
    lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key");
    return !warm || timed_search(providers, concurrent) >= 0;
}

// The floors of the search, measured in the same run: each provider asked
// alone (its own chain with its TCP and TLS set-up, or on kept connections),
// best of three; the longest is the parallel floor, the sum the floor of one
// after another.
bool floors(bool warm, double &parallel, double &sequential)
{
    parallel = sequential = 0;
    for (int p : k_providers) {
        double best = -1;
        for (int i = 0; i < 3; i++) {
            if (!prepared(warm, p, true))
                return false;
            double ms = timed_search(p, true);
            if (ms < 0)
                return false;
            best = best < 0 || ms < best ? ms : best;
        }
        parallel = std::max(parallel, best);
        sequential += best;
    }
    return true;
}

// The six providers in the services' shapes with a player's request (both
// hashes, size, file name, IMDb id, two languages). Arguments: warm (kept
// connections) or first search, and the providers all at once or in the
// fixed order ("concurrent": false). Counters: the floors and the time over
// the floor of its order.
void BM_SearchAtOnceHttps(benchmark::State &state)
{
    const bool warm = state.range(0) == 1, concurrent = state.range(1) == 1;
    if (!in_network(state))
        return;
    double parallel = 0, sequential = 0;
    if (!floors(warm, parallel, sequential)) {
        state.SkipWithError("a provider's search failed");
        return;
    }
    for (auto _ : state) {
        if (!prepared(warm, 119, concurrent)) {
            state.SkipWithError("the warming search failed");
            return;
        }
        double ms = timed_search(119, concurrent);
        if (ms < 0) {
            state.SkipWithError(lvsubfetch_last_error());
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
    state.counters["rtt_ms"] = round_trip_ms();
    state.counters["parallel_floor_ms"] = parallel;
    state.counters["sequential_floor_ms"] = sequential;
    state.counters["floor_ms"] = concurrent ? parallel : sequential;
    lvsubfetch_shutdown();
}

} // namespace

BENCHMARK(BM_SearchAtOnceHttps)->ArgNames({"warm", "concurrent"})->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteHashHttps)->ArgName("cold")->Arg(0)->Arg(1)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAndDownloadsHttps)->ArgName("reuse")->Arg(1)->Arg(0)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
