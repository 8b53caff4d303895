// zlib on its own: the deflate that makes the benchmarks' inputs, and the
// inflate that the library's readers are measured against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <zlib.h>

// in deflated at level 6: window_bits -15 for raw deflate data, 31 for a
// gzip stream.
inline std::string zlib_deflate(const std::string &in, int window_bits)
{
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Each iteration inflates the raw deflate data (len bytes at data) of size
// bytes into a fresh buffer of the known size.
inline void zlib_inflate_each(benchmark::State &state, const char *data, size_t len, size_t size)
{
    for (auto _ : state) {
        char *out = static_cast<char *>(std::malloc(size + 1));
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = static_cast<uInt>(len);
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = static_cast<uInt>(size + 1);
        if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != size)
            state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
