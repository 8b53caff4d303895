// Language table lookups and list conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>

#include "base/lvsf_lang.h"

namespace {

// Checks the language table and the conversions from comma-separated lists to the codes each
// provider expects. all_codes() turns the table into one long input, convert() runs the general
// conversion into a buffer of a chosen size, and items() counts what came out. Many expectations
// are row numbers or counts derived from the table, so inserting, removing or moving a row changes
// them.
std::string all_codes()
{
    std::string s;
    for (int i = 0; i < lvsf_lang_rows; i++)
        s += (i ? "," : "") + std::string(lvsf_lang_table[i].iso6392);
    return s;
}

// A list of n codes has n - 1 commas, so "eng,fre" counts as 2. The empty list needs its own case,
// or it would count as 1.
int items(const std::string &list)
{
    return list.empty() ? 0 : 1 + static_cast<int>(std::count(list.begin(), list.end(), ','));
}

// The size passed on may be smaller than the real buffer, which is how truncation is tested. It
// must lie between 1 and 512: with 0 nothing is written, and the uninitialised array would be
// read.
std::string convert(const char *list, int form, size_t size)
{
    char out[512];
    lvsf_lang_list(list, form, out, size);
    return out;
}

} // namespace

// A lookup yields a single row, so a code shared by two rows, in either form, would give the wrong
// index for at least one of them.
TEST(LangTable, CodesAreUniqueAcrossRowsAndForms)
{
    for (int i = 0; i < lvsf_lang_rows; i++) {
        EXPECT_EQ(lvsf_lang_find(lvsf_lang_table[i].iso6392), i) << lvsf_lang_table[i].iso6392;
        EXPECT_EQ(lvsf_lang_find(lvsf_lang_table[i].iso6391), i) << lvsf_lang_table[i].iso6391;
    }
}

