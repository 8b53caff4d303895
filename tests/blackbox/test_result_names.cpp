// Names of results that a service gives longer than the library keeps: they
// are cut at a character boundary, so the shell never gets half a UTF-8
// character (nor a U+FFFD in the results JSON for one).
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "recording_http.h"

namespace {

using lvsf_test::RecordingHttp;
using lvsf_test::service_answer;

std::string times(const std::string &s, int n)
{
    std::string out;
    while (n-- > 0)
        out += s;
    return out;
}

// text with its first occurrence of from replaced by to.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ResultNames, CutAtACharacterBoundary)
{
    // 704 bytes each: two-byte and three-byte characters.
    const std::string rest_name = times("\xC3\x9C", 350) + ".srt";
    const std::string stremio_name = times("\xE2\x82\xAC", 233) + ".srtx";
    lvsubfetch_shutdown();
    RecordingHttp http;
    http.answer("GET", "/api/v1/subtitles", 200,
                replaced(service_answer("rest-search-by-hash.json"),
                         "\"The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt\"", "\"" + rest_name + "\""));
    http.answer("GET", "strem.io", 200,
                replaced(service_answer("stremio-movie.json"), "\"id\":\"1953766280\",",
                         "\"id\":\"1953766280\",\"subtitleFileName\":\"" + stremio_name + "\","));
    ASSERT_EQ(http.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), 0);
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":48,"lang":"en"})"), 0)
        << lvsubfetch_last_error();
    int found = 0;
    for (int i = 0; i < lvsubfetch_result_count(); i++) {
        std::string name = lvsubfetch_result_filename(i);
        if (lvsubfetch_result_provider(i) == LVSF_P_OSDB_REST && name.rfind("\xC3\x9C", 0) == 0) {
            EXPECT_EQ(name, times("\xC3\x9C", 299)); // 598 of at most 599 bytes
            found++;
        }
        if (lvsubfetch_result_provider(i) == LVSF_P_STREMIO_OSDB && name.rfind("\xE2\x82\xAC", 0) == 0) {
            EXPECT_EQ(name, times("\xE2\x82\xAC", 196)); // 588 of at most 590 bytes
            found++;
        }
    }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(std::string(lvsubfetch_results_json()).find("\xEF\xBF\xBD"), std::string::npos);
    lvsubfetch_shutdown();
}

} // namespace
