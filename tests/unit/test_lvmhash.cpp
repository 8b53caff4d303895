// The media hash unit against RFC 1321 vectors and an independent Python
// reference, with its boundary sizes and every failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "hash/lvmhash.h"
#include "hash/md5.h"
#include "hash_reference.h"
#include "noise.h"
#include "sparse_file.h"

using lvsf_test::hash_reference;
using lvsf_test::noise;
using lvsf_test::TempDir;
using lvsf_test::to_hex;

namespace {

// In lower-case hex, so it compares directly with the digests cut out of a Shooter hash. The tests
// use it to tell whether a block was hashed as zeros.
const char k_zero_md5[] = "620f0b67a91f7f74151bc5be745b7110"; // 4096 zero bytes

// The digest is 16 raw bytes that may include zeros, so the string is built with an explicit
// length. The result is 32 hex characters.
std::string md5_hex(const void *data, size_t len)
{
    unsigned char d[16];
    lvm_md5(data, len, d);
    return to_hex(std::string(reinterpret_cast<char *>(d), 16));
}

// Starts with one empty element so that back() is valid from the first character. The result has
// one more element than there are separators: "a;b" gives two and an empty input gives one empty
// string.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// One readable page followed by an inaccessible one: a pointer at the
// boundary faults on any read.
struct GuardPage {
    // Maps two pages and then takes all access away from the second. mprotect works on whole,
    // aligned pages, so the page size is asked of the system rather than assumed.
    GuardPage()
    {
        page = sysconf(_SC_PAGESIZE);
        base = static_cast<char *>(
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base + page, page, PROT_NONE);
    }
    ~GuardPage() { munmap(base, 2 * page); }
    // Even the first byte here is inaccessible. A function that reads through this pointer kills
    // the test process, so merely returning an error code shows that the memory was not touched.
    const void *fault() const { return base + page; }
    long page;
    char *base;
};

} // namespace

TEST(Md5, Rfc1321Vectors)
{
    // The inputs of 62 and 80 bytes both end in a second 64-byte block: 62 + 9 bytes of padding
    // and length is 71, and 80 + 9 is 89.
    const struct {
        const char *in, *hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(md5_hex(c.in, std::strlen(c.in)), c.hex) << '"' << c.in << '"';
}

TEST(Md5, PaddingBoundariesMatchReference)
{
    // MD5 appends one marker byte and an 8-byte length. 55 bytes just fill a block (55 + 1 + 8 =
    // 64), while 56 push the length into another one. 119 and 120 repeat this after one full
    // block. The size is also the noise seed, so each size has its own data.
    for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 4096u}) {
        std::string data = noise(n, static_cast<uint32_t>(n));
        EXPECT_EQ(md5_hex(data.data(), n), hash_reference("md5", to_hex(data))) << n;
    }
}

TEST(Md5, UpdateInAnySplitEqualsOneShot)
{
    std::string million(1000000, 'a');
    EXPECT_EQ(md5_hex(million.data(), million.size()), "7707d6ae4e027c70eea2a935c2296f21");
    std::string data = noise(10000, 7);
    std::string whole = md5_hex(data.data(), data.size());
    // Steps of 63, 64 and 65 bytes leave the context's partial block one short of full, exactly
    // full, and one byte over, each drifting on with the next update. A step of 1 fills it byte by
    // byte.
    for (size_t step : {1u, 3u, 63u, 64u, 65u, 1000u}) {
        lvm_md5_ctx ctx;
        lvm_md5_init(&ctx);
        // The last piece is trimmed to what is left: with a step of 63, 158 updates cover 9954
        // bytes and the last one passes 46.
        for (size_t i = 0; i < data.size(); i += step)
            lvm_md5_update(&ctx, data.data() + i, std::min(step, data.size() - i));
        // The count is in bytes, not bits, and is read before lvm_md5_final so that padding cannot
        // influence it.
        EXPECT_EQ(ctx.count, data.size());
        unsigned char d[16];
        lvm_md5_final(&ctx, d);
        EXPECT_EQ(to_hex(std::string(reinterpret_cast<char *>(d), 16)), whole) << step;
    }
}

