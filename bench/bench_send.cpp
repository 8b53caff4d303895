// Requests per second through lvsf_send over the offline transport, beside
// the plain cost of the answer's bytes: the file it comes from read whole
// into a block of its size (x_file_read, round by round in the same run).
#include <benchmark/benchmark.h>

#include <string>

#include "lvsubfetch.h"
#include "paired_rounds.h"
#include "temp_dir.h"
#include "transport/lvsf_http.h"
#include "whole_file.h"

namespace {

void BM_SendOffline(benchmark::State &state)
{
    // One GET route answering range(0) bytes.
    const size_t size = static_cast<size_t>(state.range(0));
    lvsf_test::TempDir dir;
    dir.write("routes.txt", "GET /api/ - 200 body.bin\n");
    const std::string body = dir.write("body.bin", std::string(size, 'x'));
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
    paired_rounds rounds;
    for (auto _ : state) {
        rounds.reference(state, [&] {
            file_block block = read_whole(body, size);
            if (!block)
                state.SkipWithError("cannot read the body file");
            benchmark::DoNotOptimize(block.get());
        });
        int rc = 0;
        rounds.measured([&] {
            lvsf_resp resp;
            rc = lvsf_send(LVSF_P_OSDB_REST, &req, &resp);
            if (rc == 0) {
                benchmark::DoNotOptimize(resp.body);
                lvsf_resp_free(&resp);
            }
        });
        if (rc != 0) {
            state.SkipWithError(lvsubfetch_last_error());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.counters["x_file_read"] = rounds.ratio();
    lvsubfetch_shutdown();
}
BENCHMARK(BM_SendOffline)->Arg(1024)->Arg(65536)->Arg(1 << 20);

} // namespace
