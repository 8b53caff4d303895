/*
 * Computes two video-file fingerprints, one from a file's size plus its first and last 64 KiB and
 * one from the MD5 of four 4096-byte blocks, and a string hash that stands in for the second on
 * small files. Each fingerprint can be made from a path or from chunks the caller has read, and
 * both routes share the same summing and block-hashing helpers. Results and error texts go into
 * two static buffers, so a caller checks the returned status first and reads the matching buffer
 * before making another call.
 */
#include "hash/lvmhash.h"

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hash/md5.h"

namespace {

constexpr size_t OSDB_CHUNK = 65536;
constexpr size_t SHOOTER_BLOCK = 4096;
constexpr int64_t SHOOTER_MIN = 8192; // files this size or smaller use the fallback
constexpr char k_hex[] = "0123456789abcdef";

// One buffer for the whole process, overwritten by the next hash. The longest text is the
// four-block form: 4 * 32 digits, 3 semicolons and a terminator, 132 bytes.
char g_result[256];
char g_error[256];

// Returns the status it was given, so a caller can record the message and leave in one statement.
int fail(int status, const char *message)
{
    std::snprintf(g_error, sizeof g_error, "%s", message);
    return status;
}

// Eight bytes as a little-endian word (one load on little-endian hosts).
inline uint64_t le64(const unsigned char *p)
{
    // Each byte is widened before it is shifted, since a shift by 32 or more would not fit an int.
    // Reading by bytes also lets p have any alignment.
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 |
           uint64_t(p[7]) << 56;
}

// min(left, 8) bytes as the low bytes of a little-endian word, high bytes zero.
uint64_t read_le_u64_pad(const unsigned char *p, size_t left)
{
    if (left >= 8)
        return le64(p);
    // Example: the three bytes 01 02 03 give 0x030201. Nothing past left is read.
    uint64_t v = 0;
    for (size_t i = 0; i < left; i++)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Wrapping sum of the little-endian words of n bytes, the last one padded.
uint64_t sum_words(const unsigned char *p, size_t n)
{
    // Four separate sums can be joined at the end because addition modulo 2^64 gives the same
    // total in any order.
    uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 += le64(p + i);
        s1 += le64(p + i + 8);
        s2 += le64(p + i + 16);
        s3 += le64(p + i + 24);
    }
    // Takes what the 32-byte rounds left. With n = 45 one round covers bytes 0 to 31, then come a
    // full word at 32 and a padded one of 5 bytes at 40.
    for (; i < n; i += 8)
        s0 += read_le_u64_pad(p + i, n - i);
    return s0 + s1 + s2 + s3;
}

// Writes exactly 2 * n characters, high half of each byte first (0xA7 gives "a7"), and no
// terminator; the caller adds it.
void put_hex(char *out, const unsigned char *bytes, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = k_hex[bytes[i] >> 4];
        out[2 * i + 1] = k_hex[bytes[i] & 15];
    }
}

void put_u64_hex(uint64_t v)
{
    // Fills from the last digit backwards over a fixed 16 places, so leading zeros are kept: 255
    // becomes "00000000000000ff".
    for (int i = 15; i >= 0; i--, v >>= 4)
        g_result[i] = k_hex[v & 15];
    g_result[16] = '\0';
}

// Copies g_result to the caller's buffer when one is given.
int copy_out(char *out_hex, size_t out_cap)
{
    // No buffer is not an error: the text can still be read through lvmhash_result.
    if (!out_hex)
        return LVMHASH_OK;
    size_t n = std::strlen(g_result);
    // The terminator counts too, so the size-and-sum hash needs 17 bytes. On failure nothing is
    // copied, but g_result keeps the finished hash.
    if (out_cap < n + 1)
        return fail(LVMHASH_ERR_OUT_CAP, "output buffer too small");
    std::memcpy(out_hex, g_result, n + 1);
    return LVMHASH_OK;
}

// The checks shared by both chunk forms; out_hex is emptied first.
int chunk_prologue(int64_t total_size, char *out_hex, size_t out_cap)
{
    g_error[0] = '\0';
    g_result[0] = '\0';
    // Done before the argument checks so that a refused call still leaves an empty string in the
    // caller's buffer, provided it has room for one byte.
    if (out_hex && out_cap)
        out_hex[0] = '\0';
    if (total_size < 0)
        return fail(LVMHASH_ERR_ARG, "total_size is negative");
    if (!out_hex && out_cap)
        return fail(LVMHASH_ERR_ARG, "null out_hex with nonzero out_cap");
    return LVMHASH_OK;
}

