// Cloud key-value client: arming, the selection key, storing and reading a
// selection, on the offline transport and against a real key-value server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http_server.h"
#include "lvsubfetch.h"
#include "offline_routes.h"

namespace {

// The parts follow the argument order of the calls: user, profile, IMDb id, season, episode. The
// episode comes last, so the key of episode 1 is a prefix of the key of episode 10.
constexpr char k_key[] = "QVM_ExternalSubtitleEnabled_user7_0_tt0111161_0_0";

// Arming, transport and last error are library-wide state, so a shutdown on both sides of a test
// keeps one test's arming from reaching the next.
class Cloud : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }

    // Installs the offline transport answering every cloud request with
    // status and body.
    void answer(int status, const std::string &body)
    {
        // Held in a member so that the routes outlive this helper. A second call in the same test
        // replaces them, which lets a loop change the answer from case to case.
        routes_ = std::make_unique<lvsf_test::FakeRoutes>();
        routes_->add("ANY", "/api/KeyValue/", std::to_string(status), body);
        // A failed ASSERT here leaves this helper, not the test that called it.
        ASSERT_EQ(routes_->install(), 0);
    }

    // With the default episode the lookup is for k_key; the round trip passes other episodes.
    int get(char *out, size_t cap, int episode = 0)
    {
        return lvsubfetch_cloud_get_enabled("user7", 0, "tt0111161", 0, episode, out, cap);
    }

    std::unique_ptr<lvsf_test::FakeRoutes> routes_;
};

TEST_F(Cloud, NothingIsSentUntilArmed)
{
    // A transport that would answer is in place, so the zero request count further down shows that
    // the refusal came before sending.
    answer(200, "[]");
    char out[16] = "x";
    EXPECT_EQ(lvsubfetch_cloud_set_enabled("user7", 0, "tt0111161", 0, 0, "1"), 10);
    EXPECT_STREQ(lvsubfetch_last_error(),
                 "cloud_set_enabled: cloud writes are not armed (lvsubfetch_arm_writes(1)); nothing was sent");
    // The buffer starts as "x": finding it empty afterwards proves that the refused call cleared
    // it.
    EXPECT_EQ(get(out, sizeof out), 10);
    EXPECT_STREQ(out, "");
    char url[64] = "x";
    EXPECT_EQ(lvsubfetch_cloud_share(0, "tt0111161", 0, 0, url, sizeof url), 10);
    EXPECT_STREQ(url, "");
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);

    // The return value is the resulting state, with a nonzero argument reduced to 1.
    EXPECT_EQ(lvsubfetch_arm_writes(5), 1);
    EXPECT_EQ(lvsubfetch_arm_writes(0), 0);
    EXPECT_EQ(lvsubfetch_cloud_set_enabled("user7", 0, "tt0111161", 0, 0, "1"), 10);
    lvsubfetch_arm_writes(1);
    lvsubfetch_shutdown();
    // Routes are installed again after the shutdown, so code 10 comes from the lost arming and not
    // from a missing transport.
    answer(200, "[]");
    EXPECT_EQ(lvsubfetch_cloud_set_enabled("user7", 0, "tt0111161", 0, 0, "1"), 10) << "shutdown disarms";
}

TEST_F(Cloud, SetSendsTheKeyAndValue)
{
    answer(200, "{}");
    lvsubfetch_arm_writes(1);
    // Four spellings of one title must give one key: bare digits are padded to seven (111161
    // becomes tt0111161), and the id is taken out of a URL.
    for (const char *imdb : {"111161", "tt111161", "tt0111161", "https://www.imdb.com/title/tt0111161/"}) {
        ASSERT_EQ(lvsubfetch_cloud_set_enabled("user7", 0, imdb, 0, 0, "1,2,-3"), 0) << imdb;
        EXPECT_EQ(std::string(lvsubfetch_fake_last_url()),
                  std::string(lvsubfetch_host(LVSF_P_CLOUD)) + "/api/KeyValue/Set");
        // The whole body is compared, so field order and the absence of spaces count too.
        EXPECT_EQ(std::string(lvsubfetch_fake_last_body()),
                  std::string("{\"Key\":\"") + k_key + "\",\"Value\":\"1,2,-3\"}");
    }
    EXPECT_NE(std::string(lvsubfetch_fake_last_headers_json()).find("\"Content-Type\":\"application/json\""),
              std::string::npos);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_CLOUD), LVSF_ST_WORKING);
    // The id "1" is padded to tt0000001, and the empty list goes out as an empty value instead of
    // being refused.
    ASSERT_EQ(lvsubfetch_cloud_set_enabled("user7", 0, "1", 0, 0, ""), 0) << "an empty list is stored";
    EXPECT_EQ(std::string(lvsubfetch_fake_last_body()),
              "{\"Key\":\"QVM_ExternalSubtitleEnabled_user7_0_tt0000001_0_0\",\"Value\":\"\"}");
}