TEST(StableHash, KnownValuesAndReference)
{
    // Starts at a value that differs from the expected one, so a call that reports success without
    // storing a hash is noticed.
    int32_t h = -1;
    ASSERT_EQ(lvmhash_stable_utf8("", &h), LVMHASH_OK);
    EXPECT_EQ(h, 371857150);
    ASSERT_EQ(lvmhash_stable_utf8("abc", &h), LVMHASH_OK);
    EXPECT_EQ(h, 1099313834);
    EXPECT_STREQ(lvmhash_last_error(), "");
    // One and two units, Cyrillic, CJK, astral characters (surrogate pairs).
    for (const char *text : {"a", "ab", "Movie.Name.2019.1080p.srt", "Привет мир.srt",
                             "日本語の字幕", "\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80y",
                             "\xF4\x8F\xBF\xBF", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"}) {
        // The last two rows sit on the edges of the encoding: U+10FFFF is the highest code point,
        // and U+0080, U+07FF, U+0800 and U+FFFF are the ends of the two-byte range and of the
        // three-byte range.
        ASSERT_EQ(lvmhash_stable_utf8(text, &h), LVMHASH_OK) << text;
        // Compared as signed decimal text, so a negative hash has to match with its sign. The
        // reference gets the text as hex, which keeps non-ASCII bytes intact on the way.
        EXPECT_EQ(std::to_string(h), hash_reference("stable", to_hex(text))) << text;
    }
}

TEST(StableHash, RejectsInvalidUtf8AndNulls)
{
    // In a cut sequence such as "ok\xC3" the byte after the lead is the terminating 0. That is not
    // a continuation byte, so the decoder has to stop there with an error instead of stepping over
    // it.
    const char *invalid[] = {
        "\xC0\x80",             // overlong NUL
        "\xC1\xBF",             // overlong two-byte
        "\xE0\x80\xAF",         // overlong three-byte
        "\xF0\x80\x80\xAF",     // overlong four-byte
        "\xED\xA0\x80",         // encoded high surrogate
        "\xED\xBF\xBF",         // encoded low surrogate
        "\xF4\x90\x80\x80",     // above U+10FFFF
        "\xF8\x88\x80\x80\x80", // five-byte lead
        "\xFF",
        "\x80",                 // stray continuation
        "ok\xC3",               // cut by the terminator
        "\xE2\x82",
        "a\xC3(",               // wrong continuation
    };
    int32_t h = 77;
    for (const char *text : invalid) {
        EXPECT_EQ(lvmhash_stable_utf8(text, &h), LVMHASH_ERR_UTF8) << to_hex(text);
        EXPECT_STREQ(lvmhash_last_error(), "invalid UTF-8");
    }
    EXPECT_EQ(lvmhash_stable_utf8(nullptr, &h), LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), "null argument");
    EXPECT_EQ(lvmhash_stable_utf8("abc", nullptr), LVMHASH_ERR_ARG);
    // The error text persists between calls, so a success after a failure has to reset it to an
    // empty string.
    EXPECT_EQ(lvmhash_stable_utf8("abc", &h), LVMHASH_OK);
    EXPECT_STREQ(lvmhash_last_error(), "");
}