// An open file descriptor, closed on every path out.
class file_fd {
public:
    file_fd() = default;
    explicit file_fd(int fd) : fd_(fd) {}
    file_fd(const file_fd &) = delete;
    file_fd &operator=(const file_fd &) = delete;
    file_fd &operator=(file_fd &&other) noexcept
    {
        // Swapping hands the old descriptor to other, whose destructor closes it, so neither
        // descriptor is leaked or closed twice.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~file_fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            close(fd_);
        // Marks the object as empty so that the destructor does not close the same number again,
        // which might by then belong to another open file.
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Opens path and measures it.
int open_measured(const char *path, file_fd *out, int64_t *size)
{
    if (!path)
        return fail(LVMHASH_ERR_ARG, "null path");
    file_fd f(open64(path, O_RDONLY | O_CLOEXEC));
    // A directory opens and seeks on some file systems but has no bytes.
    struct stat64 st;
    // The order matters: fstat64 runs only on a valid descriptor, and st is read only after it has
    // succeeded. On any failure f closes the file and *out stays untouched.
    if (f.get() < 0 || fstat64(f.get(), &st) != 0 || S_ISDIR(st.st_mode))
        return fail(LVMHASH_ERR_FILE, "cannot open file");
    // A regular file's size is known; anything else is measured by seeking.
    *size = S_ISREG(st.st_mode) ? st.st_size : lseek64(f.get(), 0, SEEK_END);
    if (*size < 0)
        return fail(LVMHASH_ERR_FILE, "seek failed");
    *out = std::move(f);
    return LVMHASH_OK;
}

// Reads want bytes at offset until they are in or a read returns nothing;
// the count read.
size_t read_at(const file_fd &f, unsigned char *buf, size_t want, int64_t offset)
{
    size_t got = 0;
    while (got < want) {
        // The explicit offset leaves the file position unused, so the seek to the end in
        // open_measured does not disturb the reads. A short read continues at got.
        ssize_t n = pread64(f.get(), buf + got, want - got, offset + static_cast<int64_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a real error both end the loop and show only as a short count, which the
        // callers handle in their own ways.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// Start of each Shooter block, in hash order, for a file above 8192 bytes.
void shooter_offsets(int64_t size, int64_t off[4])
{
    // The third is divided first and then doubled, and that rounding is part of the hash: for 8195
    // bytes off[1] is 2 * 2731 = 5462, not 5463. Only off[1] can lie too near the end for a full
    // block, for sizes below 12286; at 10000 it is 6666, which leaves 3334 bytes.
    off[0] = 4096;
    off[1] = 2 * (size / 3);
    off[2] = size / 3;
    off[3] = size - 8192;
}

// The Shooter hash of four 4096-byte blocks (a null one is all zeros) into
// g_result; with blocks null, the small-file fallback from the name.
int shooter_core(const unsigned char *const *blocks, const char *fallback_name)
{
    g_error[0] = '\0';
    g_result[0] = '\0';
    if (!blocks) {
        if (!fallback_name)
            return fail(LVMHASH_ERR_TOO_SMALL,
                        "file too small for shooter hash and no fallback name");
        int32_t h;
        int status = lvmhash_stable_utf8(fallback_name, &h);
        if (status != LVMHASH_OK)
            return status;
        // The fallback is a plain decimal number, not hex digits, so the two kinds of result look
        // different.
        std::snprintf(g_result, sizeof g_result, "%d", h);
        return LVMHASH_OK;
    }
    static const unsigned char zero[SHOOTER_BLOCK] = {};
    char *out = g_result;
    for (int i = 0; i < 4; i++) {
        unsigned char digest[16];
        lvm_md5(blocks[i] ? blocks[i] : zero, SHOOTER_BLOCK, digest);
        // Separators go between digests only, giving 32 digits, a semicolon, 32 digits and so on,
        // 131 characters in all.
        if (i)
            *out++ = ';';
        put_hex(out, digest, sizeof digest);
        out += 2 * sizeof digest;
    }
    *out = '\0';
    return LVMHASH_OK;
}

// Decodes NUL-terminated UTF-8 into UTF-16 units; out may be null to count
// only. The number of units, or -1 for invalid input or a full array.
long utf8_to_utf16(const char *text, uint16_t *out, size_t cap)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t n = 0;
    while (*p) {
        unsigned lead = *p++;
        uint32_t v;
        int more;
        uint32_t min;
        if (lead < 0x80) {
            v = lead;
            more = 0;
            min = 0;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            // v keeps the payload bits of the lead byte, more is the number of bytes to follow,
            // and min is the smallest value that needs this length.
            v = lead & 0x1F;
            more = 1;
            min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            v = lead & 0x0F;
            more = 2;
            min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            v = lead & 0x07;
            more = 3;
            min = 0x10000;
        } else {
            return -1;
        }
        for (int i = 0; i < more; i++, p++) {
            // The terminator also fails this test, so a sequence cut off by the end of the text is
            // refused before p can move past it.
            if ((*p & 0xC0) != 0x80)
                return -1;
            v = (v << 6) | (*p & 0x3F);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below its min of 0x80), values above the
        // Unicode range and lone surrogates.
        if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return -1;
        size_t units = v >= 0x10000 ? 2 : 1;
        if (out) {
            if (n + units > cap)
                return -1;
            if (units == 2) {
                // Example: U+1F600 leaves 0xF600 after the subtraction; the quotient 0x3D and
                // remainder 0x200 give the pair D83D DE00.
                out[n] = static_cast<uint16_t>(0xD800 + (v - 0x10000) / 1024);
                out[n + 1] = static_cast<uint16_t>(0xDC00 + (v - 0x10000) % 1024);
            } else {
                out[n] = static_cast<uint16_t>(v);
            }
        }
        n += units;
    }
    return static_cast<long>(n);
}

} // namespace

// The sum starts from the size and wraps modulo 2^64. If the file cannot be opened, g_result still
// holds its earlier text, so the status must be checked first.
int lvmhash_opensubtitles_file(const char *path)
{
    g_error[0] = '\0';
    file_fd f;
    int64_t size;
    int status = open_measured(path, &f, &size);
    if (status != LVMHASH_OK)
        return status;

    unsigned char buf[OSDB_CHUNK];
    uint64_t hash = static_cast<uint64_t>(size);
    size_t want = size < int64_t(OSDB_CHUNK) ? size_t(size) : OSDB_CHUNK;
    hash += sum_words(buf, read_at(f, buf, want, 0));

    // Below 128 KiB the two ranges overlap and shared bytes count twice: a 100-byte file is summed
    // whole both times, and at 100000 bytes the tail starts at 34464. An empty file gives 16
    // zeros.
    int64_t tail = size > int64_t(OSDB_CHUNK) ? size - int64_t(OSDB_CHUNK) : 0;
    hash += sum_words(buf, read_at(f, buf, size_t(size - tail), tail));

    put_u64_hex(hash);
    return LVMHASH_OK;
}

int lvmhash_shooter_file(const char *path, const char *fallback_name)
{
    g_error[0] = '\0';
    file_fd f;
    int64_t size;
    int status = open_measured(path, &f, &size);
    if (status != LVMHASH_OK)
        return status;
    // The limit is inclusive, so a file of exactly 8192 bytes takes the name fallback, and without
    // a name the call fails as too small.
    if (size <= SHOOTER_MIN) {
        f.reset();
        return shooter_core(nullptr, fallback_name);
    }

    int64_t off[4];
    shooter_offsets(size, off);
    unsigned char data[4][SHOOTER_BLOCK];
    const unsigned char *blocks[4];
    for (int i = 0; i < 4; i++) {
        // A block the file cannot fill is hashed as zeros.
        blocks[i] = read_at(f, data[i], SHOOTER_BLOCK, off[i]) == SHOOTER_BLOCK ? data[i] : nullptr;
    }
    f.reset();
    return shooter_core(blocks, nullptr);
}

int lvmhash_opensubtitles_chunks(const void *head, size_t head_len, const void *tail,
                                 size_t tail_len, int64_t total_size, char *out_hex,
                                 size_t out_cap)
{
    int status = chunk_prologue(total_size, out_hex, out_cap);
    if (status != LVMHASH_OK)
        return status;
    // n is what each chunk must supply at least; longer chunks are accepted. For a total of 100
    // bytes, both head and tail must hold those 100.
    size_t n = total_size < int64_t(OSDB_CHUNK) ? size_t(total_size) : OSDB_CHUNK;
    if (head_len < n || tail_len < n)
        return fail(LVMHASH_ERR_ARG, "head and tail must each hold min(total_size, 65536) bytes");
    if (total_size != 0 && (!head || !tail))
        return fail(LVMHASH_ERR_ARG, "null chunk");

    uint64_t hash = static_cast<uint64_t>(total_size);
    if (n) {
        hash += sum_words(static_cast<const unsigned char *>(head), n);
        // Takes the last n bytes of tail, so a longer tail must end where the file ends. With
        // tail_len 70000 and n 65536 the sum starts at byte 4464.
        hash += sum_words(static_cast<const unsigned char *>(tail) + tail_len - n, n);
    }
    put_u64_hex(hash);
    return copy_out(out_hex, out_cap);
}

int lvmhash_shooter_chunks(const void *block0, size_t len0, const void *block1, size_t len1,
                           const void *block2, size_t len2, const void *block3, size_t len3,
                           int64_t total_size, const char *fallback_name, char *out_hex,
                           size_t out_cap)
{
    int status = chunk_prologue(total_size, out_hex, out_cap);
    if (status != LVMHASH_OK)
        return status;
    // Small totals never look at the blocks, which may then be null or of any length.
    if (total_size <= SHOOTER_MIN) {
        status = shooter_core(nullptr, fallback_name);
        return status == LVMHASH_OK ? copy_out(out_hex, out_cap) : status;
    }

    const void *given[4] = {block0, block1, block2, block3};
    const size_t len[4] = {len0, len1, len2, len3};
    int64_t off[4];
    shooter_offsets(total_size, off);
    const unsigned char *blocks[4];
    for (int i = 0; i < 4; i++) {
        int64_t avail = total_size - off[i];
        if (avail >= int64_t(SHOOTER_BLOCK)) {
            if (!given[i] || len[i] < SHOOTER_BLOCK)
                return fail(LVMHASH_ERR_ARG, "shooter block needs 4096 bytes at its offset");
            blocks[i] = static_cast<const unsigned char *>(given[i]);
            continue;
        }
        // A block the file cannot fill is hashed as zeros, whatever was passed.
        if (len[i] != 0 && len[i] != size_t(avail) && len[i] < SHOOTER_BLOCK)
            return fail(LVMHASH_ERR_ARG, "short shooter block has the wrong length");
        if (len[i] != 0 && !given[i])
            return fail(LVMHASH_ERR_ARG, "null shooter block with nonzero length");
        blocks[i] = nullptr;
    }
    // The status can be dropped because shooter_core fails only on its fallback path, which needs
    // blocks to be null.
    shooter_core(blocks, nullptr);
    return copy_out(out_hex, out_cap);
}

int lvmhash_stable_utf8(const char *text, int32_t *out)
{
    g_error[0] = '\0';
    if (!text || !out)
        return fail(LVMHASH_ERR_ARG, "null argument");
    // The first pass validates and counts, the second fills an array of exactly that size, so the
    // second cannot fail.
    long count = utf8_to_utf16(text, nullptr, 0);
    if (count < 0)
        return fail(LVMHASH_ERR_UTF8, "invalid UTF-8");
    // The constant equals what the formula below gives for no units, 5381 + 5381 * 1566083941
    // modulo 2^32. Returning early also avoids malloc(0), whose possible null would read as out of
    // memory.
    if (count == 0) {
        *out = 371857150;
        return LVMHASH_OK;
    }
    std::unique_ptr<uint16_t, decltype(&std::free)> units(
        static_cast<uint16_t *>(std::malloc(size_t(count) * sizeof(uint16_t))), &std::free);
    if (!units)
        return fail(LVMHASH_ERR_OOM, "oom");
    utf8_to_utf16(text, units.get(), size_t(count));

    // Units at even positions feed h1 and those at odd positions h2; unsigned arithmetic makes the
    // wrapping well defined. For "a", h1 becomes 177573 ^ 97 = 177604, and the loop breaks with h2
    // still 5381.
    uint32_t h1 = 5381, h2 = 5381;
    for (long i = 0; i < count; i += 2) {
        h1 = (h1 * 33) ^ units.get()[i];
        if (i + 1 == count)
            break;
        h2 = (h2 * 33) ^ units.get()[i + 1];
    }
    // The result is made non-negative. INT32_MIN has no positive counterpart in 32 bits, so it is
    // mapped to 0 before the negation could overflow.
    int32_t h = static_cast<int32_t>(h1 + h2 * 1566083941u);
    *out = h == INT32_MIN ? 0 : (h < 0 ? -h : h);
    return LVMHASH_OK;
}

// The pointer refers to the static buffer, so the caller neither frees it nor keeps it across
// another hash without copying the text.
const char *lvmhash_result() { return g_result; }
const char *lvmhash_last_error() { return g_error; }
