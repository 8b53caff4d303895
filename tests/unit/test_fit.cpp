// How a result's name fits a video's name: the title forms that agree, and
// what names another title, year or episode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "base/lvsf_query.h"
#include "base/lvsf_release.h"
#include "base/lvsf_results.h"
#include "search/lvsf_fit.h"
#include "transport/lvsf_cancel.h"
#include "transport/lvsf_http.h"

namespace {

int fit_of(const char *video, const char *name)
{
    lvsf_result r{};
    std::string file = name;
    r.filename = file.data();
    lvsf_fit_results({lvsf_read_release(video), "", 0}, true, &r, 1);
    return r.fit;
}

} // namespace

TEST(Fit, TitleFormsAndConflicts)
{
    const struct {
        const char *video, *name;
        int fit;
    } cases[] = {
        // the same title written otherwise
        {"Enders.Game.2013.1080p.BluRay.x264-SPARKS.mkv", "endersgame-1080p", LVSF_FIT_EPISODE},
        {"man.of.steel.2013.720p.bluray.x264-felony.mkv", "exq-manofsteel-1080p.idx.mkv", LVSF_FIT_EPISODE},
        {"man.of.steel.2013.720p.bluray.x264-felony.mkv", "l-manofsteel", LVSF_FIT_EPISODE},
        {"Marvels.Agents.of.S.H.I.E.L.D.S02E06.720p.HDTV.x264-KILLERS.mkv", "Agents.of.S.H.I.E.L.D.S02E06.HDTV",
         LVSF_FIT_EPISODE},
        {"Shameless.US.S08E01.720p.HDTV.x264-KILLERS.mkv", "Shameless.S08E01.HDTV.x264-KILLERS", LVSF_FIT_RELEASE},
        {"The.Big.Bang.Theory.S07E05.720p.HDTV.X264-DIMENSION.mkv", "Big Bang Theory 7x05", LVSF_FIT_EPISODE},
        {"Superman.and.Lois.S01E07.mkv", "Superman & Lois - 1x07", LVSF_FIT_EPISODE},
        {"Batman.v.Superman.Dawn.of.Justice.2016.mkv", "Batman.vs.Superman.Dawn.of.Justice.EXTENDED.2016.1080p",
         LVSF_FIT_EPISODE},
        {"Dallas.S01E03.mkv", "Dallas (2012) - 01x03 - The Price You Pay.x264-LOL", LVSF_FIT_EPISODE},
        // names that leave something open
        {"Dallas.2012.S01E03.mkv", "Dallas.HDTV.x264-LOL", LVSF_FIT_UNKNOWN},  // no episode
        {"Dallas.2012.S01E03.mkv", "S01E03.HDTV", LVSF_FIT_UNKNOWN},          // no title
        {"Dallas.2012.S01E03.mkv", "1953766280", LVSF_FIT_UNKNOWN},           // a bare id
        {"Dallas.2012.S01E03.mkv", "Dallas.S01.Complete", LVSF_FIT_UNKNOWN},  // the season only
        {"Movie.2013.mkv", "", LVSF_FIT_UNKNOWN},
        // another title, year, season or episode
        {"Man.of.Steel.2013.mkv", "Man.of.Iron.1972.German.1080p.BluRay", LVSF_FIT_OTHER},
        {"Man.of.Steel.2013.mkv", "Arrow.S02E05.HDTV.x264-LOL", LVSF_FIT_OTHER},
        {"Man.of.Steel.2013.mkv", "Man.of.Steel.1978.DVDRip", LVSF_FIT_OTHER},
        {"The.Fall.S03E01.mkv", "The.Fall.S02E01.HDTV", LVSF_FIT_OTHER},
        {"The.Fall.S03E01.mkv", "The.Fall.S03E11.HDTV", LVSF_FIT_OTHER},
        {"The.Fall.S03E01.mkv", "Superman.S03E01.HDTV", LVSF_FIT_OTHER},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fit_of(c.video, c.name), c.fit) << c.video << " / " << c.name;
}

TEST(Fit, RankKeysWithinAMatchMethod)
{
    const lvsf_fit_request video{lvsf_read_release("Enders.Game.2013.1080p.BluRay.x264-SPARKS.mkv"), "", 0};
    const char *in_order[] = {
        "Enders.Game.2013.1080p.BluRay.x264-SPARKS", // group, source, resolution, codec
        "Enders.Game.2013.720p.WEBRip.x265-SPARKS",  // the group outweighs the other three
        "Enders.Game.2013.BluRay.x265",              // source over resolution and codec
        "Enders.Game.2013.1080p.WEB.x264",           // resolution over codec
        "Enders.Game.2013.WEB.x264",
        "Enders.Game.2013",
        "Enders.Game.HDTV",                          // no year: nothing disagrees
        "Enders.Game.2013.R5.x264-SPARKS",           // a pre-release after every retail one
        "Enders.Game.2012.1080p.BluRay.x264-SPARKS", // another year
    };
    int last = 0;
    for (const char *name : in_order) {
        lvsf_result r{};
        std::string file = name;
        r.filename = file.data();
        lvsf_fit_results(video, true, &r, 1);
        EXPECT_GE(r.fit_rank, last) << name;
        last = r.fit_rank;
        lvsf_fit_results(video, false, &r, 1);
        EXPECT_EQ(r.fit_rank, 0) << name;
    }
}

