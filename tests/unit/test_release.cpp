// The release-name reader over real video and subtitle names of many shapes
// (video names from peers' test suites, subtitle names from recorded
// OpenSubtitles answers).
#include <gtest/gtest.h>

#include <string>

#include "base/lvsf_release.h"

namespace {

using S = lvsf_source;
using C = lvsf_codec_kind;

struct read_case {
    const char *name;
    const char *title;
    int year, season, episode, last;
    const char *group;
    lvsf_source source;
    int resolution;
    lvsf_codec_kind codec;
};

const read_case k_cases[] = {
    // movies
    {"man.of.steel.2013.720p.bluray.x264-felony.mkv", "man of steel", 2013, 0, 0, 0, "felony", S::bluray, 720, C::h264},
    {"Man of Steel (2013)/man.of.steel.2013.720p.bluray.x264-felony.mkv", "man of steel", 2013, 0, 0, 0, "felony", S::bluray, 720, C::h264},
    {"Man.Of.Steel.2013.720p.BluRay.x264-Felony.English.srt", "man of steel", 2013, 0, 0, 0, "felony", S::bluray, 720, C::h264},
    {"Man.Of.Steel.2013.720p.BluRay.x264.YIFI.ENG.srt", "man of steel", 2013, 0, 0, 0, "yifi", S::bluray, 720, C::h264},
    {"Man.Of.Steel.2013.720p.BRRip.x264.AC3-UNDERCOVER_eng.srt", "man of steel", 2013, 0, 0, 0, "undercover", S::bluray, 720, C::h264},
    {"man.of.steel.2013.720p.bluray.x264-felony.www.subsynchro.com.srt", "man of steel", 2013, 0, 0, 0, "felony", S::bluray, 720, C::h264},
    {"Man.of.Steel.2013.R6.LiNE.All.Version-fr.srt", "man of steel", 2013, 0, 0, 0, "", S::r6, 0, C::none},
    {"Man of Steel 2013 BRRip XvidHD 720p-NPW.srt", "man of steel", 2013, 0, 0, 0, "npw", S::bluray, 720, C::none},
    {"Man Of Steel 2013 - Bluray.EN.srt", "man of steel", 2013, 0, 0, 0, "", S::bluray, 0, C::none},
    {"Man of Steel (DT-2013).srt", "man of steel", 2013, 0, 0, 0, "", S::none, 0, C::none},
    {"Man of Steel.Full - German.ass", "man of steel", 0, 0, 0, 0, "", S::none, 0, C::none},
    {"Man.of.Steel.German.DL.1080p.BluRay.x264-EXQUiSiTE.srt", "man of steel", 0, 0, 0, 0, "exquisite", S::bluray, 1080, C::h264},
    {"Man.of.Steel.2013.German.AC3.DL.2160p.UHD.BluRay.HDR.HEVC.Remux-NIMA4K.ger.srt", "man of steel", 2013, 0, 0, 0, "nima4k", S::bluray, 2160, C::h265},
    {"ManOf.Steel.(2013).BDRip.600MB.Ganool.srt", "manof steel", 2013, 0, 0, 0, "", S::bluray, 0, C::none},
    {"exq-manofsteel-1080p.idx.mkv.srt", "exq manofsteel", 0, 0, 0, 0, "", S::none, 1080, C::none},
    {"endersgame-1080p.srt", "endersgame", 0, 0, 0, 0, "", S::none, 1080, C::none},
    {"Enders.Game.2013.1080p.BluRay.x264-SPARKS.srt", "enders game", 2013, 0, 0, 0, "sparks", S::bluray, 1080, C::h264},
    {"enders.game.2013.720p.bluray.x264-sparks.mkv", "enders game", 2013, 0, 0, 0, "sparks", S::bluray, 720, C::h264},
    {"Ender's Game (2013) [1080p]", "enders game", 2013, 0, 0, 0, "", S::none, 1080, C::none},
    {"Batman.v.Superman.Dawn.of.Justice.2016.EXTENDED.1080p.BluRay.x264-SPARKS.fr.srt", "batman v superman dawn of justice", 2016, 0, 0, 0, "sparks", S::bluray, 1080, C::h264},
    {"Batman.V.Superman.Dawn.Of.Justice.2016.MULTi.1080p.WEB.H264-SiGeRiS.Fr.srt", "batman v superman dawn of justice", 2016, 0, 0, 0, "sigeris", S::web_dl, 1080, C::h264},
    {"Jack.Reacher.Never.Go.Back.2016.1080p.WEBDL.AC3.x264-FGT.mkv", "jack reacher never go back", 2016, 0, 0, 0, "fgt", S::web_dl, 1080, C::h264},
    {"Café Society.1080p.avc1.RARBG.mp4", "caf\xc3\xa9 society", 0, 0, 0, 0, "", S::none, 1080, C::none},
    {"2012.2009.720p.BluRay.x264-SiNNERS.mkv", "2012", 2009, 0, 0, 0, "sinners", S::bluray, 720, C::h264},
    {"www.Torrenting.com - Interstellar.2014.HDCAM.XviD-SaM.avi", "interstellar", 2014, 0, 0, 0, "sam", S::cam, 0, C::xvid},
    {"Man.of.Steel.2013.TS.XviD-NoGRP", "man of steel", 2013, 0, 0, 0, "nogrp", S::telesync, 0, C::xvid},
    {"Man.of.Steel.2013.R5.LiNE.XviD-UNiQUE", "man of steel", 2013, 0, 0, 0, "unique", S::r5, 0, C::xvid},
    {"Spider-Man.2002.DVDRip.XviD", "spider man", 2002, 0, 0, 0, "", S::dvd, 0, C::xvid},
    // episodes
    {"The.Big.Bang.Theory.S07E05.720p.HDTV.X264-DIMENSION.mkv", "the big bang theory", 0, 7, 5, 5, "dimension", S::hdtv, 720, C::h264},
    {"The.Big.Bang.Theory.S07E05.720p.HDTV.X264-DIMENSION.de-SC+TV4U.srt", "the big bang theory", 0, 7, 5, 5, "dimension", S::hdtv, 720, C::h264},
    {"Game.of.Thrones.S03E10.Mhysa.720p.WEB-DL.DD5.1.H.264-NTb.mkv", "game of thrones", 0, 3, 10, 10, "ntb", S::web_dl, 720, C::h264},
    {"Dallas.2012.S01E03.mkv", "dallas", 2012, 1, 3, 3, "", S::none, 0, C::none},
    {"Dallas (2012) - 01x03 - The Price You Pay.x264-LOL.French.C.updated.Addic7ed.com.srt", "dallas", 2012, 1, 3, 3, "lol", S::none, 0, C::h264},
    {"the_fall.3x01.720p_hdtv_x264-fov.mkv", "the fall", 0, 3, 1, 1, "fov", S::hdtv, 720, C::h264},
    {"The.Fall.S03E01.720p.HDTV.x264-FoV[eztv].srt", "the fall", 0, 3, 1, 1, "fov", S::hdtv, 720, C::h264},
    {"The Fall S03E01 HDTV x264-RBB BR-PORT.srt", "the fall", 0, 3, 1, 1, "rbb", S::hdtv, 0, C::h264},
    {"Salem.S03E01.1080p.WEB-DL.DD5.1.H.264-DRACULA.srt", "salem", 0, 3, 1, 1, "dracula", S::web_dl, 1080, C::h264},
    {"Marvels.Agents.of.S.H.I.E.L.D.S02E06.720p.HDTV.x264-KILLERS.mkv", "marvels agents of s h i e l d", 0, 2, 6, 6, "killers", S::hdtv, 720, C::h264},
    {"Marvels Agents of S.H.I.E.L.D. - 2x06 - A Fractured House.HDTV.HDTV.EVO.hu.srt", "marvels agents of s h i e l d", 0, 2, 6, 6, "", S::hdtv, 0, C::none},
    {"Marvels.Agents.of.S.H.I.E.L.D.S02E06.BDRIP.x264.Hun.Eng-Krissz.hu.srt", "marvels agents of s h i e l d", 0, 2, 6, 6, "krissz", S::bluray, 0, C::h264},
    {"Marvels.Agents.of.S.H.I.E.L.D.S05E01-E02.720p.HDTV.x264-AVS.mkv", "marvels agents of s h i e l d", 0, 5, 1, 2, "avs", S::hdtv, 720, C::h264},
    {"Marvels.Agents.of.S.H.I.E.L.D.S05E01E02.720p.HDTV.x264-AVS.mkv", "marvels agents of s h i e l d", 0, 5, 1, 2, "avs", S::hdtv, 720, C::h264},
    {"Show.S01E01-02.HDTV.x264-GRP", "show", 0, 1, 1, 2, "grp", S::hdtv, 0, C::h264},
    {"Show 1x01-1x02 HDTV", "show", 0, 1, 1, 2, "", S::hdtv, 0, C::none},
    {"Show.S03E03E01", "show", 0, 3, 3, 3, "", S::none, 0, C::none}, // a second part before the first: one episode
    {"Suits.S06E12.1080p.BluRay.x265-RARBG.mp4", "suits", 0, 6, 12, 12, "rarbg", S::bluray, 1080, C::h265},
    {"suits.s06 e13.720p.mkv", "suits", 0, 6, 13, 13, "", S::none, 720, C::none},
    {"The Walking Dead - 08x07 - Time for After.AMZN.WEB-DL-CasStudio.mkv", "the walking dead", 0, 8, 7, 7, "casstudio", S::web_dl, 0, C::none},
    {"The.Jinx-The.Life.and.Deaths.of.Robert.Durst.E05.BDRip.x264-ROVERS.mkv", "the jinx the life and deaths of robert durst", 0, 0, 5, 5, "rovers", S::bluray, 0, C::h264},
    {"Charmed.(2018).S01E01.Pilot.1080p.10bit.AMZN.WEB-DL.AAC5.1.HEVC-Vyndros.mkv", "charmed", 2018, 1, 1, 1, "vyndros", S::web_dl, 1080, C::h265},
    {"Grimsburg - S01E01 - Pilot [720p.h265.AAC.Webrip].mkv", "grimsburg", 0, 1, 1, 1, "", S::webrip, 720, C::h265},
    {"Doctor.Who.2005.S13E03.Chapter.Three.Once.Upon.Time.1080p.AMZN.WEB-DL.DDP5.1.H.264-NOSIVID.mkv", "doctor who", 2005, 13, 3, 3, "nosivid", S::web_dl, 1080, C::h264},
    {"CSI.Cyber.S02E03.hdtv-lol.mp4", "csi cyber", 0, 2, 3, 3, "lol", S::hdtv, 0, C::none},
    {"Doc.Martin.S03E01.(24 September 2007).[TVRip (Xvid)]-spa.srt", "doc martin", 2007, 3, 1, 1, "", S::hdtv, 0, C::xvid},
    {"Adam-12 1968 Season 1 Complete x264 [i_c]/Adam-12 S01E02 Log 141 The Color TV Bandit.mkv", "adam 12", 0, 1, 2, 2, "", S::none, 0, C::none},
    {"Show Season 2 Episode 7 720p", "show", 0, 2, 7, 7, "", S::none, 720, C::none},
    {"[eztv] Show.S02E07.HDTV.x264-KILLERS", "show", 0, 2, 7, 7, "killers", S::hdtv, 0, C::h264},
    {"Supergirl.S04E03.HDTV.x264-SVA.de-SubCentral.srt", "supergirl", 0, 4, 3, 3, "sva", S::hdtv, 0, C::h264},
    {"Arrow.S02E05.HDTV.x264-LOL.srt", "arrow", 0, 2, 5, 5, "lol", S::hdtv, 0, C::h264},
    {"The Event 1x03", "the event", 0, 1, 3, 3, "", S::none, 0, C::none},
    {"The Event 1x3", "the event", 0, 1, 3, 3, "", S::none, 0, C::none},
    {"Show Season 2 S02E07 720p", "show", 0, 2, 7, 7, "", S::none, 720, C::none},
    {"Show Season 2 - S03E07", "show", 0, 3, 7, 7, "", S::none, 0, C::none}, // the episode form's season
    {"Show.S02E07.Season.3.Episode.9", "show", 0, 2, 7, 7, "", S::none, 0, C::none}, // the first episode
    {"Movie.1999.Remastered.2015.1080p", "movie", 1999, 0, 0, 0, "", S::none, 1080, C::none},
    {"www.a.com.www.b.net.Movie.2001.www.c.org", "movie", 2001, 0, 0, 0, "", S::none, 0, C::none},
    {"www.www.www.Movie.2001", "movie", 2001, 0, 0, 0, "", S::none, 0, C::none},
    // nothing to read
    {"", "", 0, 0, 0, 0, "", S::none, 0, C::none},
    {"sal17.srt", "sal17", 0, 0, 0, 0, "", S::none, 0, C::none},
    {"...---___", "", 0, 0, 0, 0, "", S::none, 0, C::none},
};

} // namespace

