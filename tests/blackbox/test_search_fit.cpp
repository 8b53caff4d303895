// The ranking by fit, as a shell sees it through search_ex: small XML-RPC
// answers that show each rule, and the "fit" of each result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "lvsubfetch.h"
#include "recording_http.h"
#include "xmlrpc_answer.h"

namespace {

using lvsf_test::RecordingHttp;
using lvsf_test::service_answer;

// One subtitle of a canned XML-RPC answer. The name goes without ".srt", which answer() appends.
// The pointers are not owned, so a name built at run time, as in LongNamesReadByTheirFirstPart,
// must outlive the call that takes the entry.
struct entry {
    const char *name;
    const char *matched_by; // "moviehash", "imdbid", "fulltext", "tag"
    int downloads;
};

// One result in the form the tests compare: the file name without its four-character extension and
// the fit word from the results JSON. As equality takes in both, comparing two vectors checks
// order, names and fits at once.
struct ranked {
    std::string name;
    std::string fit;
    bool operator==(const ranked &o) const { return name == o.name && fit == o.fit; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ranked. Without it a failed comparison would print the raw bytes of the struct instead of names
// and fits.
void PrintTo(const ranked &r, std::ostream *os)
{
    *os << r.name << " (" << r.fit << ")";
}

// The results JSON's name of an lvsubfetch_result_fit value.
std::string fit_name(int fit)
{
    // A value without a word of its own becomes text such as "fit 9", so the comparison in
    // search() fails with the number in its message.
    switch (fit) {
    case LVSF_FIT_UNKNOWN:
        return "unknown";
    case LVSF_FIT_OTHER:
        return "other";
    case LVSF_FIT_EPISODE:
        return "episode";
    case LVSF_FIT_RELEASE:
        return "release";
    default:
        return "fit " + std::to_string(fit);
    }
}

// Turns the entries into the body of a SearchSubtitles answer, keeping their order. Ids count up
// from 1000, so each subtitle has its own; language and format are the same throughout, which
// leaves name, downloads and kind of match as the differences between entries.
std::string answer(const std::vector<entry> &entries)
{
    std::string list;
    int id = 1000;
    for (const entry &e : entries)
        list += xmlrpc_entry({{"IDSubtitleFile", std::to_string(id++)},
                              {"SubFileName", std::string(e.name) + ".srt"},
                              {"SubLanguageID", "eng"},
                              {"ISO639", "en"},
                              {"SubFormat", "srt"},
                              {"SubDownloadsCnt", std::to_string(e.downloads)},
                              {"MatchedBy", e.matched_by}});
    return xmlrpc_search_answer(list);
}

// The results of request over an XML-RPC answer holding entries, in their
// order, each with its fit; the "fit" member read from the results JSON.
std::vector<ranked> search(const std::string &request, const std::vector<entry> &entries)
{
    // Tests call this several times, while SetUp runs once per test, so each search begins with
    // its own shutdown.
    lvsubfetch_shutdown();
    RecordingHttp http;
    // Log-in and search are both a POST to the same address; the last argument is what tells the
    // two answers apart.
    http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-login.xml"), "LogIn");
    http.answer("POST", "/xml-rpc", 200, answer(entries), "SearchSubtitles");
    EXPECT_EQ(http.install(), 0);
    EXPECT_EQ(lvsubfetch_search_ex(request.c_str()), 0) << lvsubfetch_last_error();
    std::vector<ranked> out;
    const std::string json = lvsubfetch_results_json();
    // Position in the JSON, moved forward result by result. The i-th "fit" found is taken for
    // result i, which relies on the JSON listing the results in index order; the comparison with
    // lvsubfetch_result_fit(i) below checks that pairing.
    size_t at = 0;
    for (int i = 0; i < lvsubfetch_result_count(); i++) {
        std::string name = lvsubfetch_result_filename(i);
        // Drops ".srt". The size is unsigned, so the name must have at least four characters,
        // which the suffix added by answer() provides.
        name.resize(name.size() - 4);
        at = json.find("\"fit\":\"", at);
        EXPECT_NE(at, std::string::npos) << json;
        // EXPECT_NE does not leave the function. Going on with npos would wrap around when 7 is
        // added, giving 6, and the scan would start over near the beginning of the JSON.
        if (at == std::string::npos)
            break;
        // Seven characters make up "fit":" with its three quotes, so the position now stands on
        // the first letter of the value, which runs up to the next quote.
        at += 7;
        out.push_back({name, json.substr(at, json.find('"', at) - at)});
        EXPECT_EQ(fit_name(lvsubfetch_result_fit(i)), out.back().fit) << name;
    }
    // Indexes just outside both ends, -1 and the count, must give the unknown fit. This is asked
    // before the shutdown, while the results of the search are still there.
    EXPECT_EQ(lvsubfetch_result_fit(-1), LVSF_FIT_UNKNOWN);
    EXPECT_EQ(lvsubfetch_result_fit(lvsubfetch_result_count()), LVSF_FIT_UNKNOWN);
    lvsubfetch_shutdown();
    return out;
}

// A request to the XML-RPC provider alone, which is 2 in the provider mask. The file name is put
// in unescaped, so it must hold no quote or backslash. Further members follow it as they are and
// need their own leading comma: "a.mkv" with ,"rank":"fit" gives
// {"providers":2,"lang":"en","filename":"a.mkv","rank":"fit"}.
std::string with_file(const char *file, const char *more = "")
{
    return std::string(R"({"providers":2,"lang":"en","filename":")") + file + "\"" + more + "}";
}

// Shuts the library down on both sides of each test. TearDown also runs when an ASSERT leaves a
// test early, so the next one does not inherit its results or settings.
class SearchFit : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

} // namespace

TEST_F(SearchFit, AnotherTitleWithMoreDownloadsGoesAfter)
{
    const std::vector<entry> list = {
        {"The Event 1x03", "fulltext", 900},
        {"Dallas.S01E03.HDTV", "fulltext", 50},
        {"Dallas (2012) - 01x03 - The Price You Pay.x264-LOL", "fulltext", 10},
        {"Dallas.2012.S01E04.HDTV.x264-LOL", "fulltext", 400},
        {"Dallas.1978.S01E03", "fulltext", 300},
        {"dallas-sub", "fulltext", 200},
    };
    EXPECT_EQ(search(with_file("Dallas.2012.S01E03.720p.HDTV.x264-LOL.mkv"), list),
              (std::vector<ranked>{
                  {"Dallas (2012) - 01x03 - The Price You Pay.x264-LOL", "release"},
                  {"Dallas.S01E03.HDTV", "episode"},
                  {"dallas-sub", "unknown"},            // names no episode: in between
                  {"Dallas.2012.S01E04.HDTV.x264-LOL", "other"}, // another episode
                  {"The Event 1x03", "other"},          // another title
                  {"Dallas.1978.S01E03", "other"},      // another year
              }));
    // A query with the request's season and episode reads the same way.
    EXPECT_EQ(search(R"({"providers":2,"lang":"en","query":"Dallas 2012","season":1,"episode":3})", list).front(),
              (ranked{"Dallas.S01E03.HDTV", "episode"}));
}

// The video has no episode number, so "episode" here stands for the right film in another release.
// BDRip agrees with BluRay as a source, X264 with x264, and "endersgame" with the title written as
// two words. An equal source with 50 downloads goes before equal resolution and codec with 100,
// and 5000 downloads do not lift a name that shares the resolution alone.
TEST_F(SearchFit, ReleaseGroupThenSourceResolutionCodec)
{
    EXPECT_EQ(search(with_file("Enders.Game.2013.1080p.BluRay.x264-SPARKS.mkv"),
                     {
                         {"endersgame-1080p", "fulltext", 5000},
                         {"Enders.Game.2013.1080p.WEB-DL.x264-FGT", "fulltext", 100},
                         {"Enders.Game.2013.BluRay.x265-NOGRP", "fulltext", 50},
                         {"Enders.Game.2013.720p.BluRay.x264-SPARKS", "fulltext", 1},
                         {"Enders.Game.2013.BDRip.X264-SPARKS", "fulltext", 2},
                     }),
              (std::vector<ranked>{
                  {"Enders.Game.2013.BDRip.X264-SPARKS", "release"},      // group, source, codec
                  {"Enders.Game.2013.720p.BluRay.x264-SPARKS", "release"}, // the same, fewer downloads
                  {"Enders.Game.2013.BluRay.x265-NOGRP", "episode"},      // source
                  {"Enders.Game.2013.1080p.WEB-DL.x264-FGT", "episode"},  // resolution and codec
                  {"endersgame-1080p", "episode"},                        // resolution
              }));
}

// The fit word does not settle the order by itself: for a BluRay video the R6 subtitle shares the
// group and has 5000 downloads, yet goes below a DVDRip with 10. With a TS video the TS subtitle
// leads although the R6 one has more downloads, 5000 against 3000. No subtitle has the group
// NOGRP, so none is a "release" there.
TEST_F(SearchFit, PreReleaseNeverBeatsARetailVideo)
{
    const std::vector<entry> list = {
        {"Man.of.Steel.2013.R6.LiNE.XviD-FELONY", "fulltext", 5000},
        {"Man.of.Steel.2013.DVDRip", "fulltext", 10},
        {"Man.of.Steel.2013.TS.XviD", "fulltext", 3000},
    };
    EXPECT_EQ(search(with_file("man.of.steel.2013.720p.bluray.x264-felony.mkv"), list),
              (std::vector<ranked>{
                  {"Man.of.Steel.2013.DVDRip", "episode"},
                  {"Man.of.Steel.2013.R6.LiNE.XviD-FELONY", "release"}, // its group, yet a pre-release
                  {"Man.of.Steel.2013.TS.XviD", "episode"},
              }));
    // A pre-release video prefers its own source.
    EXPECT_EQ(search(with_file("Man.of.Steel.2013.TS.XviD-NOGRP.avi"), list),
              (std::vector<ranked>{
                  {"Man.of.Steel.2013.TS.XviD", "episode"},
                  {"Man.of.Steel.2013.R6.LiNE.XviD-FELONY", "episode"},
                  {"Man.of.Steel.2013.DVDRip", "episode"},
              }));
}

// How the service matched a subtitle comes before its fit. The text match has the video's exact
// name and the one "release" fit, but stays behind four hash matches. Among the hash matches the
// expected downloads run 3, 500, 999, 2000, so the fit decides there and not the count.
TEST_F(SearchFit, HashMatchOfAnotherEpisodeGoesAfterTheAgreeingOnes)
{
    EXPECT_EQ(search(with_file("The.Fall.S03E01.720p.HDTV.x264-FoV.mkv",
                               R"(,"hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714)"),
                     {
                         {"Salem.S03E01.720p.HDTV.x264-KILLERS", "moviehash", 999},
                         {"The.Fall.S03E02.720p.HDTV.x264-FoV", "moviehash", 500},
                         {"The.Fall.S03E01.HDTV", "moviehash", 3},
                         {"Arrow.S02E05.HDTV.x264-LOL", "moviehash", 2000},
                         {"The.Fall.S03E01.720p.HDTV.x264-FoV", "fulltext", 1},
                     }),
              (std::vector<ranked>{
                  {"The.Fall.S03E01.HDTV", "episode"},
                  // never dropped, still before the text matches
                  {"The.Fall.S03E02.720p.HDTV.x264-FoV", "other"},
                  {"Salem.S03E01.720p.HDTV.x264-KILLERS", "other"},
                  {"Arrow.S02E05.HDTV.x264-LOL", "other"},
                  {"The.Fall.S03E01.720p.HDTV.x264-FoV", "release"},
              }));
}

// S05E01-E02 and S05E01E02 must be read as the same pair of episodes. One half neither confirms
// nor contradicts the pair, hence "unknown", between the two clear cases. The S05E03 subtitle
// shares the video's group AVS and has 900 downloads, but a wrong episode outweighs both.
TEST_F(SearchFit, DoubleEpisode)
{
    const std::vector<entry> list = {
        {"Marvels.Agents.of.S.H.I.E.L.D.S05E03.720p.HDTV.x264-AVS", "fulltext", 900},
        {"Marvels.Agents.of.S.H.I.E.L.D.S05E01.HDTV.x264-SVA", "fulltext", 500},
        {"Marvels.Agents.of.S.H.I.E.L.D.S05E01E02.HDTV.x264-SVA", "fulltext", 10},
    };
    EXPECT_EQ(search(with_file("Marvels.Agents.of.S.H.I.E.L.D.S05E01-E02.720p.HDTV.x264-AVS.mkv"), list),
              (std::vector<ranked>{
                  {"Marvels.Agents.of.S.H.I.E.L.D.S05E01E02.HDTV.x264-SVA", "episode"},
                  {"Marvels.Agents.of.S.H.I.E.L.D.S05E01.HDTV.x264-SVA", "unknown"}, // one half
                  {"Marvels.Agents.of.S.H.I.E.L.D.S05E03.720p.HDTV.x264-AVS", "other"},
              }));
    // A single episode takes neither the double one nor the next.
    EXPECT_EQ(search(with_file("Marvels.Agents.of.S.H.I.E.L.D.S05E01.720p.HDTV.x264-AVS.mkv"), list).front(),
              (ranked{"Marvels.Agents.of.S.H.I.E.L.D.S05E01.HDTV.x264-SVA", "episode"}));
}

// The rank member changes the order and not the scoring: both rankings expect the same fit for the
// same name. The hash match leads in both with its 5 downloads. Behind it come 900, 50, 10 by
// downloads, and 50, 10, 900 by fit, where the other title drops to the end.
TEST_F(SearchFit, RankByDownloadsKeepsTheSpecifiedOrder)
{
    const std::vector<entry> list = {
        {"Dallas (2012) - 01x03 - The Price You Pay.x264-LOL", "fulltext", 10},
        {"The Event 1x03", "fulltext", 900},
        {"Dallas.S01E03.HDTV", "moviehash", 5},
        {"Dallas.S01E03.HDTV.x264-LOL", "fulltext", 50},
    };
    const std::vector<ranked> by_downloads = {
        {"Dallas.S01E03.HDTV", "episode"},
        {"The Event 1x03", "other"},
        {"Dallas.S01E03.HDTV.x264-LOL", "release"},
        {"Dallas (2012) - 01x03 - The Price You Pay.x264-LOL", "release"},
    };
    const char *file = "Dallas.2012.S01E03.720p.HDTV.x264-LOL.mkv";
    const std::string hash = R"(,"hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714)";
    // The joined string is a temporary that lives until the end of the full expression, and
    // with_file copies the text into its own result, so passing c_str() here is valid.
    EXPECT_EQ(search(with_file(file, (hash + R"(,"rank":"downloads")").c_str()), list), by_downloads);
    EXPECT_EQ(search(with_file(file, (hash + R"(,"rank":"fit")").c_str()), list),
              (std::vector<ranked>{
                  {"Dallas.S01E03.HDTV", "episode"},
                  {"Dallas.S01E03.HDTV.x264-LOL", "release"},
                  {"Dallas (2012) - 01x03 - The Price You Pay.x264-LOL", "release"},
                  {"The Event 1x03", "other"},
              }));
    // Without a file name or query nothing is scored: today's order, fit unknown.
    std::vector<ranked> unscored = by_downloads;
    // Names and order stay as in by_downloads; just the fit is replaced. The request below gives a
    // hash but neither name nor query, and no rank either.
    for (ranked &r : unscored)
        r.fit = "unknown";
    EXPECT_EQ(search(R"({"providers":2,"lang":"en","hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714})", list),
              unscored);
}

