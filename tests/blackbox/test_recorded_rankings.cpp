// The ranking over real OpenSubtitles answers that other projects recorded
// for real videos (tests/data/recorded-rankings, SOURCES there): in every
// language the first result is of the right episode or movie, and of the
// right release where the answer lists one. Prints the counts beside those
// of the ranking by downloads.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "recording_http.h"

namespace {

using lvsf_test::RecordingHttp;

const std::string k_dir = LVSF_TEST_DATA "/recorded-rankings/";

struct recorded_list {
    std::string answer;  // file name below k_dir
    std::string request; // the search_ex request a shell sends for the video
    std::set<std::string> right;   // result ids of the right episode or movie
    std::set<std::string> release; // of the right release too
};

std::set<std::string> ids(std::istringstream &line)
{
    std::set<std::string> out;
    for (std::string id; line >> id;)
        out.insert(id);
    return out;
}

// lists.txt: "list FILE REQUEST", then "right IDS..." and "release IDS...";
// "#" lines are notes.
std::vector<recorded_list> read_lists()
{
    std::vector<recorded_list> lists;
    std::ifstream in(k_dir + "lists.txt");
    for (std::string text; std::getline(in, text);) {
        std::istringstream line(text);
        std::string word;
        line >> word;
        if (word == "list") {
            lists.emplace_back();
            line >> lists.back().answer >> std::ws;
            std::getline(line, lists.back().request);
        } else if (word == "right") {
            lists.back().right = ids(line);
        } else if (word == "release") {
            lists.back().release = ids(line);
        }
    }
    return lists;
}

struct tally {
    int episode_lists = 0, episode_first = 0;
    int release_lists = 0, release_first = 0;
};

// Searches one recorded answer; adds each language's first result to t.
void rank_one(const recorded_list &l, const std::string &request, tally &t, bool expect_all)
{
    lvsubfetch_shutdown();
    RecordingHttp http;
    const std::string answer = lvsf_test::read_file(k_dir + l.answer);
    http.answer("POST", "/xml-rpc", 200, lvsf_test::service_answer("xmlrpc-login.xml"), "LogIn");
    http.answer("POST", "/xml-rpc", 200, answer, "SearchSubtitles");
    http.answer("GET", "/api/v1/subtitles", 200, answer);
    ASSERT_EQ(http.install(), 0);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "recorded"), 0);
    ASSERT_EQ(lvsubfetch_search_ex(request.c_str()), 0) << lvsubfetch_last_error();

    std::map<std::string, std::vector<std::string>> by_language; // ids in rank order
    for (int i = 0; i < lvsubfetch_result_count(); i++)
        by_language[lvsubfetch_result_language(i)].push_back(lvsubfetch_result_id(i));
    for (const auto &[language, ranked] : by_language) {
        bool has_right = false, has_release = false;
        for (const std::string &id : ranked) {
            has_right = has_right || l.right.count(id);
            has_release = has_release || l.release.count(id);
        }
        const std::string &first = ranked.front();
        if (has_right) {
            t.episode_lists++;
            t.episode_first += l.right.count(first) ? 1 : 0;
            if (expect_all) {
                EXPECT_TRUE(l.right.count(first)) << l.answer << " " << language << ": " << first;
            }
        }
        if (has_release) {
            t.release_lists++;
            t.release_first += l.release.count(first) ? 1 : 0;
            if (expect_all) {
                EXPECT_TRUE(l.release.count(first)) << l.answer << " " << language << ": " << first;
            }
        }
    }
    lvsubfetch_shutdown();
}

} // namespace

TEST(RecordedRankings, RightEpisodeAndReleaseFirstInEveryLanguage)
{
    const std::vector<recorded_list> lists = read_lists();
    ASSERT_GE(lists.size(), 30u);
    tally by_fit, by_downloads;
    for (const recorded_list &l : lists) {
        SCOPED_TRACE(l.answer);
        rank_one(l, l.request, by_fit, true);
        std::string downloads = l.request;
        downloads.insert(downloads.size() - 1, R"(,"rank":"downloads")");
        rank_one(l, downloads, by_downloads, false);
    }
    std::printf("%zu recorded answers, %d lists (one per answer and language)\n", lists.size(),
                by_fit.episode_lists);
    std::printf("right episode or movie first: %d of %d (by downloads: %d of %d)\n", by_fit.episode_first,
                by_fit.episode_lists, by_downloads.episode_first, by_downloads.episode_lists);
    std::printf("right release first, where listed: %d of %d (by downloads: %d of %d)\n",
                by_fit.release_first, by_fit.release_lists, by_downloads.release_first,
                by_downloads.release_lists);
    EXPECT_EQ(by_fit.episode_lists, by_downloads.episode_lists);
}