TEST(ReleaseName, ReadsEveryPart)
{
    for (const read_case &c : k_cases) {
        const lvsf_release r = lvsf_read_release(c.name);
        EXPECT_EQ(r.title, c.title) << c.name;
        EXPECT_EQ(r.year, c.year) << c.name;
        EXPECT_EQ(r.season, c.season) << c.name;
        EXPECT_EQ(r.episode, c.episode) << c.name;
        EXPECT_EQ(r.episode_last, c.last) << c.name;
        EXPECT_EQ(r.group, c.group) << c.name;
        EXPECT_EQ(r.source, c.source) << c.name;
        EXPECT_EQ(r.resolution, c.resolution) << c.name;
        EXPECT_EQ(r.codec, c.codec) << c.name;
    }
}

TEST(ReleaseName, PreReleases)
{
    for (S s : {S::r5, S::r6, S::cam, S::telesync, S::telecine, S::screener})
        EXPECT_TRUE(lvsf_prerelease(s));
    for (S s : {S::none, S::bluray, S::web_dl, S::webrip, S::hdtv, S::dvd})
        EXPECT_FALSE(lvsf_prerelease(s));
}

// A name past lvsf_release_name_max is read by its first part, whatever follows.
TEST(ReleaseName, LongNamesReadByTheirFirstPart)
{
    const std::string head = "Show.S02E07.720p.HDTV.x264-KILLERS.";
    for (const char *filler : {"www.", "abc.", "s01e01.", "[a]", "-", "((((", "1x01-"}) {
        std::string name = head;
        while (name.size() < (1u << 20))
            name += filler;
        const lvsf_release r = lvsf_read_release(name + ".srt");
        EXPECT_EQ(r.title, "show") << filler;
        EXPECT_EQ(r.season, 2) << filler;
        EXPECT_EQ(r.episode, 7) << filler;
        EXPECT_EQ(r.resolution, 720) << filler;
        EXPECT_LE(r.title.size() + r.group.size(), lvsf_release_name_max) << filler;
    }
    std::string sites;
    while (sites.size() < (1u << 20))
        sites += "www.";
    EXPECT_EQ(lvsf_read_release(sites).title, "");
}