TEST_F(SearchFit, RankMember)
{
    RecordingHttp http;
    ASSERT_EQ(http.install(), 0);
    // An unknown word, a capital letter and a trailing space: the value has to match exactly, with
    // no trimming or folding of case.
    for (const char *rank : {R"("rank":"best")", R"("rank":"Downloads")", R"("rank":"downloads ")"}) {
        std::string request = std::string(R"({"query":"x",)") + rank + "}";
        EXPECT_EQ(lvsubfetch_search_ex(request.c_str()), LVSF_ERR_INVALID_ARG) << rank;
        EXPECT_STREQ(lvsubfetch_last_error(), "search_ex: rank must be \"fit\" or \"downloads\"") << rank;
    }
    // An empty log shows that the bad rank is refused before any provider is asked. No answers
    // were set up for this test for the same reason.
    EXPECT_TRUE(http.log().empty());
}

// Names of any length are read: one of 1 MiB by its first part.
TEST_F(SearchFit, LongNamesReadByTheirFirstPart)
{
    std::string sites, episode = "The.Fall.S03E02.HDTV.";
    while (sites.size() < (1u << 20))
        sites += "www.";
    while (episode.size() < (1u << 20))
        episode += "abc.";
    const std::vector<ranked> got = search(with_file("The.Fall.S03E01.720p.HDTV.x264-FoV.mkv"),
                                           {
                                               {sites.c_str(), "fulltext", 900},
                                               {episode.c_str(), "fulltext", 800},
                                               {"The.Fall.S03E01.HDTV", "fulltext", 1},
                                           });
    // Stops the test here if a result is missing, since the lines below index the vector.
    // Comparing the whole names shows that the limit applies to the reading of a name and not to
    // the name handed back.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (ranked{"The.Fall.S03E01.HDTV", "episode"}));
    EXPECT_EQ(got[1].fit, "unknown");
    EXPECT_EQ(got[1].name, sites);
    EXPECT_EQ(got[2].fit, "other");
    EXPECT_EQ(got[2].name, episode);
}

