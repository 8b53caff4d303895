// Hashing local files through the exports, as a shell does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fixtures.h"
#include "hash_reference.h"
#include "lvsubfetch.h"
#include "sparse_file.h"

using lvsf_test::hash_reference;
using lvsf_test::TempDir;

namespace {

// Hashes files on disk through the two local hash exports and compares them with fixed values,
// with hash_reference, or with the expected error text. The fixture gives a test its own temporary
// directory and resets the library around it, so an empty last error at the start can be relied
// on. Both exports return a pointer into one shared buffer, which is why results are copied or
// compared before the next hash call.
class LocalHash : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
    // A std::string cannot be built from null, so a failed hash becomes readable text and fails
    // the comparison instead of crashing.
    std::string text(const char *p) { return p ? p : "(null)"; }
    TempDir dir;
};

} // namespace

TEST_F(LocalHash, KnownValues)
{
    std::string zeros = dir.write("zeros.avi", std::string(1000, '\0'));
    std::string ones = dir.write("ones.avi", std::string(70000, '\x01'));
    std::string z8193 = dir.write("z8193.avi", std::string(8193, '\0'));
    // This hash is the file size plus the 64-bit words of the first and last 64 KiB. Zeros add
    // nothing, so 1000 bytes give 0x3e8.
    EXPECT_EQ(text(lvsubfetch_hash_opensubtitles(zeros.c_str())), "00000000000003e8");
    // Head and tail hold 8192 words each, and 16384 times 0x0101010101010101 wraps to
    // 0x4040404040404000. Adding 70000 (0x11170) gives the expected value.
    EXPECT_EQ(text(lvsubfetch_hash_opensubtitles(ones.c_str())), "4040404040415170");
    const std::string z = "620f0b67a91f7f74151bc5be745b7110";
    // 8193 bytes is the smallest size this hash takes. Its four blocks are all zeros here, so the
    // four digests are equal.
    EXPECT_EQ(text(lvsubfetch_hash_shooter(z8193.c_str())), z + ";" + z + ";" + z + ";" + z);
    EXPECT_EQ(lvsubfetch_file_size(ones.c_str()), 70000);
    EXPECT_STREQ(lvsubfetch_last_error(), "");
}

TEST_F(LocalHash, SparseFileAbove4GiB)
{
    // The size does not fit in 32 bits, so an offset cut to 32 bits would read the wrong place.
    const int64_t size = 6LL * 1024 * 1024 * 1024 + 777;
    std::string path = dir.path() + "/big.mkv";
    // The marks fall where the hashes read: the head, the blocks at one third and two thirds, the
    // block 8192 bytes before the end, and the very last byte, which only the osdb tail covers.
    lvsf_test::make_sparse_file(path, size,
                                {{10, "start"},
                                 {size / 3, "one third"},
                                 {2 * (size / 3) + 4000, "two thirds"},
                                 {size - 5000, "near the end"},
                                 {size - 1, "!"}});
    EXPECT_EQ(lvsubfetch_file_size(path.c_str()), size);
    EXPECT_EQ(text(lvsubfetch_hash_opensubtitles(path.c_str())), hash_reference("osdb", path));
    EXPECT_EQ(text(lvsubfetch_hash_shooter(path.c_str())), hash_reference("shooter", path));
}

TEST_F(LocalHash, BothExportsShareOneBuffer)
{
    std::string a = dir.write("a.mkv", std::string(20000, 'a'));
    const char *osdb = lvsubfetch_hash_opensubtitles(a.c_str());
    ASSERT_NE(osdb, nullptr);
    // Checked before the second hash, which overwrites the same buffer.
    EXPECT_EQ(std::string(osdb), hash_reference("osdb", a));
    const char *shooter = lvsubfetch_hash_shooter(a.c_str());
    ASSERT_NE(shooter, nullptr);
    // Compares the pointers, not the text.
    EXPECT_EQ(osdb, shooter);
    EXPECT_EQ(std::string(osdb), hash_reference("shooter", a));
}

TEST_F(LocalHash, Failures)
{
    std::string missing = dir.path() + "/missing.mkv";
    // One byte below the Shooter minimum, yet the osdb hash still accepts it.
    std::string small = dir.write("small.mkv", std::string(8192, 'x'));
    struct {
        const char *path;
        const char *osdb_error; // nullptr: the hash succeeds
        const char *shooter_error;
    } cases[] = {
        {nullptr, "hash_opensubtitles: path is empty", "hash_shooter: path is empty"},
        {"", "hash_opensubtitles: path is empty", "hash_shooter: path is empty"},
        {missing.c_str(), "hash_opensubtitles: cannot open file", "hash_shooter: cannot open file"},
        {dir.path().c_str(), "hash_opensubtitles: cannot open file",
         "hash_shooter: cannot open file"},
        {small.c_str(), nullptr,
         "hash_shooter: file too small for shooter hash and no fallback name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(text(c.path));
        const char *osdb = lvsubfetch_hash_opensubtitles(c.path);
        if (c.osdb_error) {
            EXPECT_EQ(osdb, nullptr);
            EXPECT_STREQ(lvsubfetch_last_error(), c.osdb_error);
        } else {
            // The message is not checked here, since a success leaves the one from the row before.
            EXPECT_NE(osdb, nullptr);
        }
        EXPECT_EQ(lvsubfetch_hash_shooter(c.path), nullptr);
        EXPECT_STREQ(lvsubfetch_last_error(), c.shooter_error);
    }
}

TEST_F(LocalHash, SuccessKeepsTheLastError)
{
    std::string f = dir.write("f.mkv", std::string(9000, 'f'));
    // Plants a message that the three successful calls below must leave in place.
    EXPECT_EQ(lvsubfetch_hash_shooter(""), nullptr);
    ASSERT_NE(lvsubfetch_hash_shooter(f.c_str()), nullptr);
    ASSERT_NE(lvsubfetch_hash_opensubtitles(f.c_str()), nullptr);
    EXPECT_EQ(lvsubfetch_file_size(f.c_str()), 9000);
    EXPECT_STREQ(lvsubfetch_last_error(), "hash_shooter: path is empty");
}

TEST_F(LocalHash, FileSize)
{
    std::string empty = dir.write("empty.mkv", "");
    // An empty file is a valid size of 0, distinct from the -1 of a failure.
    EXPECT_EQ(lvsubfetch_file_size(empty.c_str()), 0);
    // Plants a message, to show that empty and null paths return -1 without setting their own.
    EXPECT_EQ(lvsubfetch_hash_opensubtitles(""), nullptr);
    EXPECT_EQ(lvsubfetch_file_size(""), -1);
    EXPECT_EQ(lvsubfetch_file_size(nullptr), -1);
    EXPECT_STREQ(lvsubfetch_last_error(), "hash_opensubtitles: path is empty");
    EXPECT_EQ(lvsubfetch_file_size((dir.path() + "/none").c_str()), -1);
    EXPECT_STREQ(lvsubfetch_last_error(), "file_size: cannot open");
}
