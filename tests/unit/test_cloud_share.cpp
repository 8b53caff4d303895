// Sharing a result to the cloud: checks before the network, the extension
// choice, the share record, the public URL and the key-value write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "offline_routes.h"

namespace {

// Runs each test against canned answers for the two endpoints a share writes to, so request counts
// and bodies can be checked without a network.
class CloudShare : public ::testing::Test {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        // Both endpoints succeed by default; a test that needs a failure installs its own routes
        // on top and arms writes again, in the same order as here.
        routes_.add("POST", "/api/fs/cf", "200", "{}");
        routes_.add("POST", "/api/KeyValue/Set", "200", "{}");
        ASSERT_EQ(routes_.install(), 0);
        lvsubfetch_arm_writes(1);
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // A downloaded result holding "1\n" as its subtitle.
    lvsf_result *downloaded(const char *filename, const char *ext)
    {
        // The strings are heap copies because the record owns its fields. The first call in a test
        // yields index 0, which is the index the tests pass to lvsubfetch_cloud_share.
        lvsf_result *r = lvsf_add_result(LVSF_P_SUBDL);
        r->filename = filename ? strdup(filename) : nullptr;
        r->language = strdup("en");
        r->ext = ext ? strdup(ext) : nullptr;
        r->id = strdup("42");
        r->data = strdup("1\n");
        r->data_len = 2;
        r->downloaded = 1;
        r->match_method = LVSF_MATCH_IMDB;
        return r;
    }

    // A member rather than a local of SetUp, so the routes outlive the test body.
    lvsf_test::FakeRoutes routes_;
};

TEST_F(CloudShare, SharesADownloadedResultInTwoRequests)
{
    // Neither the name nor the empty ext offers an extension, so the URL ends in .srt. The bare id
    // 111161 is padded to seven digits and prefixed, giving tt0111161 in the key.
    downloaded("abc", "");
    char url[128];
    ASSERT_EQ(lvsubfetch_cloud_share(0, "111161", 1, 2, url, sizeof url), 0) << lvsubfetch_last_error();
    std::string host = lvsubfetch_host(LVSF_P_CLOUD);
    // UrlTooLongForTheBufferAfterSharing expects the same number under another id, season and
    // episode, so the number must not depend on those.
    EXPECT_EQ(std::string(url), host + "/dl/subtitles/1099313834.srt");
    EXPECT_EQ(lvsubfetch_fake_request_count(), 2);
    // The last body is the key-value write, which comes second because its value is the URL of the
    // uploaded file.
    EXPECT_EQ(std::string(lvsubfetch_fake_last_body()),
              "{\"Key\":\"QVM_ExternalSubtitle_tt0111161_1_2_abc\",\"Value\":\"" + host +
                  "/dl/subtitles/1099313834.srt\"}");
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_CLOUD), LVSF_ST_WORKING);
}

TEST_F(CloudShare, UploadRecord)
{
    lvsf_test::FakeRoutes failing;
    // No key-value route is needed: the failed upload ends the share, which leaves the upload
    // record as the last body.
    failing.add("POST", "/api/fs/cf", "500", "{}");
    ASSERT_EQ(failing.install(), 0);
    lvsubfetch_arm_writes(1);
    // The unknown count -1 must go out as 0. The two data bytes "1\n" become MQo= in Base64.
    downloaded("Movie.srt", ".srt")->download_count = -1;
    char url[128];
    EXPECT_EQ(lvsubfetch_cloud_share(0, "tt0111161", 0, 0, url, sizeof url), 2);
    EXPECT_STREQ(lvsubfetch_last_error(), "/api/fs/cf: HTTP 500: {}");
    EXPECT_EQ(std::string(lvsubfetch_fake_last_body()),
              "{\"Name\":\"Movie.srt\",\"Base64String\":\"MQo=\",\"Extension\":\".srt\",\"Language\":\"en\","
              "\"Selection\":{\"Id\":\"42\",\"FileName\":\"Movie.srt\",\"Language\":\"en\","
              "\"DownloadCount\":0,\"MatchMethod\":4}}");
}

