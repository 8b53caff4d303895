// Soak: 100,000 offline searches, each followed by a download, in one
// process. Resident memory is read after a warm-up and at the end; the run
// fails when it grew.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "harden_offline.h"
#include "lvsubfetch.h"

namespace {

constexpr long k_iterations = 100000;
constexpr long k_warmup = 500;
// Allocator noise allowed between the two readings; a leak of 6 bytes per
// iteration already exceeds it.
constexpr long k_slack_kib = 512;

long rss_kib()
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    std::fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One search of every subtitle provider, one download (a different result
// each time, so that every provider's download runs), the results JSON, and
// every tenth time a lyrics search.
void cycle(long i)
{
    lvsubfetch_search_ex(harden_offline::k_search_all);
    int n = lvsubfetch_result_count();
    if (n > 0)
        lvsubfetch_download(static_cast<int>(i % n));
    benchmark::DoNotOptimize(lvsubfetch_results_json());
    if (i % 10 == 0)
        lvsubfetch_search_by_title("Song Name", "Artist A", "en");
}

void BM_Soak(benchmark::State &state)
{
    char tmpl[] = "/tmp/lvsf-soak-XXXXXX";
    if (!mkdtemp(tmpl) || !harden_offline::write_dir(tmpl)) {
        state.SkipWithError("cannot prepare the offline directory");
        return;
    }
    std::string dir = tmpl;
    lvsubfetch_shutdown();
    if (lvsubfetch_set_fake_http(dir.c_str()) != 0 || harden_offline::install_hosts() != 0 ||
        lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "soak-rest-key") != 0 ||
        lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "soak-subdl-key") != 0 ||
        lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "soak", "soak-password") != 0) {
        state.SkipWithError(lvsubfetch_last_error());
        return;
    }
    long first = rss_kib();
    for (long i = 0; i < k_warmup; i++)
        cycle(i);
    long start = rss_kib();
    long i = 0;
    for (auto _ : state)
        cycle(i++);
    long end = rss_kib();
    int results = lvsubfetch_result_count();
    lvsubfetch_shutdown();
    std::string cleanup = "rm -rf '" + dir + "'";
    (void)!std::system(cleanup.c_str());

    state.counters["rss_first_kib"] = static_cast<double>(first);
    state.counters["rss_start_kib"] = static_cast<double>(start);
    state.counters["rss_end_kib"] = static_cast<double>(end);
    std::fprintf(stderr, "soak: %ld cycles, %d results per search; resident memory %ld KiB at load, "
                         "%ld KiB after %ld warm-up cycles, %ld KiB at the end\n",
                 i, results, first, start, k_warmup, end);
    if (results == 0)
        state.SkipWithError("the searches found nothing");
    else if (start < 0 || end > start + k_slack_kib)
        state.SkipWithError("resident memory grew");
}

} // namespace

BENCHMARK(BM_Soak)->Iterations(k_iterations)->Unit(benchmark::kMicrosecond);
