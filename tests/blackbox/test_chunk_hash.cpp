// Hashing chunks that the shell read itself, through the exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "sparse_file.h"

using lvsf_test::TempDir;

namespace {

// Reads the pieces of a file that a shell would read, passes them to the two chunk-hash exports
// and requires the same text that the path-based exports give for that file. Those expected values
// come from the library itself, so they prove that the two routes agree; the fallback-name test
// pins literal results instead. The remaining cases cover refused arguments and the last-error
// text, which is kept between calls, so shutdown runs before and after each test.
class ChunkHash : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
    TempDir dir;
};

// pread takes an absolute offset and leaves the descriptor's position alone, so the pieces can be
// read in any order. A short read fails the expectation but still returns len bytes, with zeros
// where nothing was read.
std::string pread_string(int fd, int64_t off, size_t len)
{
    std::string s(len, '\0');
    EXPECT_EQ(pread(fd, s.data(), len, off), static_cast<ssize_t>(len));
    return s;
}

// The chunk hashes of a file, read the way a shell would.
std::pair<std::string, std::string> chunk_hashes(const std::string &path, int64_t size)
{
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    // Head and tail have the same length and may overlap. With size 1000 both are the whole file,
    // read from offset 0; with 100000 the tail starts at 34464.
    size_t n = static_cast<size_t>(std::min<int64_t>(size, 65536));
    std::string head = pread_string(fd, 0, n), tail = pread_string(fd, size - int64_t(n), n);
    char osdb[17] = "", shooter[132] = "";
    EXPECT_EQ(lvsubfetch_hash_opensubtitles_chunks(head.data(), n, tail.data(), n, size, osdb,
                                                   sizeof osdb),
              LVSF_OK);
    if (size > 8192) {
        // The export takes the blocks in this order, two thirds before one third, and the division
        // comes before the doubling. For size 8193 the offsets are 4096, 5462, 2731 and 1, and the
        // second block shrinks to the 2731 bytes left in the file.
        const int64_t off[4] = {4096, 2 * (size / 3), size / 3, size - 8192};
        std::string b[4];
        for (int i = 0; i < 4; i++)
            b[i] = pread_string(fd, off[i], size_t(std::min<int64_t>(size - off[i], 4096)));
        EXPECT_EQ(lvsubfetch_hash_shooter_chunks(b[0].data(), b[0].size(), b[1].data(),
                                                 b[1].size(), b[2].data(), b[2].size(),
                                                 b[3].data(), b[3].size(), size, nullptr, shooter,
                                                 sizeof shooter),
                  LVSF_OK);
    }
    close(fd);
    return {osdb, shooter};
}

} // namespace

