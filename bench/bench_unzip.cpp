// Extracting a deflated 16 MiB subtitle member, against zlib inflating the
// same raw deflate data on its own.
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

constexpr size_t k_size = 16777216;

// The offsets mark where the raw deflate data lies within bytes. One benchmark reads the whole
// archive and the other just that slice, so both decompress identical input.
struct archive {
    std::string bytes;
    size_t data_start = 0;
    size_t data_len = 0;
};

// The low byte goes first whatever the host's byte order, so 0x0102 is written as 02 01. Bits
// above the sixteenth are dropped.
void put16(std::string &s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}

// Built from two 16-bit halves, low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04.
void put32(std::string &s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Subtitle-like text: numbered cues with varying times and words.
std::string subtitle_text()
{
    static const char *const words[] = {"the", "tide", "keeper", "walks", "along", "a",
                                        "shore", "of", "glass", "and", "salt", "night"};
    std::string s;
    // The loop below can run past k_size by less than one cue, and a cue is at most 127 bytes
    // here, so the spare 256 bytes avoid a reallocation.
    s.reserve(k_size + 256);
    // A fixed seed gives the same text, and so the same compressed size, on every run. The
    // unsigned multiplication below wraps by definition, which the generator relies on.
    uint32_t seed = 12345;
    for (int cue = 1; s.size() < k_size; cue++) {
        char head[64];
        // Cue 61, for example, starts at 00:01:01,427 and ends at 00:01:01,927.
        std::snprintf(head, sizeof head, "%d\n00:%02d:%02d,%03d --> 00:%02d:%02d,%03d\n", cue,
                      cue / 60 % 60, cue % 60, cue * 7 % 1000, cue / 60 % 60, cue % 60,
                      (cue * 7 + 500) % 1000);
        s += head;
        for (int w = 0; w < 9; w++) {
            seed = seed * 1103515245u + 12345u;
            s += words[(seed >> 16) % 12];
            s += w == 8 ? "\n\n" : " ";
        }
    }
    // Cuts the text to exactly k_size, possibly in the middle of a cue, because both benchmarks
    // compare their output length with that number.
    s.resize(k_size);
    return s;
}

// The fields that a local header and a central directory entry share, from
// the version needed to the extra field's length.
void put_entry(std::string &s, uint32_t crc, size_t packed, size_t size, const std::string &name)
{
    // Both headers carry the real checksum and sizes up front. The name's bytes are not written
    // here: the caller appends them once the header is complete, which for the central entry means
    // after further fields.
    put16(s, 20);
    put16(s, 0);
    put16(s, 8);
    put32(s, 0);
    put32(s, crc);
    put32(s, static_cast<uint32_t>(packed));
    put32(s, static_cast<uint32_t>(size));
    put16(s, static_cast<unsigned>(name.size()));
    put16(s, 0);
}

// One deflated member "movie.srt" in a minimal archive.
const archive &the_archive()
{
    // Built on the first call and shared by both benchmarks. Each fetches it before its loop, so
    // generating and compressing the text is not timed.
    static archive a = [] {
        archive r;
        std::string text = subtitle_text();
        std::string packed = zlib_deflate(text, -15);
        // The checksum covers the uncompressed text, not the packed data.
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(text.size())));
        const std::string name = "movie.srt";
        std::string &s = r.bytes;
        put32(s, 0x04034b50);
        put_entry(s, crc, packed.size(), text.size(), name);
        s += name;
        // Signature, shared fields and name take 4 + 26 + 9 bytes, so the deflate data starts at
        // offset 39.
        r.data_start = s.size();
        r.data_len = packed.size();
        s += packed;
        size_t central = s.size();
        put32(s, 0x02014b50);
        put16(s, 20);
        put_entry(s, crc, packed.size(), text.size(), name);
        put16(s, 0);
        put16(s, 0);
        put16(s, 0);
        put32(s, 0);
        // The member's local header starts at byte 0 of the archive, hence a zero offset.
        put32(s, 0);
        s += name;
        // Measured before the end record is appended, so it covers the single central entry alone:
        // 46 bytes plus the 9 of the name, 55.
        size_t dir_size = s.size() - central;
        put32(s, 0x06054b50);
        put16(s, 0);
        put16(s, 0);
        put16(s, 1);
        put16(s, 1);
        put32(s, static_cast<uint32_t>(dir_size));
        put32(s, static_cast<uint32_t>(central));
        put16(s, 0);
        return r;
    }();
    return a;
}

void BM_unzip_subtitle(benchmark::State &state)
{
    const archive &a = the_archive();
    for (auto _ : state) {
        // Reset to null on each pass, so the frees below are harmless for a pointer that the call
        // leaves unset.
        char *data = nullptr, *name = nullptr;
        size_t len = 0;
        int rc = lvsf_unzip_subtitle(a.bytes.data(), a.bytes.size(), &data, &len, &name);
        if (rc != 0 || len != k_size)
            state.SkipWithError("extraction failed");
        benchmark::DoNotOptimize(data);
        std::free(data);
        std::free(name);
    }
    // Counts extracted bytes rather than packed ones, as the zlib benchmark does, so the two rates
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * k_size);
}

void BM_zlib_inflate(benchmark::State &state)
{
    const archive &a = the_archive();
    zlib_inflate_each(state, a.bytes.data() + a.data_start, a.data_len, k_size);
}

} // namespace

BENCHMARK(BM_unzip_subtitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib_inflate)->Unit(benchmark::kMillisecond);