// Past the search deadline, or once the call is cancelled, nothing is scored:
// the order stays that by downloads.
TEST(Fit, StopsAtTheDeadlineAndTheCancel)
{
    const lvsf_fit_request video{lvsf_read_release("The.Fall.S03E01.720p.HDTV.x264-FoV.mkv"), "", 0};
    std::string a = "The.Fall.S03E01.720p.HDTV.x264-FoV", b = "The.Fall.S02E01.HDTV";
    auto fit_both = [&] {
        lvsf_result res[2]{};
        res[0].filename = a.data();
        res[1].filename = b.data();
        const bool scored = lvsf_fit_results(video, true, res, 2);
        EXPECT_EQ(scored, res[0].fit_rank != 0);
        return std::pair{scored, res[0].fit + res[1].fit + res[0].fit_rank + res[1].fit_rank};
    };
    EXPECT_TRUE(fit_both().first);
    {
        lvsf_deadline_scope bound(1); // within the slack: passed already
        EXPECT_EQ(fit_both(), std::pair(false, 0));
    }
    {
        lvsf_call_scope call;
        lvsf_cancel();
        EXPECT_EQ(fit_both(), std::pair(false, 0));
    }
    EXPECT_TRUE(fit_both().first);
}

namespace {

// A result's facts as a service's answer gives them.
struct said {
    const char *release = nullptr, *title = nullptr;
    int year = 0;
    int64_t imdb = 0, imdb_parent = 0;
    int season = 0, episode = 0;
};

struct scored_result {
    int fit, rank;
};

scored_result fit_with_facts(const lvsf_fit_request &video, const char *name, const said &s)
{
    lvsf_result r{};
    std::string file = name, release = s.release ? s.release : "", title = s.title ? s.title : "";
    r.filename = file.data();
    r.facts.release = s.release ? release.data() : nullptr;
    r.facts.title = s.title ? title.data() : nullptr;
    r.facts.year = s.year;
    r.facts.imdb = s.imdb;
    r.facts.imdb_parent = s.imdb_parent;
    r.facts.season = s.season;
    r.facts.episode = s.episode;
    lvsf_fit_results(video, true, &r, 1);
    return {r.fit, r.fit_rank};
}

lvsf_fit_request request(const char *file, int64_t imdb = 0, int season = 0, int episode = 0)
{
    lvsf_query q{};
    q.filename = file;
    q.season = season;
    q.episode = episode;
    const std::string id = imdb ? "tt" + std::to_string(imdb) : "";
    q.imdb_id = imdb ? id.c_str() : nullptr;
    lvsf_fit_request r;
    EXPECT_TRUE(lvsf_fit_video(q, &r));
    return r;
}

} // namespace

// What the services say of a subtitle counts beside its file name.
TEST(Fit, TheServicesFacts)
{
    const lvsf_fit_request amelie = request("Amelie.2001.720p.BluRay.x264-CiNEFiLE.mkv", 211915);
    const lvsf_fit_request fall = request("The.Fall.S03E01.720p.HDTV.x264-FoV.mkv", 2294189);
    const struct {
        const lvsf_fit_request &video;
        const char *name;
        said facts;
        int fit;
    } cases[] = {
        // a foreign file name: the release name and the IMDb id say it is the video's
        {amelie, "Le fabuleux destin (CD1)", {.release = "Amelie.2001.720p.BluRay.x264-CiNEFiLE"}, LVSF_FIT_RELEASE},
        {amelie, "Le fabuleux destin (CD1)", {.imdb = 211915}, LVSF_FIT_EPISODE},
        {amelie, "Le fabuleux destin (CD1)", {}, LVSF_FIT_UNKNOWN}, // nothing else to go on
        {amelie, "1953766280", {.imdb = 211915}, LVSF_FIT_EPISODE},
        {amelie, "amelie", {.title = "Amelie", .year = 2001}, LVSF_FIT_EPISODE},
        // the service's title alone does not outweigh a name of another title
        {amelie, "Arrow.S02E05.HDTV", {.title = "Amelie"}, LVSF_FIT_UNKNOWN},
        // another IMDb id, season or episode: whatever the name says
        {amelie, "Amelie.2001.720p.BluRay.x264-CiNEFiLE", {.imdb = 770828}, LVSF_FIT_OTHER},
        {fall, "The.Fall.S03E01.720p.HDTV.x264-FoV", {.imdb = 4516230, .imdb_parent = 2294189, .season = 3, .episode = 2}, LVSF_FIT_OTHER},
        {fall, "The.Fall.S03E01.720p.HDTV.x264-FoV", {.season = 2, .episode = 1}, LVSF_FIT_OTHER},
        // the series' IMDb id with the season and episode agrees
        {fall, "fall301", {.imdb = 4516230, .imdb_parent = 2294189, .season = 3, .episode = 1}, LVSF_FIT_EPISODE},
        {fall, "fall301", {.imdb_parent = 2294189}, LVSF_FIT_UNKNOWN}, // no episode said
        {fall, "The Fall", {.title = "\"The Fall\" Episode 1", .season = 3, .episode = 1}, LVSF_FIT_EPISODE},
        // a year the service gives against the video's
        {amelie, "amelie", {.title = "Amelie", .year = 1991}, LVSF_FIT_OTHER},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fit_with_facts(c.video, c.name, c.facts).fit, c.fit) << c.name;
}