namespace {

// One subtitle of an answer with what the service says of its video.
struct told {
    // Goes without its extension, like the name of an entry; search_told appends ".srt", or ".zip"
    // for SubDL.
    const char *name;
    const char *release = "";
    // Digits without "tt" or leading zeros, because the REST answer carries it as a bare JSON
    // number. Left empty, it means that the service knows no id.
    const char *imdb = "";
    // Season 0 means a film or nothing known: the REST answer then has the type "Movie" and leaves
    // both numbers out.
    int season = 0, episode = 0;
    const char *title = "";
    int year = 0;
    int downloads = 0;
};

// The results' file names (without ".srt") and fits of request over one
// answer, searched as it comes from provider.
std::vector<ranked> search_told(int provider, const std::string &request, const std::vector<told> &list)
{
    lvsubfetch_shutdown();
    RecordingHttp http;
    std::string body;
    int id = 1000;
    if (provider == LVSF_P_OSDB) {
        // An unknown year is sent as an empty string, but an unknown season or episode as "0".
        // Each subtitle is marked as matched by IMDb id, so no hash match can influence the order.
        for (const told &t : list)
            body += xmlrpc_entry({{"IDSubtitleFile", std::to_string(id++)},
                                  {"SubFileName", std::string(t.name) + ".srt"},
                                  {"MovieReleaseName", t.release},
                                  {"IDMovieImdb", t.imdb},
                                  {"MovieName", t.title},
                                  {"MovieYear", t.year ? std::to_string(t.year) : ""},
                                  {"SeriesSeason", std::to_string(t.season)},
                                  {"SeriesEpisode", std::to_string(t.episode)},
                                  {"SubLanguageID", "eng"},
                                  {"ISO639", "en"},
                                  {"SubFormat", "srt"},
                                  {"SubDownloadsCnt", std::to_string(t.downloads)},
                                  {"MatchedBy", "imdbid"}});
        // Until here body held the bare list of entries; now it becomes the complete answer around
        // them.
        body = xmlrpc_search_answer(body);
        http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-login.xml"), "LogIn");
        http.answer("POST", "/xml-rpc", 200, body, "SearchSubtitles");
    } else if (provider == LVSF_P_OSDB_REST) {
        // the shape of /api/v1/subtitles: feature_details with the episode's numbers
        body = R"({"total_pages":1,"total_count":)" + std::to_string(list.size()) + R"(,"per_page":60,"page":1,"data":[)";
        for (const told &t : list) {
            const std::string n = std::to_string(id++);
            // The first element is recognised by its id, so this text must change together with
            // the starting value of id. The same test stands in the SubDL branch.
            body += (n == "1000" ? "" : ",");
            // A missing IMDb id has to become null, as an empty value would make the JSON invalid.
            // The texts go in unescaped, so the list must not contain quotes or backslashes.
            body += R"({"id":")" + n + R"(","type":"subtitle","attributes":{"subtitle_id":")" + n +
                    R"(","language":"en","download_count":)" + std::to_string(t.downloads) +
                    R"(,"hearing_impaired":false,"moviehash_match":false,"release":")" + t.release +
                    R"(","feature_details":{"feature_type":")" + (t.season ? "Episode" : "Movie") +
                    R"(","year":)" + std::to_string(t.year) + R"(,"title":")" + t.title + R"(","imdb_id":)" +
                    (*t.imdb ? t.imdb : "null") +
                    (t.season ? R"(,"season_number":)" + std::to_string(t.season) + R"(,"episode_number":)" +
                                    std::to_string(t.episode)
                              : std::string()) +
                    R"(},"files":[{"file_id":)" + n + R"(,"cd_number":1,"file_name":")" + t.name + R"(.srt"}]}})";
        }
        body += "]}";
        http.answer("GET", "/api/v1/subtitles", 200, body);
        EXPECT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "k"), 0);
    } else {
        // SubDL: the one film of the answer, and each subtitle's release name
        body = R"({"status":true,"results":[{"sd_id":1,"type":"movie","name":")" + std::string(list[0].title) +
               R"(","imdb_id":"tt)" + list[0].imdb + R"(","year":)" + std::to_string(list[0].year) +
               R"(}],"subtitles":[)";
        for (const told &t : list) {
            const std::string n = std::to_string(id++);
            body += (n == "1000" ? "" : ",");
            // This shape has no download count, so the downloads of the list play no part in a
            // SubDL search.
            body += R"({"release_name":")" + std::string(t.release) + R"(","name":"SUBDL::)" + t.name +
                    R"(.zip","lang":"english","language":"EN","author":"a","url":"/subtitle/1-)" + n +
                    R"(.zip","season":)" + std::to_string(t.season) + R"(,"episode":)" + std::to_string(t.episode) +
                    R"(,"hi":false})";
        }
        body += "]}";
        http.answer("GET", "/subtitles?", 200, body);
        EXPECT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "k"), 0);
    }
    EXPECT_EQ(http.install(), 0);
    EXPECT_EQ(lvsubfetch_search_ex(request.c_str()), 0) << lvsubfetch_last_error();
    std::vector<ranked> out;
    const std::string json = lvsubfetch_results_json();
    size_t at = 0;
    for (int i = 0; i < lvsubfetch_result_count(); i++) {
        std::string name = lvsubfetch_result_filename(i);
        name.resize(name.size() - 4);
        at = json.find("\"fit\":\"", at) + 7;
        out.push_back({name, json.substr(at, json.find('"', at) - at)});
    }
    lvsubfetch_shutdown();
    return out;
}

