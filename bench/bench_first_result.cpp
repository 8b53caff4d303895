// How soon a player has a search's first result when one provider stalls:
// Stremio answers at once from a loopback server, the hub's requests stall,
// and the search has a 3,000 ms deadline. The reference is the search alone,
// which holds Stremio's results until the deadline; beside it the same search
// with the outcome callback raising the flag the interrupt reads at the
// first provider with results. Times per iteration: the search's call to its
// return, through the built-in backend, the providers asked at once.
// Counters: "ok" 1 when every search returned 0 with Stremio's result, and
// beside the early one "reference_ms", the reference's mean in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "http_server.h"
#include "lvsubfetch.h"
#include "temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr char k_request[] =
    R"({"imdb_id":"tt7654321","query":"Tide Keeper","providers":36,"deadline_ms":3000})";

// Stremio's answer, in the addon's shape.
constexpr char k_stremio_answer[] =
    R"({"subtitles":[{"id":"1953766280","url":"https://subs5.strem.io/en/download/file/1953766280",)"
    R"("SubEncoding":"UTF-8","lang":"eng","m":"h","g":"14"}],"cacheMaxAge":14400})";

struct servers {
    lvsf_test::TempDir dir;
    lvsf_test::HttpServer http{dir.path(), 600};
    servers() { dir.write("subtitles/movie/tt7654321.json", k_stremio_answer); }
};

servers &loopback()
{
    static servers s;
    return s;
}

void install()
{
    lvsubfetch_shutdown();
    servers &s = loopback();
    if (lvsubfetch_set_http_backend(nullptr) != LVSF_OK ||
        lvsubfetch_set_host(LVSF_P_STREMIO_OSDB, s.http.url("/files").c_str()) != LVSF_OK ||
        lvsubfetch_set_host(LVSF_P_SUBHUB, s.http.url("/stall/60").c_str()) != LVSF_OK)
        std::abort();
}

std::atomic<bool> g_have_results;

void on_outcome(void *, int, int, int count)
{
    if (count > 0)
        g_have_results = true;
}

int have_results(void *)
{
    return g_have_results ? 1 : 0;
}

double g_reference_ms; // the reference's mean, for the ratio of the run after it

void run(benchmark::State &state, bool early)
{
    install();
    if (early) {
        lvsubfetch_set_outcome_callback(on_outcome, nullptr);
        lvsubfetch_set_interrupt(have_results, nullptr);
    }
    double total_ms = 0;
    bool ok = true;
    for (auto _ : state) {
        g_have_results = false;
        auto start = clock_type::now();
        int rc = lvsubfetch_search_ex(k_request);
        double took = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        ok = ok && rc == LVSF_OK && lvsubfetch_result_count() == 1 &&
             lvsubfetch_result_provider(0) == LVSF_P_STREMIO_OSDB;
        total_ms += took;
        state.SetIterationTime(took / 1000);
    }
    if (!early)
        g_reference_ms = total_ms / static_cast<double>(state.iterations());
    else if (g_reference_ms > 0)
        state.counters["reference_ms"] = g_reference_ms;
    state.counters["ok"] = ok ? 1 : 0;
    lvsubfetch_shutdown();
}

void BM_StalledProviderHoldsTheResultsUntilTheDeadline(benchmark::State &state)
{
    run(state, false);
}

void BM_FirstResultStopsTheWait(benchmark::State &state)
{
    run(state, true);
}

BENCHMARK(BM_StalledProviderHoldsTheResultsUntilTheDeadline)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstResultStopsTheWait)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
