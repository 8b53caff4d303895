// Connection reuse over HTTPS: remote hashing against a bare libcurl loop on
// one handle, a six-provider search with one download per provider, with
// the connections, TLS handshakes and requests that the server counted, and
// a player's first and warm search with every provider at once and in the
// fixed order, each beside the network's floor (round trips counted from the
// server's log, times the round trip measured), a first search also beside
// curl processes sending the same requests at once.
//
// Needs the world that scripts/bench_network.sh makes in network namespaces:
// the service host names, files.test and bench.test resolving to HTTPS
// servers (tests/support/http_server.py --tls --routes demo/offline, one per
// name, sharing one log through --records) whose certificate the system store
// trusts, with files.test serving /files/video.bin. Without LVSF_BENCH_NETWORK=1 every benchmark is skipped.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netdb.h>
#include <rapidjson/document.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lvsubfetch.h"
#include "tavrin/tavrin_http_curl.h"
#include "temp_dir.h"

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

// A library with nothing kept (cold: no connection, DNS answer or login), or
// one warmed by the same search.
bool prepared(bool warm, int providers, bool concurrent)
{
    tavrin_http_curl_release();
    fresh_library();
    lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key");
    lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "demo-subdl-key");
    return !warm || timed_search(providers, concurrent) >= 0;
}

// One request of the server's log.
struct logged {
    std::string method, url, body;
    std::vector<std::string> headers; // "Name: value"
};

// The requests to the service hosts since the last call, by the connection
// that carried them, each in order; empty when the log cannot be read.
std::map<int, std::vector<logged>> take_log()
{
    CURL *h = curl_easy_init();
    std::string text = h ? get(h, "https://bench.test/_log?clear=1") : "";
    if (h)
        curl_easy_cleanup(h);
    rapidjson::Document doc;
    std::map<int, std::vector<logged>> by_connection;
    if (doc.Parse(text.c_str()).HasParseError() || !doc.IsArray())
        return by_connection;
    for (const auto &r : doc.GetArray()) {
        logged l{r["method"].GetString(), "", r["body"].GetString(), {}};
        std::string host;
        for (const auto &hv : r["headers"].GetArray()) {
            std::string name = hv[0].GetString(), value = hv[1].GetString();
            if (strcasecmp(name.c_str(), "Host") == 0)
                host = value;
            else if (strcasecmp(name.c_str(), "Content-Length") != 0 && strcasecmp(name.c_str(), "Connection") != 0 &&
                     strcasecmp(name.c_str(), "Accept-Encoding") != 0)
                l.headers.push_back(name + ": " + value);
        }
        if (host == "bench.test")
            continue;
        l.url = "https://" + host + r["path"].GetString();
        by_connection[r["connection"].GetInt()].push_back(l);
    }
    return by_connection;
}

// The most requests one connection carried, and how many all carried.
void chain_lengths(const std::map<int, std::vector<logged>> &log, size_t &longest, size_t &total)
{
    longest = total = 0;
    for (const auto &c : log) {
        longest = std::max(longest, c.second.size());
        total += c.second.size();
    }
}

// The reference: the same requests sent by one curl process per connection
// the search used, all started at once, each sending its requests in order
// on one connection (curl --next). Its time in ms, or -1 when one failed.
double curl_processes(const std::map<int, std::vector<logged>> &log, const lvsf_test::TempDir &bodies)
{
    std::vector<std::vector<std::string>> commands;
    int n = 0;
    for (const auto &c : log) {
        std::vector<std::string> args = {"curl", "--fail", "--silent", "--show-error"};
        for (const auto &r : c.second) {
            if (args.size() > 4)
                args.push_back("--next");
            args.insert(args.end(), {"--output", "/dev/null", "--request", r.method});
            for (const auto &line : r.headers)
                args.insert(args.end(), {"--header", line});
            if (!r.body.empty())
                args.insert(args.end(), {"--data-binary", "@" + bodies.write("body" + std::to_string(n++), r.body)});
            args.push_back(r.url);
        }
        commands.push_back(args);
    }
    std::vector<pid_t> pids;
    auto t0 = clock_type::now();
    for (const auto &args : commands) {
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) == 0)
            pids.push_back(pid);
    }
    bool ok = pids.size() == commands.size();
    for (pid_t pid : pids) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    double ms = ms_since(t0);
    return ok ? ms : -1;
}