TEST(Fit, FactKeysInOrder)
{
    const lvsf_fit_request video = request("Film.2010.1080p.BluRay.x264-GRP.cd1.mkv", 1234567);
    const struct {
        const char *name;
        said facts;
    } in_order[] = {
        {"Film.2010.1080p.BluRay.x264-GRP.cd1", {.release = "Film.2010.1080p.BluRay.x264-GRP.cd1"}}, // the very release
        {"Film.2010.1080p.BluRay.x264-GRP.cd1", {}},
        {"Film.2010.720p.BluRay.x264-GRP", {}},             // the group over source, resolution, codec
        {"Film.2010.1080p.BluRay.x264-OTHER", {}},
        {"Film.2010.1080p.BluRay.x264-GRP.cd2", {}},        // another part of the release
        {"Film.2010.R5.x264-GRP", {}},                      // a pre-release
        {"1953766280", {}},                                 // a bare id: open
        {"Another.Film.1999.DVDRip", {}},                   // another title and year
        {"Film.2010.1080p.BluRay.x264-GRP.cd1", {.imdb = 7654321}}, // the service names another film
    };
    int last = 0;
    for (const auto &c : in_order) {
        const int rank = fit_with_facts(video, c.name, c.facts).rank;
        EXPECT_GT(rank, last) << c.name;
        last = rank;
    }
    EXPECT_EQ(fit_with_facts(video, "Film.2010.1080p.BluRay.x264-GRP.cd2", {}).fit, LVSF_FIT_EPISODE);
    EXPECT_EQ(fit_with_facts(video, "Film.2010.1080p.BluRay.x264-GRP.cd1", {}).fit, LVSF_FIT_RELEASE);
}

// A short name with a fragment of the title and the year names no other title.
TEST(Fit, TitleFragments)
{
    const lvsf_fit_request video = request("Man.of.Steel.2013.720p.BluRay.x264-Felony.mkv");
    EXPECT_EQ(fit_with_facts(video, "Steel.2013", {}).fit, LVSF_FIT_UNKNOWN);
    EXPECT_EQ(fit_with_facts(video, "Man Steel 2013", {}).fit, LVSF_FIT_UNKNOWN);
    EXPECT_EQ(fit_with_facts(video, "Steel.Man.2013", {}).fit, LVSF_FIT_OTHER); // not in the title's order
    EXPECT_EQ(fit_with_facts(video, "Iron.2013", {}).fit, LVSF_FIT_OTHER);
    EXPECT_EQ(fit_with_facts(video, "Steel.2013", {.imdb = 770828}).fit, LVSF_FIT_UNKNOWN); // the request names none
    const lvsf_fit_request with_id = request("Man.of.Steel.2013.720p.BluRay.x264-Felony.mkv", 770828);
    EXPECT_EQ(fit_with_facts(with_id, "Steel.2013", {.imdb = 770828}).fit, LVSF_FIT_EPISODE);
}

// Countries after a title tell two shows apart.
TEST(Fit, Countries)
{
    const lvsf_fit_request video = request("The.Office.US.S02E01.720p.WEB-DL.mkv");
    EXPECT_EQ(fit_with_facts(video, "The Office (US) - 2x01 - The Dundies", {}).fit, LVSF_FIT_EPISODE);
    EXPECT_EQ(fit_with_facts(video, "The.Office.S02E01.HDTV", {}).fit, LVSF_FIT_EPISODE);
    EXPECT_EQ(fit_with_facts(video, "The.Office.UK.S02E01.DVDRip", {}).fit, LVSF_FIT_OTHER);
}
