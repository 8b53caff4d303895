// Results across a download, as a shell meets them: the texts it read before
// stay readable until the next search, and a result that an archive renames
// is shared under the name it ends up with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lvsubfetch.h"
#include "offline_routes.h"
#include "zip_archives.h"

using lvsf_test::FakeRoutes;

namespace {

// Runs a search, then downloads or shares result 0, and checks what that does to the result table.
// The first test holds on to the accessors' pointers across the fetch and compares them with
// copies made earlier. The second serves archives with awkward member names and follows the name
// from the archive into the result and the stored cloud key. Each case starts with a shutdown,
// then sets up the transport and arms writes before it searches.
const std::string k_demo = LVSF_SOURCE_DIR "/demo/offline";

class DownloadedResults : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

int subdl_search()
{
    // A refused key is returned as the search's own code, so the caller's ASSERT stops there.
    if (int rc = lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key-1234"))
        return rc;
    return lvsubfetch_search_ex(R"({"providers":64,"imdb_id":"tt7654321"})");
}

int hub_search()
{
    return lvsubfetch_search_subhub(2, "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv", 0, "en");
}

// Has the same signature as lvsubfetch_download, so both fit the fetch column of the table. The
// URL is dropped because the tests look only at the code and the result.
int share(int index)
{
    char url[256];
    return lvsubfetch_cloud_share(index, "tt7654321", 0, 0, url, sizeof url);
}

// Every text of the table as the accessors give it, with a copy to compare.
struct kept_text {
    // Borrowed from the library and never freed here; the copy shows what it pointed to before the
    // fetch.
    const char *pointer;
    std::string copy;
};

std::vector<kept_text> keep_texts()
{
    using accessor = const char *(*)(int) noexcept;
    // The noexcept in the alias is part of the function type since C++17.
    const accessor accessors[] = {lvsubfetch_result_filename, lvsubfetch_result_language,
                                  lvsubfetch_result_ext, lvsubfetch_result_id,
                                  lvsubfetch_result_uploader};
    std::vector<kept_text> kept;
    for (int i = 0; i < lvsubfetch_result_count(); i++)
        for (accessor text : accessors)
            kept.push_back({text(i), text(i)});
    return kept;
}

TEST_F(DownloadedResults, TextsReadBeforeADownloadStayValid)
{
    struct {
        const char *what;
        std::function<int()> search;
        std::function<int(int)> fetch;
        const char *filename, *ext; // of result 0 after the fetch
    } cases[] = {
        {"subdl download", subdl_search, lvsubfetch_download, "The.Tide.Keeper.2019.WEB.H264-RBB.srt", ".srt"},
        {"subdl share", subdl_search, share, "The.Tide.Keeper.2019.WEB.H264-RBB.srt", ".srt"},
        {"hub download", hub_search, lvsubfetch_download, "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt", ".srt"},
        {"hub share", hub_search, share, "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt", ".srt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_fake_http(k_demo.c_str()), 0) << lvsubfetch_last_error();
        lvsubfetch_arm_writes(1);
        ASSERT_EQ(c.search(), 0) << lvsubfetch_last_error();
        // The empty extension becomes .srt during the fetch, so the table's text really changes
        // while the old pointers are held.
        ASSERT_STREQ(lvsubfetch_result_ext(0), "") << "the download settles the extension";
        std::vector<kept_text> kept = keep_texts();
        ASSERT_EQ(c.fetch(0), 0) << lvsubfetch_last_error();
        // Reads through the old pointers, not through the accessors, which would give the new
        // text.
        for (const kept_text &k : kept)
            EXPECT_EQ(std::string(k.pointer), k.copy);
        EXPECT_STREQ(lvsubfetch_result_filename(0), c.filename);
        EXPECT_STREQ(lvsubfetch_result_ext(0), c.ext);
    }
}

TEST_F(DownloadedResults, SharedNameIsTheOneTheArchiveGave)
{
    // Both slash and backslash end a directory part, so only the last component is kept: Season
    // 1/Disc\y.srt becomes y.srt. A usable name leads to four requests; without one the share
    // stops after the search and the download, before anything is uploaded.
    struct {
        const char *members; // make_zip.py arguments
        int rc;
        const char *filename; // after the share
        const char *message;
        int requests; // search, download, upload, key write
    } cases[] = {
        {"'stored:..\\..\\..\\inetpub\\wwwroot\\x.srt:1'", 0, "x.srt", "", 4},
        {"'deflated:Season 1/Disc\\y.srt:1'", 0, "y.srt", "", 4},
        // The name stops at its NUL byte: nothing is left to share it under.
        {"--rename 'a.srt=\\x00.srt' stored:a.srt:1", 6, "", "cloud_share: result has no usable filename", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.members);
        lvsubfetch_shutdown();
        // The archive's directory and the routes belong to one pass of the loop, so they stay in
        // place until its last request.
        lvsf_test::TempDir zips;
        FakeRoutes routes;
        routes.add_service("GET", "/subtitles?", "200", "subdl-search.json");
        routes.add_file("GET", "dl.subdl.com/subtitle/", "200", make_zip(zips, "a.zip", c.members));
        routes.add("POST", "/api/fs/cf", "200", "{}");
        routes.add("POST", "/api/KeyValue/Set", "200", "{}");
        ASSERT_EQ(routes.install(), 0);
        lvsubfetch_arm_writes(1);
        ASSERT_EQ(subdl_search(), 0) << lvsubfetch_last_error();
        EXPECT_EQ(share(0), c.rc);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        // The failed share has still renamed the result, which is why an empty name is expected in
        // the last row.
        EXPECT_STREQ(lvsubfetch_result_filename(0), c.filename);
        EXPECT_EQ(lvsubfetch_fake_request_count(), c.requests);
        // The key write is the last request of a successful share, so the last body is the one
        // with the key. For the first row it must contain
        // QVM_ExternalSubtitle_tt7654321_0_0_x.srt.
        if (c.rc == 0) {
            std::string key = std::string("\"Key\":\"QVM_ExternalSubtitle_tt7654321_0_0_") + c.filename + "\"";
            EXPECT_NE(std::string(lvsubfetch_fake_last_body()).find(key), std::string::npos)
                << lvsubfetch_fake_last_body();
        }
    }
}

} // namespace
