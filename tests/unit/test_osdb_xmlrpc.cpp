// XML-RPC reader: documents written by Python's xmlrpc.client, the service's
// answers and hand-written edge cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "fixtures.h"
#include "providers/lvsf_osdb_xmlrpc.h"

using lvsf_test::TempDir;

namespace {

// Ties a parsed tree to unique_ptr, so a failed ASSERT that leaves a test early still releases the
// whole tree. A rejected parse yields a null pointer, for which unique_ptr does not call the
// deleter.
struct xv_deleter {
    void operator()(lvsf_xv *v) const { lvsf_xv_free(v); }
};
using xv_ptr = std::unique_ptr<lvsf_xv, xv_deleter>;

// Hands over data and size, so the text is bounded by its length and not by a terminator. The copy
// limit stays at its default, under which texts are copied into the tree. That is why callers may
// pass a temporary such as response(...) and still read the result after the string is gone.
xv_ptr parse(const std::string &doc, int *fault = nullptr)
{
    return xv_ptr(lvsf_xmlrpc_parse(doc.data(), doc.size(), fault));
}

// The tree in the form xmlrpc_fixtures.py writes.
std::string dump(const lvsf_xv *v)
{
    // The byte count in front of the text keeps the dump unambiguous even when the text holds
    // digits, colons or brackets: "ab" as a string becomes "s2:ab". A null text and an empty one
    // both give a length of 0, so the dump cannot tell them apart.
    auto field = [](const char *tag, const char *s) {
        std::string t = s ? s : "";
        return tag + std::to_string(t.size()) + ":" + t;
    };
    switch (v->type) {
    case LVSF_XV_NIL: return field("n", v->text);
    case LVSF_XV_STRING: return field("s", v->text);
    case LVSF_XV_INT: return field("i", v->text);
    case LVSF_XV_DOUBLE: return field("d", v->text);
    case LVSF_XV_BOOL: return field("b", v->text);
    case LVSF_XV_ARRAY: {
        std::string s = "[";
        for (size_t i = 0; i < v->count; i++)
            s += dump(v->items[i]);
        return s + "]";
    }
    // A member is its name without a tag letter, then its value, so k with the string 2 gives
    // "{1:ks1:2}". names and items run in parallel under one count. The recursion is fine for
    // parsed trees, whose depth the reader limits, but not for one as deep as FreeDeepTree builds.
    case LVSF_XV_STRUCT: {
        std::string s = "{";
        for (size_t i = 0; i < v->count; i++)
            s += field("", v->names[i]) + dump(v->items[i]);
        return s + "}";
    }
    }
    return "?";
}

// The value goes in unescaped, so a test can supply tags, references or broken markup. An empty
// argument gives <value></value>, which reads as an empty string.
std::string response(const std::string &value)
{
    return "<?xml version=\"1.0\"?><methodResponse><params><param><value>" + value +
           "</value></param></params></methodResponse>";
}

// The dump of a response holding value, or "none" when it does not parse.
std::string read_value(const std::string &value)
{
    // "none" cannot be mistaken for a dump, because there the letter n is followed by a length, as
    // in "n0:".
    xv_ptr v = parse(response(value));
    return v ? dump(v.get()) : "none";
}

TEST(XmlRpcReader, PythonDocuments)
{
    TempDir dir;
    std::string cmd = std::string(LVSF_PYTHON) + " " + LVSF_SOURCE_DIR +
                      "/tests/support/xmlrpc_fixtures.py " + dir.path() + " 60 7 > " +
                      dir.path() + "/count";
    ASSERT_EQ(lvsf_test::run_command(cmd), 0);
    int count = std::atoi(lvsf_test::read_file(dir.path() + "/count").c_str());
    // Pins the count before the loop. If the script wrote nothing, atoi would give 0 and the loop
    // would pass without comparing a single document.
    ASSERT_EQ(count, 60);
    for (int i = 0; i < count; i++) {
        std::string doc = lvsf_test::read_file(dir.path() + "/" + std::to_string(i) + ".xml");
        std::string expect =
            lvsf_test::read_file(dir.path() + "/" + std::to_string(i) + ".expect");
        // Starts at a non-zero value, which the comparison below would print as "F ". A reader
        // that left the flag unwritten would therefore fail on each document expected to begin
        // with "P ".
        int fault = -1;
        xv_ptr v = parse(doc, &fault);
        ASSERT_TRUE(v) << i << ".xml:\n" << doc;
        EXPECT_EQ(std::string(fault ? "F " : "P ") + dump(v.get()), expect) << i << ".xml";
    }
}

// Every cut of a document before the end of its top value fails cleanly.
TEST(XmlRpcReader, TruncatedDocumentsFail)
{
    std::string doc = lvsf_test::service_answer("xmlrpc-login.xml");
    // 17 is the length of the searched text, 9 bytes for </struct> and 8 for </value>, so end lies
    // just past it. The first match must be the close of the top value, otherwise the parse after
    // the loop fails.
    size_t end = doc.find("</struct></value>") + 17;
    // The longest cut tried lacks just the final > of the top value. One byte more and the
    // document is accepted, although its enclosing tags are still open.
    for (size_t n = 0; n < end; n++)
        EXPECT_FALSE(parse(doc.substr(0, n))) << n;
    EXPECT_TRUE(parse(doc.substr(0, end)));
}

TEST(XmlRpcReader, ServiceAnswers)
{
    int fault = -1;
    xv_ptr search = parse(lvsf_test::service_answer("xmlrpc-search.xml"), &fault);
    ASSERT_TRUE(search);
    EXPECT_EQ(fault, 0);
    EXPECT_STREQ(lvsf_xv_str(search.get(), "status"), "200 OK");
    // The lookup returns a pointer into the tree that search owns, so data is valid only as long
    // as search is.
    const lvsf_xv *data = lvsf_xv_get(search.get(), "data");
    ASSERT_TRUE(data);
    ASSERT_EQ(data->type, LVSF_XV_ARRAY);
    ASSERT_GE(data->count, 2u);
    EXPECT_STREQ(lvsf_xv_str(data->items[0], "IDSubtitleFile"), "1953766280");
    EXPECT_STREQ(lvsf_xv_str(data->items[0], "MatchedBy"), "moviehash");
    EXPECT_EQ(lvsf_xv_get(search.get(), "seconds")->type, LVSF_XV_DOUBLE);

    xv_ptr nothing = parse(lvsf_test::service_answer("xmlrpc-search-nothing.xml"));
    ASSERT_TRUE(nothing);
    // A search without hits carries a boolean in data where a search with hits carries an array.
    // Code that reads the list has to check the type first. The boolean's text stays readable
    // through lvsf_xv_str.
    EXPECT_EQ(lvsf_xv_get(nothing.get(), "data")->type, LVSF_XV_BOOL);
    EXPECT_STREQ(lvsf_xv_str(nothing.get(), "data"), "0");

    // fault still holds 0 from the first parse, so the 1 expected below must have been written by
    // this call. The fault's struct becomes the top value and is read with the same lookups as a
    // normal answer.
    xv_ptr f = parse(lvsf_test::service_answer("xmlrpc-fault.xml"), &fault);
    ASSERT_TRUE(f);
    EXPECT_EQ(fault, 1);
    EXPECT_STREQ(lvsf_xv_str(f.get(), "faultCode"), "4");
    EXPECT_STREQ(lvsf_xv_str(f.get(), "faultString"), "Method SearchSubtitle not found");

    // On the first pass fault is still 1 from the answer above, which shows that a plain response
    // clears it. The flag reflects the envelope alone; the outcome the service reports has to be
    // read from status.
    for (const char *name : {"xmlrpc-login.xml", "xmlrpc-download.xml", "xmlrpc-download-407.xml",
                             "xmlrpc-download-vip-placeholder.xml", "xmlrpc-search-401.xml"}) {
        xv_ptr v = parse(lvsf_test::service_answer(name), &fault);
        ASSERT_TRUE(v) << name;
        EXPECT_EQ(fault, 0) << name;
        EXPECT_TRUE(lvsf_xv_str(v.get(), "status")) << name;
    }
}

// Scalars keep their source text and are not converted: 9007199254740993 survives digit for digit
// though a double cannot hold it, and base64 keeps its line breaks. Blanks inside a typed element
// are kept, while text before that element is dropped, so " x <string> a b </string>" reads as the
// five bytes " a b ".
TEST(XmlRpcReader, Values)
{
    // Within one member the last name and the last value win, and a missing one reads as empty.
    // Two members with the same name both stay, in document order, so names in a struct need not
    // be unique.
    struct {
        const char *value;
        const char *expected;
    } cases[] = {
        {"abc", "s3:abc"},
        {"", "s0:"},
        {" x <string> a b </string>\n", "s5: a b "},
        {"<string/>", "s0:"},
        {"<i4>-7</i4>", "i2:-7"},
        {"<i8>9007199254740993</i8>", "i16:9007199254740993"},
        {"<int> 42 </int>", "i4: 42 "},
        {"<double>0.08</double>", "d4:0.08"},
        {"<boolean>1</boolean>", "b1:1"},
        {"<nil/>", "n0:"},
        {"<base64>\nQUJD\n</base64>", "s6:\nQUJD\n"},
        {"<array/>", "[]"},
        {"<array><data/></array>", "[]"},
        {"<array><data>\n</data></array>", "[]"},
        {"<array><data><value/><value>x</value><value><int>1</int></value></data></array>",
         "[s0:s1:xi1:1]"},
        {"<struct/>", "{}"},
        {"<struct>\n</struct>", "{}"},
        {"<struct><member><name>a</name><name>b</name><value>1</value></member></struct>",
         "{1:bs1:1}"},
        {"<struct><member><value>v</value></member></struct>", "{0:s1:v}"},
        {"<struct><member><name>k</name></member><member><name/><value/></member></struct>",
         "{1:ks0:0:s0:}"},
        {"<struct><member><name>k</name><value>1</value><value>2</value></member></struct>",
         "{1:ks1:2}"},
        {"<struct><member><name>d</name><value>1</value></member>"
         "<member><name>d</name><value>2</value></member></struct>",
         "{1:ds1:11:ds1:2}"},
        {"<struct><member/></struct>", "{0:s0:}"},
        // attributes are ignored
        {"<string lang='en' x=\"1\">v</string>", "s1:v"},
        {"<struct ><member a=\"b\"><name x='y'>n</name><value q=\"1\"><int >3</int ></value>"
         "</member></struct>",
         "{1:ni1:3}"},
        // comments and processing instructions between tags
        {"<array><!-- c --><data><?pi x?><value>1</value><!----></data></array>", "[s1:1]"},
        // malformed or unsupported
        {"<dateTime.iso8601>20240101T00:00:00</dateTime.iso8601>", "none"},
        {"<float>1</float>", "none"},
        {"<String>a</String>", "none"},
        {"<int>5</string>", "none"},
        {"<string>a</string> junk", "none"},
        {"<string>a</string><string>b</string>", "none"},
        {"</string>", "none"},
        {"<array><value>1</value></array>", "none"},
        {"<array><data/></data></array>", "none"},
        {"<array><data>x<value>1</value></data></array>", "none"},
        {"<array><data><value>1</value></data>", "none"},
        {"<struct><name>a</name></struct>", "none"},
        {"<struct><member><name>a</name><value>1</value><x/></member></struct>", "none"},
        {"<struct><member><name>a</name></struct>", "none"},
        {"<struct><member>text<name>a</name></member></struct>", "none"},
        {"<struct><member><name>a</member></struct>", "none"},
        {"<string>a<!-- open", "none"},
        {"<string>a</string <", "none"},
        {"<>x</>", "none"},
    };
    // A fault anywhere in the value rejects the whole document; no partial tree comes back. Type
    // names are matched exactly, so <String> fails, and text after a closed typed element fails
    // although text before it is tolerated.
    for (const auto &c : cases)
        EXPECT_EQ(read_value(c.value), c.expected) << c.value;
}

// Decoding is a single pass: the & produced from &amp; is not read again, so "&amp;lt;" ends as
// "&lt;". Something that is not a known reference stays as written, and scanning goes on with the
// next byte, which is how "&&amp;" gives "&&".
TEST(XmlRpcReader, References)
{
    // Numeric references become UTF-8: 233 is 0xE9, whose top bits give 0xC3 and low six bits
    // 0xA9. Zero, surrogates and values above 0x10FFFF become U+FFFD (EF BF BD) and do not fail
    // the document. Named references are case-sensitive, while the x of a hexadecimal one may be
    // either case.
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&amp;lt;", "&lt;"},
        {"&#233;|&#xE9;|&#Xe9;", "\xC3\xA9|\xC3\xA9|\xC3\xA9"},
        {"&#65;&#x4E2D;&#x1F600;", "A\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"&#0;|&#x110000;|&#1114112;|&#xD800;|&#xDFFF;", "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|"
                                                        "\xEF\xBF\xBD|\xEF\xBF\xBD"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#xFFFFFFFFF;", "\xEF\xBF\xBD"},           // capped while read, no overflow
        {"&#0000000065;", "A"},                       // 13 bytes from & to ;
        {"&#00000000065;", "&#00000000065;"},         // 14 bytes
        {"&nbsp;", "&nbsp;"},
        {"&abcdefghijklm;", "&abcdefghijklm;"},
        {"&Amp;&LT;", "&Amp;&LT;"},
        {"&#;&#x;&#12a;&#xG1;&#-1;", "&#;&#x;&#12a;&#xG1;&#-1;"},
        {"a & b &amp c", "a & b &amp c"},
        {"&&amp;", "&&"},
        {"&", "&"},
        {"tail &am", "tail &am"},
    };
    for (const auto &c : cases) {
        xv_ptr v = parse(response(std::string("<string>") + c.text + "</string>"));
        ASSERT_TRUE(v) << c.text;
        // A plain C string comparison is enough because &#0; turns into U+FFFD, so a decoded text
        // gets no embedded terminator from a reference.
        EXPECT_STREQ(v->text, c.expected) << c.text;
    }
    // a reference does not reach across the next tag
    EXPECT_EQ(read_value("<string>&amp</string>"), "s4:&amp");
}

// The reader checks the opening tags down to the top value, reads that value and stops, so a
// missing or garbled tail does no harm. The path must be complete and in order: leaving out params
// or param rejects the document. A self-closed <value/> is refused as the top value, though it is
// accepted inside arrays and structs.
TEST(XmlRpcReader, Documents)
{
    const std::string top = "<value><string>ok</string></value>";
    struct {
        std::string doc;
        int expected_fault; // -1: rejected
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<!-- a comment -->\r\n\t<methodResponse>\n<params>\n<param>\n" +
             top + "\n</param>\n</params>\n</methodResponse>\n",
         0},
        {"<methodResponse><params><param>" + top, 0}, // nothing after the value is read
        {"<methodResponse><params><param>" + top + "</params>garbage<", 0},
        {"<methodResponse><fault>" + top + "</fault></methodResponse>", 1},
        {"<methodResponse a=\"1\"><params><param>" + top, 0},
        {"", -1},
        {"<?xml version=\"1.0\"?>", -1},
        {"<?xml version=\"1.0\"", -1},
        {"<!-- open <methodResponse><params><param>" + top, -1},
        {"<methodCall><params><param>" + top, -1},
        {"</methodResponse><params><param>" + top, -1},
        {"<methodresponse><params><param>" + top, -1},
        {"<methodResponse><params>" + top, -1},
        {"<methodResponse><param>" + top, -1},
        {"<methodResponse><params><param><value/></param></params></methodResponse>", -1},
        {"<methodResponse><params><param><string>x</string>", -1},
        {"text<methodResponse><params><param>" + top, -1},
    };
    for (const auto &c : cases) {
        int fault = -1;
        xv_ptr v = parse(c.doc, &fault);
        if (c.expected_fault < 0) {
            EXPECT_FALSE(v) << c.doc;
            // A rejected document also writes the flag, as 0. A caller must therefore test the
            // returned pointer, since the flag alone cannot tell a failure from a plain response.
            EXPECT_EQ(fault, 0) << c.doc;
        } else {
            ASSERT_TRUE(v) << c.doc;
            EXPECT_EQ(fault, c.expected_fault) << c.doc;
            EXPECT_STREQ(v->text, "ok");
        }
    }
    // A null document is refused even with a non-zero length, and the flag pointer may be null at
    // the same time.
    EXPECT_FALSE(lvsf_xmlrpc_parse(nullptr, 10, nullptr));
    EXPECT_TRUE(parse("<methodResponse><fault>" + top)); // fault flag pointer is optional
}

