// The zip reader over arbitrary archives: an extracted member is within the
// 16 MiB limit, NUL-terminated and comes with its stored name (which may
// begin with a NUL byte, so read as text it can be empty); a failure leaves
// nothing behind. Then the CRC check: the input as one member of an archive,
// stored or deflated, is extracted as it is; with one bit of its bytes in
// the archive flipped it is refused or extracted the same, never as another
// text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_codec.h"
#include "base/lvsf_util.h"
#include "deflate_writer.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string member;
    unzip(std::string(reinterpret_cast<const char *>(data), size), &member);

    // Byte 0 picks stored or deflated and the bit, bytes 1-2 the byte of the
    // member's (packed) bytes to flip; the rest is the member.
    if (size < 3)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 3, size - 3);
    lvsf_test::zip_archive zip = lvsf_test::zip_of_one("a.srt", text, data[0] & 1);
    if (unzip(zip.bytes, &member) != 0 || member != text)
        __builtin_trap();
    if (zip.data_len == 0)
        return 0;
    const size_t flip =
        zip.data_start + (static_cast<size_t>(data[1]) << 8 | data[2]) % zip.data_len;
    zip.bytes[flip] = static_cast<char>(zip.bytes[flip] ^ (1 << (data[0] >> 1 & 7)));
    if (unzip(zip.bytes, &member) == 0 && member != text)
        __builtin_trap();
    return 0;
}
