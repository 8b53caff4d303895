// A subtitle server that compresses its answers although the request asked
// for identity (nginx with gzip_static always): the loopback server through
// the built-in libcurl backend, found by a Stremio addon search.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "http_server.h"
#include "lvsubfetch.h"

using lvsf_test::HttpServer;
using lvsf_test::TempDir;

TEST(CompressedDownload, ShellGetsTheSubtitle)
{
    lvsubfetch_shutdown();
    TempDir dir;
    std::string srt = lvsf_test::service_answer("rest-subtitle-file.srt");
    dir.write("sub.srt", srt);
    HttpServer server(dir.path());
    ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), LVSF_OK);
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_STREMIO_OSDB, server.url("/files/addon").c_str()), LVSF_OK);
    for (const char *coding : {"gzip", "deflate", "raw-deflate"}) {
        SCOPED_TRACE(coding);
        dir.write("addon/subtitles/movie/tt0000001.json",
                  R"({"subtitles":[{"id":"1","lang":"eng","url":")" +
                      server.url(std::string("/gzip/sub.srt?coding=") + coding) + R"("}]})");
        ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt0000001","providers":32})"), LVSF_OK)
            << lvsubfetch_last_error();
        ASSERT_EQ(lvsubfetch_download(0), LVSF_OK) << lvsubfetch_last_error();
        size_t len = 0;
        const unsigned char *data = lvsubfetch_data(0, &len);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), len), srt);
    }
    lvsubfetch_shutdown();
}
