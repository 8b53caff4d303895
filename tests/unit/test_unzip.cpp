// The zip reader that picks the subtitle member out of an archive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_codec.h"
#include "providers/lvsf_subdl.h"
#include "zip_archives.h"

using lvsf_test::make_zip;
using lvsf_test::read_file;
using lvsf_test::run_zip_tool;
using lvsf_test::TempDir;

namespace {

// Result of one extraction. After a failure only rc has a meaning, and the other fields keep their
// zero or empty values.
struct unzipped {
    int rc;
    std::string data;
    std::string name;
    bool terminated;
};

// Extracts from a copy of the archive and checks the rules for the outputs on each call. They
// start as junk, so a failure passes only if the reader itself sets both pointers to null and the
// length to 0.
unzipped unzip(const std::string &archive)
{
    char *data = reinterpret_cast<char *>(1);
    char *name = reinterpret_cast<char *>(1);
    size_t len = 99;
    unzipped u{};
    u.rc = lvsf_unzip_subtitle(archive.data(), archive.size(), &data, &len, &name);
    if (u.rc == 0) {
        u.data.assign(data, len);
        u.name = name;
        // Reads one byte past the counted length, where the reader promises a terminator that len
        // leaves out.
        u.terminated = data[len] == '\0';
    } else {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(len, 0u);
    }
    // On success both blocks belong to the caller. On failure they are null, which free accepts.
    std::free(data);
    std::free(name);
    return u;
}

// Each test gets a fixture object of its own, and with it a fresh directory and a counter starting
// at 0.
class Unzip : public ::testing::Test {
protected:
    // An archive written by make_zip.py from the given arguments.
    std::string py(const std::string &args)
    {
        // The counter gives each archive a new name, a1.zip, a2.zip and so on, so a test can build
        // several without one overwriting another.
        return read_file(make_zip(tmp_, std::string("a") + std::to_string(++n_) + ".zip", args));
    }
    TempDir tmp_;
    int n_ = 0;
};

TEST_F(Unzip, ServiceArchivePicksTheSubtitleInItsFolder)
{
    unzipped u = unzip(lvsf_test::service_answer("subdl-archive.zip"));
    ASSERT_EQ(u.rc, 0);
    EXPECT_EQ(u.name, "The.Tide.Keeper.2019.WEB.H264-RBB/The.Tide.Keeper.2019.WEB.H264-RBB.srt");
    EXPECT_EQ(u.data.size(), 110u);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    // It also shows that the CRLF line ends survive.
    EXPECT_EQ(u.data.rfind("1\r\n", 0), 0u);
    EXPECT_TRUE(u.terminated);
}

TEST_F(Unzip, ZipToolArchivesStoredDeflatedAndFolders)
{
    // Two hundred copies of this text compress well. The zip tool would store a member that
    // deflate does not shrink, and the deflated case would then go untested.
    std::string sub = "1\n00:00:01,000 --> 00:00:02,000\nHello there, hello there.\n\n";
    std::string long_sub;
    for (int i = 0; i < 200; i++)
        long_sub += sub;
    // The upper-case extension must still count as srt and win over both the .ass and the .txt
    // beside it.
    tmp_.write("Movie/Movie.ENG.SRT", long_sub);
    tmp_.write("Movie/Movie.ass", "[Script Info]\n");
    tmp_.write("Movie/readme.txt", "read me\n");

    ASSERT_EQ(run_zip_tool(tmp_, "-r deflated.zip Movie"), 0);
    unzipped d = unzip(read_file(tmp_.path() + "/deflated.zip"));
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.name, "Movie/Movie.ENG.SRT");
    EXPECT_EQ(d.data, long_sub);

    // With -0 the tool stores members without compressing them, so the same files now take the
    // other reading path.
    ASSERT_EQ(run_zip_tool(tmp_, "-0 -r stored.zip Movie"), 0);
    unzipped s = unzip(read_file(tmp_.path() + "/stored.zip"));
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.name, "Movie/Movie.ENG.SRT");
    EXPECT_EQ(s.data, long_sub);
}

