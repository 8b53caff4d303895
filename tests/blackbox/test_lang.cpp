// The language exports as a shell uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lvsubfetch.h"

namespace {

// Checks the language table and the two list conversions, to OSDb codes and to REST codes. This
// helper joins the three-letter codes of the table with commas, and the last test feeds that list
// back in, once and doubled, to reach the length limit. The conversions return pointers to buffers
// that later calls reuse, so a result needed for longer has to be copied.
std::string table_codes()
{
    std::string s;
    for (int i = 0; i < lvsubfetch_lang_count(); i++)
        s += (i ? "," : "") + std::string(lvsubfetch_lang_iso6392(i));
    return s;
}

} // namespace

TEST(LangExports, TableRows)
{
    // Valid indexes are 0 to 70; 71 and -1 below give empty strings rather than null.
    EXPECT_EQ(lvsubfetch_lang_count(), 71);
    struct {
        int index;
        const char *iso6392, *iso6391, *name;
    } cases[] = {
        {0, "afr", "af", "Afrikaans"},
        {12, "chi", "zh", "Chinese (simplified)"},
        {52, "pob", "pb", "Portuguese (BR)"},
        {70, "vie", "vi", "Vietnamese"},
        {71, "", "", ""},
        {-1, "", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(lvsubfetch_lang_iso6392(c.index), c.iso6392) << c.index;
        EXPECT_STREQ(lvsubfetch_lang_iso6391(c.index), c.iso6391) << c.index;
        EXPECT_STREQ(lvsubfetch_lang_name(c.index), c.name) << c.index;
    }
}

TEST(LangExports, Conversions)
{
    struct {
        const char *list;
        const char *osdb, *rest;
    } cases[] = {
        {"en, zh-CN ,pt_BR,xx,eng", "eng,chi,pob,eng", "en,zh-cn,pt-br"},
        {"en, zh-cn ,pt-BR,xx,eng,CHN", "eng,chi,pob,eng,chi", "en,zh-cn,pt-br"},
        // A region or script the aliases lack: the primary language.
        {"en-US", "eng", "en"},
        {"en-GB,pt-PT,zh-Hans,de-AT", "eng,por,chi,ger", "en,pt-pt,zh-cn,de"},
        {"zht,por,zhe,chi", "zht,por,zhe,chi", "zh-tw,pt-pt,ze,zh-cn"},
        // A code ends at a space: the XML-RPC and hub lists keep English.
        {"en fr,de", "eng,ger", "en,de"},
        {"  de", "ger", "de"},
        {"", "", ""},
        {nullptr, "", ""},
    };
    for (const auto &c : cases) {
        const char *who = c.list ? c.list : "(none)";
        EXPECT_STREQ(lvsubfetch_lang_to_osdb(c.list), c.osdb) << who;
        EXPECT_STREQ(lvsubfetch_lang_to_rest(c.list), c.rest) << who;
    }
}

TEST(LangExports, EachConversionKeepsItsOwnBuffer)
{
    const char *osdb = lvsubfetch_lang_to_osdb("en,fr");
    const char *rest = lvsubfetch_lang_to_rest("pt-br");
    EXPECT_STREQ(osdb, "eng,fre");
    EXPECT_STREQ(rest, "pt-br");
    // Compares addresses: the second OSDb call reuses the buffer, so the old pointer now reads
    // "ger", while the REST text stays.
    EXPECT_EQ(lvsubfetch_lang_to_osdb("de"), osdb);
    EXPECT_STREQ(osdb, "ger");
    EXPECT_STREQ(rest, "pt-br");
}

TEST(LangExports, LongListsAreCutAfterTheLastWholeCode)
{
    std::string once = table_codes();
    std::string rest = lvsubfetch_lang_to_rest(once.c_str());
    // 70 commas leave 154 letters for 71 codes, as 67 codes of two letters and 4 of five, such as
    // zh-tw, would give.
    EXPECT_EQ(rest.size(), 224u);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), ','), 70);

    // Doubling works for the OSDb form because it keeps duplicates.
    std::string twice = once + "," + once;
    std::string osdb = lvsubfetch_lang_to_osdb(twice.c_str());
    // 127 codes of three letters and 126 commas make 507. The doubled list would need 567, so the
    // rest is dropped at a code boundary.
    EXPECT_EQ(osdb.size(), 507u);
    EXPECT_EQ(std::count(osdb.begin(), osdb.end(), ','), 126);
    EXPECT_NE(osdb.back(), ',');
}

TEST(LangExports, TagOfAUsersCode)
{
    struct {
        const char *code;
        const char *tag;
    } cases[] = {
        // Portuguese of Brazil in every form a user or a service writes it.
        {"pt-BR", "pt-BR"}, {"pt_br", "pt-BR"}, {"pob", "pt-BR"}, {"pb", "pt-BR"}, {"br_pt", "pt-BR"},
        {"BR_PT", "pt-BR"}, {"Portuguese (BR)", "pt-BR"},
        // Portuguese of Portugal; Breton stays Breton.
        {"por", "pt"}, {"pt", "pt"}, {"pt-PT", "pt"}, {"Portuguese", "pt"}, {"br", "br"}, {"bre", "br"},
        // Chinese: the aliases, the services' own codes, the names.
        {"zh-Hans", "zh-CN"}, {"zh_TW", "zh-TW"}, {"zh-Hant-TW", "zh-TW"}, {"zht", "zh-TW"}, {"ze", "ze"},
        {"Chinese", "zh-CN"}, {"chinese (traditional)", "zh-TW"}, {"Chinese bilingual", "ze"},
        // Regions the table lacks: the primary language.
        {"en-US", "en"}, {"de-AT", "de"}, {"sr-Latn-RS", "sr"},
        // Bibliographic and terminological codes, case and spaces around.
        {"ger", "de"}, {"deu", "de"}, {" FRA ", "fr"}, {"\tgre", "el"}, {"English", "en"},
        // Not one language.
        {nullptr, "und"}, {"", "und"}, {"   ", "und"}, {"en,fr", "und"}, {"en fr", "und"}, {"xx", "und"},
        {"xx-YY", "und"}, {"bod", "und"}, {"Klingon", "und"}, {"Portuguese (", "und"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(lvsubfetch_lang_tag(c.code), c.tag) << (c.code ? c.code : "(none)");
}

TEST(LangExports, TagOfEachRowAgreesWithTheResultTags)
{
    // Every row's codes and name give the tag its results show.
    for (int i = 0; i < lvsubfetch_lang_count(); i++) {
        const std::string tag = lvsubfetch_lang_tag(lvsubfetch_lang_iso6392(i));
        EXPECT_NE(tag, "und") << i;
        EXPECT_EQ(lvsubfetch_lang_tag(lvsubfetch_lang_iso6391(i)), tag) << i;
        EXPECT_EQ(lvsubfetch_lang_tag(lvsubfetch_lang_name(i)), tag) << i;
    }
}
