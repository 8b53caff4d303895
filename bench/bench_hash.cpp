// Media hashes side by side with their references, timed in the same
// iterations: the file hashes of a multi-GiB sparse file (warm page cache)
// against pread of the same regions (plus OpenSSL MD5 for Shooter), and the
// MD5 unit against OpenSSL's MD5(). The counter "ratio" is ours / reference.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hash/lvmhash.h"
#include "hash/md5.h"
#include "sparse_video.h"

namespace {

// The video with its pages in the cache.
struct WarmVideo : SparseVideo {
    WarmVideo()
    {
        lvmhash_opensubtitles_file(path.c_str());
        lvmhash_shooter_file(path.c_str(), nullptr);
    }
};

const std::string &video()
{
    static const WarmVideo v;
    return v.path;
}

// Runs ours and ref alternately in every iteration, in swapped order every
// other time, and reports both mean times and their ratio.
template <class Ours, class Ref> void side_by_side(benchmark::State &state, Ours ours, Ref ref)
{
    using clock = std::chrono::steady_clock;
    clock::duration t_ours{}, t_ref{};
    bool ours_first = true;
    for (auto _ : state) {
        auto t0 = clock::now();
        if (ours_first)
            ours();
        else
            ref();
        auto t1 = clock::now();
        if (ours_first)
            ref();
        else
            ours();
        auto t2 = clock::now();
        t_ours += ours_first ? t1 - t0 : t2 - t1;
        t_ref += ours_first ? t2 - t1 : t1 - t0;
        ours_first = !ours_first;
    }
    const double n = double(state.iterations());
    const double us_ours = std::chrono::duration<double, std::micro>(t_ours).count();
    const double us_ref = std::chrono::duration<double, std::micro>(t_ref).count();
    state.counters["ours_us"] = us_ours / n;
    state.counters["ref_us"] = us_ref / n;
    state.counters["ratio"] = us_ours / us_ref;
}

// The reference must learn the size too before it can read the tail.
int open_sized(const char *path, int64_t *size)
{
    int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        std::abort();
    *size = st.st_size;
    return fd;
}

void pread_full(int fd, unsigned char *buf, size_t len, int64_t off)
{
    if (pread(fd, buf, len, off) != ssize_t(len))
        std::abort();
}

void BM_OpenSubtitlesFile(benchmark::State &state)
{
    const char *path = video().c_str();
    static unsigned char buf[2][65536];
    side_by_side(
        state,
        [&] {
            if (lvmhash_opensubtitles_file(path) != LVMHASH_OK)
                std::abort();
            benchmark::DoNotOptimize(lvmhash_result()[0]);
        },
        [&] {
            int64_t size;
            int fd = open_sized(path, &size);
            pread_full(fd, buf[0], 65536, 0);
            pread_full(fd, buf[1], 65536, size - 65536);
            close(fd);
            benchmark::DoNotOptimize(buf);
        });
}
BENCHMARK(BM_OpenSubtitlesFile)->MinTime(1.0);

void BM_ShooterFile(benchmark::State &state)
{
    const char *path = video().c_str();
    static unsigned char buf[4][4096];
    side_by_side(
        state,
        [&] {
            if (lvmhash_shooter_file(path, nullptr) != LVMHASH_OK)
                std::abort();
            benchmark::DoNotOptimize(lvmhash_result()[0]);
        },
        [&] {
            unsigned char digest[4][16];
            int64_t size;
            int fd = open_sized(path, &size);
            const int64_t off[4] = {4096, 2 * (size / 3), size / 3, size - 8192};
            for (int i = 0; i < 4; i++) {
                pread_full(fd, buf[i], 4096, off[i]);
                MD5(buf[i], 4096, digest[i]);
            }
            close(fd);
            benchmark::DoNotOptimize(digest);
        });
}
BENCHMARK(BM_ShooterFile)->MinTime(1.0);

void BM_Md5(benchmark::State &state)
{
    const size_t len = size_t(state.range(0));
    std::vector<unsigned char> data(len);
    for (size_t i = 0; i < len; i++)
        data[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    unsigned char a[16], b[16];
    side_by_side(
        state,
        [&] {
            lvm_md5(data.data(), len, a);
            benchmark::DoNotOptimize(a);
        },
        [&] {
            MD5(data.data(), len, b);
            benchmark::DoNotOptimize(b);
        });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len) * 2);
}
BENCHMARK(BM_Md5)->Arg(16 << 10)->Arg(1 << 20)->MinTime(1.0);

} // namespace