// Builds a value that is levels deep with the innermost one counted, so both loops start at 1 and
// add levels - 1 arrays. nested(1, "x") is just x, and nested(3, "x") puts x inside two arrays.
// The outermost <value> tag comes from response.
std::string nested(int levels, const std::string &inner)
{
    std::string v;
    for (int i = 1; i < levels; i++)
        v += "<array><data><value>";
    v += inner;
    for (int i = 1; i < levels; i++)
        v += "</value></data></array>";
    return v;
}

TEST(XmlRpcReader, DepthLimit)
{
    // 32 levels are 31 arrays around one string, the deepest form accepted; one more array refuses
    // the document.
    EXPECT_NE(read_value(nested(32, "deep")), "none");
    EXPECT_EQ(read_value(nested(33, "deep")), "none");
    // Struct levels count the same way.
    std::string s32 = "deep";
    // Runs 31 times, so s32 holds 31 structs around the text and sits exactly at the limit. The
    // extra struct added below makes level 33.
    for (int i = 1; i < 32; i++)
        s32 = "<struct><member><name>m</name><value>" + s32 + "</value></member></struct>";
    EXPECT_NE(read_value(s32), "none");
    EXPECT_EQ(read_value("<struct><member><name>m</name><value>" + s32 +
                         "</value></member></struct>"),
              "none");
    // A hostile nest far beyond the limit is refused without exhausting the stack.
    EXPECT_EQ(read_value(nested(200000, "x")), "none");
}

