// Texts of a service's JSON answer are read whole or as invalid: a string
// holding an escaped NUL (\u0000), which a C text would cut short, counts as
// absent. The services' own answers with one such string put in.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "offline_routes.h"

using lvsf_test::FakeRoutes;
using lvsf_test::service_answer;

namespace {

// answer with the first occurrence of text replaced by with.
std::string with(std::string answer, const std::string &text, const std::string &replacement)
{
    answer.replace(answer.find(text), text.size(), replacement);
    return answer;
}

class WholeTexts : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }

    // The demo's routes, after the given one.
    void install(const std::string &method, const std::string &url_part, const std::string &answer)
    {
        routes.add(method, url_part, "200", answer);
        routes.add_routes_of(lvsf_test::demo_dir());
        ASSERT_EQ(routes.install(), 0);
        ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "demo-rest-key"), 0);
        ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "demo-user", "demo pass!"), 0);
    }
    FakeRoutes routes;
};

TEST_F(WholeTexts, AResultWhoseIdHoldsANulIsDropped)
{
    install("GET", "opensubtitles-v3.strem.io/subtitles/",
            with(service_answer("stremio-movie.json"), "\"1953766301\"", "\"1953766301\\u0000x\""));
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_OK)
        << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_result_count(), 2);
    for (int i = 0; i < 2; i++)
        EXPECT_STRNE(lvsubfetch_result_id(i), "1953766301") << i;
}

TEST_F(WholeTexts, ALoginTokenHoldingANulIsNoToken)
{
    install("POST", "api.opensubtitles.com/api/v1/login",
            with(service_answer("rest-login.json"), "\"token\":\"eyJ", "\"token\":\"e\\u0000yJ"));
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":16})"), LVSF_OK)
        << lvsubfetch_last_error();
    ASSERT_GT(lvsubfetch_result_count(), 0);
    EXPECT_EQ(lvsubfetch_download(0), LVSF_ERR_PARSE);
    EXPECT_STREQ(lvsubfetch_last_error(), "osdb-rest: login returned no token");
    // Nothing was asked with a token cut short.
    EXPECT_EQ(std::string(lvsubfetch_fake_last_url()).find("/download"), std::string::npos);
}

} // namespace