// Like with_file, but for a provider of the caller's choice: the LVSF_P_ constant is itself the
// bit in the mask. The leading comma in more and the unescaped file name apply here too.
std::string asking(int provider, const char *file, const char *more = "")
{
    return R"({"providers":)" + std::to_string(provider) + R"(,"lang":"en","filename":")" + file + "\"" + more + "}";
}

} // namespace

// A foreign file name: the service's release name and IMDb id say it is the
// video's; each provider's answer gives them in its own shape.
TEST_F(SearchFit, TheServicesFactsOutweighAForeignName)
{
    // The third subtitle has the video's very name and release and 5000 downloads, but its id
    // 770828 contradicts the requested 211915, so it must come last. The second has a name that
    // says nothing of the video and is saved by its release name. The first is the right film in
    // another release.
    const std::vector<told> list = {
        {"Amelie.2001.DVDRip.XviD-DiAMOND", "Amelie.2001.DVDRip.XviD-DiAMOND", "211915", 0, 0, "Amelie", 2001, 900},
        {"Le fabuleux destin (CD1)", "Amelie.2001.720p.BluRay.x264-CiNEFiLE", "211915", 0, 0, "Amelie", 2001, 10},
        {"Amelie.2001.720p.BluRay.x264-CiNEFiLE", "Amelie.2001.720p.BluRay.x264-CiNEFiLE", "770828", 0, 0,
         "Man of Steel", 2013, 5000}, // filed under another film
    };
    for (int provider : {LVSF_P_OSDB, LVSF_P_OSDB_REST, LVSF_P_SUBDL}) {
        SCOPED_TRACE(provider);
        // A copy, because the SubDL round drops its last subtitle while the rounds for the other
        // providers need the full list.
        std::vector<told> shown = list;
        if (provider == LVSF_P_SUBDL)
            shown.pop_back(); // one film per answer
        std::vector<ranked> expected = {
            {"Le fabuleux destin (CD1)", "release"},
            {"Amelie.2001.DVDRip.XviD-DiAMOND", "episode"},
            {"Amelie.2001.720p.BluRay.x264-CiNEFiLE", "other"},
        };
        if (provider == LVSF_P_SUBDL) {
            expected.pop_back();
            expected[0].name = "Amelie.2001.720p.BluRay.x264-CiNEFiLE"; // SubDL names a file by its release
        }
        // The request writes the id as tt0211915 and the answers as 211915 or tt211915; the
        // leading zero must not count as a difference.
        EXPECT_EQ(search_told(provider, asking(provider, "Amelie.2001.720p.BluRay.x264-CiNEFiLE.mkv",
                                               R"(,"imdb_id":"tt0211915")"),
                              shown),
                  expected);
    }
}

