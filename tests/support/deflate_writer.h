// zlib's own writer, for inputs of the readers in the benchmarks and fuzz
// targets: deflate data, and a minimal zip archive of one member.
//
//     std::string gz = lvsf_test::zlib_deflate(text, 31);        // a gzip member
//     lvsf_test::zip_archive a = lvsf_test::zip_of_one("a.srt", text, true);
//
// Both throw std::runtime_error when zlib fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <zlib.h>

namespace lvsf_test {

// in deflated at level (0 stores): window_bits -15 for raw deflate data, 15
// for a zlib stream, 31 for a gzip member.
inline std::string zlib_deflate(const std::string &in, int window_bits, int level = 6)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        deflateEnd(&z);
        throw std::runtime_error("deflate failed");
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An archive and where its member's (packed) bytes lie in it.
struct zip_archive {
    std::string bytes;
    size_t data_start = 0;
    size_t data_len = 0;
};

namespace detail {

inline void put16(std::string &s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}

inline void put32(std::string &s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

} // namespace detail

// One member name holding text, stored or deflated, with its CRC-32: a local
// header, the data, one central directory entry and its end record.
inline zip_archive zip_of_one(const std::string &name, const std::string &text, bool deflated)
{
    using detail::put16;
    using detail::put32;
    const std::string packed = deflated ? zlib_deflate(text, -15) : text;
    const uint32_t crc = static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef *>(text.data()), text.size()));
    // The fields both headers share, from the version needed to the extra
    // field's length.
    auto entry = [&](std::string &s) {
        put16(s, 20);
        put16(s, 0);
        put16(s, deflated ? 8 : 0);
        put32(s, 0); // time and date
        put32(s, crc);
        put32(s, static_cast<uint32_t>(packed.size()));
        put32(s, static_cast<uint32_t>(text.size()));
        put16(s, static_cast<unsigned>(name.size()));
        put16(s, 0);
    };
    zip_archive a;
    std::string &s = a.bytes;
    put32(s, 0x04034b50);
    entry(s);
    s += name;
    a.data_start = s.size();
    a.data_len = packed.size();
    s += packed;
    const size_t central = s.size();
    put32(s, 0x02014b50);
    put16(s, 20);
    entry(s);
    put16(s, 0); // comment, disk, internal and external attributes
    put16(s, 0);
    put16(s, 0);
    put32(s, 0);
    put32(s, 0); // the local header's offset
    s += name;
    const size_t dir_size = s.size() - central;
    put32(s, 0x06054b50);
    put32(s, 0); // disk numbers
    put16(s, 1);
    put16(s, 1);
    put32(s, static_cast<uint32_t>(dir_size));
    put32(s, static_cast<uint32_t>(central));
    put16(s, 0);
    return a;
}

} // namespace lvsf_test
