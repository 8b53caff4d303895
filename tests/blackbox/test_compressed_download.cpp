// A subtitle server that compresses its answers although the request asked
// for identity (nginx with gzip_static always): the loopback server through
// the built-in libcurl backend, found by a Stremio addon search. A compressed
// answer is decoded whole or refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "fixtures.h"
#include "http_server.h"
#include "lvsubfetch.h"

using lvsf_test::HttpServer;
using lvsf_test::TempDir;

namespace {

class CompressedDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), LVSF_OK);
        ASSERT_EQ(lvsubfetch_set_host(LVSF_P_STREMIO_OSDB, server.url("/files/addon").c_str()),
                  LVSF_OK);
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // Finds the subtitle at path (below the server) by a search and downloads
    // it: the code, and the data or the last error.
    std::pair<int, std::string> download(const std::string &path)
    {
        dir.write("addon/subtitles/movie/tt0000001.json",
                  R"({"subtitles":[{"id":"1","lang":"eng","url":")" + server.url(path) + R"("}]})");
        int rc = lvsubfetch_search_ex(R"({"imdb_id":"tt0000001","providers":32})");
        if (rc != LVSF_OK)
            return {rc, lvsubfetch_last_error()};
        rc = lvsubfetch_download(0);
        if (rc != LVSF_OK)
            return {rc, lvsubfetch_last_error()};
        size_t len = 0;
        const unsigned char *data = lvsubfetch_data(0, &len);
        return {rc, std::string(reinterpret_cast<const char *>(data), len)};
    }

    TempDir dir;
    HttpServer server{dir.path()};
};

TEST_F(CompressedDownload, ShellGetsTheSubtitle)
{
    std::string srt = lvsf_test::service_answer("rest-subtitle-file.srt");
    dir.write("sub.srt", srt);
    // Content-Encoding on one line or on several: one list.
    for (const char *query : {"coding=gzip", "coding=deflate", "coding=raw-deflate",
                              "coding=identity,gzip&lines=each", "coding=gzip,identity&lines=each",
                              "coding=identity,deflate"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(download(std::string("/gzip/sub.srt?") + query),
                  std::make_pair(int{LVSF_OK}, srt));
    }
}

TEST_F(CompressedDownload, EveryMemberOfAGzipStream)
{
    dir.write("part1.srt", "1\n00:00:01,000 --> 00:00:02,000\nFirst\n\n");
    dir.write("part2.srt", "2\n00:00:03,000 --> 00:00:04,000\nSecond\n");
    ASSERT_EQ(lvsf_test::run_command("cd '" + dir.path() +
                                     "' && gzip -c part1.srt part2.srt > both.srt.gz"),
              0);
    EXPECT_EQ(download("/gzip/both.srt.gz?packed=1"),
              std::make_pair(int{LVSF_OK}, std::string("1\n00:00:01,000 --> 00:00:02,000\nFirst\n\n"
                                                       "2\n00:00:03,000 --> 00:00:04,000\nSecond\n")));
}

TEST_F(CompressedDownload, RefusedUnlessDecodedWhole)
{
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
    dir.write("sub.srt", srt);
    const std::string twice =
        "stremio-osdb: the answer has Content-Encoding \"gzip, gzip\", which cannot be decoded";
    const std::string corrupt = "stremio-osdb: the answer's gzip encoding is corrupt or truncated";
    // One byte flipped, counted from the end: in the trailer's CRC-32 or
    // size, or the last payload byte of stored deflate blocks.
    std::string gz = lvsf_test::content_coded(srt, "gzip");
    ASSERT_FALSE(gz.empty());
    auto altered = [&](const std::string &name, std::string bytes, size_t from_end) {
        bytes[bytes.size() - from_end] = static_cast<char>(bytes[bytes.size() - from_end] ^ 2);
        dir.write(name, bytes);
        return "/gzip/" + name + "?packed=1";
    };
    std::string stored = lvsf_test::content_coded(srt, "gzip-stored");
    ASSERT_NE(stored.find("Hello"), std::string::npos);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"/gzip/sub.srt?coding=gzip,gzip&lines=each", twice},
        {"/gzip/sub.srt?coding=gzip,gzip", twice},
        {altered("crc.gz", gz, 8), corrupt},
        {altered("size.gz", gz, 4), corrupt},
        {altered("jello.gz", stored, 9), corrupt}, // the payload's last byte
        {"/gzip/both.gz?packed=1", corrupt},
    };
    dir.write("both.gz", gz + "trailing bytes");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(download(c.path), std::make_pair(int{LVSF_ERR_PARSE}, c.error));
    }
}

} // namespace