class HashFiles : public ::testing::Test {
protected:
    // Both file forms and both chunk forms on the same bytes; the
    // OpenSubtitles and Shooter hashes ("" for a small file).
    std::pair<std::string, std::string> check(const std::string &name, const std::string &data)
    {
        // Callers run many sizes through this method, and the trace names the one that failed.
        SCOPED_TRACE(name + " (" + std::to_string(data.size()) + " bytes)");
        std::string path = dir.write(name, data);
        const int64_t size = static_cast<int64_t>(data.size());

        std::string osdb, shooter;
        EXPECT_EQ(lvmhash_opensubtitles_file(path.c_str()), LVMHASH_OK);
        // Copied into a string at once, because later hash calls report through the same accessor.
        osdb = lvmhash_result();
        EXPECT_EQ(osdb, hash_reference("osdb", path));
        EXPECT_EQ(osdb.size(), 16u);

        // Up to 65536 bytes, head and tail are both the whole file. At 100000 bytes the tail
        // starts at 34464, so the two chunks overlap by 31072 bytes.
        size_t n = std::min<size_t>(data.size(), 65536);
        // 16 hex digits and the terminator.
        char out[17];
        EXPECT_EQ(lvmhash_opensubtitles_chunks(data.data(), n, data.data() + data.size() - n, n,
                                               size, out, sizeof out),
                  LVMHASH_OK);
        EXPECT_EQ(out, osdb);

        int status = lvmhash_shooter_file(path.c_str(), nullptr);
        // 8192 bytes is still too small and 8193 is the first size with a Shooter hash. Without a
        // fallback name the small file is an error, and the method returns an empty second hash.
        if (size <= 8192) {
            EXPECT_EQ(status, LVMHASH_ERR_TOO_SMALL);
            EXPECT_STREQ(lvmhash_last_error(),
                         "file too small for shooter hash and no fallback name");
            return {osdb, shooter};
        }
        EXPECT_EQ(status, LVMHASH_OK);
        shooter = lvmhash_result();
        EXPECT_EQ(shooter, hash_reference("shooter", path));
        // Four digests of 32 characters and three separators.
        EXPECT_EQ(shooter.size(), 131u);

        // The division comes before the doubling: for 65537 bytes the second offset is 2 * 21845 =
        // 43690, whereas 2 * 65537 / 3 would give 43691. The two-thirds block comes before the
        // one-third block, and this order is also the order of the digests.
        const int64_t off[4] = {4096, 2 * (size / 3), size / 3, size - 8192};
        const char *b[4];
        size_t len[4];
        for (int i = 0; i < 4; i++) {
            b[i] = data.data() + off[i];
            // Above 8192 bytes only the second block can run past the end. At 8193 bytes it starts
            // at 5462 and has 2731 bytes left, while the other three still have at least 4096.
            len[i] = static_cast<size_t>(std::min<int64_t>(size - off[i], 4096));
        }
        // 131 characters and the terminator.
        char sout[132];
        EXPECT_EQ(lvmhash_shooter_chunks(b[0], len[0], b[1], len[1], b[2], len[2], b[3], len[3],
                                         size, nullptr, sout, sizeof sout),
                  LVMHASH_OK);
        EXPECT_EQ(sout, shooter);
        return {osdb, shooter};
    }

    TempDir dir;
};

TEST_F(HashFiles, BoundarySizesMatchReference)
{
    // The sizes straddle the 8-byte word of the OpenSubtitles sum, the 8192-byte Shooter limit,
    // the size at which the second Shooter block becomes full, the 65536-byte chunk, and 131072,
    // where head and tail stop overlapping.
    const size_t sizes[] = {0,     1,     7,     8,     9,      1000,   8191,   8192,  8193,
                            12285, 12286, 65535, 65536, 65537,  100000, 131071, 131072,
                            131073, 184322, 184323, 196607};
    for (size_t n : sizes)
        check("noise" + std::to_string(n), noise(n, static_cast<uint32_t>(n) + 1));
}

TEST_F(HashFiles, KnownValues)
{
    EXPECT_EQ(check("empty", "").first, "0000000000000000");
    // The OpenSubtitles hash is the file size plus the 64-bit words of head and tail. Zeros add
    // nothing, which leaves 1000 = 0x3e8.
    EXPECT_EQ(check("zeros1000", std::string(1000, '\0')).first, "00000000000003e8");
    // Head and tail hold 8192 words each, all 0x0101010101010101. Their sum modulo 2^64 is
    // 0x4040404040404000, and adding the size 70000 = 0x11170 gives the expected value. The sum
    // has to wrap silently.
    EXPECT_EQ(check("ones70000", std::string(70000, '\x01')).first, "4040404040415170");
    std::string z = k_zero_md5;
    EXPECT_EQ(check("zeros8193", std::string(8193, '\0')).second, z + ";" + z + ";" + z + ";" + z);
}

