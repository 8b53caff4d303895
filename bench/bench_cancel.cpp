// How soon lvsubfetch_cancel, called from another thread, ends a search stuck
// on a loopback server, beside the deadline a cancel stands for: a search
// with "deadline_ms" on the same server, timed from the deadline's passing to
// its end. Through the built-in backend, on a server that never answers (it
// never accepts the connection) and on one that sends its answer's headers
// and then nothing; through a shell's socket backend (which calls back every
// 20 ms while it waits) on the latter. Times per iteration: from the first cancel that found the
// search running (or the deadline) to the search's return. Counters: the
// worst of them and the target, 100 ms; "ok" is 1 when every search ended
// cancelled (or past its deadline) with LVSF_ERR_TRANSPORT.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "http_server.h"
#include "lvsubfetch.h"
#include "silent_server.h"
#include "socket_http.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr double k_target_ms = 100;
constexpr int k_deadline_ms = 300;

// The server's base URL for Stremio: silent, or stalled after the headers.
std::string stremio_host(bool silent)
{
    static lvsf_test::SilentServer quiet;
    static lvsf_test::HttpServer stalling("", 600);
    return silent ? quiet.url() : stalling.url("/stall/60");
}

struct setup {
    const tavrin_http *table; // nullptr: the built-in backend
    bool silent;
};

void install(const setup &s)
{
    lvsubfetch_shutdown();
    if (lvsubfetch_set_http_backend(s.table) != LVSF_OK ||
        lvsubfetch_set_host(LVSF_P_STREMIO_OSDB, stremio_host(s.silent).c_str()) != LVSF_OK)
        std::abort();
}

double ms(clock_type::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(benchmark::State &state, double worst, bool ok)
{
    state.counters["worst_ms"] = worst;
    state.counters["target_ms"] = k_target_ms;
    state.counters["ok"] = ok ? 1 : 0;
}

void BM_CancelStalledSearch(benchmark::State &state, setup s)
{
    install(s);
    double worst = 0;
    bool ok = true;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        clock_type::time_point ended;
        int rc = -1;
        std::thread worker([&] {
            rc = lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})");
            ended = clock_type::now();
            done = true;
        });
        // Long enough for the search to wait inside its exchange.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        clock_type::time_point cancelled{};
        while (!done) {
            auto now = clock_type::now();
            if (lvsubfetch_cancel() == 1 && cancelled == clock_type::time_point{})
                cancelled = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        ok = ok && rc == LVSF_ERR_TRANSPORT && cancelled != clock_type::time_point{};
        double took = cancelled == clock_type::time_point{} ? 0 : ms(ended - cancelled);
        worst = std::max(worst, took);
        state.SetIterationTime(took / 1000);
    }
    report(state, worst, ok);
    lvsubfetch_shutdown();
}

void BM_DeadlineStalledSearch(benchmark::State &state, setup s)
{
    install(s);
    const std::string request =
        R"({"imdb_id":"tt7654321","providers":32,"deadline_ms":)" + std::to_string(k_deadline_ms) + "}";
    double worst = 0;
    bool ok = true;
    for (auto _ : state) {
        auto start = clock_type::now();
        int rc = lvsubfetch_search_ex(request.c_str());
        double past = std::max(0.0, ms(clock_type::now() - start) - k_deadline_ms);
        ok = ok && rc == LVSF_ERR_TRANSPORT;
        worst = std::max(worst, past);
        state.SetIterationTime(past / 1000);
    }
    report(state, worst, ok);
    lvsubfetch_shutdown();
}

#define LVSF_CANCEL_BENCH(name, table, silent)                                                            \
    BENCHMARK_CAPTURE(BM_CancelStalledSearch, name, setup{table, silent})                                 \
        ->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);                                 \
    BENCHMARK_CAPTURE(BM_DeadlineStalledSearch, name, setup{table, silent})                               \
        ->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond)
LVSF_CANCEL_BENCH(builtin_silent, nullptr, true);
LVSF_CANCEL_BENCH(builtin_after_headers, nullptr, false);
LVSF_CANCEL_BENCH(shell_after_headers, lvsf_test::socket_http(), false);

} // namespace