TEST_F(ChunkHash, EqualsTheLocalFileHashes)
{
    // 8193 is the smallest size with shooter blocks, 12285 the largest whose second block is short
    // (offset 8190 leaves 4095 bytes), and 65536 the largest where head and tail are each the
    // whole file.
    for (size_t size : {0u, 1000u, 8193u, 12285u, 65536u, 100000u, 196607u}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (size_t i = 0; i < size; i++)
            data[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::string path = dir.write("v" + std::to_string(size), data);
        auto [osdb, shooter] = chunk_hashes(path, int64_t(size));
        EXPECT_EQ(osdb, lvsubfetch_hash_opensubtitles(path.c_str()));
        if (size > 8192) {
            EXPECT_EQ(shooter, lvsubfetch_hash_shooter(path.c_str()));
        }
    }
    // Too large for 32-bit sizes and offsets. The marks at 1 and big - 2 fall in the head and the
    // tail, and the one at big / 3 is the first byte of the third shooter block.
    const int64_t big = 5LL * 1024 * 1024 * 1024 + 3;
    std::string path = dir.path() + "/big.mkv";
    lvsf_test::make_sparse_file(path, big, {{1, "a"}, {big / 3, "b"}, {big - 2, "c"}});
    auto [osdb, shooter] = chunk_hashes(path, big);
    EXPECT_EQ(osdb, lvsubfetch_hash_opensubtitles(path.c_str()));
    EXPECT_EQ(shooter, lvsubfetch_hash_shooter(path.c_str()));
    EXPECT_STREQ(lvsubfetch_last_error(), "");
}

TEST_F(ChunkHash, StatusesAndMessages)
{
    const std::string data(20000, 'd');
    const char *d = data.data();
    char out[200];
    // The lambdas capture by reference, so every row that passes out writes to the same buffer. A
    // capacity of 17 is just enough for 16 hex digits and the terminator.
    const struct {
        std::function<int()> call;
        int code;
        const char *message;
    } cases[] = {
        {[&] { return lvsubfetch_hash_opensubtitles_chunks(d, 1000, d, 1000, 1000, out, 16); },
         LVSF_ERR_INVALID_ARG, "hash_opensubtitles_chunks: output buffer too small"},
        {[&] { return lvsubfetch_hash_opensubtitles_chunks(d, 1000, d, 1000, -1, out, 17); },
         LVSF_ERR_INVALID_ARG, "hash_opensubtitles_chunks: total_size is negative"},
        {[&] { return lvsubfetch_hash_opensubtitles_chunks(d, 999, d, 1000, 1000, out, 17); },
         LVSF_ERR_INVALID_ARG,
         "hash_opensubtitles_chunks: head and tail must each hold min(total_size, 65536) bytes"},
        {[&] { return lvsubfetch_hash_opensubtitles_chunks(nullptr, 1000, d, 1000, 1000, out, 17); },
         LVSF_ERR_INVALID_ARG, "hash_opensubtitles_chunks: null chunk"},
        {[&] { return lvsubfetch_hash_opensubtitles_chunks(d, 1000, d, 1000, 1000, nullptr, 17); },
         LVSF_ERR_INVALID_ARG, "hash_opensubtitles_chunks: null out_hex with nonzero out_cap"},
        {[&] {
             return lvsubfetch_hash_shooter_chunks(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                   4000, nullptr, out, sizeof out);
         },
         LVSF_ERR_EMPTY,
         "hash_shooter_chunks: file too small for shooter hash and no fallback name"},
        {[&] {
             // C0 80 is an overlong encoding of NUL, which UTF-8 forbids.
             return lvsubfetch_hash_shooter_chunks(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                   4000, "\xC0\x80", out, sizeof out);
         },
         LVSF_ERR_INVALID_ARG, "hash_shooter_chunks: invalid UTF-8"},
        {[&] {
             // Four hashes of 32 digits joined by three semicolons take 131 characters, which
             // leaves no room for the terminator.
             return lvsubfetch_hash_shooter_chunks(d, 4096, d, 4096, d, 4096, d, 4096, 20000,
                                                   nullptr, out, 131);
         },
         LVSF_ERR_INVALID_ARG, "hash_shooter_chunks: output buffer too small"},
        {[&] {
             // For 9000 bytes the second block starts at 6000, so it must hold the remaining 3000
             // bytes, not 100.
             return lvsubfetch_hash_shooter_chunks(d, 4096, d, 100, d, 4096, d, 4096, 9000,
                                                   nullptr, out, sizeof out);
         },
         LVSF_ERR_INVALID_ARG, "hash_shooter_chunks: short shooter block has the wrong length"},
        {[&] {
             return lvsubfetch_hash_shooter_chunks(d, 4096, nullptr, 4096, d, 4096, d, 4096, 20000,
                                                   nullptr, out, sizeof out);
         },
         LVSF_ERR_INVALID_ARG,
         "hash_shooter_chunks: shooter block needs 4096 bytes at its offset"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // The filler exposes a failure path that leaves the buffer unwritten.
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        // The buffer, when passed, holds an empty string after any failure.
        if (!std::strstr(c.message, "null out_hex")) {
            EXPECT_EQ(out[0], '\0');
        }
    }
}

TEST_F(ChunkHash, FallbackNameAndKeptError)
{
    char out[17];
    // Plants the message that must survive the three successful calls below.
    EXPECT_EQ(lvsubfetch_hash_opensubtitles_chunks(nullptr, 0, nullptr, 0, -1, nullptr, 0),
              LVSF_ERR_INVALID_ARG);
    // A file this small is hashed by its fallback name. That result is a short decimal number, so
    // 17 bytes are enough here although a block hash needs 132.
    ASSERT_EQ(lvsubfetch_hash_shooter_chunks(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 4000,
                                             "abc", out, sizeof out),
              LVSF_OK);
    EXPECT_STREQ(out, "1099313834");
    ASSERT_EQ(lvsubfetch_hash_shooter_chunks(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, "",
                                             out, sizeof out),
              LVSF_OK);
    EXPECT_STREQ(out, "371857150");
    ASSERT_EQ(lvsubfetch_hash_opensubtitles_chunks(nullptr, 0, nullptr, 0, 0, out, sizeof out),
              LVSF_OK);
    // A success leaves the previous message.
    EXPECT_STREQ(lvsubfetch_last_error(), "hash_opensubtitles_chunks: total_size is negative");
}