// The service's season and episode: a short file name of the right episode is
// the episode; a full one filed under another episode goes last.
TEST_F(SearchFit, TheServicesSeasonAndEpisode)
{
    // Each subtitle tests another source of knowledge. The first is named S03E01 but filed as
    // episode 2, and the service wins. The second gets its episode from the service alone. The
    // third has no facts, so its name decides; in the REST shape it even appears as a "Movie" of
    // year 0 with a null id, which must not count against it.
    const std::vector<told> list = {
        {"The.Fall.S03E01.720p.HDTV.x264-FoV", "", "4516230", 3, 2, "The Fall", 2016, 900},
        {"fall", "", "4516230", 3, 1, "The Fall", 2016, 10},
        {"The.Fall.S03E01.HDTV", "", "", 0, 0, "", 0, 1},
    };
    for (int provider : {LVSF_P_OSDB, LVSF_P_OSDB_REST}) {
        SCOPED_TRACE(provider);
        EXPECT_EQ(search_told(provider, asking(provider, "The.Fall.S03E01.720p.HDTV.x264-FoV.mkv"), list),
                  (std::vector<ranked>{
                      {"The.Fall.S03E01.HDTV", "episode"}, // its source agrees too
                      {"fall", "episode"},
                      {"The.Fall.S03E01.720p.HDTV.x264-FoV", "other"},
                  }));
    }
}

