// Requests per second through lvsf_send over the offline transport.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lvsf_http.h"
#include "lvsubfetch.h"

namespace {

// A directory with one GET route answering body_size bytes.
class route_dir {
public:
    explicit route_dir(size_t body_size)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lvsf-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        write("routes.txt", "GET /api/ - 200 body.bin\n");
        write("body.bin", std::string(body_size, 'x'));
    }
    ~route_dir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const char *path() const { return path_.c_str(); }

private:
    void write(const char *name, const std::string &content)
    {
        FILE *f = std::fopen((path_ + "/" + name).c_str(), "wb");
        if (!f)
            return;
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    std::string path_;
};

void BM_SendOffline(benchmark::State &state)
{
    route_dir dir(static_cast<size_t>(state.range(0)));
    lvsubfetch_shutdown();
    if (lvsubfetch_set_fake_http(dir.path()) != 0) {
        state.SkipWithError(lvsubfetch_last_error());
        return;
    }
    const char *lines[] = {"Accept: application/json", "Api-Key: 0123456789abcdef"};
    lvsf_req req{};
    req.url = "https://api.example/api/v1/subtitles?query=bench";
    req.headers = lines;
    req.nheaders = 2;
    for (auto _ : state) {
        lvsf_resp resp;
        if (lvsf_send(LVSF_P_OSDB_REST, &req, &resp) != 0) {
            state.SkipWithError(lvsubfetch_last_error());
            break;
        }
        benchmark::DoNotOptimize(resp.body);
        lvsf_resp_free(&resp);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
    lvsubfetch_shutdown();
}
BENCHMARK(BM_SendOffline)->Arg(1024)->Arg(65536)->Arg(1 << 20);

} // namespace
