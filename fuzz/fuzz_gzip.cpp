// The gzip reader over arbitrary bytes: a result is NUL-terminated and within
// the 16 MiB ceiling, a failure leaves nothing behind. Then the trailer
// checks: the input as text, written by zlib as two gzip members, is read
// back whole; with one bit of the first member's data or trailer flipped it
// is refused or read back the same, never as another text.
#include <cstdlib>
#include <string>

#include "base/lvsf_codec.h"
#include "base/lvsf_util.h"
#include "deflate_writer.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text;
    gunzip(std::string(reinterpret_cast<const char *>(data), size), &text);

    // Byte 0 picks the level (0: stored blocks) and the bit, bytes 1-2 the
    // byte to flip within the first member's deflate data and trailer (past
    // zlib's 10-byte header); the rest is the text, split between the members.
    if (size < 3)
        return 0;
    const int level = data[0] % 10;
    const std::string plain(reinterpret_cast<const char *>(data) + 3, size - 3);
    const size_t half = plain.size() / 2;
    const std::string first = lvsf_test::zlib_deflate(plain.substr(0, half), 31, level);
    std::string packed = first + lvsf_test::zlib_deflate(plain.substr(half), 31, level);
    if (gunzip(packed, &text) != 0 || text != plain)
        __builtin_trap();
    const size_t flip = 10 + (static_cast<size_t>(data[1]) << 8 | data[2]) % (first.size() - 10);
    packed[flip] = static_cast<char>(packed[flip] ^ (1 << (data[0] % 8)));
    if (gunzip(packed, &text) == 0 && text != plain)
        __builtin_trap();
    return 0;
}
