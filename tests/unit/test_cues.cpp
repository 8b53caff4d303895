// Reading the cue times of SRT, WebVTT, ASS/SSA and MicroDVD texts in their
// encodings, and shifting them: times move and scale, every other byte stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/lvsf_cues.h"

namespace {

lvsf_cue_text read(const std::string &text, double fps = 25)
{
    return lvsf_read_cues(reinterpret_cast<const unsigned char *>(text.data()), text.size(), fps);
}

// Reads the cues from the very bytes that are then shifted, as the two calls must agree on where
// each time stands.
std::string shift(const std::string &text, int64_t offset_ms, double ratio, double fps = 25)
{
    lvsf_cue_text cues = read(text, fps);
    return lvsf_shift_cues(reinterpret_cast<const unsigned char *>(text.data()), text.size(), cues, offset_ms,
                           ratio);
}

// Widens each byte to two by adding a zero high byte, which gives right UTF-16 for ASCII only.
std::string utf16(const std::string &ascii, bool big_endian, bool bom)
{
    std::string out = bom ? (big_endian ? std::string("\xfe\xff") : std::string("\xff\xfe")) : std::string();
    for (char c : ascii) {
        out.push_back(big_endian ? '\0' : c);
        out.push_back(big_endian ? c : '\0');
    }
    return out;
}

// The second cue's text holds a time and an arrow of its own, which must be neither read as a cue
// nor shifted.
const std::string k_srt = "1\r\n00:00:01,500 --> 00:00:03,250\r\nHello\r\n\r\n"
                          "2\r\n00:01:02,000 --> 00:01:04,010\r\nWorld, 00:00:09,000 --> no\r\n";
// The first cue leaves out the hours and has a setting after its end time; the second has an
// identifier line above it.
const std::string k_vtt = "WEBVTT\n\n00:01.500 --> 00:03.250 align:start\nHello\n\n"
                          "cue-2\n01:00:00.000 --> 01:00:02.500\nLater\n";
// The Text field has a comma and a time in it, and the Comment line has valid times but is no cue.
const std::string k_ass = "[Script Info]\nTitle: x\n\n[Events]\n"
                          "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                          "Dialogue: 0,0:00:01.50,0:00:03.25,Default,,0,0,0,,Hello, 0:00:09.00 there\n"
                          "Comment: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,not shown\n";
// End stands before Start here, so fields taken by their usual position would swap the two times.
const std::string k_ssa_reordered = "[Events]\nFormat: Marked, End, Start, Style, Text\n"
                                    "Dialogue: Marked=0,0:00:04.00,0:00:02.00,Default,Hi\n";
// Times are frame numbers: at 25 fps frame 25 is 1000 ms and frame 50 is 2000 ms.
const std::string k_microdvd = "{25}{50}Hello|there\n{100}{125}World\n";
// The {1}{1} line declares the rate and is no cue. It wins over the fps passed in: 24 frames at
// 23.976 are 1001 ms, where 25 fps would give 960.
const std::string k_microdvd_declared = "{1}{1}23.976\n{24}{48}Hello\n";

struct read_case {
    const char *name;
    std::string text;
    double fps;
    lvsf_cue_format format;
    std::vector<std::pair<int64_t, int64_t>> cues;
};

// Digits after the separator count as whole milliseconds, not as a fraction, so "00:01.5" is 1005
// ms. An end before its start is raised to the start. An arrow alone is enough for the srt format,
// even when no cue comes of it.
TEST(Cues, ReadsEachFormat)
{
    const std::vector<read_case> cases = {
        {"srt", k_srt, 25, lvsf_cue_format::srt, {{1500, 3250}, {62000, 64010}}},
        {"srt without hours, dot", "00:01.5 --> 00:02.25\nx\n", 25, lvsf_cue_format::srt, {{1005, 2025}}},
        {"vtt", k_vtt, 25, lvsf_cue_format::vtt, {{1500, 3250}, {3600000, 3602500}}},
        {"ass", k_ass, 25, lvsf_cue_format::ass, {{1500, 3250}}},
        {"ssa by its Format line", k_ssa_reordered, 25, lvsf_cue_format::ass, {{2000, 4000}}},
        {"microdvd at the video's rate", k_microdvd, 25, lvsf_cue_format::microdvd, {{1000, 2000}, {4000, 5000}}},
        {"microdvd at its own rate", k_microdvd_declared, 25, lvsf_cue_format::microdvd, {{1001, 2002}}},
        {"end before start", "00:00:05,000 --> 00:00:04,000\n", 25, lvsf_cue_format::srt, {{5000, 5000}}},
        {"no cues", "just some text\n", 25, lvsf_cue_format::none, {}},
        {"arrows without times", "a --> b\n", 25, lvsf_cue_format::srt, {}},
    };
    for (const read_case &c : cases) {
        lvsf_cue_text text = read(c.text, c.fps);
        EXPECT_EQ(text.format, c.format) << c.name;
        std::vector<std::pair<int64_t, int64_t>> got;
        for (const lvsf_cue &cue : text.cues)
            got.emplace_back(cue.start_ms, cue.end_ms);
        EXPECT_EQ(got, c.cues) << c.name;
    }
}

TEST(Cues, ReadsUtf16AndBom)
{
    // Without a byte order mark the reader has to tell the encoding and byte order from the text
    // itself.
    for (bool big : {false, true})
        for (bool bom : {false, true}) {
            lvsf_cue_text text = read(utf16(k_srt, big, bom));
            ASSERT_EQ(text.cues.size(), 2u) << big << bom;
            EXPECT_EQ(text.code_unit, 2);
            EXPECT_EQ(text.cues[1].end_ms, 64010);
        }
    // A UTF-8 mark in front of the first line must not hide the first cue.
    lvsf_cue_text text = read("\xef\xbb\xbf" + k_srt);
    ASSERT_EQ(text.cues.size(), 2u);
    EXPECT_EQ(text.cues[0].start_ms, 1500);
}

struct shift_case {
    const char *name;
    std::string text;
    int64_t offset_ms;
    double ratio;
    std::string expected;
};

// Each case changes either the offset or the ratio, never both. ASS times are rounded to
// hundredths: 1500 - 505 = 995 ms is written as 0:00:01.00. MicroDVD goes through milliseconds and
// back to frames: 1000 ms at 25 fps moves frame 25 to 50, while the declaring {1}{1} line stays.
TEST(Cues, ShiftsTimesAndKeepsEverythingElse)
{
    const std::vector<shift_case> cases = {
        {"srt later", k_srt, 2500, 1,
         "1\r\n00:00:04,000 --> 00:00:05,750\r\nHello\r\n\r\n"
         "2\r\n00:01:04,500 --> 00:01:06,510\r\nWorld, 00:00:09,000 --> no\r\n"},
        {"srt earlier, clamped at 0", k_srt, -2000, 1,
         "1\r\n00:00:00,000 --> 00:00:01,250\r\nHello\r\n\r\n"
         "2\r\n00:01:00,000 --> 00:01:02,010\r\nWorld, 00:00:09,000 --> no\r\n"},
        {"srt scaled", "00:00:10,000 --> 00:00:20,000\nx\n", 0, 1.5, "00:00:15,000 --> 00:00:30,000\nx\n"},
        {"vtt gains hours when it needs them", k_vtt, 3600000, 1,
         "WEBVTT\n\n01:00:01.500 --> 01:00:03.250 align:start\nHello\n\n"
         "cue-2\n02:00:00.000 --> 02:00:02.500\nLater\n"},
        {"ass in hundredths", k_ass, -505, 1,
         "[Script Info]\nTitle: x\n\n[Events]\n"
         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
         "Dialogue: 0,0:00:01.00,0:00:02.75,Default,,0,0,0,,Hello, 0:00:09.00 there\n"
         "Comment: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,not shown\n"},
        {"microdvd frames", k_microdvd, 1000, 1, "{50}{75}Hello|there\n{125}{150}World\n"},
        {"ssa with End before Start", k_ssa_reordered, 1000, 1,
         "[Events]\nFormat: Marked, End, Start, Style, Text\nDialogue: Marked=0,0:00:05.00,0:00:03.00,Default,Hi\n"},
        {"microdvd keeps its declaration", k_microdvd_declared, 0, 2, "{1}{1}23.976\n{48}{96}Hello\n"},
    };
    for (const shift_case &c : cases)
        EXPECT_EQ(shift(c.text, c.offset_ms, c.ratio), c.expected) << c.name;
}

// The expected text is built in the same byte order with its mark, so a result turned into another
// encoding fails.
TEST(Cues, ShiftsUtf16InItsOwnEncoding)
{
    for (bool big : {false, true}) {
        std::string shifted = shift(utf16(k_srt, big, true), 2500, 1);
        EXPECT_EQ(shifted, utf16("1\r\n00:00:04,000 --> 00:00:05,750\r\nHello\r\n\r\n"
                                 "2\r\n00:01:04,500 --> 00:01:06,510\r\nWorld, 00:00:09,000 --> no\r\n",
                                 big, true));
    }
}

TEST(Cues, LegacyBytesAroundTimesStay)
{
    // cp1252 and GBK text: the bytes over 0x7f are copied as they are.
    const std::string text = "1\n00:00:01,000 --> 00:00:02,000\n\xe9t\xe9 \xc4\xe3\xba\xc3\n";
    EXPECT_EQ(shift(text, 1000, 1), "1\n00:00:02,000 --> 00:00:03,000\n\xe9t\xe9 \xc4\xe3\xba\xc3\n");
}

TEST(Cues, HugeNumbersDoNotOverflow)
{
    // The hours alone come to about 3.6e18 ms, under the int64_t limit of about 9.2e18 but far
    // past what a double holds exactly.
    const std::string text = "999999999999:00:00,000 --> 999999999999:59:59,999\n";
    lvsf_cue_text cues = read(text);
    ASSERT_EQ(cues.cues.size(), 1u);
    // No exact time is expected here, only that the cue line still has its arrow after scaling.
    std::string shifted = shift(text, 0, 1.25);
    EXPECT_NE(shifted.find("-->"), std::string::npos);
}

} // namespace
