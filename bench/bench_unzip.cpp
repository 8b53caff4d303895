// Extracting a deflated 16 MiB subtitle member, against zlib inflating the
// same raw deflate data on its own and then taking its CRC-32 (the
// reference: the same work with zlib alone), and inflating it unchecked.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "base/lvsf_codec.h"
#include "inflate_reference.h"
#include "providers/lvsf_subdl.h"

namespace {

// Serves as the exact length of the text, the output length the runs require and the byte count
// behind their throughput figures.
constexpr size_t k_size = 16777216;

// Subtitle-like text: numbered cues with varying times and words.
std::string subtitle_text()
{
    static const char *const words[] = {"the", "tide", "keeper", "walks", "along", "a",
                                        "shore", "of", "glass", "and", "salt", "night"};
    std::string s;
    // The loop stops only after passing k_size, and a cue takes about 100 bytes at most, so 256
    // spare bytes avoid a reallocation.
    s.reserve(k_size + 256);
    uint32_t seed = 12345;
    for (int cue = 1; s.size() < k_size; cue++) {
        char head[64];
        // Cue 200 gives "00:03:20,400 --> 00:03:20,900": 200 / 60 is 3, 200 % 60 is 20, and 1400 %
        // 1000 is 400.
        std::snprintf(head, sizeof head, "%d\n00:%02d:%02d,%03d --> 00:%02d:%02d,%03d\n", cue,
                      cue / 60 % 60, cue % 60, cue * 7 % 1000, cue / 60 % 60, cue % 60,
                      (cue * 7 + 500) % 1000);
        s += head;
        for (int w = 0; w < 9; w++) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed makes the text the same in
            // every run.
            seed = seed * 1103515245u + 12345u;
            // Takes the high bits because the low ones of such a generator repeat after short
            // periods; 12 must match the number of words.
            s += words[(seed >> 16) % 12];
            s += w == 8 ? "\n\n" : " ";
        }
    }
    // Cuts the last cue wherever the limit falls.
    s.resize(k_size);
    return s;
}

// One deflated member "movie.srt" in a minimal archive.
const lvsf_test::zip_archive &the_archive()
{
    // Built on the first call; the benchmarks call this before their loops, which keeps generation
    // and compression out of the timings.
    static const lvsf_test::zip_archive a = lvsf_test::zip_of_one("movie.srt", subtitle_text(), true);
    return a;
}

void BM_unzip_subtitle(benchmark::State &state)
{
    const lvsf_test::zip_archive &a = the_archive();
    for (auto _ : state) {
        char *data = nullptr, *name = nullptr;
        size_t len = 0;
        int rc = lvsf_unzip_subtitle(a.bytes.data(), a.bytes.size(), &data, &len, &name);
        if (rc != 0 || len != k_size)
            state.SkipWithError("extraction failed");
        benchmark::DoNotOptimize(data);
        // Both blocks are the caller's to free, inside the timed loop, as the zlib runs also free
        // theirs.
        std::free(data);
        std::free(name);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * k_size);
}

void BM_zlib_inflate_crc32(benchmark::State &state)
{
    const lvsf_test::zip_archive &a = the_archive();
    for (auto _ : state) {
        uint32_t crc = 0;
        // Starts at data_start because -15 expects raw deflate data, with no archive header before
        // it.
        if (!zlib_inflate_once(a.bytes.data() + a.data_start, a.data_len, k_size, -15, &crc))
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * k_size);
}

void BM_zlib_inflate(benchmark::State &state)
{
    const lvsf_test::zip_archive &a = the_archive();
    zlib_inflate_each(state, a.bytes.data() + a.data_start, a.data_len, k_size);
}

} // namespace

BENCHMARK(BM_unzip_subtitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib_inflate_crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib_inflate)->Unit(benchmark::kMillisecond);
