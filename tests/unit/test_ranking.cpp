// Duplicate merge, result order, the 2.0 result accessors and the results JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/lvsf_json.h"
#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "search/lvsf_search.h"

namespace {

// The part of a result that ranking looks at, plus a name to recognise it by. A count of -1 means
// unknown, hi is 0 for no, 1 for yes and -1 for unknown, and id may be null.
struct row {
    int provider;
    const char *id;
    int method;
    int count;
    int hi;
    const char *name;
};

// A record owns its strings, so each field needs its own heap copy. Null stays null, which keeps a
// missing id different from an empty one.
char *dup(const char *s)
{
    return s ? strdup(s) : nullptr;
}

// Appends to the shared result table, which owns the record. Tests use the returned pointer to set
// further fields, such as the uploader, before they rank. The rating is left at the default of a
// new record, -1.
lvsf_result *add(const row &s)
{
    lvsf_result *r = lvsf_add_result(s.provider);
    r->id = dup(s.id);
    r->match_method = s.method;
    r->download_count = s.count;
    r->hearing_impaired = s.hi;
    r->filename = dup(s.name);
    r->language = dup("en");
    r->ext = dup(".srt");
    return r;
}

// Lists the filenames in current table order, which is how the tests observe ranking. A null
// filename appears as an empty string.
std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (int i = 0; i < lvsf_result_count_internal(); i++)
        out.push_back(lvsf_result_at(i)->filename ? lvsf_result_at(i)->filename : "");
    return out;
}

// The result table is global to the process. Clearing it on both sides of a test keeps rows from
// leaking in from an earlier test or out to a later one.
class Ranking : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        lvsf_reset_search();
        lvsf_search_shutdown();
    }
};

} // namespace

TEST_F(Ranking, DuplicateKeepsFirstRecordWithBestMethodAndCount)
{
    lvsf_result *first = add({16, "7", LVSF_MATCH_FULLTEXT, 10, 0, "first.srt"});
    first->uploader = dup("alice");
    add({16, "8", LVSF_MATCH_IMDB, 5, 0, "other.srt"});
    lvsf_result *again = add({16, "7", LVSF_MATCH_HASH, 40, 1, "second.srt"});
    again->uploader = dup("bob");
    lvsf_rank_results();

    ASSERT_EQ(lvsf_result_count_internal(), 2);
    // Record 7 started as a full text match, which ranks below the IMDB match of record 8. It
    // comes first because the merge gave it the hash method before the rows were sorted.
    const lvsf_result *r = lvsf_result_at(0);
    EXPECT_STREQ(r->id, "7");
    EXPECT_EQ(r->match_method, LVSF_MATCH_HASH);
    EXPECT_EQ(r->download_count, 40);
    EXPECT_STREQ(r->filename, "first.srt");
    EXPECT_STREQ(r->uploader, "alice");
    EXPECT_EQ(r->hearing_impaired, 0);
    EXPECT_EQ(r->index, 0);
    EXPECT_STREQ(lvsf_result_at(1)->id, "8");
}

// Method and count are merged separately, so a kept {0, 5} and a duplicate {2, -1} give {2, 5}.
// Methods are not compared as numbers: 1 beats 2, yet 4 also beats 2, while 0 and 3 have no rank
// and lose to those that do.
TEST_F(Ranking, MergeOnlyImprovesMethodAndCount)
{
    struct {
        int kept_method, kept_count, dup_method, dup_count;
        int method, count;
    } cases[] = {
        {2, 10, 1, 40, 1, 40},  // better method, higher count
        {1, 40, 2, 10, 1, 40},  // worse method, lower count
        {0, -1, 3, 5, 0, 5},    // unranked never replaces
        {3, -1, 4, -1, 4, -1},  // ranked replaces unranked
        {4, 7, 2, 9, 4, 9},
        {0, 5, 2, -1, 2, 5},
    };
    for (const auto &c : cases) {
        // SetUp runs once for the whole test, so the table must be emptied here or rows with the
        // same provider and id would merge across cases.
        lvsf_reset_search();
        add({64, "x", c.kept_method, c.kept_count, -1, "a"});
        add({64, "x", c.dup_method, c.dup_count, -1, "b"});
        lvsf_rank_results();
        ASSERT_EQ(lvsf_result_count_internal(), 1);
        EXPECT_EQ(lvsf_result_at(0)->match_method, c.method) << c.kept_method << "/" << c.dup_method;
        EXPECT_EQ(lvsf_result_at(0)->download_count, c.count) << c.kept_count << "/" << c.dup_count;
        EXPECT_STREQ(lvsf_result_at(0)->filename, "a");
    }
}