// Names as release people write them, through a search.
TEST_F(SearchFit, HyphensPartsAndFragments)
{
    // The group stands after the last hyphen: cutting at the one in DTS-HD would give both long
    // names the same beginning of a group. Brackets name a group as well, so [GRP] with 5
    // downloads goes before OTHER with 900.
    EXPECT_EQ(search(with_file("Film.2010.1080p.BluRay.REMUX.AVC.DTS-HD.MA.7.1-GRP.mkv"),
                     {
                         {"Film.2010.1080p.BluRay.REMUX.AVC.DTS-HD.MA.7.1-OTHER", "fulltext", 900},
                         {"Film.2010.1080p.BluRay.REMUX.AVC.DTS-HD.MA.7.1-GRP", "fulltext", 10},
                         {"Film 2010 1080p BluRay x264 [GRP]", "fulltext", 5},
                     }),
              (std::vector<ranked>{
                  {"Film.2010.1080p.BluRay.REMUX.AVC.DTS-HD.MA.7.1-GRP", "release"},
                  {"Film 2010 1080p BluRay x264 [GRP]", "release"},
                  {"Film.2010.1080p.BluRay.REMUX.AVC.DTS-HD.MA.7.1-OTHER", "episode"},
              }));
    // The part number behind the group must not hide the group. CD2 shares the group GRP and has
    // 900 downloads, but as another part it is an "episode" and not a "release".
    EXPECT_EQ(search(with_file("Film.2010.DVDRip.XviD-GRP.CD1.avi"),
                     {
                         {"Film.2010.DVDRip.XviD-GRP.CD2", "fulltext", 900},
                         {"Film.2010.DVDRip.XviD-GRP.CD1", "fulltext", 10},
                     }),
              (std::vector<ranked>{
                  {"Film.2010.DVDRip.XviD-GRP.CD1", "release"},
                  {"Film.2010.DVDRip.XviD-GRP.CD2", "episode"},
              }));
    // "Steel" is a piece of the video's title, so the name may be a shortened form and stays
    // "unknown"; "Iron" does not occur in it and makes another title.
    EXPECT_EQ(search(with_file("Man.of.Steel.2013.720p.BluRay.x264-Felony.mkv"),
                     {
                         {"Iron.2013", "fulltext", 900},
                         {"Steel.2013", "fulltext", 10},
                     }),
              (std::vector<ranked>{
                  {"Steel.2013", "unknown"},
                  {"Iron.2013", "other"},
              }));
}

