// Remote hashing of a multi-GiB sparse file on loopback (built-in libcurl
// backend, the range-reading test server) side by side with the local-file
// hashes of the same file. Counters: requests and bytes of one remote call
// (4 and 139264 expected), mean times of both, and remote / local.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "http_server.h"
#include "lvsubfetch.h"

namespace {

constexpr int64_t k_size = 6LL * 1024 * 1024 * 1024 + 12345;

struct Setup {
    Setup()
    {
        char dir[] = "/tmp/lvsf-bench-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        dir_ = dir;
        path = dir_ + "/video.mkv";
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, k_size) != 0)
            std::abort();
        std::vector<unsigned char> bytes(65536);
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = static_cast<unsigned char>(i * 131 + 7);
        for (int64_t off : {int64_t(0), k_size / 3, 2 * (k_size / 3), k_size - 65536})
            if (pwrite(fd, bytes.data(), bytes.size(), off) != ssize_t(bytes.size()))
                std::abort();
        close(fd);
        server = new lvsf_test::HttpServer(dir_, 600);
        url = server->url("/files/video.mkv");
        if (lvsubfetch_set_http_backend(nullptr) != LVSF_OK)
            std::abort();
    }
    ~Setup()
    {
        delete server;
        unlink(path.c_str());
        rmdir(dir_.c_str());
    }
    std::string path, url;
    lvsf_test::HttpServer *server;

private:
    std::string dir_;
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
        const char *osdb = lvsubfetch_hash_opensubtitles(s.path.c_str());
        const char *shooter = lvsubfetch_hash_shooter(s.path.c_str());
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