TEST_F(HashFiles, SecondShooterBlockIsZeroUpTo12285Bytes)
{
    for (size_t n : {8193u, 12285u, 12286u}) {
        std::string path = dir.write("n" + std::to_string(n), noise(n, 99));
        ASSERT_EQ(lvmhash_shooter_file(path.c_str(), nullptr), LVMHASH_OK);
        auto digests = split(lvmhash_result(), ';');
        // An assertion that stops the test, because the lines below index into the vector.
        ASSERT_EQ(digests.size(), 4u);
        // At 12285 bytes the second block starts at 8190 and has 4095 bytes left, one too few, so
        // its digest is that of 4096 zeros although the file holds noise there. At 12286 bytes it
        // has exactly 4096 left and is really hashed.
        EXPECT_EQ(digests[1] == k_zero_md5, n <= 12285) << n;
        EXPECT_NE(digests[0], k_zero_md5);
    }
}

TEST_F(HashFiles, SparseFileAbove4GiB)
{
    // The LL suffix makes the product 64-bit, as it would not fit in an int. A third of this size
    // is about 3 GiB, beyond a signed 32-bit offset, and two thirds are about 6 GiB, beyond an
    // unsigned one.
    const int64_t size = 9LL * 1024 * 1024 * 1024 + 12345;
    std::string path = dir.path() + "/sparse.mkv";
    // Holes read as zeros, so each hashed region needs a marker. 5000 lies in the Shooter block at
    // 4096 and size - 8000 in the one at size - 8192. "head" and "end" fall into the first and
    // last 65536 bytes that the OpenSubtitles hash reads.
    lvsf_test::make_sparse_file(path, size,
                                {{0, "head"},
                                 {5000, "block0"},
                                 {size / 3 + 17, "third"},
                                 {2 * (size / 3) + 100, "two thirds"},
                                 {size - 8000, "last block"},
                                 {size - 3, "end"}});
    ASSERT_EQ(lvmhash_opensubtitles_file(path.c_str()), LVMHASH_OK);
    EXPECT_EQ(lvmhash_result(), hash_reference("osdb", path));
    ASSERT_EQ(lvmhash_shooter_file(path.c_str(), nullptr), LVMHASH_OK);
    std::string shooter = lvmhash_result();
    EXPECT_EQ(shooter, hash_reference("shooter", path));
    // Blocks beyond 4 GiB were read at their real offsets, not wrapped ones.
    for (const auto &d : split(shooter, ';'))
        EXPECT_NE(d, k_zero_md5);
}

TEST_F(HashFiles, SmallFileFallbackName)
{
    std::string path = dir.write("small.srt", noise(100, 1));
    // For a small file the result is the stable hash of the fallback name in decimal, here the
    // same number that StableHash expects for "abc".
    ASSERT_EQ(lvmhash_shooter_file(path.c_str(), "abc"), LVMHASH_OK);
    EXPECT_STREQ(lvmhash_result(), "1099313834");
    // An empty name is still a name and is hashed. Only a null pointer means that there is no
    // fallback.
    ASSERT_EQ(lvmhash_shooter_file(path.c_str(), ""), LVMHASH_OK);
    EXPECT_STREQ(lvmhash_result(), "371857150");
    EXPECT_EQ(lvmhash_shooter_file(path.c_str(), "\xC0\x80"), LVMHASH_ERR_UTF8);
    EXPECT_STREQ(lvmhash_last_error(), "invalid UTF-8");
}

TEST_F(HashFiles, FileFailures)
{
    std::string missing = dir.path() + "/missing.mkv";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The path opens the pipe's read end anew. Opening works but seeking does not, which is how
    // the seek error is reached.
    std::string pipe_path = "/proc/self/fd/" + std::to_string(fds[0]);
    struct {
        const char *path;
        int status;
        const char *message;
    } cases[] = {
        {nullptr, LVMHASH_ERR_ARG, "null path"},
        {missing.c_str(), LVMHASH_ERR_FILE, "cannot open file"},
        {dir.path().c_str(), LVMHASH_ERR_FILE, "cannot open file"},
        {pipe_path.c_str(), LVMHASH_ERR_FILE, "seek failed"}, // cannot seek to its end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(lvmhash_opensubtitles_file(c.path), c.status);
        EXPECT_STREQ(lvmhash_last_error(), c.message);
        // The fallback name covers small files only. A file that cannot be opened or measured
        // stays an error even when a name is given.
        EXPECT_EQ(lvmhash_shooter_file(c.path, "fallback"), c.status);
        EXPECT_STREQ(lvmhash_last_error(), c.message);
    }
    // Both ends stay open until the loop is done: the /proc path exists only while fds[0] is open,
    // and opening a pipe for reading can block when it has no writer.
    close(fds[0]);
    close(fds[1]);
}