TEST_F(Cloud, SetRefusesBadArgumentsBeforeSending)
{
    answer(200, "{}");
    lvsubfetch_arm_writes(1);
    const std::string user_msg = "cloud enabled: user_id is empty, too long or contains '_'";
    // The user ids include a tab, which shares the message for '_', a lone byte F6, and a
    // three-byte UTF-8 sequence cut after two bytes.
    struct {
        std::string user;
        int profile, season, episode;
        const char *imdb;
        const char *csv;
        const char *message;
    } cases[] = {
        {"", 0, 0, 0, "tt1", "1", user_msg.c_str()},
        {"a_b", 0, 0, 0, "tt1", "1", user_msg.c_str()},
        {"a\tb", 0, 0, 0, "tt1", "1", user_msg.c_str()},
        {std::string(201, 'u'), 0, 0, 0, "tt1", "1", user_msg.c_str()},
        {"j\xf6" "rg", 0, 0, 0, "tt1", "1", "cloud enabled: user_id is not valid UTF-8"},
        {"user\xe2\x82", 0, 0, 0, "tt1", "1", "cloud enabled: user_id is not valid UTF-8"},
        {"u", -1, 0, 0, "tt1", "1", "cloud enabled: profile/season/episode must be >= 0"},
        {"u", 0, 0, -1, "tt1", "1", "cloud enabled: profile/season/episode must be >= 0"},
        {"u", 0, 0, 0, "abc", "1", "cloud enabled: imdb_id is not an IMDb id"},
        {"u", 0, 0, 0, "tt0000000", "1", "cloud enabled: imdb_id is not an IMDb id"},
        {"u", 0, 0, 0, "tt1", "1, 2", "cloud_set_enabled: track_ids_csv must be comma-separated integers"},
        {"u", 0, 0, 0, "tt1", nullptr, "cloud_set_enabled: track_ids_csv must be comma-separated integers"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lvsubfetch_cloud_set_enabled(c.user.c_str(), c.profile, c.imdb, c.season, c.episode, c.csv), 6)
            << c.user << " " << c.imdb;
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
    }
    // Reading applies the same user id check as writing, with the same message.
    char out[16];
    EXPECT_EQ(lvsubfetch_cloud_get_enabled("j\xf6" "rg", 0, "tt1", 0, 0, out, sizeof out), 6);
    EXPECT_STREQ(lvsubfetch_last_error(), "cloud enabled: user_id is not valid UTF-8");
    // Both limits are tested from each side: a list of 4001 characters and a user id of 201 are
    // refused, 4000 and 200 together are accepted.
    std::string long_csv(4001, '1');
    EXPECT_EQ(lvsubfetch_cloud_set_enabled("u", 0, "tt1", 0, 0, long_csv.c_str()), 6);
    // Counted before the accepted call below, which does send.
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
    long_csv.pop_back();
    EXPECT_EQ(lvsubfetch_cloud_set_enabled(std::string(200, 'u').c_str(), 0, "tt1", 0, 0, long_csv.c_str()), 0);
}

TEST_F(Cloud, SetReportsHttpFailures)
{
    answer(403, "denied");
    lvsubfetch_arm_writes(1);
    // A 403 gives code 9 and marks the provider restricted; the answer's body ends up in the error
    // text.
    EXPECT_EQ(lvsubfetch_cloud_set_enabled("user7", 0, "tt0111161", 0, 0, "1"), 9);
    EXPECT_STREQ(lvsubfetch_last_error(), "/api/KeyValue/Set: HTTP 403: denied");
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_CLOUD), LVSF_ST_RESTRICTED);
}