// Names as release people write them: the group after the last hyphen,
// bracketed groups, parts of split releases, marks and title forms.
TEST(ReleaseName, GroupsPartsMarksAndTitleForms)
{
    const struct {
        const char *name, *title;
        int year, season, episode;
        const char *group;
        int part;
        const char *country;
    } cases[] = {
        // the group after the last hyphen, whatever hyphens came before
        {"Film.2010.1080p.BluRay.REMUX.AVC.DTS-HD.MA.7.1-GRP.mkv", "film", 2010, 0, 0, "grp", 0, ""},
        {"Film.2010.1080p.BluRay.REMUX.AVC.MA.7.1-GRP.mkv", "film", 2010, 0, 0, "grp", 0, ""},
        {"Film.2010.1080p.WEB-DL.DD+5.1.H.264-GRP.srt", "film", 2010, 0, 0, "grp", 0, ""},
        {"Film.2010.2160p.UHD.BluRay.x265.DTS-X-GRP.srt", "film", 2010, 0, 0, "grp", 0, ""},
        {"Film.2010.720p.HD-DVD.x264-GRP", "film", 2010, 0, 0, "grp", 0, ""},
        {"Film.2010.720p.BluRay.DTS.x264-GRP.HI.srt", "film", 2010, 0, 0, "grp", 0, ""},
        {"Film.2010.720p.BluRay.DTS.x264-GRP.English.srt", "film", 2010, 0, 0, "grp", 0, ""},
        {"Film.2010.720p.BluRay.Rip.Some-Group.srt", "film", 2010, 0, 0, "group", 0, ""},
        // bracketed groups; site tags are none
        {"Film 2010 1080p BluRay x264 [FGT].srt", "film", 2010, 0, 0, "fgt", 0, ""},
        {"Film.2010.1080p.BluRay.x264.[YTS].srt", "film", 2010, 0, 0, "yts", 0, ""},
        {"Film.2010.1080p.HDTV.x264.[eztv].srt", "film", 2010, 0, 0, "", 0, ""},
        {"Film.2010.1080p.BluRay.x264.[HI].srt", "film", 2010, 0, 0, "", 0, ""},
        // parts of a split release
        {"Le fabuleux destin (CD1).srt", "le fabuleux destin", 0, 0, 0, "", 1, ""},
        {"Film.2010.DVDRip.XviD-GRP.cd2.srt", "film", 2010, 0, 0, "grp", 2, ""},
        {"Film.2010.DVDRip.XviD-GRP.CD 2.srt", "film", 2010, 0, 0, "grp", 2, ""},
        {"Film 2010 Part 1 DVDRip", "film", 2010, 0, 0, "", 1, ""},
        {"Film.2010.pt2.DVDRip-GRP", "film", 2010, 0, 0, "grp", 2, ""},
        {"Film (2010) Disc 1.srt", "film", 2010, 0, 0, "", 1, ""},
        {"Harry.Potter.and.the.Deathly.Hallows.Part.2.2011.720p.BluRay.x264-SiNNERS", "harry potter and the deathly hallows", 2011, 0, 0, "sinners", 2, ""},
        {"Part.Time.Killer.2010", "part time killer", 2010, 0, 0, "", 0, ""}, // "part" without a number
        {"Film.2010.PT.BR.srt", "film", 2010, 0, 0, "", 0, ""},
        // proper and repack are tags, never the group
        {"Show.S01E02.PROPER.720p.HDTV.x264-GRP", "show", 0, 1, 2, "grp", 0, ""},
        {"Show.S01E02.720p.HDTV.x264-GRP.REPACK", "show", 0, 1, 2, "grp", 0, ""},
        {"Show.S01E02.HDTV.x264-GRP.Hearing.Impaired.srt", "show", 0, 1, 2, "grp", 0, ""},
        {"Show.S01E02.HDTV.x264-GRP.SDH.en.srt", "show", 0, 1, 2, "grp", 0, ""},
        // countries and years after a title
        {"The Office (US) - 2x01 - The Dundies.srt", "the office", 0, 2, 1, "", 0, "us"},
        {"The.Office.US.S02E01.720p.WEB-DL-GRP", "the office", 0, 2, 1, "grp", 0, "us"},
        {"The.Office.UK.S01E01.DVDRip.XviD-GRP", "the office", 0, 1, 1, "grp", 0, "uk"},
        {"Doctor Who 2005 - 1x01 - Rose.srt", "doctor who", 2005, 1, 1, "", 0, ""},
        {"Doctor.Who.(2005).S01E01.srt", "doctor who", 2005, 1, 1, "", 0, ""},
        {"US.Marshals.1998.DVDRip", "us marshals", 1998, 0, 0, "", 0, ""},
    };
    for (const auto &c : cases) {
        const lvsf_release r = lvsf_read_release(c.name);
        EXPECT_EQ(r.title, c.title) << c.name;
        EXPECT_EQ(r.year, c.year) << c.name;
        EXPECT_EQ(r.season, c.season) << c.name;
        EXPECT_EQ(r.episode, c.episode) << c.name;
        EXPECT_EQ(r.group, c.group) << c.name;
        EXPECT_EQ(r.part, c.part) << c.name;
        EXPECT_EQ(r.country, c.country) << c.name;
    }
}