// Same input, same order: ties go by the fixed provider order, then by the
// service's own order.
TEST_F(SearchFit, TiesKeepTheProviderAndServiceOrder)
{
    // Equal downloads and endings that differ by a language code produce a tie. The code .eng
    // stands before .en on purpose of the check: sorting by name would swap the two and be
    // noticed.
    const std::vector<told> list = {
        {"Film.2010.720p.BluRay.x264-GRP", "", "", 0, 0, "", 0, 7},
        {"Film.2010.720p.BluRay.x264-GRP.eng", "", "", 0, 0, "", 0, 7},
        {"Film.2010.720p.BluRay.x264-GRP.en", "", "", 0, 0, "", 0, 7},
    };
    const std::string request = asking(LVSF_P_OSDB, "Film.2010.720p.BluRay.x264-GRP.mkv");
    const std::vector<ranked> first = search_told(LVSF_P_OSDB, request, list);
    ASSERT_EQ(first.size(), 3u);
    for (size_t i = 0; i < list.size(); i++)
        EXPECT_EQ(first[i].name, list[i].name);
    // Repeats the whole search and compares it with the first run, so an order that varies between
    // runs of the same input shows up.
    for (int round = 0; round < 3; round++)
        EXPECT_EQ(search_told(LVSF_P_OSDB, request, list), first);
}