TEST_F(CloudShare, ExtensionChoice)
{
    // A given ext wins only if it starts with a dot and has at most 15 characters, dot included:
    // 14 letters pass, 15 do not. Otherwise the filename's last suffix is used, and .srt when
    // there is none or, as in "a. b", it is unusable.
    struct {
        const char *filename;
        const char *ext;
        const char *chosen;
    } cases[] = {{"a.srt", ".ass", ".ass"},        {"a.srt", "ass", ".srt"},
                 {"a.en.vtt", nullptr, ".vtt"},    {"a.en.vtt", "", ".vtt"},
                 {"noext", nullptr, ".srt"},       {"a.srt", ".abcdefghijklmno", ".srt"},
                 {"a.srt", ".abcdefghijklmn", ".abcdefghijklmn"}, {"a. b", nullptr, ".srt"}};
    for (const auto &c : cases) {
        // Empties the table so that the new record is index 0 again.
        lvsf_reset_search();
        downloaded(c.filename, c.ext);
        char url[256];
        ASSERT_EQ(lvsubfetch_cloud_share(0, "tt1", 0, 0, url, sizeof url), 0) << c.filename;
        std::string u = url;
        EXPECT_EQ(u.substr(u.size() - std::strlen(c.chosen)), c.chosen) << c.filename << " " << (c.ext ? c.ext : "-");
    }
}

TEST_F(CloudShare, ChecksRunBeforeAnyRequest)
{
    // Index 0 has a slash in its name and index 1 is good, so the cases on index 1 fail for their
    // one bad argument alone. With two records, index 2 is the first out of range.
    downloaded("a/b.srt", "srt");
    downloaded("ok.srt", "srt");
    // Starts non-empty so that the first case proves a refused call clears the buffer.
    char url[64] = "x";
    struct {
        int index;
        const char *imdb;
        int season, episode;
        size_t cap;
        const char *message;
    } cases[] = {
        {2, "tt1", 0, 0, 64, "cloud_share: index 2 out of range"},
        {-1, "tt1", 0, 0, 64, "cloud_share: index -1 out of range"},
        {1, "nope", 0, 0, 64, "cloud_share: imdb_id is not an IMDb id"},
        {1, "tt1", -1, 0, 64, "cloud_share: season/episode must be >= 0"},
        {1, "tt1", 0, 0, 15, "cloud_share: out_url/out_cap required"},
        {0, "tt1", 0, 0, 64, "cloud_share: result has no usable filename"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lvsubfetch_cloud_share(c.index, c.imdb, c.season, c.episode, url, c.cap), 6);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_STREQ(url, "");
    }
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
}

TEST_F(CloudShare, UrlTooLongForTheBufferAfterSharing)
{
    downloaded("abc", ".srt");
    // 16 is the smallest capacity that passes the early check, as 15 is refused in
    // ChecksRunBeforeAnyRequest. The path of the URL alone takes 28 characters, so the result
    // cannot fit.
    char url[16];
    EXPECT_EQ(lvsubfetch_cloud_share(0, "tt1", 0, 0, url, sizeof url), 6);
    std::string expected = "cloud_share: shared, but out_cap is too small for " +
                           std::string(lvsubfetch_host(LVSF_P_CLOUD)) + "/dl/subtitles/1099313834.srt";
    // Both writes have happened by now, so the message carries the URL that the buffer could not.
    EXPECT_EQ(std::string(lvsubfetch_last_error()), expected);
    EXPECT_STREQ(url, "");
    EXPECT_EQ(lvsubfetch_fake_request_count(), 2);
}

TEST_F(CloudShare, FileNameMustBeUtf8)
{
    // The byte 0xff never occurs in UTF-8, so the name cannot go into the JSON record and must be
    // refused before the upload.
    downloaded("bad\xff.srt", ".srt");
    char url[128];
    EXPECT_EQ(lvsubfetch_cloud_share(0, "tt1", 0, 0, url, sizeof url), 6);
    EXPECT_STREQ(lvsubfetch_last_error(), "cloud_share: filename is not UTF-8");
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
}

} // namespace