TEST_F(HashFiles, UnreadableFile)
{
    std::string path = dir.write("locked.mkv", noise(20000, 3));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // The child may run as another user and must be able to pass through the directory, so that
    // the refusal comes from the file's own mode.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // Root reads any file: check as an unprivileged user in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit status 2 means that privileges could not be dropped, which the parent turns into a
        // skip. 0 and 1 carry the result of the checks.
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(2);
        // The checks are gathered in a bool because an expectation that fails in the child would
        // not be recorded in the parent.
        bool ok = lvmhash_opensubtitles_file(path.c_str()) == LVMHASH_ERR_FILE &&
                  std::strcmp(lvmhash_last_error(), "cannot open file") == 0 &&
                  lvmhash_shooter_file(path.c_str(), nullptr) == LVMHASH_ERR_FILE &&
                  std::strcmp(lvmhash_last_error(), "cannot open file") == 0;
        // _exit skips the fixture's teardown and the exit handlers, so the child does not clean up
        // or flush anything that still belongs to the parent.
        _exit(ok ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // A child killed by a signal has no exit status, so this is settled before the status is read.
    ASSERT_TRUE(WIFEXITED(st));
    if (WEXITSTATUS(st) == 2)
        GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(OsdbChunks, OutputBufferConvention)
{
    std::string data = noise(1000, 5);
    char out[32];
    // Filling the buffer first means that the empty string seen after the failure must have been
    // written by the call.
    std::memset(out, 'X', sizeof out);
    // 16 bytes hold the digits but not the terminator, so 17 is the smallest capacity accepted.
    EXPECT_EQ(lvmhash_opensubtitles_chunks(data.data(), 1000, data.data(), 1000, 1000, out, 16),
              LVMHASH_ERR_OUT_CAP);
    EXPECT_STREQ(lvmhash_last_error(), "output buffer too small");
    EXPECT_STREQ(out, "");
    ASSERT_EQ(lvmhash_opensubtitles_chunks(data.data(), 1000, data.data(), 1000, 1000, out, 17),
              LVMHASH_OK);
    EXPECT_EQ(std::strlen(out), 16u);
    std::string hex = out;

    // A null buffer with capacity 0 asks for no copy, and the hash is then available from
    // lvmhash_result() alone.
    EXPECT_EQ(lvmhash_opensubtitles_chunks(data.data(), 1000, data.data(), 1000, 1000, nullptr, 0),
              LVMHASH_OK);
    EXPECT_EQ(lvmhash_result(), hex);
    EXPECT_EQ(lvmhash_opensubtitles_chunks(data.data(), 1000, data.data(), 1000, 1000, nullptr, 17),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), "null out_hex with nonzero out_cap");
    // The failed call also empties the stored result, so an earlier hash cannot be taken for the
    // answer to this call.
    EXPECT_STREQ(lvmhash_result(), "");

    // A negative size is reported before anything else is looked at.
    std::memset(out, 'X', sizeof out);
    // Capacity 5 would be too small as well. The negative size wins, and the buffer is still set
    // to an empty string.
    EXPECT_EQ(lvmhash_opensubtitles_chunks(nullptr, 0, nullptr, 0, -1, out, 5), LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), "total_size is negative");
    EXPECT_STREQ(out, "");
    EXPECT_EQ(lvmhash_opensubtitles_chunks(nullptr, 0, nullptr, 0, -1, nullptr, 5),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), "total_size is negative");

    // An empty file needs min(0, 65536) = 0 bytes in each chunk, so null chunks of length 0 are
    // valid.
    ASSERT_EQ(lvmhash_opensubtitles_chunks(nullptr, 0, nullptr, 0, 0, out, sizeof out),
              LVMHASH_OK);
    EXPECT_STREQ(out, "0000000000000000");
}