TEST(LangFind, Tokens)
{
    struct {
        const char *code;
        int row;
    } cases[] = {
        {nullptr, -1},   {"", -1},         {"   ", -1},      {"EN", 19},
        {"  pb", 52},    {"en fr", 19},    {"  de", 26},    {"de-AT", -1},    {"English", -1},
        {"zh-hans", 12}, {"ZH-CN", 12},    {"chn", 12},      {"Zh_Tw", 13},
        {"zh-hk", 13},   {"pt_BR", 52},    {"pt-pt", 51},    {"gre", 27},
        {"deu", 26},     {"srp", 55},      {"bod", -1},      {"tib", -1},
        {"ze", 14},      {"zhe", 14},      {"xx", -1},       {"en,fr", -1},
        // A service's code is taken as it stands: SubDL's Brazilian is not Breton.
        {"br_pt", -1},   {"en-US", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lvsf_lang_find(c.code), c.row) << (c.code ? c.code : "(none)");
}

// The rows run from 0 to 70. An index outside them gives an empty string, not null.
TEST(LangRestCode, SpecialRowsAndRange)
{
    struct {
        int index;
        const char *code;
    } cases[] = {
        {-1, ""}, {71, ""}, {12, "zh-cn"}, {13, "zh-tw"}, {14, "ze"},
        {52, "pt-br"}, {51, "pt-pt"}, {19, "en"}, {0, "af"}, {70, "vi"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(lvsf_rest_code(c.index), c.code) << c.index;
}

TEST(LangTag, EveryProvidersFormOfOneLanguageGivesOneTag)
{
    struct {
        const char *code;
        const char *tag;
    } cases[] = {
        {"en", "en"},         {"eng", "en"},     {"EN", "en"},       {"pb", "pt-BR"},
        {"pob", "pt-BR"},     {"pt-BR", "pt-BR"}, {"pt_br", "pt-BR"}, {"br_pt", "pt-BR"},
        {"BR_PT", "pt-BR"},   {"por", "pt"},     {"pt-pt", "pt"},    {"chi", "zh-CN"},
        {"zh-cn", "zh-CN"},   {"chn", "zh-CN"},  {"zht", "zh-TW"},   {"zh-TW", "zh-TW"},
        {"zh-hk", "zh-TW"},   {"zhe", "ze"},     {"ZH_BG", "ze"},    {"fre", "fr"},
        {"fra", "fr"},        {"gre", "el"},     {"vie", "vi"},      {"", "und"},
        {nullptr, "und"},     {"xx", "und"},     {"en,fr", "und"},   {"../x", "und"},
        {"english", "und"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(lvsf_lang_tag(c.code), c.tag) << (c.code ? c.code : "(none)");
    // Every row's own codes and its REST code come back to the row's tag.
    for (int i = 0; i < lvsf_lang_rows; i++) {
        const char *tag = lvsf_lang_tag(lvsf_lang_table[i].iso6392);
        EXPECT_STRNE(tag, "und") << i;
        EXPECT_STREQ(lvsf_lang_tag(lvsf_lang_table[i].iso6391), tag) << i;
        EXPECT_STREQ(lvsf_lang_tag(lvsf_rest_code(i)), tag) << i;
    }
}

TEST(LangList, Conversions)
{
    struct {
        const char *list;
        int form;
        size_t size;
        const char *out;
    } cases[] = {
        {"en, zh-CN ,pt_BR,xx,eng", LVSF_LANG_REST, 256, "en,zh-cn,pt-br"},
        {"zht,por,zhe,chi", LVSF_LANG_REST, 256, "zh-tw,pt-pt,ze,zh-cn"},
        {"en-US,en-GB,pt-PT,zh-Hans,pt-BR", LVSF_LANG_REST, 256, "en,pt-pt,zh-cn,pt-br"},
        {"en-US,de-AT,pt-PT", LVSF_LANG_SUBDL, 200, "EN,DE,PT"},
        // A region or script the aliases lack: the tag without it, down to
        // the primary language.
        {"en-US, en_GB ,pt-BR,pt-PT,pt-AO,zh-Hans,zh-SG,zh-Hant-TW,zh-TW,xx-YY,-US,bod-CN,en-",
         LVSF_LANG_ISO6392, 256, "eng,pob,por,chi,zht"},
        {"chi,zht,zhe,pob,en", LVSF_LANG_SUBDL, 200, "ZH,ZH_BG,BR_PT,EN"},
        {"eng,por,kor", LVSF_LANG_SUBDL, 200, "EN,PT,KO"},
        {" gre, ger , fra", LVSF_LANG_ISO6392, 256, "ell,ger,fre"},
        {"bod", LVSF_LANG_ISO6392, 256, ""},
        {"", LVSF_LANG_ISO6392, 256, ""},
        {nullptr, LVSF_LANG_REST, 256, ""},
        {",, en,,  ,", LVSF_LANG_ISO6392, 256, "eng"},
        {"en,EN,eng,English,fr", LVSF_LANG_ISO6392, 256, "eng,fre"},
        // a piece is cut at 31 characters; the rest up to its comma is skipped
        {"en                             xx,fr", LVSF_LANG_ISO6392, 256, "eng,fre"},
        // used + length + 2 must stay below the size
        {"en,fr", LVSF_LANG_ISO6392, 6, "eng"},
        {"en,fr", LVSF_LANG_ISO6392, 5, ""},
        {"en,fr", LVSF_LANG_ISO6392, 10, "eng,fre"},
        // the first code that does not fit ends the conversion
        {"zhe,en", LVSF_LANG_SUBDL, 7, ""},
        {"en,zhe,fr", LVSF_LANG_SUBDL, 9, "EN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convert(c.list, c.form, c.size), c.out)
            << (c.list ? c.list : "(none)") << " form " << c.form << " size " << c.size;
}

TEST(LangList, ZeroSizeLeavesBufferAlone)
{
    char out[4] = {'x', 'y', 'z', '\0'};
    // With size 0 there is no room even for the terminator.
    lvsf_lang_list("en", LVSF_LANG_ISO6392, out, 0);
    EXPECT_STREQ(out, "xyz");
}

TEST(LangList, WholeTableFillsBufferWithWholeCodes)
{
    std::string list = all_codes();
    struct {
        int form;
        size_t size;
        int count;
        // 63 codes of three letters and 62 commas make 251; one more would need 251 + 3 + 2 = 256,
        // which is not below 256. The REST buffer is large enough for all 71 rows.
        size_t length;
        const char *last;
    } cases[] = {
        {LVSF_LANG_ISO6392, 256, 63, 251, "syr"},
        {LVSF_LANG_SUBDL, 200, 64, 197, "TA"},
        {LVSF_LANG_REST, 512, 71, 224, "vi"},
    };
    for (const auto &c : cases) {
        std::string out = convert(list.c_str(), c.form, c.size);
        EXPECT_EQ(items(out), c.count) << c.form;
        EXPECT_EQ(out.size(), c.length) << c.form;
        EXPECT_EQ(out.substr(out.rfind(',') + 1), c.last) << c.form;
    }
}

TEST(LangOsdb, Conversions)
{
    struct {
        const char *list;
        const char *out;
    } cases[] = {
        // Tags with a region or script: as the aliases hold them, else the
        // primary language; plain codes know no alias but chn.
        {"en, zh-cn ,pt-BR,xx,eng,CHN", "eng,chi,pob,eng,chi"},
        {"en-US", "eng"},
        {"en-GB,pt-PT,zh-Hans,zh-Hant-TW,xx-YY,en-US", "eng,por,chi,zht,eng"},
        {nullptr, ""},
        {"", ""},
        {" EN ,De", "eng,ger"},
        {"ze,zt,pb", "zhe,zht,pob"},
        {"zho,gre,fra", ""},
        // A code ends at a space, as the lookup reads it: "en fr" is en, and
        // de after two spaces is de.
        {"en g,fr", "eng,fre"},
        {"en fr,de", "eng,ger"},
        {"  de,pt-BR x", "ger,pob"},
        {",en,", "eng"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(lvsf_osdb_lang(c.list), c.out) << (c.list ? c.list : "(none)");
}

TEST(LangOsdb, ListTwiceKeeps127Codes)
{
    std::string list = all_codes() + "," + all_codes();
    // 127 codes and 126 commas make 381 + 126 = 507 characters. The first pass supplies 71 codes,
    // so the last one is the 56th of the second pass, row 55.
    std::string out = lvsf_osdb_lang(list.c_str());
    EXPECT_EQ(items(out), 127);
    EXPECT_EQ(out.size(), 507u);
    EXPECT_EQ(out.substr(out.size() - 4), ",scc");
}

TEST(LangShooter, FirstCodeDecides)
{
    struct {
        const char *list;
        const char *lang;
    } cases[] = {
        {"zh-TW,eng", "chn"}, {"eng,chi", "eng"}, {" chi", "eng"}, {"chi ", "eng"},
        {nullptr, "eng"},     {"", "eng"},        {"ZE", "chn"},   {"zh-hant", "chn"},
        {"zh_cn", "chn"},     {"chn", "chn"},     {"zh-hk", "chn"}, {"fr", "eng"},
        {"zh-SG", "chn"},     {"en-US,chi", "eng"}, {"zh-Hant-TW", "chn"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(lvsf_shooter_lang(c.list), c.lang) << (c.list ? c.list : "(none)");
}
