// How a result's name fits a video's name: the title forms that agree, and
// what names another title, year or episode.
#include <gtest/gtest.h>

#include <string>
#include <utility>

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
    lvsf_fit_results({lvsf_read_release(video)}, true, &r, 1);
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
    const lvsf_fit_request video{lvsf_read_release("Enders.Game.2013.1080p.BluRay.x264-SPARKS.mkv")};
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
    const lvsf_fit_request video{lvsf_read_release("The.Fall.S03E01.720p.HDTV.x264-FoV.mkv")};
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
