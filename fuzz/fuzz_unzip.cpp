// The zip reader over arbitrary archives: an extracted member is within the
// 16 MiB limit, NUL-terminated and comes with its stored name (which may
// begin with a NUL byte, so read as text it can be empty); a failure leaves
// nothing behind. Then the CRC check: the input as one member of an archive,
// stored or deflated, is extracted as it is; with one byte of the archive
// flipped it is refused or extracted the same, never as another text.
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "base/lvsf_codec.h"
#include "base/lvsf_util.h"
#include "fuzz_support.h"
#include "providers/lvsf_subdl.h"

namespace {

// 0 and the member's bytes, or the failure code; traps on a broken contract.
int unzip(const std::string &archive, std::string *member)
{
    char *out = nullptr, *name = nullptr;
    size_t out_len = 0;
    int rc = lvsf_unzip_subtitle(archive.data(), archive.size(), &out, &out_len, &name);
    fuzz::check_code(rc, {0, -1, -2, -3, -4});
    if (rc != 0) {
        if (out || name || out_len)
            __builtin_trap();
        return rc;
    }
    if (!out || !name || out_len > LVSF_16MIB || out[out_len] != '\0')
        __builtin_trap();
    member->assign(out, out_len);
    std::free(out);
    std::free(name);
    return 0;
}

void put16(std::string &s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}

void put32(std::string &s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Raw deflate data of text.
std::string raw_deflate(const std::string &text)
{
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An archive of one member "a.srt" holding text, stored or deflated.
std::string archive_of(const std::string &text, bool deflated)
{
    const std::string name = "a.srt";
    const std::string body = deflated ? raw_deflate(text) : text;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(text.size())));
    const unsigned method = deflated ? 8 : 0;
    // The fields from the version needed to the name length, in both headers.
    auto fields = [&](std::string &s) {
        put16(s, 20);
        put16(s, 0);
        put16(s, method);
        put32(s, 0); // time and date
        put32(s, crc);
        put32(s, static_cast<uint32_t>(body.size()));
        put32(s, static_cast<uint32_t>(text.size()));
        put16(s, static_cast<unsigned>(name.size()));
    };
    std::string zip;
    put32(zip, 0x04034b50);
    fields(zip);
    put16(zip, 0);
    zip += name + body;
    const size_t dir = zip.size();
    put32(zip, 0x02014b50);
    put16(zip, 20);
    fields(zip);
    put16(zip, 0); // extra, comment, disk, attributes
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put32(zip, 0);
    put32(zip, 0); // the local header's offset
    zip += name;
    const size_t dir_size = zip.size() - dir;
    put32(zip, 0x06054b50);
    put32(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, static_cast<uint32_t>(dir_size));
    put32(zip, static_cast<uint32_t>(dir));
    put16(zip, 0);
    return zip;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string member;
    unzip(std::string(reinterpret_cast<const char *>(data), size), &member);

    // Byte 0 picks stored or deflated and the bit, bytes 1-2 the byte to
    // flip; the rest is the member.
    if (size < 3)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 3, size - 3);
    std::string zip = archive_of(text, data[0] & 1);
    if (unzip(zip, &member) != 0 || member != text)
        __builtin_trap();
    size_t flip = (static_cast<size_t>(data[1]) << 8 | data[2]) % zip.size();
    zip[flip] = static_cast<char>(zip[flip] ^ (1 << (data[0] >> 1 & 7)));
    if (unzip(zip, &member) == 0 && member != text)
        __builtin_trap();
    return 0;
}