// A member whose bytes do not match the CRC-32 of the central directory is
// refused, stored ("Hello" read as "Jello") or deflated.
TEST_F(Unzip, MemberMustMatchItsCrc)
{
    const std::string sub = "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n";
    tmp_.write("Movie.srt", sub);
    ASSERT_EQ(run_zip_tool(tmp_, "-0 stored.zip Movie.srt"), 0);
    std::string stored = read_file(tmp_.path() + "/stored.zip");
    ASSERT_EQ(unzip(stored).data, sub);
    // In a stored member the text stands in the archive as it is, so it can be found and changed
    // without touching a size or a checksum.
    size_t at = stored.find("Hello");
    ASSERT_NE(at, std::string::npos);
    stored[at] = 'J';
    EXPECT_EQ(unzip(stored).rc, -1);

    for (const char *member : {"stored:a.srt:Hello", "deflated:a.srt:*3000"}) {
        SCOPED_TRACE(member);
        // The unaltered archive has to pass first, otherwise the -1 below could come from
        // something else in it.
        EXPECT_EQ(unzip(py(member)).rc, 0);
        EXPECT_EQ(unzip(py(std::string("--alter a.srt ") + member)).rc, -1);
    }
    // The central directory's CRC is the one compared.
    ASSERT_EQ(run_zip_tool(tmp_, "deflated.zip Movie.srt"), 0);
    std::string deflated = read_file(tmp_.path() + "/deflated.zip");
    // The archive has one member, so the last central header is also its only one.
    size_t central = deflated.rfind("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // The CRC-32 starts 16 bytes into a central header. Flipping one bit here leaves the local
    // header's copy correct, yet the member must be refused.
    deflated[central + 16] = static_cast<char>(deflated[central + 16] ^ 1);
    EXPECT_EQ(unzip(deflated).rc, -1);
}

// Over an archive in a block of its own, a stored member takes the block over;
// a deflated one, or a failure, leaves it to the caller.
TEST_F(Unzip, StoredMemberTakesTheBlockOver)
{
    // Each row gives the members, the result and whether the block changes hands. In the first row
    // another member precedes the subtitle, so its bytes do not start at the front of the block.
    const struct {
        const char *members;
        int rc;
        bool taken;
    } cases[] = {
        {"stored:readme.nfo:n stored:a.srt:*5000", 0, true},
        {"deflated:a.srt:*5000", 0, false},
        {"--alter a.srt stored:a.srt:Hello", -1, false},
        {"stored:a.nfo:n", -2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.members);
        const std::string archive = py(c.members);
        unzipped copied = unzip(archive);
        // The block must come from malloc, because after a takeover the memory is released with
        // free through data. It is exactly as long as the archive, with no spare byte for a
        // terminator.
        char *block = static_cast<char *>(std::malloc(archive.size()));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, archive.data(), archive.size());
        char *data = nullptr, *name = nullptr;
        size_t len = 0;
        EXPECT_EQ(lvsf_unzip_subtitle_take(&block, archive.size(), &data, &len, &name), c.rc);
        EXPECT_EQ(copied.rc, c.rc);
        // A null block is the sign that it was taken. The three free calls below rely on this:
        // otherwise the same memory could be released twice.
        EXPECT_EQ(block == nullptr, c.taken);
        if (c.rc == 0) {
            EXPECT_EQ(std::string(data, len), copied.data);
            EXPECT_EQ(data[len], '\0');
            EXPECT_STREQ(name, "a.srt");
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(name, nullptr);
        }
        std::free(block);
        std::free(data);
        std::free(name);
    }
}

TEST_F(Unzip, EncryptedMembersNeverQualify)
{
    tmp_.write("only.srt", "secret subtitle\n");
    tmp_.write("plain.txt", "plain text\n");
    ASSERT_EQ(run_zip_tool(tmp_, "-P pw enc.zip only.srt"), 0);
    EXPECT_EQ(unzip(read_file(tmp_.path() + "/enc.zip")).rc, -2);

    ASSERT_EQ(run_zip_tool(tmp_, "plain.zip plain.txt"), 0);
    // This adds the encrypted member to the archive that already holds plain.txt. An srt normally
    // beats a txt, so choosing plain.txt shows that encryption rules a member out. In the archive
    // above nothing is left, which gives -2.
    ASSERT_EQ(run_zip_tool(tmp_, "-P pw plain.zip only.srt"), 0);
    unzipped u = unzip(read_file(tmp_.path() + "/plain.zip"));
    ASSERT_EQ(u.rc, 0);
    EXPECT_EQ(u.name, "plain.txt");
    EXPECT_EQ(u.data, "plain text\n");
}

// The subtitle type decides first, with txt last, and among equals the earlier member wins.
// Folders, names that are nothing but an extension, other file types and bzip2 members do not
// count. When nothing remains the result is -2, also for an empty archive.
TEST_F(Unzip, MemberChoice)
{
    struct {
        const char *members;
        int rc;
        const char *name;
    } cases[] = {
        {"deflated:a.txt:t deflated:b.srt:s", 0, "b.srt"},
        {"deflated:one.srt:1 stored:two.srt:2", 0, "one.srt"},
        {"stored:x.sub:3 deflated:x.SSA:5 stored:x.vtt:4", 0, "x.SSA"},
        {"stored:x.smi:2 stored:x.txt:1", 0, "x.smi"},
        {"stored:a.nfo:n stored:b.jpg:j", -2, nullptr},
        {"stored:.srt:bare-extension", -2, nullptr},
        {"dir:subs.srt/ stored:notes:n", -2, nullptr},
        {"bzip2:only.srt:packed-with-bzip2 stored:z.nfo:z", -2, nullptr},
        {"bzip2:best.srt:b stored:next.txt:t", 0, "next.txt"},
        {"", -2, nullptr},
    };
    for (const auto &c : cases) {
        unzipped u = unzip(py(c.members));
        EXPECT_EQ(u.rc, c.rc) << c.members;
        if (c.name) {
            EXPECT_EQ(u.name, c.name) << c.members;
        }
    }
}