// Rows merge only when provider and id both match, and a null id matches nothing, not even another
// null. Method, count and hi are equal throughout, so the rows also keep their insertion order.
TEST_F(Ranking, NotDuplicates)
{
    add({16, "1", 0, -1, -1, "rest"});
    add({64, "1", 0, -1, -1, "subdl same id"});
    add({16, nullptr, 0, -1, -1, "no id"});
    add({16, nullptr, 0, -1, -1, "no id either"});
    add({16, "2", 0, -1, -1, "other id"});
    add({16, "", 0, -1, -1, "empty id"});
    lvsf_rank_results();
    EXPECT_EQ(names(), (std::vector<std::string>{"rest", "subdl same id", "no id", "no id either",
                                                 "other id", "empty id"}));
}

TEST_F(Ranking, KeptRecordsCloseUpAfterDuplicates)
{
    add({1, "a", 0, -1, -1, "a1"});
    add({1, "b", 0, -1, -1, "b1"});
    add({1, "a", 0, -1, -1, "a2"});
    add({1, "c", 0, -1, -1, "c1"});
    add({1, "b", 0, -1, -1, "b2"});
    add({1, "a", 0, -1, -1, "a3"});
    add({1, "d", 0, -1, -1, "d1"});
    lvsf_rank_results();
    EXPECT_EQ(names(), (std::vector<std::string>{"a1", "b1", "c1", "d1"}));
    // The record's index keeps the position at which it was added and is not renumbered: c1 was
    // the fourth row and d1 the seventh, so they hold 3 and 6 although they now sit at 2 and 3.
    EXPECT_EQ(lvsf_result_at(2)->index, 3);
    EXPECT_EQ(lvsf_result_at(3)->index, 6);
    EXPECT_EQ(lvsf_result_at(4), nullptr);
}

// The keys are method, then count from high to low with unknown last, then hi with 0 before the
// rest and unknown before 1, then insertion order. Methods without a rank form one group at the
// end, so method 0 with 100 precedes method 3 with 50. INT_MAX next to -1 would overflow a
// comparison done by subtraction.
TEST_F(Ranking, TotalOrder)
{
    // In the expected order; inserted in a shuffled order that keeps ties in place.
    const row sorted[] = {
        {16, "0", LVSF_MATCH_HASH, 5, 0, "hash 5"},
        {16, "1", LVSF_MATCH_IMDB, 500, 0, "imdb 500"},
        {16, "2", LVSF_MATCH_IMDB, 100, 0, "imdb 100 not hi"},
        {16, "3", LVSF_MATCH_IMDB, 100, 2, "imdb 100 odd hi"},
        {16, "4", LVSF_MATCH_IMDB, 5, 0, "imdb 5"},
        {16, "5", LVSF_MATCH_IMDB, -1, 0, "imdb unknown count"},
        {16, "6", LVSF_MATCH_FULLTEXT, INT_MAX, 1, "text max"},
        {16, "7", LVSF_MATCH_FULLTEXT, 7, 0, "text 7 not hi"},
        {16, "8", LVSF_MATCH_FULLTEXT, 7, 0, "text 7 not hi, later"},
        {16, "9", LVSF_MATCH_FULLTEXT, 7, -1, "text 7 hi unknown"},
        {16, "10", LVSF_MATCH_FULLTEXT, 7, 1, "text 7 hi"},
        {16, "11", LVSF_MATCH_FULLTEXT, -1, 0, "text unknown count"},
        {16, "12", 9, INT_MAX, 0, "method 9 max"},
        {16, "13", 0, 100, 0, "unknown 100"},
        {16, "14", 3, 50, 0, "method 3 50"},
        {16, "15", 0, 50, 0, "unknown 50, later"},
    };
    // Holds indexes into sorted. Real ties must appear here in their expected order, 7 before 8
    // and 14 before 15. Rows that differ only in hi are added the wrong way round, 3 before 2 and
    // 10 before 9, so insertion order cannot hide a missing comparison.
    const int insertion[] = {10, 5, 14, 1, 9, 0, 7, 12, 3, 15, 6, 2, 11, 8, 4, 13};
    for (int i : insertion)
        add(sorted[i]);
    lvsf_rank_results();
    std::vector<std::string> want;
    for (const row &s : sorted)
        want.push_back(s.name);
    EXPECT_EQ(names(), want);
}

