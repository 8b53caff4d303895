// Strict JSON reading and compact writing on RapidJSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/lvsf_json.h"

namespace {

// Whether text is one strict JSON value; parsing it in place must agree.
bool parses(const std::string &text)
{
    lvsf_jdoc doc, in_place;
    bool ok = lvsf_json_parse(doc, text.data(), text.size());
    // Parsing in place overwrites its input, so it gets a copy; text stays intact for the failure
    // message.
    std::string copy = text;
    EXPECT_EQ(lvsf_json_parse_in_place(in_place, copy.data(), copy.size()), ok) << text;
    return ok;
}

// Gives the written form as a std::string and releases the C buffer with std::free. A null result,
// meaning the value was refused, becomes "(none)", which the tests compare against.
std::string written(const lvsf_jval &v)
{
    std::unique_ptr<char, decltype(&std::free)> text(lvsf_json_write(v), &std::free);
    return text ? std::string(text.get()) : std::string("(none)");
}

// Puts depth containers inside one another: nested(2, '{', '}') gives {"k":{"k":1}} and nested(2,
// '[', ']') gives [[]]. The depth must not be negative, because it is cast to size_t for the
// closing run.
std::string nested(int depth, char open, char close)
{
    std::string s;
    for (int i = 0; i < depth; i++)
        s += open == '{' ? "{\"k\":" : std::string(1, open);
    // The innermost "k" needs a value to be valid JSON, whereas an innermost array may stay empty.
    s += open == '{' ? "1" : "";
    return s + std::string(static_cast<size_t>(depth), close);
}

TEST(Json, StrictSyntax)
{
    // For large numbers the value decides, not the exponent alone: 250 ones with e58 is about
    // 1.1e307 and fits a double, while 300 nines with e10 is about 1e310 and does not.
    struct {
        std::string text;
        bool ok;
    } cases[] = {
        {"{}", true},
        {" \t\r\n[1, 2.5, -0, true, false, null, \"s\"] \n", true},
        {"7", true},
        {"\"text\"", true},
        {"", false},
        {"   ", false},
        {"/* c */ {}", false},
        {"{} // c", false},
        {"{\"a\": 1 /* c */}", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"[,1]", false},
        {"{'a':1}", false},
        {"{a:1}", false},
        {"NaN", false},
        {"[Infinity]", false},
        {"[-Infinity]", false},
        {"01", false},
        {"1.", false},
        {".5", false},
        {"+1", false},
        {"0x10", false},
        {"1e400", false},
        // Beyond the double range by a long mantissa and a small exponent.
        {"[" + std::string(300, '9') + "e10]", false},
        {"-" + std::string(250, '1') + ".5e94", false},
        {std::string(250, '1') + "e58", true},
        {"1" + std::string(300, '0') + "e-300", true},
        {"[1] [2]", false},
        {"{} x", false},
        {"\"tab\there\"", false},
        {"\"bad \\x escape\"", false},
        {"[\"open\"", false},
        // A byte order mark is not part of JSON text.
        {"\xEF\xBB\xBF{}", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parses(c.text), c.ok) << c.text;
}

TEST(Json, Utf8Validation)
{
    struct {
        std::string text;
        bool ok;
    } cases[] = {
        {"\"caf\xC3\xA9 \xE6\x9A\x82 \xF0\x9F\x8E\xB5\"", true},
        {"\"\\u00e9 \\ud83c\\udfb5\"", true},
        {"\"\\\\udc00\"", true}, // an escaped backslash, then plain text
        {"\"\xC3\"", false},     // cut short
        {"\"\xC3(\"", false},
        {"\"\xFF\"", false},
        {"\"\x80\"", false},
        {"\"\xC0\xAF\"", false},          // overlong
        {"\"\xED\xA0\x80\"", false},      // encoded surrogate
        {"\"\xF4\x90\x80\x80\"", false},  // above U+10FFFF
        {"{\"k\xFF\":1}", false},         // in a member name
        {"\"\\ud800\"", false},           // lone high surrogate
        {"\"\\ud800x\"", false},
        {"\"\\udc00\"", false},           // lone low surrogate
        {"\"a\\uDFFFb\"", false},
        {"{\"\\udc00\":1}", false},
        {"\"\\ud83c\\ud83c\"", false},
        // A lead byte whose sequence would run past the end of the text.
        {std::string(40, ' ') + "[\"\xF0\"]", false},
        {std::string(40, ' ') + "\"\xE0\"", false},
        {std::string(40, ' ') + "\"\xF4", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parses(c.text), c.ok) << c.text;
}

TEST(Json, TextEndsWithTheValue)
{
    // The given length counts, not a NUL inside it.
    EXPECT_FALSE(parses(std::string("{}\0", 3)));
    // The explicit count keeps the NUL and what follows it. Without it the string would end at the
    // NUL, leaving a valid "{}", and the check would fail.
    EXPECT_FALSE(parses(std::string("{}\0{}", 5)));
    EXPECT_FALSE(parses(std::string("1\0 2", 4)));
    EXPECT_FALSE(parses(std::string("\0{}", 3)));
    EXPECT_FALSE(parses(std::string("[\"a\0b\"]", 7)));
    lvsf_jdoc doc;
    const char text[] = "[1,2] trailing";
    // Length 5 covers just "[1,2]", so the words after it are outside the text and do no harm.
    EXPECT_TRUE(lvsf_json_parse(doc, text, 5));
    EXPECT_FALSE(lvsf_json_parse(doc, nullptr, 0));
    // An escaped NUL is a character of the string.
    ASSERT_TRUE(lvsf_json_parse(doc, "\"a\\u0000b\"", 10));
    // The length has to come from GetStringLength, since reading up to the first NUL would give
    // only "a".
    EXPECT_EQ(std::string(doc.GetString(), doc.GetStringLength()), std::string("a\0b", 3));
}

// Parsed in place, strings are decoded where they stand and point into the
// text.
TEST(Json, InPlaceStringsLieInTheText)
{
    std::string text = R"([{"base64String":"QUJD\/RA==","name":"a\u0000b\n"}])";
    // The document's strings point into text, so text must outlive it and must not be changed or
    // resized while they are in use.
    lvsf_jdoc doc;
    ASSERT_TRUE(lvsf_json_parse_in_place(doc, text.data(), text.size()));
    const lvsf_jval &file = doc[0];
    const char *b64 = lvsf_jstr(&file, "base64String");
    ASSERT_NE(b64, nullptr);
    EXPECT_STREQ(b64, "QUJD/RA==");
    // Equal contents would also pass for a copied string; only the address range shows that it was
    // decoded in place.
    EXPECT_TRUE(b64 >= text.data() && b64 < text.data() + text.size());
    const lvsf_jval *name = lvsf_jget(&file, "name");
    EXPECT_EQ(std::string(name->GetString(), name->GetStringLength()), std::string("a\0b\n", 4));
    EXPECT_FALSE(lvsf_json_parse_in_place(doc, nullptr, 0));
}

TEST(Json, NestingLimit)
{
    for (char open : {'[', '{'}) {
        char close = open == '[' ? ']' : '}';
        // The limit itself is accepted and one level more is refused, for arrays and objects
        // alike.
        EXPECT_TRUE(parses(nested(LVSF_JSON_MAX_DEPTH, open, close))) << open;
        EXPECT_FALSE(parses(nested(LVSF_JSON_MAX_DEPTH + 1, open, close))) << open;
    }
    // Mixed nesting, and brackets inside strings that do not count.
    std::string mixed = nested(500, '[', ']');
    // Position 500 lies between the opening and closing brackets, so the objects land in the
    // innermost array and the whole is 1000 levels deep. These counts are fixed numbers, so a
    // limit below 1000 would fail here.
    mixed.insert(500, nested(500, '{', '}'));
    EXPECT_TRUE(parses(mixed));
    // The escaped quote in the middle does not end the string. A depth count that took it for the
    // end would go on to count the 5000 braces.
    EXPECT_TRUE(parses("[\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"]"));
    // A depth reached in sequence, not at once, is fine.
    EXPECT_TRUE(parses("[" + nested(999, '[', ']') + "," + nested(999, '[', ']') + "]"));
}

TEST(Json, FirstMemberWinsAndTypesMatter)
{
    lvsf_jdoc doc;
    const std::string text =
        R"({"a":"first","a":"second","n":1,"n":"x","o":{"k":"v"},"l":[1],"s":5})";
    ASSERT_TRUE(lvsf_json_parse(doc, text.data(), text.size()));
    EXPECT_STREQ(lvsf_jstr(&doc, "a"), "first");
    EXPECT_EQ(lvsf_jstr(&doc, "n"), nullptr); // the first "n" is a number
    ASSERT_NE(lvsf_jget(&doc, "n"), nullptr);
    EXPECT_TRUE(lvsf_jget(&doc, "n")->IsInt64());
    EXPECT_EQ(lvsf_jget(&doc, "missing"), nullptr);
    EXPECT_EQ(lvsf_jget(&doc, "A"), nullptr); // names match exactly
    // Lookups can be chained without checks in between: a failed step yields null, and the null
    // cases at the end show that the next lookup passes it on.
    EXPECT_STREQ(lvsf_jstr(lvsf_jobj(&doc, "o"), "k"), "v");
    EXPECT_EQ(lvsf_jobj(&doc, "l"), nullptr);
    EXPECT_NE(lvsf_jarr(&doc, "l"), nullptr);
    EXPECT_EQ(lvsf_jarr(&doc, "o"), nullptr);
    EXPECT_EQ(lvsf_jstr(&doc, "s"), nullptr);
    // Not an object, or no object at all.
    EXPECT_EQ(lvsf_jget(lvsf_jarr(&doc, "l"), "a"), nullptr);
    EXPECT_EQ(lvsf_jget(nullptr, "a"), nullptr);
    EXPECT_EQ(lvsf_jstr(nullptr, "a"), nullptr);
}

TEST(Json, IntegersAndRealsTellApart)
{
    // Both flags may be false, for non-numbers and for 9223372036854775808, which is one above the
    // signed 64-bit maximum. 18446744073709551616 is 2 to the 64th, too large even for unsigned,
    // and becomes a real.
    struct {
        const char *text;
        bool is_int;
        bool is_real;
    } cases[] = {
        {"0", true, false},
        {"-0", true, false},
        {"42", true, false},
        {"-9223372036854775808", true, false},
        {"9223372036854775807", true, false},
        {"9223372036854775808", false, false}, // unsigned 64-bit only
        {"1.0", false, true},
        {"1e2", false, true},
        {"-0.0", false, true},
        {"1E-2", false, true},
        {"18446744073709551616", false, true},
        {"\"5\"", false, false},
        {"true", false, false},
    };
    for (const auto &c : cases) {
        lvsf_jdoc doc;
        ASSERT_TRUE(lvsf_json_parse(doc, c.text, std::strlen(c.text))) << c.text;
        EXPECT_EQ(lvsf_jis_int(&doc), c.is_int) << c.text;
        // A fraction or an exponent makes a number real even when its value is whole, as in 1.0
        // and 1e2.
        EXPECT_EQ(doc.IsDouble(), c.is_real) << c.text;
    }
    EXPECT_FALSE(lvsf_jis_int(nullptr));
    lvsf_jdoc doc;
    ASSERT_TRUE(lvsf_json_parse(doc, "[8.15, 7.5, 0.1]", 16));
    // The comparison is exact on purpose: each parsed number must be the very double the compiler
    // makes of the same literal, with no rounding difference.
    EXPECT_EQ(doc[0].GetDouble(), 8.15);
    EXPECT_EQ(doc[1].GetDouble(), 7.5);
    EXPECT_EQ(doc[2].GetDouble(), 0.1);
}

TEST(Json, CompactWriting)
{
    lvsf_jdoc doc;
    // Writing drops the spaces between tokens but keeps member order and both members named "a".
    // Control characters return as escapes, and the two bytes of the accented letter stay as they
    // are.
    const std::string text =
        "{ \"a\" : [ 1 , -2 , 2.5 , true , null ] ,\n \"s\" : \"q\\\"b\\\\/\\n\\t\\u0001\\u0000\xC3\xA9\","
        " \"a\" : {} }";
    ASSERT_TRUE(lvsf_json_parse(doc, text.data(), text.size()));
    EXPECT_EQ(written(doc),
              "{\"a\":[1,-2,2.5,true,null],\"s\":\"q\\\"b\\\\/\\n\\t\\u0001\\u0000\xC3\xA9\","
              "\"a\":{}}");

    // Built values: strings copied, invalid UTF-8 refused.
    lvsf_jdoc built;
    built.SetObject();
    // The strings are copied into memory owned by this document, so everything added to it must
    // use its allocator.
    auto &a = built.GetAllocator();
    built.AddMember(lvsf_jval("name", a), lvsf_jval("caf\xC3\xA9", a), a);
    EXPECT_EQ(written(built), "{\"name\":\"caf\xC3\xA9\"}");
    // The byte E9 opens a three-byte UTF-8 sequence that never follows. One bad string makes the
    // whole write fail, so the valid "name" member is not returned either.
    built.AddMember(lvsf_jval("bad", a), lvsf_jval("caf\xE9", a), a);
    EXPECT_EQ(written(built), "(none)");
    // Member names are checked like values; here a lone lead byte is the name.
    lvsf_jdoc key;
    key.SetObject();
    key.AddMember(lvsf_jval("\xC3", key.GetAllocator()), lvsf_jval(1), key.GetAllocator());
    EXPECT_EQ(written(key), "(none)");
}

} // namespace

// The one-pass writer escapes exactly as RapidJSON's writer does, whatever
// the position of a special byte in a long run of plain ones.
TEST(JsonWriter, EscapesLikeRapidJson)
{
    // The slash and 7F are here because they must pass through unescaped, next to characters that
    // need escapes and UTF-8 sequences of two, three and four bytes.
    const std::string specials[] = {"\"", "\\", "\n", "\x01", "\x1f", "\t", "/", "\x7f",
                                    "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80"};
    for (const std::string &special : specials) {
        for (size_t at = 0; at < 20; at++) {
            // The special character moves through offsets 0 to 19, which covers each position in a
            // block of 8 or 16 bytes. The tail varies from 13 to 19 letters, so the total length
            // changes too: at 8 there are 18.
            std::string text = std::string(at, 'a') + special + std::string(19 - at % 7, 'b');
            lvsf_jwriter w;
            w.begin_array();
            w.text(text.c_str());
            // The caller passes no commas or colons, so the comparison also checks that the writer
            // places them itself.
            w.integer(-42);
            w.begin_object();
            w.key("k");
            w.boolean(true);
            w.end_object();
            w.end_array();
            // The caller owns the returned buffer and must release it with std::free.
            char *ours = w.take();
            // The same array is built as a document and written by lvsf_json_write, to serve as
            // the expected text.
            lvsf_jdoc doc;
            doc.SetArray();
            doc.PushBack(lvsf_jval(text.c_str(), doc.GetAllocator()), doc.GetAllocator());
            doc.PushBack(-42, doc.GetAllocator());
            // PushBack moves the object into the array, so it must be filled before that call.
            lvsf_jval o(rapidjson::kObjectType);
            o.AddMember("k", true, doc.GetAllocator());
            doc.PushBack(o, doc.GetAllocator());
            char *theirs = lvsf_json_write(doc);
            ASSERT_NE(theirs, nullptr);
            EXPECT_STREQ(ours, theirs) << at;
            std::free(ours);
            std::free(theirs);
        }
    }
}

// Unlike lvsf_json_write, which refuses a value with invalid UTF-8, this writer puts one U+FFFD
// for each bad byte and goes on. The cut sequence E4 B8 therefore gives two, and the encoded
// surrogate ED A0 80 gives three.
TEST(JsonWriter, InvalidUtf8BecomesReplacementCharacters)
{
    struct {
        std::string text, written;
    } cases[] = {
        {"abcdefgh\xff", "\"abcdefgh\xef\xbf\xbd\""},
        {"\xc0\xaf" + std::string(8, 'x'), "\"\xef\xbf\xbd\xef\xbf\xbd" + std::string(8, 'x') + "\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"cut\xe4\xb8", "\"cut\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto &c : cases) {
        lvsf_jwriter w;
        // The text is passed as a C string and ends at its first NUL, so no row may contain one.
        w.text(c.text.c_str());
        char *out = w.take();
        EXPECT_EQ(std::string(out), c.written);
        std::free(out);
    }
}