// 100000 children are the most one container may hold. One more rejects the document and does not
// cut the list short.
TEST(XmlRpcReader, ChildLimit)
{
    std::string many;
    for (int i = 0; i < 100000; i++)
        many += "<value/>";
    xv_ptr v = parse(response("<array><data>" + many + "</data></array>"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->count, 100000u);
    EXPECT_FALSE(parse(response("<array><data>" + many + "<value/></data></array>")));

    std::string members;
    // The <= makes 100001 members, one over the limit. Each empty <member/> counts as an entry of
    // its own, even though all of them share the empty name.
    for (int i = 0; i <= 100000; i++)
        members += "<member/>";
    EXPECT_FALSE(parse(response("<struct>" + members + "</struct>")));
}

TEST(XmlRpcReader, Lookups)
{
    xv_ptr v = parse(response(
        "<struct><member><name>n</name><value><int>12</int></value></member>"
        "<member><name>s</name><value><struct/></value></member>"
        "<member><name>a</name><value><array/></value></member>"
        "<member><name>z</name><value><nil/></value></member>"
        "<member><value>anonymous</value></member>"
        "<member><name>n</name><value>second</value></member></struct>"));
    ASSERT_TRUE(v);
    // The name n occurs twice, as 12 and as "second"; a lookup returns the first in document
    // order.
    EXPECT_STREQ(lvsf_xv_str(v.get(), "n"), "12");
    EXPECT_EQ(lvsf_xv_get(v.get(), "n")->type, LVSF_XV_INT);
    EXPECT_TRUE(lvsf_xv_get(v.get(), "s"));
    // Containers have no text, so lvsf_xv_str gives null for them just as for a missing name. A
    // nil member gives an empty string instead, and a caller who must tell it from an empty string
    // has to look at its type.
    EXPECT_FALSE(lvsf_xv_str(v.get(), "s"));
    EXPECT_FALSE(lvsf_xv_str(v.get(), "a"));
    EXPECT_STREQ(lvsf_xv_str(v.get(), "z"), "");
    EXPECT_STREQ(lvsf_xv_str(v.get(), ""), "anonymous");
    EXPECT_FALSE(lvsf_xv_get(v.get(), "N"));
    EXPECT_FALSE(lvsf_xv_get(v.get(), "missing"));
    EXPECT_FALSE(lvsf_xv_get(v.get(), nullptr));
    // A null or non-struct parent answers null, so lookups can be nested without a check between
    // the steps.
    EXPECT_FALSE(lvsf_xv_get(nullptr, "n"));
    EXPECT_FALSE(lvsf_xv_get(lvsf_xv_get(v.get(), "s"), "n")); // empty struct
    EXPECT_FALSE(lvsf_xv_get(lvsf_xv_get(v.get(), "n"), "n")); // not a struct
}

// With a copy limit, a longer text without references keeps only its span in
// the document; a shorter one, or one with a reference, is copied as always.
TEST(XmlRpcReader, LongTextsStaySpans)
{
    // Must be a named string that outlives v, because spans point into its buffer. It is declared
    // first and so is destroyed after the tree.
    const std::string doc = response(
        "<struct><member><name>long</name><value><base64>QUJDREVG</base64></value></member>"
        "<member><name>untyped</name><value>QUJDREVGRw</value></member>"
        "<member><name>short</name><value><string>QUJD</string></value></member>"
        "<member><name>ref</name><value><string>a&amp;b&amp;c</string></value></member>"
        "<member><name>a</name><value><array/></value></member></struct>");
    // Calls the reader directly since parse takes no limit. With 4, the four bytes of "QUJD" are
    // still copied, as only a text longer than the limit becomes a span. The ref text is longer
    // too, but its decoded form "a&b&c" does not exist in the document.
    xv_ptr v(lvsf_xmlrpc_parse(doc.data(), doc.size(), nullptr, 4));
    ASSERT_TRUE(v);
    const struct {
        const char *name;
        const char *chars;
        bool span;
    } cases[] = {
        {"long", "QUJDREVG", true},
        {"untyped", "QUJDREVGRw", true},
        {"short", "QUJD", false},
        {"ref", "a&b&c", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const char *chars = nullptr;
        size_t len = 0;
        ASSERT_TRUE(lvsf_xv_chars(v.get(), c.name, &chars, &len));
        EXPECT_EQ(std::string(chars, len), c.chars);
        bool in_doc = chars >= doc.data() && chars < doc.data() + doc.size();
        EXPECT_EQ(in_doc, c.span);
        // A span is followed by the next tag and not by a terminator, so lvsf_xv_str answers null
        // for it. Code that parses with a limit has to use lvsf_xv_chars and its length, which
        // works for both kinds.
        EXPECT_EQ(lvsf_xv_str(v.get(), c.name) == nullptr, c.span);
    }
    const char *chars = nullptr;
    size_t len = 0;
    EXPECT_FALSE(lvsf_xv_chars(v.get(), "a", &chars, &len));
    EXPECT_FALSE(lvsf_xv_chars(v.get(), "missing", &chars, &len));
    // Without a limit every text is copied.
    xv_ptr copied = parse(doc);
    ASSERT_TRUE(copied);
    EXPECT_STREQ(lvsf_xv_str(copied.get(), "long"), "QUJDREVG");
}

// Freeing walks the tree without recursion, so a tree deeper than any
// stack is released.
TEST(XmlRpcReader, FreeDeepTree)
{
    // calloc leaves count at 0 and the pointers null, so a fresh node is already a valid empty
    // one. The last node of the chain stays that way.
    auto node = [](int type) {
        lvsf_xv *v = static_cast<lvsf_xv *>(std::calloc(1, sizeof(lvsf_xv)));
        v->type = type;
        return v;
    };
    lvsf_xv *root = node(LVSF_XV_ARRAY);
    lvsf_xv *cur = root;
    // The tree is built by hand because the reader refuses anything deeper than 32 levels. Types
    // alternate along the chain so that both arrays and structs are released at depth.
    for (int i = 0; i < 1000000; i++) {
        lvsf_xv *child = node(i % 2 ? LVSF_XV_STRUCT : LVSF_XV_ARRAY);
        cur->items = static_cast<lvsf_xv **>(std::calloc(2, sizeof(lvsf_xv *)));
        // A struct needs a name for each item, and each name is an allocation of its own that the
        // tree owns. An array leaves names null.
        if (cur->type == LVSF_XV_STRUCT) {
            cur->names = static_cast<char **>(std::calloc(2, sizeof(char *)));
            cur->names[0] = static_cast<char *>(std::calloc(1, 1));
            cur->names[1] = static_cast<char *>(std::calloc(1, 1));
        }
        lvsf_xv *leaf = node(LVSF_XV_STRING);
        leaf->text = static_cast<char *>(std::calloc(1, 1));
        cur->items[0] = child;
        cur->items[1] = leaf;
        cur->count = 2;
        cur = child;
    }
    // Root owns everything below it, so this one call has to release it all. There is no
    // expectation to check: the test passes by returning, and a lost node would show only under a
    // memory checker.
    lvsf_xv_free(root);
    lvsf_xv_free(nullptr);
}

} // namespace