TEST_F(Unzip, EndRecordSearchReachesAFullComment)
{
    // An end record is 22 bytes plus a comment of at most 65535, so the search has to reach back
    // 65557 bytes from the end of the archive.
    unzipped u = unzip(py("--comment 65535 deflated:a.srt:*5000"));
    ASSERT_EQ(u.rc, 0);
    EXPECT_EQ(u.data.size(), 5000u);

    // Bytes after the end record count like a comment: 65535 are still
    // searched, one more puts the record out of reach.
    std::string archive = py("deflated:a.srt:*5000");
    EXPECT_EQ(unzip(archive + std::string(65535, 'x')).rc, 0);
    EXPECT_EQ(unzip(archive + std::string(65536, 'x')).rc, -1);
}

TEST_F(Unzip, DeclaredSizes)
{
    // 16 MiB is the most a member may declare.
    unzipped exact = unzip(py("deflated:big.srt:*16777216"));
    ASSERT_EQ(exact.rc, 0);
    EXPECT_EQ(exact.data.size(), 16777216u);
    EXPECT_TRUE(exact.terminated);
    // One byte over the limit gives -3, which sets a member that is too large apart from a damaged
    // one, -1. The next check declares that size for a single stored byte, so the declaration
    // alone is enough.
    EXPECT_EQ(unzip(py("deflated:big.srt:*16777217")).rc, -3);
    EXPECT_EQ(unzip(py("stored:a.srt:x --declare a.srt=16777217")).rc, -3);

    // The inflated length must be exactly the declared one.
    EXPECT_EQ(unzip(py("deflated:a.srt:*1000 --declare a.srt=1001")).rc, -1);
    // The text inflates to 1000 bytes. Declaring 1001 leaves it one short and declaring 999 leaves
    // one too many, and both count as damage.
    EXPECT_EQ(unzip(py("deflated:a.srt:*1000 --declare a.srt=999")).rc, -1);
}

TEST_F(Unzip, DamagedArchives)
{
    std::string good = py("stored:readme.txt:hello deflated:a.srt:*3000");
    ASSERT_EQ(unzip(good).rc, 0);
    size_t central = good.find("PK\x01\x02");
    // The archive starts with the first member's local header. Searching from position 1 skips
    // that one and finds the header of a.srt.
    size_t local_srt = good.find("PK\x03\x04", 1);
    ASSERT_NE(central, std::string::npos);
    ASSERT_NE(local_srt, std::string::npos);

    // Overwrites bytes without changing the length, so that all other offsets stay valid and each
    // case has a single defect.
    auto with = [&](size_t at, const std::string &bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // This archive has no comment, so its last 22 bytes are the end record.
    size_t eocd = good.size() - 22;
    // In the end record the entry count is at 10, the directory size at 12 and the directory
    // offset at 16. A central header holds the name length at 28. A local header is 30 bytes plus
    // the name, here the 5 bytes of a.srt, so the deflate data begins at 35.
    struct {
        const char *what;
        std::string archive;
    } cases[] = {
        {"21 bytes", good.substr(good.size() - 21)},
        {"last byte cut", good.substr(0, good.size() - 1)},
        {"cut in the data", good.substr(0, local_srt + 40)},
        {"leading bytes removed", good.substr(10)},
        {"directory offset past the end", with(eocd + 16, std::string("\xff\xff\xff\x00", 4))},
        {"directory larger than the rest", with(eocd + 12, std::string("\xff\xff\x00\x00", 4))},
        {"more entries than listed", with(eocd + 10, std::string("\x03\x00", 2))},
        {"central signature broken", with(central, "PK\x01\x03")},
        {"name runs past the end", with(central + 28, std::string("\xff\xff", 2))},
        {"local signature broken", with(local_srt, "PK\x03\x05")},
        {"deflate stream corrupt", with(local_srt + 30 + 5, std::string(16, '\xff'))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unzip(c.archive).rc, -1) << c.what;
    char *data = nullptr, *name = nullptr;
    size_t len = 0;
    EXPECT_EQ(lvsf_unzip_subtitle(nullptr, 100, &data, &len, &name), -1);
}

TEST_F(Unzip, EntryCountLimit)
{
    // One subtitle and 4095 other members make 4096 entries, the most that is accepted. One more
    // is refused as a whole, although the subtitle comes first.
    std::string many = " stored:a.srt:s";
    for (int i = 0; i < 4095; i++)
        many += " stored:f" + std::to_string(i) + ":x";
    EXPECT_EQ(unzip(py(many)).rc, 0);
    EXPECT_EQ(unzip(py(many + " stored:last:x")).rc, -1);
}

} // namespace
