// Base64 decoding and gzip reading on a 16 MiB subtitle text, beside zlib's
// own inflate of the same stream: in gzip mode, which checks the trailer as
// the library does (the reference), and raw.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/lvsf_codec.h"
#include "base/lvsf_util.h"
#include "inflate_reference.h"
#include "paired_rounds.h"
#include "subtitle_text.h"

namespace {

constexpr size_t k_size = k_subtitle_size;

const std::string &base64_text(bool wrapped)
{
    static const std::string plain = [] {
        const std::string &text = subtitle_text();
        char *enc = lvsf_base64_encode(text.data(), text.size());
        if (!enc)
            throw std::runtime_error("encode failed");
        std::string s(enc);
        std::free(enc);
        return s;
    }();
    // 76 characters a line, as MIME and Python's base64.encodebytes write it.
    static const std::string lines = [] {
        std::string s;
        // append clamps the last piece to what is left: 16777216 bytes make 22369624 padded base64
        // characters, so the final line holds 12, and it gets a newline as well.
        for (size_t i = 0; i < plain.size(); i += 76)
            s.append(plain, i, 76).push_back('\n');
        return s;
    }();
    return wrapped ? lines : plain;
}

const std::string &gzip_stream()
{
    static const std::string gz = lvsf_test::zlib_deflate(subtitle_text(), 31);
    return gz;
}

void BM_base64_decode(benchmark::State &state)
{
    const std::string &text = base64_text(state.range(0) != 0);
    for (auto _ : state) {
        char *out;
        size_t len;
        if (lvsf_base64_decode(text.data(), text.size(), &out, &len) != 0 || len != k_size)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    // Counts encoded input, newlines included, whereas BM_gunzip counts decoded output, so the two
    // rates are not directly comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(state.range(0) ? "76-column lines" : "one line");
}
BENCHMARK(BM_base64_decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each round also inflates the stream in zlib's gzip mode (CRC-32 and size
// checked), timed apart: x_zlib_gzip is the library's time over zlib's,
// round by round in the same run.
void BM_gunzip(benchmark::State &state)
{
    const std::string &gz = gzip_stream();
    paired_rounds rounds;
    for (auto _ : state) {
        rounds.reference(state, [&] {
            if (!zlib_inflate_once(gz.data(), gz.size(), k_size, 31))
                state.SkipWithError("zlib failed");
        });
        rounds.measured([&] {
            char *out;
            size_t len;
            if (lvsf_gunzip(gz.data(), gz.size(), &out, &len) != 0 || len != k_size)
                state.SkipWithError("gunzip failed");
            benchmark::DoNotOptimize(out);
            std::free(out);
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
    state.counters["x_zlib_gzip"] = rounds.ratio();
}
BENCHMARK(BM_gunzip)->Unit(benchmark::kMillisecond);

// zlib's gzip mode alone: the same stream, checked against its trailer.
void BM_zlib_gunzip(benchmark::State &state)
{
    const std::string &gz = gzip_stream();
    for (auto _ : state)
        if (!zlib_inflate_once(gz.data(), gz.size(), k_size, 31))
            state.SkipWithError("inflate failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_size));
}
BENCHMARK(BM_zlib_gunzip)->Unit(benchmark::kMillisecond);

// zlib alone, raw: the same deflate data, unchecked, into a buffer of the known size.
void BM_zlib_inflate(benchmark::State &state)
{
    const std::string &gz = gzip_stream();
    const size_t header = 10; // deflateInit2 with 31 writes no optional fields
    // Cuts off the 10-byte gzip header and the 8-byte trailer with CRC-32 and length, since a raw
    // inflate expects neither.
    zlib_inflate_each(state, gz.data() + header, gz.size() - header - 8, k_size);
}
BENCHMARK(BM_zlib_inflate)->Unit(benchmark::kMillisecond);

} // namespace