// The warm reference: the same requests sent at once by bare libcurl on
// one multi handle, each on its own connection, kept from a first round that
// opens them. The second round's time in ms, or -1 when one failed.
double kept_multi(const std::map<int, std::vector<logged>> &log)
{
    std::vector<const logged *> requests;
    for (const auto &c : log)
        for (const auto &r : c.second)
            requests.push_back(&r);
    CURLM *m = curl_multi_init();
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, 32L);
    std::vector<CURL *> handles;
    std::vector<curl_slist *> headers;
    std::vector<std::string> bodies(requests.size());
    for (size_t i = 0; i < requests.size(); i++) {
        CURL *h = curl_easy_init();
        curl_slist *list = nullptr;
        for (const auto &line : requests[i]->headers)
            list = curl_slist_append(list, line.c_str());
        curl_easy_setopt(h, CURLOPT_URL, requests[i]->url.c_str());
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, requests[i]->method.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
        if (!requests[i]->body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, requests[i]->body.c_str());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(requests[i]->body.size()));
        }
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep_piece);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &bodies[i]);
        handles.push_back(h);
        headers.push_back(list);
    }
    double ms = -1;
    for (int round = 0; round < 2; round++) {
        auto t0 = clock_type::now();
        for (CURL *h : handles)
            curl_multi_add_handle(m, h);
        int running = 1, failed = 0;
        while (running) {
            curl_multi_perform(m, &running);
            int queued;
            while (CURLMsg *done = curl_multi_info_read(m, &queued))
                failed += done->msg == CURLMSG_DONE && done->data.result != CURLE_OK;
            if (running)
                curl_multi_poll(m, nullptr, 0, 100, nullptr);
        }
        for (CURL *h : handles)
            curl_multi_remove_handle(m, h);
        ms = failed ? -1 : ms_since(t0);
    }
    for (size_t i = 0; i < handles.size(); i++) {
        curl_easy_cleanup(handles[i]);
        curl_slist_free_all(headers[i]);
    }
    curl_multi_cleanup(m);
    return ms;
}

// Round trips of a TLS handshake with the server: LVSF_BENCH_TLS, "1.3"
// (one, the default) or "1.2" (two).
int handshake_round_trips()
{
    const char *v = std::getenv("LVSF_BENCH_TLS");
    return v && std::strcmp(v, "1.2") == 0 ? 2 : 1;
}

// The six providers in the services' shapes with a player's request (both
// hashes, size, file name, IMDb id, two languages). Arguments: warm (kept
// connections) or first search, and the providers all at once or in the
// fixed order ("concurrent": false). Beside it, the network's floor from the
// round trip measured and the server's log: at once, the longest chain on
// one connection, its requests plus TCP and TLS set-up on a new connection;
// one after another, every request and set-up in turn. A first search is
// also sent by curl processes at once, one per connection it used; a warm
// one at once by bare libcurl on connections it kept (curl_ms both).
void BM_SearchAtOnceHttps(benchmark::State &state)
{
    const bool warm = state.range(0) == 1, concurrent = state.range(1) == 1;
    if (!in_network(state))
        return;
    const double rtt = round_trip_ms();
    const int setup = 1 + handshake_round_trips();
    lvsf_test::TempDir bodies;
    double search_sum = 0, floor_sum = 0, curl_sum = 0, curl_best = 0;
    tally t, all;
    for (auto _ : state) {
        if (!prepared(warm, 119, concurrent) || !take_stats(t)) {
            state.SkipWithError("the warming search failed");
            return;
        }
        take_log();
        t = tally{};
        double ms = timed_search(119, concurrent);
        if (ms < 0 || !take_stats(t)) {
            state.SkipWithError(lvsubfetch_last_error());
            return;
        }
        state.SetIterationTime(ms / 1000);
        search_sum += ms;
        auto log = take_log();
        size_t longest = 0, total = 0;
        chain_lengths(log, longest, total);
        size_t opened = static_cast<size_t>(t.connections);
        all.connections += t.connections;
        all.tls_full += t.tls_full;
        all.requests += t.requests;
        // A new connection's chain starts with its set-up; a kept one's does not.
        double round_trips = concurrent ? static_cast<double>(longest + (opened ? setup : 0))
                                        : static_cast<double>(total + opened * setup);
        floor_sum += round_trips * rtt;
        if (warm && concurrent) {
            double bare_ms = kept_multi(log);
            if (bare_ms < 0) {
                state.SkipWithError("bare libcurl failed");
                return;
            }
            curl_sum += bare_ms;
            curl_best = curl_best == 0 ? bare_ms : std::min(curl_best, bare_ms);
        } else if (!warm) {
            double curl_ms = curl_processes(log, bodies);
            if (curl_ms < 0) {
                state.SkipWithError("a curl process failed");
                return;
            }
            curl_sum += curl_ms;
            curl_best = curl_best == 0 ? curl_ms : std::min(curl_best, curl_ms);
        }
    }
    double n = static_cast<double>(state.iterations());
    state.counters["rtt_ms"] = rtt;
    state.counters["floor_ms"] = floor_sum / n;
    state.counters["vs_floor"] = floor_sum > 0 ? search_sum / floor_sum : 0;
    state.counters["new_connections"] = all.connections / n;
    state.counters["tls_full"] = all.tls_full / n;
    state.counters["requests"] = all.requests / n;
    if (curl_sum > 0) {
        state.counters["curl_ms"] = curl_sum / n;
        state.counters["curl_best_ms"] = curl_best;
        state.counters["vs_curl"] = search_sum / curl_sum;
    }
    lvsubfetch_shutdown();
}

} // namespace

BENCHMARK(BM_SearchAtOnceHttps)->ArgNames({"warm", "concurrent"})->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteHashHttps)->ArgName("cold")->Arg(0)->Arg(1)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAndDownloadsHttps)->ArgName("reuse")->Arg(1)->Arg(0)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