TEST_F(Cloud, GetMatchesTheExactKey)
{
    // Another episode's entry stands first, so taking the first entry would yield "10". The number
    // and the empty object must be skipped, and the capitalised field names still match.
    std::string ep10 = "QVM_ExternalSubtitleEnabled_user7_0_tt0111161_0_10";
    answer(200, "[{\"key\":\"" + ep10 + "\",\"value\":\"10\"},7,{},{\"Key\":\"" + k_key +
                    "\",\"Value\":\"4,5\"}]");
    lvsubfetch_arm_writes(1);
    char out[16];
    ASSERT_EQ(get(out, sizeof out), 0) << lvsubfetch_last_error();
    EXPECT_STREQ(out, "4,5");
    EXPECT_EQ(std::string(lvsubfetch_fake_last_url()),
              std::string(lvsubfetch_host(LVSF_P_CLOUD)) + "/api/KeyValue/StartsWith?k=" + k_key);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_CLOUD), LVSF_ST_WORKING);
    // "4,5" needs four bytes with its terminator: a capacity of 3 fails and leaves the buffer
    // empty, 4 succeeds.
    EXPECT_EQ(get(out, 3), 6) << "out_cap equal to the length";
    EXPECT_STREQ(lvsubfetch_last_error(), "cloud_get_enabled: out_cap too small");
    EXPECT_STREQ(out, "");
    EXPECT_EQ(get(out, 4), 0);
    EXPECT_EQ(get(nullptr, 4), 6);
    EXPECT_STREQ(lvsubfetch_last_error(), "cloud_get_enabled: out_csv/out_cap required");
}

TEST_F(Cloud, GetAnswersThatFindNothingOrCannotBeRead)
{
    lvsubfetch_arm_writes(1);
    // Code 5 means nothing saved, 3 an answer that cannot be read, 2 another HTTP failure. A value
    // that is a number counts as nothing saved. The first entry with the right key decides: "abc"
    // fails even though a good "1" follows.
    struct {
        int status;
        std::string body;
        int code;
        const char *message;
    } cases[] = {
        {204, "", 5, "cloud_get_enabled: no saved selection"},
        {404, "gone", 5, "cloud_get_enabled: no saved selection"},
        {200, "{\"key\":\"x\"}", 5, "cloud_get_enabled: no saved selection"},
        {200, "[]", 5, "cloud_get_enabled: no saved selection"},
        {200, "[{\"key\":\"" + std::string(k_key) + "\",\"value\":7}]", 5, "cloud_get_enabled: no saved selection"},
        {200, "[{\"key\":\"" + std::string(k_key) + "\",\"value\":\"abc\"},{\"key\":\"" + k_key +
                  "\",\"value\":\"1\"}]",
         3, "cloud_get_enabled: stored value is not an id list"},
        // Read whole or as invalid: a NUL would cut the list to "1,2".
        {200, "[{\"key\":\"" + std::string(k_key) + "\",\"value\":\"1,2\\u0000,3\"}]", 3,
         "cloud_get_enabled: stored value is not an id list"},
        {200, "[1,", 3, "cloud_get_enabled: response is not JSON"},
        {500, "boom", 2, "cloud_get_enabled: HTTP 500: boom"},
    };
    for (const auto &c : cases) {
        answer(c.status, c.body);
        lvsubfetch_arm_writes(1);
        char out[16] = "x";
        EXPECT_EQ(get(out, sizeof out), c.code) << c.body;
        EXPECT_STREQ(lvsubfetch_last_error(), c.message) << c.body;
        EXPECT_STREQ(out, "");
    }
}

TEST_F(Cloud, SelectionRoundTripsThroughARealKeyValueServer)
{
    lvsf_test::HttpServer server;
    // A null table selects the built-in libcurl backend, so these requests travel over loopback.
    ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), 0);
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_CLOUD, server.url("/roundtrip").c_str()), 0);
    lvsubfetch_arm_writes(1);
    ASSERT_EQ(lvsubfetch_cloud_set_enabled("user7", 0, "tt0111161", 0, 1, "3,4"), 0) << lvsubfetch_last_error();
    // A prefix query for episode 1 can also bring back episode 10, so reading "3,4" below depends
    // on the exact key comparison.
    ASSERT_EQ(lvsubfetch_cloud_set_enabled("user7", 0, "tt0111161", 0, 10, "10"), 0) << lvsubfetch_last_error();
    char out[16];
    ASSERT_EQ(get(out, sizeof out, 1), 0) << lvsubfetch_last_error();
    EXPECT_STREQ(out, "3,4");
    ASSERT_EQ(get(out, sizeof out, 10), 0) << lvsubfetch_last_error();
    EXPECT_STREQ(out, "10");
    // Episode 2 was never stored. The HTTP code stays 200, so the miss is found in the content of
    // the answer, not in its status.
    EXPECT_EQ(get(out, sizeof out, 2), 5);
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_CLOUD), 200);
}

} // namespace
