// Requests per second through lvsf_send over the offline transport.
#include <benchmark/benchmark.h>

#include <string>

#include "lvsubfetch.h"
#include "temp_dir.h"
#include "transport/lvsf_http.h"

namespace {

void BM_SendOffline(benchmark::State &state)
{
    // One GET route answering range(0) bytes.
    lvsf_test::TempDir dir;
    // Every request in this benchmark is answered from these two files, so they are written before
    // the offline transport is pointed at the directory.
    dir.write("routes.txt", "GET /api/ - 200 body.bin\n");
    dir.write("body.bin", std::string(static_cast<size_t>(state.range(0)), 'x'));
    lvsubfetch_shutdown();
    if (lvsubfetch_set_fake_http(dir.path().c_str()) != 0) {
        state.SkipWithError(lvsubfetch_last_error());
        return;
    }
    const char *lines[] = {"Accept: application/json", "Api-Key: 0123456789abcdef"};
    lvsf_req req{};
    req.url = "https://api.example/api/v1/subtitles?query=bench";
    req.headers = lines;
    req.nheaders = 2;
    for (auto _ : state) {
        // Each iteration releases its own response inside the timed loop, so the figure covers the
        // release as well as the send, and bodies do not pile up across iterations.
        lvsf_resp resp;
        if (lvsf_send(LVSF_P_OSDB_REST, &req, &resp) != 0) {
            state.SkipWithError(lvsubfetch_last_error());
            break;
        }
        benchmark::DoNotOptimize(resp.body);
        lvsf_resp_free(&resp);
    }
    state.SetItemsProcessed(state.iterations());
    // Only body bytes count towards throughput, not the headers: 1,000 iterations at 1024 report
    // 1,024,000 bytes.
    state.SetBytesProcessed(state.iterations() * state.range(0));
    lvsubfetch_shutdown();
}
BENCHMARK(BM_SendOffline)->Arg(1024)->Arg(65536)->Arg(1 << 20);

} // namespace
