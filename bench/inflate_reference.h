// zlib on its own: the inflate that the library's readers are measured
// against (their inputs come from deflate_writer.h).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <zlib.h>

#include "deflate_writer.h"

// Inflates len bytes at data, raw deflate data (window_bits -15) or a gzip
// member that zlib checks against its trailer (31), into a fresh buffer of
// the known size: false unless it ended there. With crc, the CRC-32 of the
// output is taken after, as a zip reader checks it.
inline bool zlib_inflate_once(const char *data, size_t len, size_t size, int window_bits,
                              uint32_t *crc = nullptr)
{
    char *out = static_cast<char *>(std::malloc(size + 1));
    z_stream z{};
    inflateInit2(&z, window_bits);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = static_cast<uInt>(len);
    z.next_out = reinterpret_cast<Bytef *>(out);
    z.avail_out = static_cast<uInt>(size + 1);
    bool ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    if (crc)
        *crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef *>(out), z.total_out));
    benchmark::DoNotOptimize(out);
    std::free(out);
    return ok;
}

// Each iteration inflates the raw deflate data (len bytes at data) of size
// bytes into a fresh buffer of the known size.
inline void zlib_inflate_each(benchmark::State &state, const char *data, size_t len, size_t size)
{
    for (auto _ : state)
        if (!zlib_inflate_once(data, len, size, -15))
            state.SkipWithError("inflate failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