TEST_F(Ranking, EmptyTable)
{
    lvsf_rank_results();
    EXPECT_EQ(lvsf_result_count_internal(), 0);
}

// Nothing is ranked here, so an index is simply the insertion position. Numbers answer -1 when out
// of range but the match method answers 0, and the uploader is an empty string both for a bad
// index and for a record that has none.
TEST_F(Ranking, AccessorsReadTheRecordAndAnswerOutOfRange)
{
    lvsf_result *r = add({32, "tt1", LVSF_MATCH_IMDB, 12, 1, "a.srt"});
    r->rating_permille = 870;
    r->uploader = dup("carol");
    add({32, "tt2", 0, -1, -1, "b.srt"});

    EXPECT_EQ(lvsubfetch_result_download_count(0), 12);
    EXPECT_EQ(lvsubfetch_result_rating_permille(0), 870);
    EXPECT_EQ(lvsubfetch_result_hearing_impaired(0), 1);
    EXPECT_EQ(lvsubfetch_result_match_method(0), LVSF_MATCH_IMDB);
    EXPECT_STREQ(lvsubfetch_result_uploader(0), "carol");
    EXPECT_STREQ(lvsubfetch_result_uploader(1), "");

    // With two rows, 2 is the first index past the end. The extreme values catch index arithmetic
    // that would overflow.
    for (int index : {-1, 2, INT_MIN, INT_MAX}) {
        EXPECT_EQ(lvsubfetch_result_download_count(index), -1) << index;
        EXPECT_EQ(lvsubfetch_result_rating_permille(index), -1) << index;
        EXPECT_EQ(lvsubfetch_result_hearing_impaired(index), -1) << index;
        EXPECT_EQ(lvsubfetch_result_match_method(index), 0) << index;
        EXPECT_STREQ(lvsubfetch_result_uploader(index), "") << index;
    }
}

TEST_F(Ranking, ResultsJsonWholeDocument)
{
    // The name mixes the escaping cases: the quotes and the tab must be escaped, while the two
    // UTF-8 bytes of the accented letter pass through unchanged.
    lvsf_result *r = add({16, "123", LVSF_MATCH_HASH, 40, 0, "Am\xc3\xa9lie \"1\"\t.srt"});
    r->rating_permille = 850;
    r->uploader = dup("bob");
    r->link = dup("https://example.invalid/link");
    r->url = dup("https://example.invalid/file");
    // Added without the helper to show the defaults: missing strings print as empty, unknown
    // numbers as -1 and the language tag as "und". The data set here and the link and url of the
    // first record do not appear in the JSON.
    lvsf_result *bare = lvsf_add_result(32);
    bare->match_method = 3;
    bare->downloaded = 1;
    bare->data = dup("1\n00:00:01,000 --> 00:00:02,000\nhi\n");
    bare->data_len = std::strlen(bare->data);
    lvsf_result *no_language = add({64, "9", LVSF_MATCH_FULLTEXT, 0, 1, "x.srt"});
    // The helper gave the record a heap copy, so it is released before the pointer is cleared.
    std::free(no_language->language);
    no_language->language = nullptr;

    EXPECT_STREQ(lvsubfetch_results_json(),
                 "["
                 "{\"index\":0,\"provider\":16,\"provider_name\":\"osdb-rest\",\"id\":\"123\","
                 "\"filename\":\"Am\xc3\xa9lie \\\"1\\\"\\t.srt\",\"language\":\"en\",\"language_tag\":\"en\",\"ext\":\".srt\","
                 "\"download_count\":40,\"rating_permille\":850,\"hearing_impaired\":0,"
                 "\"uploader\":\"bob\",\"match_method\":1,\"match\":\"hash\",\"downloaded\":false},"
                 "{\"index\":1,\"provider\":32,\"provider_name\":\"stremio-osdb\",\"id\":\"\","
                 "\"filename\":\"\",\"language\":\"\",\"language_tag\":\"und\",\"ext\":\"\",\"download_count\":-1,"
                 "\"rating_permille\":-1,\"hearing_impaired\":-1,\"uploader\":\"\","
                 "\"match_method\":3,\"match\":\"unknown\",\"downloaded\":true},"
                 "{\"index\":2,\"provider\":64,\"provider_name\":\"subdl\",\"id\":\"9\","
                 "\"filename\":\"x.srt\",\"language\":\"\",\"language_tag\":\"und\",\"ext\":\".srt\",\"download_count\":0,"
                 "\"rating_permille\":-1,\"hearing_impaired\":1,\"uploader\":\"\","
                 "\"match_method\":2,\"match\":\"fulltext\",\"downloaded\":false}"
                 "]");
}