// A cancel after one provider answered (while the next is asked) reaches
// the fit: the results come in the order by downloads, each "unknown".
TEST_F(SearchFit, CancelAfterAnAnswerLeavesTheOrderByDownloads)
{
    RecordingHttp http;
    http.answer("POST", "/xml-rpc", 200, service_answer("xmlrpc-login.xml"), "LogIn");
    http.answer("POST", "/xml-rpc", 200,
                answer({{"Arrow.S02E05.HDTV.x264-LOL", "fulltext", 900},
                        {"The.Fall.S03E01.720p.HDTV.x264-FoV", "fulltext", 10}}),
                "SearchSubtitles");
    http.answer("GET", "/api/hub", 200, "[]");
    // Provider mask 6 is XML-RPC (2) and the hub (4), asked one after the other. The cancel fires
    // when the hub's request arrives, at which point the XML-RPC answer with its two subtitles is
    // already in.
    http.on_hit("/api/hub", [] { lvsubfetch_cancel(); });
    ASSERT_EQ(http.install(), 0);
    const std::string request = R"({"providers":6,"concurrent":false,"lang":"en",)"
                                R"("filename":"The.Fall.S03E01.720p.HDTV.x264-FoV.mkv"})";
    // The cancelled search still succeeds, since it has results to show. Arrow with 900 downloads
    // comes before the exact name with 10, the reverse of what the fit would give.
    ASSERT_EQ(lvsubfetch_search_ex(request.c_str()), 0) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_result_count(), 2);
    EXPECT_STREQ(lvsubfetch_result_filename(0), "Arrow.S02E05.HDTV.x264-LOL.srt");
    const std::string json = lvsubfetch_results_json();
    // Had the two subtitles been scored, Arrow would be "other" and the exact name "release", so
    // the absence of both words shows that no scoring took place.
    EXPECT_EQ(json.find("\"fit\":\"other\""), std::string::npos) << json;
    EXPECT_EQ(json.find("\"fit\":\"release\""), std::string::npos) << json;
}
