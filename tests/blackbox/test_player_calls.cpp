// The calls a player needs beside the searches: provider names, one language
// tag per result, the built-in backend's table, and a cancel with nothing to
// stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures.h"
#include "lvsubfetch.h"

using lvsf_test::service_answer;
using lvsf_test::TempDir;

namespace {

// Every test starts and ends with a shut-down library, so no backend or result list carries over.
// TearDown runs before the members are destroyed, so the library is shut down while dir still
// exists.
class PlayerCalls : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }

    // An offline Stremio answer with the given "lang" codes, one file each.
    void stremio_offline(std::initializer_list<const char *> langs)
    {
        std::string body = R"({"subtitles":[)";
        int id = 1;
        for (const char *lang : langs) {
            // The comma goes before each entry but the first: {"eng", "pob"} gives ids "1" and "2"
            // with one comma between them.
            body += id > 1 ? "," : "";
            body += R"({"id":")" + std::to_string(id) + R"(","url":"https://subs5.strem.io/file/)" +
                    std::to_string(id) + R"(","lang":")" + lang + R"("})";
            id++;
        }
        body += "]}";
        dir.write("stremio.json", body);
        // The only route is the search for tt0111161. The file URLs in the answer have none, which
        // the cancel test relies on for its failing download.
        dir.write("routes.txt", "GET opensubtitles-v3.strem.io/subtitles/movie/tt0111161.json - 200 stremio.json\n");
        // A fatal assertion here leaves only this helper: the failure is recorded, but the calling
        // test goes on to its search.
        ASSERT_EQ(lvsubfetch_set_fake_http(dir.path().c_str()), 0) << lvsubfetch_last_error();
    }

    TempDir dir;
};

TEST_F(PlayerCalls, ProviderNamesAreTheSlotNames)
{
    // Values that are not exactly one provider, such as zero, a negative or two flags joined, must
    // give an empty string, not null.
    struct {
        int provider;
        const char *name;
    } cases[] = {
        {LVSF_P_SHOOTER, "shooter"},   {LVSF_P_OSDB, "osdb"},
        {LVSF_P_SUBHUB, "subhub"},     {LVSF_P_NETEASE, "netease"},
        {LVSF_P_OSDB_REST, "osdb-rest"}, {LVSF_P_STREMIO_OSDB, "stremio-osdb"},
        {LVSF_P_SUBDL, "subdl"},       {LVSF_P_CLOUD, "cloud"},
        {0, ""}, {3, ""}, {256, ""}, {-1, ""}, {LVSF_P_SUBDL | LVSF_P_CLOUD, ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(lvsubfetch_provider_name(c.provider), c.name) << c.provider;
        // Compares the pointers, not the text: two calls for one provider must return the same
        // address.
        EXPECT_EQ(lvsubfetch_provider_name(c.provider), lvsubfetch_provider_name(c.provider));
    }
}

TEST_F(PlayerCalls, LanguageTagOfEachResultAndInTheResultsJson)
{
    stremio_offline({"eng", "pob", "chi", "zht", "por", "tlh"});
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt0111161","providers":32})"), 0) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_result_count(), 6);
    std::string json = lvsubfetch_results_json();
    for (int i = 0; i < 6; i++) {
        std::string tag = lvsubfetch_result_language_tag(i);
        // The code and its tag must stand side by side in this order and without spaces, as in
        // "language":"pob","language_tag":"pt-BR" for result 1.
        std::string member = "\"language\":\"" + std::string(lvsubfetch_result_language(i)) +
                             "\",\"language_tag\":\"" + tag + "\"";
        EXPECT_NE(json.find(member), std::string::npos) << member;
    }
    std::string tags;
    for (int i = 0; i < 6; i++)
        tags += std::string(i ? "," : "") + lvsubfetch_result_language_tag(i);
    // Stremio's ranking keeps the answer's order here.
    EXPECT_EQ(tags, "en,pt-BR,zh-CN,zh-TW,pt,und");
    // With six results the valid indexes are 0 to 5, so 6 is the first one past the end.
    for (int index : {-1, 6, 1000})
        EXPECT_STREQ(lvsubfetch_result_language_tag(index), "") << index;
}

TEST_F(PlayerCalls, BuiltinHttpIsTheTableThatNullInstalls)
{
    const tavrin_http *builtin = lvsubfetch_builtin_http();
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(lvsubfetch_builtin_http(), builtin);
    EXPECT_GE(builtin->struct_size, 32u);
    EXPECT_EQ(builtin->abi, TAVRIN_HTTP_ABI);
    EXPECT_NE(builtin->request, nullptr);
    EXPECT_NE(builtin->free_buf, nullptr);
    EXPECT_EQ(lvsubfetch_set_http_backend(builtin), 0) << lvsubfetch_last_error();
    // A record below 128 bytes is refused with a text released through free_buf.
    tavrin_http_req small{};
    small.struct_size = 64;
    int64_t status = -1;
    char *err = nullptr;
    // err starts as null, so the text checked below can only come from this call. The caller owns
    // it and gives it back with the same table's free_buf and ctx.
    EXPECT_NE(builtin->request(builtin->ctx, &small, &status, &err), 0);
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err, "bad request");
    builtin->free_buf(builtin->ctx, err);
}

TEST_F(PlayerCalls, CancelWithNothingRunningLeavesTheNextCallAlone)
{
    EXPECT_EQ(lvsubfetch_cancel(), 0);
    stremio_offline({"eng"});
    // Cancels before the search and again before the download must not be remembered: a flag left
    // set would stop the call that follows.
    EXPECT_EQ(lvsubfetch_cancel(), 0);
    EXPECT_EQ(lvsubfetch_cancel(), 0);
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt0111161","providers":32})"), 0) << lvsubfetch_last_error();
    EXPECT_EQ(lvsubfetch_result_count(), 1);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_WORKING);
    EXPECT_EQ(lvsubfetch_cancel(), 0);
    // A download too: it goes to a host no route names, and fails as such, not as cancelled.
    EXPECT_EQ(lvsubfetch_download(0), LVSF_ERR_TRANSPORT);
    EXPECT_EQ(std::strstr(lvsubfetch_last_error(), "cancelled"), nullptr) << lvsubfetch_last_error();
}

} // namespace