// The JSON index is the position after ranking, 0 to 2 for c, b, a, and so fits the accessors. It
// is not the record's own index field, which would give 2, 1, 0 here.
TEST_F(Ranking, ResultsJsonIndexIsTablePosition)
{
    add({16, "a", LVSF_MATCH_FULLTEXT, 1, 0, "a"});
    add({16, "b", LVSF_MATCH_IMDB, 1, 0, "b"});
    add({16, "c", LVSF_MATCH_HASH, 1, 0, "c"});
    lvsf_rank_results();
    const char *text = lvsubfetch_results_json();
    lvsf_jdoc doc;
    ASSERT_TRUE(lvsf_json_parse(doc, text, std::strlen(text)));
    ASSERT_TRUE(doc.IsArray());
    ASSERT_EQ(doc.Size(), 3u);
    const char *ids[] = {"c", "b", "a"};
    for (unsigned i = 0; i < 3; i++) {
        EXPECT_EQ(lvsf_jget(&doc[i], "index")->GetInt(), static_cast<int>(i));
        EXPECT_STREQ(lvsf_jstr(&doc[i], "id"), ids[i]);
    }
}

TEST_F(Ranking, ResultsJsonEachCallRebuilds)
{
    EXPECT_STREQ(lvsubfetch_results_json(), "[]");
    add({1, "a", 0, -1, -1, "a"});
    // Copied into a string because the next call builds the text anew, and the first version is
    // still needed for the comparison.
    std::string one = lvsubfetch_results_json();
    EXPECT_NE(one, "[]");
    add({1, "b", 0, -1, -1, "b"});
    std::string two = lvsubfetch_results_json();
    EXPECT_NE(two, one);
    // Dropping the closing bracket of the first text leaves a prefix that the second must share:
    // [{a}] grows to [{a},{b}], so adding a row leaves the earlier output unchanged.
    EXPECT_EQ(two.substr(0, one.size() - 1), one.substr(0, one.size() - 1));
    lvsf_reset_search();
    EXPECT_STREQ(lvsubfetch_results_json(), "[]");
}

// Each offending byte becomes one U+FFFD, not each broken sequence: the cut character gives two,
// the surrogate three. Valid multi-byte text passes unchanged, and the document is still produced.
TEST_F(Ranking, ResultsJsonShowsInvalidUtf8AsReplacementCharacters)
{
    struct {
        const char *name;
        const char *shown;
    } cases[] = {
        {"bad\xff.srt", "bad\xEF\xBF\xBD.srt"},
        {"cut\xE4\xB8", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong\xC0\xAF", "overlong\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80 ok", "\xE4\xB8\xAD\xF0\x9F\x98\x80 ok"},
    };
    for (const auto &c : cases) {
        lvsf_reset_search();
        add({1, "a", 0, -1, -1, c.name});
        std::string json = lvsubfetch_results_json();
        // Searching with the key and both quotes makes the whole value match, so a stray extra
        // byte or replacement character would not go unnoticed.
        EXPECT_NE(json.find(std::string("\"filename\":\"") + c.shown + "\""), std::string::npos) << json;
    }
}
