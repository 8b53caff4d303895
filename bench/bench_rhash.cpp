// Remote hashing of a multi-GiB sparse file on loopback (built-in libcurl
// backend, the range-reading test server) side by side with the local-file
// hashes of the same file. Counters: requests and bytes of one remote call
// (4 and 139264 expected), mean times of both, and remote / local.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http_server.h"
#include "lvsubfetch.h"
#include "sparse_video.h"

namespace {

// The video served by the loopback server, through the built-in backend.
struct Setup {
    Setup()
    {
        if (lvsubfetch_set_http_backend(nullptr) != LVSF_OK)
            std::abort();
    }
    SparseVideo video;
    lvsf_test::HttpServer server{video.dir.path(), 600};
    const std::string url = server.url("/files/video.mkv");
};

const Setup &setup()
{
    static Setup s;
    return s;
}

int64_t member(const char *json, const char *name)
{
    const char *p = std::strstr(json, name);
    return p ? std::strtoll(p + std::strlen(name), nullptr, 10) : -1;
}

void BM_RemoteVsLocal(benchmark::State &state)
{
    const Setup &s = setup();
    char out[512];
    using clock = std::chrono::steady_clock;
    clock::duration t_remote{}, t_local{};
    std::string remote_osdb, local_osdb;
    for (auto _ : state) {
        auto t0 = clock::now();
        if (lvsubfetch_hash_http_url(s.url.c_str(), nullptr, 3, out, sizeof out) != LVSF_OK)
            state.SkipWithError(lvsubfetch_last_error());
        auto t1 = clock::now();
        const char *osdb = lvsubfetch_hash_opensubtitles(s.video.path.c_str());
        const char *shooter = lvsubfetch_hash_shooter(s.video.path.c_str());
        auto t2 = clock::now();
        benchmark::DoNotOptimize(osdb);
        benchmark::DoNotOptimize(shooter);
        t_remote += t1 - t0;
        t_local += t2 - t1;
    }
    const double n = double(state.iterations());
    const double remote = std::chrono::duration<double, std::micro>(t_remote).count();
    const double local = std::chrono::duration<double, std::micro>(t_local).count();
    state.counters["requests"] = double(member(out, "\"requests\":"));
    state.counters["bytes"] = double(member(out, "\"bytes\":"));
    state.counters["remote_us"] = remote / n;
    state.counters["local_us"] = local / n;
    state.counters["ratio"] = remote / local;
}
BENCHMARK(BM_RemoteVsLocal)->MinTime(2.0)->UseRealTime();

} // namespace