TEST(OsdbChunks, ChunkSizes)
{
    const int64_t mib = 1 << 20;
    std::string head = noise(65536, 1), tail = noise(70000, 2);
    char out[17];
    const char *msg = "head and tail must each hold min(total_size, 65536) bytes";
    // At 1 MiB both chunks must be full, so a single byte too few on either side is refused.
    EXPECT_EQ(lvmhash_opensubtitles_chunks(head.data(), 65536, tail.data(), 65535, mib, out, 17),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), msg);
    EXPECT_EQ(lvmhash_opensubtitles_chunks(head.data(), 65535, tail.data(), 65536, mib, out, 17),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), msg);

    // A longer tail counts only its last 65536 bytes.
    ASSERT_EQ(lvmhash_opensubtitles_chunks(head.data(), 65536, tail.data(), 70000, mib, out, 17),
              LVMHASH_OK);
    std::string longer = out;
    // Skipping 70000 - 65536 = 4464 bytes by hand passes the same final bytes as the longer tail
    // did.
    ASSERT_EQ(lvmhash_opensubtitles_chunks(head.data(), 65536, tail.data() + 70000 - 65536, 65536,
                                           mib, out, 17),
              LVMHASH_OK);
    EXPECT_EQ(longer, out);

    // The length is right here, so the null pointer itself is the reason for the refusal.
    EXPECT_EQ(lvmhash_opensubtitles_chunks(nullptr, 65536, tail.data(), 65536, mib, out, 17),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), "null chunk");
    EXPECT_EQ(lvmhash_opensubtitles_chunks(head.data(), 65536, nullptr, 65536, mib, out, 17),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), "null chunk");
}

TEST(OsdbChunks, ShortChunkRefusedBeforeItIsRead)
{
    GuardPage g;
    char out[17];
    EXPECT_EQ(lvmhash_opensubtitles_chunks(g.fault(), 999, g.fault(), 1000, 1000, out, 17),
              LVMHASH_ERR_ARG);
    // Only the tail is short here, so both lengths have to be checked before the head is read.
    EXPECT_EQ(lvmhash_opensubtitles_chunks(g.fault(), 65536, g.fault(), 65535, 1 << 20, out, 17),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(),
                 "head and tail must each hold min(total_size, 65536) bytes");
}

class ShooterChunks : public ::testing::Test {
protected:
    // total 9000: offsets 4096, 6000 (3000 bytes left), 3000, 808.
    int hash9000(const void *b1, size_t len1, char *out = nullptr, size_t cap = 0)
    {
        return lvmhash_shooter_chunks(file.data() + 4096, 4096, b1, len1, file.data() + 3000, 4096,
                                      file.data() + 808, 4096, 9000, nullptr, out, cap);
    }
    std::string file = noise(9000, 11);
};

TEST_F(ShooterChunks, ShortBlockLengths)
{
    // Bytes that are not zero: if the block were hashed as passed, its digest would differ from
    // the expected one.
    std::string ff(5000, '\xFF');
    char out[132];
    // A block that runs past the end of the file may be left out altogether, as null with length
    // 0.
    ASSERT_EQ(hash9000(nullptr, 0, out, sizeof out), LVMHASH_OK);
    std::string expected = out;
    EXPECT_EQ(split(expected, ';')[1], k_zero_md5);
    // The block at 6000 has 3000 bytes of file: hashed as zeros whatever is passed.
    for (size_t len : {3000u, 4096u, 5000u}) {
        ASSERT_EQ(hash9000(ff.data(), len, out, sizeof out), LVMHASH_OK) << len;
        EXPECT_EQ(expected, out);
    }
    // For this block the accepted lengths are 0, exactly the 3000 bytes left in the file, and 4096
    // or more. The values here sit next to those limits and between them.
    for (size_t len : {1u, 100u, 2999u, 3001u, 4095u}) {
        EXPECT_EQ(hash9000(ff.data(), len, out, sizeof out), LVMHASH_ERR_ARG) << len;
        EXPECT_STREQ(lvmhash_last_error(), "short shooter block has the wrong length");
        EXPECT_STREQ(out, "");
    }
    // 3000 would be a valid length, but null is accepted only with length 0.
    EXPECT_EQ(hash9000(nullptr, 3000), LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), "null shooter block with nonzero length");

    TempDir dir;
    std::string path = dir.write("f9000", file);
    // The file form has to treat the short block in the same way, so both forms give the same
    // string.
    ASSERT_EQ(lvmhash_shooter_file(path.c_str(), nullptr), LVMHASH_OK);
    EXPECT_EQ(expected, lvmhash_result());
}

