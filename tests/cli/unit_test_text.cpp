// Texts the program prints or sends: UTF-8 repair, control bytes, HTML pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.h"

namespace {

// Checks the text helpers: repairing UTF-8, replacing control characters, escaping JSON,
// shortening server replies to a readable message, suggesting a near name and splitting lists. The
// tests are independent and feed literal strings to one function each. This replacement character
// is spelled as bytes so that the expected strings do not depend on the source encoding.
const std::string R = "\xEF\xBF\xBD"; // U+FFFD

struct text_case {
    std::string in, out;
};

TEST(CliText, ValidUtf8ReplacesEachBadByte)
{
    const text_case cases[] = {
        {"plain", "plain"},
        {"Caf\xE9", "Caf" + R},                         // Latin-1
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},     // well formed
        {"\xC0\xAF", R + R},                            // overlong '/'
        {"\xE0\x80\xAF", R + R + R},                    // overlong, three bytes
        {"\xED\xA0\x80", R + R + R},                    // UTF-16 surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},            // above U+10FFFF
        {"\xE2\x82", R + R},                            // cut short
        {"\xF0\x9F\x8E\xAC!", "\xF0\x9F\x8E\xAC!"},     // four bytes
    };
    for (const auto &c : cases)
        EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;
}

TEST(CliText, PrintableReplacesControls)
{
    // Tab, CR and LF become one space each, hence the two spaces before "c". U+009B is two bytes
    // but one character, so it gives one replacement. Its literal is split because the hex escape
    // would otherwise take in the digits of "31m".
    const text_case cases[] = {
        {"a\tb\r\nc", "a b  c"},
        {"\x1B[2Jx\x07", R + "[2Jx" + R},
        {"\x7F", R},
        {"\xC2\x9B" "31m", R + "31m"},       // C1 control sequence introducer
        {"\xC2\xA0no-break", "\xC2\xA0no-break"},
        {"Caf\xE9", "Caf" + R},
    };
    for (const auto &c : cases)
        EXPECT_EQ(printable(c.in), c.out) << c.in;
}

TEST(CliText, JsonStringsAreValidUtf8AndEscaped)
{
    std::string out;
    append_json_string(out, "a\"b\\c\n\xE9");
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\u000a" + R + "\"");
}

TEST(CliText, HtmlPagesAreShownByTitleOrFirstText)
{
    // The text before the page is kept. The title wins and is trimmed, even if its closing tag was
    // cut off; without one the first text in the body is used. A "<" inside JSON does not make a
    // page.
    const text_case cases[] = {
        {"subdl: HTTP 503: <!DOCTYPE html><html><head><title> Down </title></head><body>x",
         "subdl: HTTP 503: Down (an HTML page)"},
        {"subdl: HTTP 502: <HTML><BODY><H1>Bad gateway</H1><p>more</p>",
         "subdl: HTTP 502: Bad gateway (an HTML page)"},
        {"subdl: HTTP 500: <html><head><title>cut sho", "subdl: HTTP 500: cut sho (an HTML page)"},
        {"subdl: HTTP 500: <html><body>", "subdl: HTTP 500: (an HTML page)"},
        {"subdl: HTTP 400: {\"error\": \"x < y\"}", "subdl: HTTP 400: {\"error\": \"x < y\"}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readable_message(c.in), c.out) << c.in;
}

TEST(CliText, JsonRefusalsAreShownByTheirMessage)
{
    // Escapes are decoded, and a line break becomes a space. A message cut off before its closing
    // quote ends in an ellipsis, and half a surrogate pair becomes U+FFFD. If the value is missing
    // or is no string, the whole text stays as it came.
    const text_case cases[] = {
        {"osdb-rest: HTTP 429: {\"message\":\"API rate limit exceeded\"}", "osdb-rest: HTTP 429: API rate limit exceeded"},
        {"osdb-rest: HTTP 406: {\"requests\":5,\"message\" : \"Quota \\\"used\\\"\\nup\", \"x\":1}",
         "osdb-rest: HTTP 406: Quota \"used\" up"},
        {"osdb-rest: HTTP 406: {\"remaining\":0,\"message\":\"You have downloaded your allo",
         "osdb-rest: HTTP 406: You have downloaded your allo\xE2\x80\xA6"},
        {"subdl: HTTP 429: {\"message\":\"Trop de requ\\u00eates \\u2014 r\\ud83d\"}",
         "subdl: HTTP 429: Trop de requ\xC3\xAAtes \xE2\x80\x94 r\xEF\xBF\xBD"},
        {"subdl: HTTP 403: {\"message\": 5}", "subdl: HTTP 403: {\"message\": 5}"},
        {"subdl: HTTP 403: {\"message\"", "subdl: HTTP 403: {\"message\""},
        {"subdl: HTTP 403: {\"message\":\"cut in an escape\\", "subdl: HTTP 403: cut in an escape\\\xE2\x80\xA6"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readable_message(c.in), c.out) << c.in;
}

TEST(CliText, NearMissNamesTheOneChoiceATypoIsOf)
{
    const std::vector<std::string> commands = {"hash", "search", "get", "lyrics"};
    const std::vector<std::string> options = {"--lang", "-l", "--recursive", "-r", "--header", "--hi",
                                              "--no-hi", "--output", "-o", "--output-dir", "-o"};
    const struct {
        std::string typed;
        // A reference to one of the lists above, which must outlive the table.
        const std::vector<std::string> &choices;
        // Empty when no single choice stands out: "frobnicate" is near nothing, while "--" starts
        // every long option and so points to none.
        std::string expected;
    } cases[] = {
        {"gte", commands, "get"},             // two letters swapped
        {"serach", commands, "search"},
        {"lyric", commands, "lyrics"},
        {"hsah", commands, "hash"},
        {"frobnicate", commands, ""},         // nothing near
        {"gt", commands, "get"},
        {"--recursiv", options, "--recursive"},
        {"--recusrive", options, "--recursive"},
        {"--langs", options, "--lang"},
        {"--LANG", options, "--lang"},        // case aside
        {"--rec", options, "--recursive"},    // the start of a name
        {"--outpt", options, "--output"},
        {"--ho", options, ""},                // --hi and -o as near
        {"-x", options, ""},                  // every short one as near
        {"--", options, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(near_miss(c.typed, c.choices), c.expected) << c.typed;
}

} // namespace

// A list with n separators gives n + 1 items, so an empty list yields one empty item and ",en,"
// yields three. Callers must expect empty items.
TEST(CliText, ListsSplitAtTheirSeparatorKeepingEmptyItems)
{
    const struct {
        const char *list;
        char sep;
        std::vector<std::string> items;
    } cases[] = {
        {"en,fr", ',', {"en", "fr"}},
        {"", ',', {""}},
        {",en,", ',', {"", "en", ""}},
        {"Season 1/deep", '/', {"Season 1", "deep"}},
        {"a//b", '/', {"a", "", "b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(split_items(c.list, c.sep), c.items) << c.list;
}
