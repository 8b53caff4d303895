// The gzip reader over arbitrary bytes: a result is NUL-terminated and within
// the 16 MiB ceiling, a failure leaves nothing behind. Then the trailer
// checks: the input as text, written by zlib as two gzip members, is read
// back whole; with one byte flipped it is refused or read back the same,
// never as another text.
#include <cstdlib>
#include <string>

#include <zlib.h>

#include "base/lvsf_codec.h"
#include "base/lvsf_util.h"

namespace {

// 0 and the output, or the failure code; traps on a broken contract.
int gunzip(const std::string &in, std::string *text)
{
    char *out = nullptr;
    size_t out_len = 0;
    int rc = lvsf_gunzip(in.data(), in.size(), &out, &out_len);
    if (rc != 0) {
        if (out || out_len || (rc != -1 && rc != -2 && rc != -3))
            __builtin_trap();
        return rc;
    }
    if (!out || out_len > 16777216 || out[out_len] != '\0')
        __builtin_trap();
    text->assign(out, out_len);
    std::free(out);
    return 0;
}

// One gzip member of text at the level, by zlib's own writer.
std::string gzip_member(const std::string &text, int level)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text;
    gunzip(std::string(reinterpret_cast<const char *>(data), size), &text);

    // Byte 0 picks the level (0: stored blocks) and bytes 1-2 the byte to
    // flip; the rest is the text, split between the members.
    if (size < 3)
        return 0;
    int level = data[0] % 10;
    size_t flip = static_cast<size_t>(data[1]) << 8 | data[2];
    const std::string plain(reinterpret_cast<const char *>(data) + 3, size - 3);
    const size_t half = plain.size() / 2;
    std::string packed =
        gzip_member(plain.substr(0, half), level) + gzip_member(plain.substr(half), level);
    if (gunzip(packed, &text) != 0 || text != plain)
        __builtin_trap();
    flip %= packed.size();
    packed[flip] = static_cast<char>(packed[flip] ^ (1 << (data[0] % 8)));
    if (gunzip(packed, &text) == 0 && text != plain)
        __builtin_trap();
    return 0;
}