TEST_F(ShooterChunks, FullBlocksAndFirstFailureWins)
{
    // One pointer serves for all blocks, since these calls fail on their arguments before the
    // contents could matter.
    const char *d = file.data();
    const char *need = "shooter block needs 4096 bytes at its offset";
    // A null pointer for a full block gets the same message as one that is too short.
    EXPECT_EQ(lvmhash_shooter_chunks(nullptr, 4096, d, 0, d, 4096, d, 4096, 9000, nullptr,
                                     nullptr, 0),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), need);
    EXPECT_EQ(lvmhash_shooter_chunks(d, 4096, d, 0, d, 4096, d, 4095, 9000, nullptr, nullptr, 0),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), need);
    // Block 0 fails before the wrong length of block 1 is looked at.
    EXPECT_EQ(lvmhash_shooter_chunks(d, 100, d, 100, d, 4096, d, 4096, 9000, nullptr, nullptr, 0),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), need);

    GuardPage g;
    // With 1 MiB all four blocks are full ones. Block 0 is one byte short, and the refusal must
    // come before any of the inaccessible blocks is read.
    EXPECT_EQ(lvmhash_shooter_chunks(g.fault(), 4095, g.fault(), 4096, g.fault(), 4096, g.fault(),
                                     4096, 1 << 20, nullptr, nullptr, 0),
              LVMHASH_ERR_ARG);
    EXPECT_EQ(hash9000(g.fault(), 100), LVMHASH_ERR_ARG);
}

TEST_F(ShooterChunks, OutputBufferAndSmallFiles)
{
    char out[140];
    // 131 bytes have no room for the terminator, so 132 is the smallest capacity accepted.
    EXPECT_EQ(hash9000(nullptr, 0, out, 131), LVMHASH_ERR_OUT_CAP);
    EXPECT_STREQ(lvmhash_last_error(), "output buffer too small");
    EXPECT_STREQ(out, "");
    EXPECT_EQ(hash9000(nullptr, 0, out, 132), LVMHASH_OK);
    EXPECT_EQ(hash9000(nullptr, 0, nullptr, 132), LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), "null out_hex with nonzero out_cap");
    // The fallback name does not rescue a negative size, although such a size is also below the
    // small-file limit.
    EXPECT_EQ(lvmhash_shooter_chunks(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, -1, "abc",
                                     out, sizeof out),
              LVMHASH_ERR_ARG);
    EXPECT_STREQ(lvmhash_last_error(), "total_size is negative");

    // At 8192 bytes or less the blocks are not examined.
    EXPECT_EQ(lvmhash_shooter_chunks(nullptr, 7, nullptr, 0, nullptr, 0, nullptr, 0, 8192, nullptr,
                                     out, sizeof out),
              LVMHASH_ERR_TOO_SMALL);
    EXPECT_STREQ(lvmhash_last_error(), "file too small for shooter hash and no fallback name");
    ASSERT_EQ(lvmhash_shooter_chunks(nullptr, 7, nullptr, 0, nullptr, 0, nullptr, 0, 4000, "abc",
                                     out, sizeof out),
              LVMHASH_OK);
    EXPECT_STREQ(out, "1099313834");
    // The name's hash has 10 digits and needs 11 bytes, so the capacity rule follows the text
    // actually returned and not the 132 bytes of a full hash.
    EXPECT_EQ(lvmhash_shooter_chunks(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 4000, "abc",
                                     out, 10),
              LVMHASH_ERR_OUT_CAP);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(lvmhash_shooter_chunks(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, "\xED\xA0\x80",
                                     out, sizeof out),
              LVMHASH_ERR_UTF8);
    EXPECT_STREQ(lvmhash_last_error(), "invalid UTF-8");
}
