// Text utilities: string builder, escaping, comparisons, base64, gzip,
// header-list JSON and Content-Range.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/lvsf_codec.h"
#include "base/lvsf_error.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_util.h"
#include "fixtures.h"
#include "locales.h"
#include "lvsubfetch.h"
#include "tavrin/tavrin_http_util.h"
#include "transport/lvsf_http.h"
#include "transport/lvsf_http_headers.h"

namespace {

// The library's text blocks come from malloc, so owned must release them with free and not with
// delete.
struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};
using owned = std::unique_ptr<char, free_deleter>;

// Takes the text out and leaves the builder empty, so a test can go on using it. The copy ends at
// the first NUL, so it does not suit text with NUL bytes inside.
std::string take(lvsf_sb &sb)
{
    owned text(lvsf_sb_take(&sb));
    EXPECT_NE(text, nullptr);
    return text ? std::string(text.get()) : std::string();
}

// ---- string builder ----

TEST(StringBuilder, TakeOfUntouchedBuilderIsEmptyString)
{
    // A builder filled with zeros is ready for use, with no separate init call. Even unused it
    // yields an allocated empty string, so null from a take means failure.
    lvsf_sb sb{};
    owned text(lvsf_sb_take(&sb));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "");
}

TEST(StringBuilder, NothingToAppendAllocatesNothing)
{
    lvsf_sb sb{};
    lvsf_sb_putn(&sb, "abc", 0);
    // A null source is ignored even with a count of 5, so its bytes are not read.
    lvsf_sb_putn(&sb, nullptr, 5);
    lvsf_sb_puts(&sb, nullptr);
    lvsf_sb_puts(&sb, "");
    lvsf_sb_xml_escape(&sb, nullptr);
    lvsf_sb_urlenc(&sb, nullptr);
    lvsf_sb_urlenc(&sb, "");
    EXPECT_EQ(sb.buf, nullptr);
    EXPECT_EQ(sb.cap, 0u);
    EXPECT_EQ(sb.len, 0u);
}

TEST(StringBuilder, GrowsFrom256ByDoubling)
{
    std::string bytes(2000, 'x');
    lvsf_sb sb{};
    // 255 bytes and the terminator fill the first 256 exactly. The next byte needs 257, and the
    // capacity doubles to 512.
    lvsf_sb_putn(&sb, bytes.data(), 255);
    EXPECT_EQ(sb.cap, 256u);
    lvsf_sb_putc(&sb, 'y');
    EXPECT_EQ(sb.cap, 512u);
    EXPECT_EQ(sb.len, 256u);
    EXPECT_EQ(sb.buf[256], '\0');
    // Taking hands the block to the caller, who must free it.
    std::free(lvsf_sb_take(&sb));

    lvsf_sb big{};
    // 256 bytes need 257 with the terminator, so even a first append goes straight to 512.
    lvsf_sb_putn(&big, bytes.data(), 256);
    EXPECT_EQ(big.cap, 512u);
    lvsf_sb_putn(&big, bytes.data(), 1500); // 1757 bytes with the terminator
    // 1757 bytes do not fit in 512 or 1024, so a single append doubles the capacity twice.
    EXPECT_EQ(big.cap, 2048u);
    EXPECT_EQ(take(big), bytes.substr(0, 256) + bytes.substr(0, 1500));
    EXPECT_EQ(big.buf, nullptr);
    EXPECT_EQ(big.cap, 0u);
}

TEST(StringBuilder, KeepsNulBytesWithLengthAuthoritative)
{
    lvsf_sb sb{};
    lvsf_sb_putn(&sb, "a\0b", 3);
    lvsf_sb_putc(&sb, '\0');
    ASSERT_EQ(sb.len, 4u);
    // Five bytes are compared: the four that were appended and the terminator after them.
    EXPECT_EQ(std::memcmp(sb.buf, "a\0b\0", 5), 0);
    std::free(lvsf_sb_take(&sb));
}

TEST(StringBuilder, OverflowingGrowthLatchesOom)
{
    // Counts whose growth cannot be represented; no byte of data is read.
    for (size_t count : {SIZE_MAX, SIZE_MAX - 3, (SIZE_MAX >> 1) + 1}) {
        SCOPED_TRACE(count);
        lvsf_sb sb{};
        lvsf_sb_puts(&sb, "partial");
        // Seven bytes are held already. Adding SIZE_MAX - 3 to them wraps round to 3, which would
        // look like a tiny append. Half the range plus 7 can still be represented, but doubling a
        // power of two to reach it overflows.
        lvsf_sb_putn(&sb, "x", count);
        EXPECT_EQ(sb.oom, 1);
        EXPECT_EQ(sb.len, 7u); // the builder keeps what it had
        // After a failure further appends are dropped, so text with a gap in it cannot pass as
        // complete.
        lvsf_sb_puts(&sb, "ignored");
        lvsf_sb_printf(&sb, "%d", 1);
        EXPECT_EQ(sb.len, 7u);
        // The take returns null and also drops the partial text, so the caller has nothing to
        // free.
        EXPECT_EQ(lvsf_sb_take(&sb), nullptr);
        EXPECT_EQ(sb.buf, nullptr);
        EXPECT_EQ(sb.cap, 0u);
        // The mark outlives the take: a reused builder stays failed.
        EXPECT_EQ(sb.oom, 1);
        lvsf_sb_puts(&sb, "more");
        EXPECT_EQ(sb.buf, nullptr);
        EXPECT_EQ(lvsf_sb_take(&sb), nullptr);
    }
}

TEST(StringBuilder, PrintfLocalAndSecondPass)
{
    // The widths surround 512, where output stops fitting a buffer of that size with its
    // terminator, and 5000 lies far beyond it.
    for (int width : {0, 1, 511, 512, 513, 5000}) {
        SCOPED_TRACE(width);
        lvsf_sb sb{};
        lvsf_sb_puts(&sb, "<");
        lvsf_sb_printf(&sb, "%0*d", width, 7);
        lvsf_sb_puts(&sb, ">");
        // A width of 0 or 1 prints a bare 7, and 511 prints 510 zeros and a 7. The brackets show
        // that the text before and after stays in place.
        std::string expect = "<" + std::string(width > 1 ? width - 1 : 0, '0') + "7>";
        EXPECT_EQ(take(sb), expect);
    }
    lvsf_sb sb{};
    lvsf_sb_printf(&sb, "%s=%d&%s", "a", -3, "");
    EXPECT_EQ(take(sb), "a=-3&");
}

TEST(StringBuilder, XmlEscapeReplacesExactlyFour)
{
    lvsf_sb sb{};
    // The apostrophe is left as it is, so the result suits double-quoted attributes and not
    // single-quoted ones.
    lvsf_sb_xml_escape(&sb, "<\">&'");
    EXPECT_EQ(take(sb), "&lt;&quot;&gt;&amp;'");
    // Control characters and UTF-8 bytes pass through unchanged. The builder is reused after each
    // take.
    lvsf_sb_xml_escape(&sb, "plain \x01\t\xC3\xBC text");
    EXPECT_EQ(take(sb), "plain \x01\t\xC3\xBC text");
    lvsf_sb_xml_escape(&sb, "a&&b");
    EXPECT_EQ(take(sb), "a&amp;&amp;b");
}

TEST(StringBuilder, UrlEncodeKeepsOnlyUnreserved)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"a b/c~d", "a%20b%2Fc~d"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"\xC3\xBC", "%C3%BC"},
        {"+&=?%#", "%2B%26%3D%3F%25%23"},
        {"\x7F\x01\xFF", "%7F%01%FF"},
    };
    for (const auto &c : cases) {
        lvsf_sb sb{};
        // The prefix shows that encoding appends to what is there. Each byte is encoded on its own
        // with upper-case digits, so a two-byte letter gives %C3%BC, and a slash is encoded too.
        lvsf_sb_puts(&sb, "q=");
        lvsf_sb_urlenc(&sb, c.in);
        EXPECT_EQ(take(sb), std::string("q=") + c.out) << c.in;
    }
}

// ---- copies and comparisons ----

TEST(Strings, StrndupCopiesPastNul)
{
    // Unlike the standard strndup this one does not stop at a NUL. It copies exactly the given
    // count and adds a terminator, hence the six bytes compared below.
    owned copy(lvsf_strndup("ab\0cd", 5));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy.get(), "ab\0cd\0", 6), 0);
    EXPECT_EQ(lvsf_strndup(nullptr, 3), nullptr);
    // A length of 0 gives an allocated empty string, while a null source gives null.
    owned empty(lvsf_strndup("xyz", 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty.get(), "");

    owned dup(lvsf_strdup("hello"));
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup.get(), "hello");
    EXPECT_EQ(lvsf_strdup(nullptr), nullptr);
}

// The C locale's strtod is the reference: the texts read alike under a
// locale with a decimal comma and under the Turkish one.
TEST(Strings, ReadDoubleAsTheCLocaleDoes)
{
    // The texts cover signs, broken exponents, hexadecimal, overflow and underflow, very long
    // digit strings, infinities and NaN. "7,5" must read as 7 even where the comma is the decimal
    // sign.
    const std::string texts[] = {
        "7.5", "0.125", "-2", "+3.25", "  \t\n8.15x", "10.01", "1e2", "1E-2", ".5", "5.",
        "7,5", "", "bad", "-", "+-1", "--1", "1e", "1e+", "0x1A", "0X1p3", "-0x.8", "0x", "0x-1",
        "1e400", "-1e400", "1e-400", "0.0001e309", "123456789e300", "0.00000e500",
        std::string(400, '9'), "0." + std::string(400, '0') + "1", "0x1p99999", "0x1p-99999",
        "inf", "-Infinity", "00012.50", "1.5e-0003", "4.9e-324", "2.2250738585072014e-308",
        "0xnan", "0xinf", "0xbeep+-0704", "12e+-5", "0x1.8p", "nan(12)", "-nanx",
    };
    const char *locales[] = {"C", "de_DE.UTF-8", "tr_TR.UTF-8"};
    for (const char *locale : locales) {
        ASSERT_TRUE(lvsf_test::use_locale(locale)) << locale;
        for (const std::string &t : texts) {
            // strtod follows the current locale, so the reference is read under C and the locale
            // under test is put back before the library reads the same text.
            std::setlocale(LC_ALL, "C");
            double expected = std::strtod(t.c_str(), nullptr);
            std::setlocale(LC_ALL, locale);
            double got = lvsf_read_double(t.c_str());
            // NaN is not equal to itself, so it needs a check of its own.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got)) << t << " under " << locale;
            else
                EXPECT_EQ(got, expected) << t << " under " << locale;
            // EXPECT_EQ takes 0.0 and -0.0 as equal and cannot be used for NaN, so the sign is
            // compared separately.
            EXPECT_EQ(std::signbit(got), std::signbit(expected)) << t << " under " << locale;
        }
    }
    // The locale belongs to the whole process, and tests that run later should start from C.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(lvsf_read_double(nullptr), 0.0);
}

TEST(Strings, CaseInsensitiveAsciiOnly)
{
    EXPECT_EQ(lvsf_ci_eq("ABC", "abc"), 1);
    EXPECT_EQ(lvsf_ci_eq("abc", "abcd"), 0);
    EXPECT_EQ(lvsf_ci_eq("abcd", "abc"), 0);
    EXPECT_EQ(lvsf_ci_eq("", ""), 1);
    // Null equals nothing, not even another null, so a missing value never counts as a match.
    EXPECT_EQ(lvsf_ci_eq(nullptr, nullptr), 0);
    EXPECT_EQ(lvsf_ci_eq("a", nullptr), 0);
    EXPECT_EQ(lvsf_ci_eq("\xC3\x84", "\xC3\xA4"), 0); // A and a with diaeresis
    EXPECT_EQ(lvsf_ci_eq("@[`{", "@[`{"), 1);
    EXPECT_EQ(lvsf_ci_eq("[", "{"), 0); // 0x5B and 0x7B differ by 32 but are not letters

    EXPECT_EQ(lvsf_ci_contains("", ""), 1);
    // An empty needle is found in any string, even an empty one, but not in null.
    EXPECT_EQ(lvsf_ci_contains("abc", ""), 1);
    EXPECT_EQ(lvsf_ci_contains("Hello", "LL"), 1);
    EXPECT_EQ(lvsf_ci_contains("Hello", "LO"), 1);
    EXPECT_EQ(lvsf_ci_contains("Hello", "LOX"), 0);
    EXPECT_EQ(lvsf_ci_contains("", "a"), 0);
    EXPECT_EQ(lvsf_ci_contains("Hello", nullptr), 0);
    EXPECT_EQ(lvsf_ci_contains(nullptr, ""), 0);
    // The attempt at the first letter fails on its third character and the match starts at the
    // second, so the search must not skip what a failed attempt has read.
    EXPECT_EQ(lvsf_ci_contains("aaab", "AAB"), 1);

    EXPECT_EQ(lvsf_ci_prefix("Content-Range: bytes 0-1/2", "content-range"), 1);
    EXPECT_EQ(lvsf_ci_prefix("Con", "Content"), 0);
    EXPECT_EQ(lvsf_ci_prefix("abc", ""), 1);
    EXPECT_EQ(lvsf_ci_prefix(nullptr, ""), 0);
    EXPECT_EQ(lvsf_ci_prefix("abc", nullptr), 0);
}

// ---- base64 ----

struct decoded {
    int rc;
    std::string bytes;
};

// Runs a decoder of base64 or gzip: the bytes it hands out, NUL-terminated,
// or on failure none and a length of 0.
template <class Input>
decoded run_decoder(int (*decode)(Input, size_t, char **, size_t *), const std::string &input)
{
    // The outputs start as junk, so the failure checks below pass only if the decoder itself
    // clears them.
    char *out = reinterpret_cast<char *>(1);
    size_t len = 99;
    int rc = decode(input.data(), input.size(), &out, &len);
    // Takes ownership before the first check, so the block is freed on each way out.
    owned keep(out);
    if (rc != 0) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(len, 0u);
        return {rc, {}};
    }
    EXPECT_EQ(out[len], '\0');
    return {rc, std::string(out, len)};
}

decoded b64(const std::string &text)
{
    return run_decoder(lvsf_base64_decode, text);
}

TEST(Base64, DecodeRules)
{
    // Four characters carry 24 bits, or three bytes. "QQ" carries 12, enough for one byte, but a
    // lone "Q" has only 6 and is refused. Padding may be left out but not given in part, and only
    // blanks may follow it. Space, tab, CR and LF are skipped anywhere, while vertical tab, form
    // feed and the characters - and _ are refused.
    struct {
        const char *text;
        const char *bytes; // nullptr: fails with -1
    } cases[] = {
        {"QUJD", "ABC"},
        {"Q\nU\r\nJ\tD ", "ABC"},
        {" QUJD\n", "ABC"},
        {"QQ", "A"},
        {"QQ==", "A"},
        {"QQ= =", "A"},
        {"QQ=\r\n=\n", "A"},
        {"QUI", "AB"},
        {"QUI=", "AB"},
        {"QR==", "A"},                    // unused bits are ignored
        {"QUJDREVG", "ABCDEF"},
        {"QUJDRA==", "ABCD"},
        {"QUJD\nREVG\nRw==", "ABCDEFG"},
        {"+/+/", "\xfb\xff\xbf"},
        {"QQ=", nullptr},
        {"QUJD=", nullptr},
        {"QUI==", nullptr},
        {"Q", nullptr},
        {"QUJDR", nullptr},
        {"QQ===", nullptr},
        {"QQ==QQ==", nullptr},
        {"QQ==\nQ", nullptr},
        {"=", nullptr},
        {"====", nullptr},
        {"QU-D", nullptr},
        {"QU_D", nullptr},
        {"QU\vD", nullptr},
        {"QU\fD", nullptr},
        {"QUJD\x80", nullptr},
        {"QUJ\xC3\xA4", nullptr},
    };
    for (const auto &c : cases) {
        decoded d = b64(c.text);
        // The same rules where the text stands.
        std::string in_place = c.text;
        size_t len = 99;
        // The bytes are written over the text itself, which works because four characters give at
        // most three bytes. After a failure the text may be partly overwritten, so only the length
        // is checked.
        int rc = lvsf_base64_decode_in_place(in_place.data(), in_place.size(), &len);
        if (c.bytes) {
            EXPECT_EQ(d.rc, 0) << c.text;
            EXPECT_EQ(d.bytes, c.bytes) << c.text;
            EXPECT_EQ(rc, 0) << c.text;
            // Only the first len bytes are the result. What follows is left from the text.
            EXPECT_EQ(in_place.substr(0, len), c.bytes) << c.text;
        } else {
            EXPECT_EQ(d.rc, -1) << c.text;
            EXPECT_EQ(rc, -1) << c.text;
            EXPECT_EQ(len, 0u) << c.text;
        }
    }
}

// Decoding in place over a long text, wrapped in lines or not, gives what a
// decoding into a block of its own gives.
TEST(Base64, InPlaceMatchesACopy)
{
    // The factor 7 has no common divisor with 256, so the pattern runs through all byte values.
    std::string bytes;
    for (int i = 0; i < 70000; i++)
        bytes += static_cast<char>(i * 7 % 256);
    owned text(lvsf_base64_encode(bytes.data(), bytes.size()));
    ASSERT_NE(text, nullptr);
    const std::string one_line = text.get();
    std::string wrapped;
    // Lines of 76 characters and a CRLF, as in mail. With line ends to skip, the write position
    // falls further behind the read position.
    for (size_t i = 0; i < one_line.size(); i += 76)
        wrapped += one_line.substr(i, 76) + "\r\n";
    // Each text is copied into the loop variable because decoding destroys it.
    for (std::string in : {one_line, wrapped}) {
        size_t len = 0;
        ASSERT_EQ(lvsf_base64_decode_in_place(in.data(), in.size(), &len), 0);
        // Compared as a condition so that a failure does not print 70000 bytes.
        EXPECT_TRUE(in.substr(0, len) == bytes);
    }
    size_t len = 5;
    EXPECT_EQ(lvsf_base64_decode_in_place(nullptr, 4, &len), -1);
    EXPECT_EQ(len, 0u);
}

TEST(Base64, EmptyNoneAndEmbeddedNul)
{
    decoded d = b64("");
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.bytes, "");
    char *out = nullptr;
    size_t len = 5;
    EXPECT_EQ(lvsf_base64_decode(nullptr, 4, &out, &len), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0u);
    // The length bounds the text: a NUL inside it is an invalid byte, and
    // bytes past it are not read.
    EXPECT_EQ(b64(std::string("QQ==\0", 5)).rc, -1);
    // With a length of 4 only the first group is decoded, giving "ABC" and not "ABCABC".
    EXPECT_EQ(lvsf_base64_decode("QUJDQUJD", 4, &out, &len), 0);
    owned keep(out);
    EXPECT_EQ(std::string(out, len), "ABC");
}

TEST(Base64, EncodeAndRoundTrip)
{
    struct {
        const char *bytes;
        size_t len;
        const char *text;
    } cases[] = {
        {"", 0, ""},       {"A", 1, "QQ=="},           {"AB", 2, "QUI="},
        {"ABC", 3, "QUJD"}, {"\0\0\0\0", 4, "AAAAAA=="}, {"\xfb\xff\xbf", 3, "+/+/"},
    };
    for (const auto &c : cases) {
        owned text(lvsf_base64_encode(c.bytes, c.len));
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text.get(), c.text);
    }
    std::string all;
    for (int i = 0; i < 3 * 256 + 1; i++)
        all.push_back(static_cast<char>(i * 7));
    // The lengths 769, 768 and 767 leave a remainder of 1, 0 and 2 when divided by 3, so all forms
    // of padding are tried.
    for (size_t n : {all.size(), all.size() - 1, all.size() - 2}) {
        owned text(lvsf_base64_encode(all.data(), n));
        ASSERT_NE(text, nullptr);
        // Each started group of three bytes gives four characters: 769 bytes make 257 groups and
        // 1028 characters, 768 bytes make 256 groups and 1024.
        EXPECT_EQ(std::strlen(text.get()), (n + 2) / 3 * 4);
        decoded d = b64(text.get());
        EXPECT_EQ(d.rc, 0);
        EXPECT_EQ(d.bytes, all.substr(0, n));
    }
    // The encoded size cannot be represented, so the call has to fail before it reads past the
    // single byte given.
    EXPECT_EQ(lvsf_base64_encode("x", SIZE_MAX), nullptr);
}

// ---- gzip ----

class Gzip : public ::testing::Test {
protected:
    // Runs once for all Gzip tests and fills one directory, because starting Python and gzip for
    // each test would be slow. The tests only read from it.
    static void SetUpTestSuite()
    {
        dir_ = new lvsf_test::TempDir();
        std::string script = std::string(LVSF_SOURCE_DIR) + "/tests/support/make_gzip_fixtures.py";
        ASSERT_EQ(lvsf_test::run_command(std::string(LVSF_PYTHON) + " " + script + " " +
                                         dir_->path()),
                  0);
        // The gzip tool itself, with and without the file name.
        std::string plain = dir_->path() + "/plain.srt";
        // gzip records the file name by default, and -n below leaves it out, so the two headers
        // differ in length.
        ASSERT_EQ(lvsf_test::run_command("gzip -9 -c " + plain + " > " + dir_->path() +
                                         "/tool-fname.gz"),
                  0);
        ASSERT_EQ(lvsf_test::run_command("gzip -n -1 -c " + plain + " > " + dir_->path() +
                                         "/tool-noname.gz"),
                  0);
        // Several files into one stream, a member each.
        std::string second = dir_->path() + "/second.txt";
        ASSERT_EQ(lvsf_test::run_command("gzip -c " + plain + " " + second + " > " +
                                         dir_->path() + "/tool-two.gz"),
                  0);
        ASSERT_EQ(lvsf_test::run_command("gzip -c " + plain + " " + second + " " + plain + " > " +
                                         dir_->path() + "/tool-three.gz"),
                  0);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        // Cleared so that the static pointer does not go on pointing at a deleted directory.
        dir_ = nullptr;
    }
    static std::string fixture(const std::string &name)
    {
        return lvsf_test::read_file(dir_->path() + "/" + name);
    }
    static decoded gunzip(const std::string &data) { return run_decoder(lvsf_gunzip, data); }
    static lvsf_test::TempDir *dir_;
};

lvsf_test::TempDir *Gzip::dir_;

TEST_F(Gzip, ReadsEveryHeaderShape)
{
    // The optional header fields sit between the ten fixed bytes and the deflate data. A reader
    // that skipped one wrongly would start inflating at the wrong place, so each variant must give
    // the same text.
    const std::string plain = fixture("plain.srt");
    for (const char *name : {"tool-fname.gz", "tool-noname.gz", "py-noname.gz", "py-fname.gz",
                             "fextra.gz", "fcomment.gz", "fhcrc.gz", "all-flags.gz"}) {
        decoded d = gunzip(fixture(name));
        EXPECT_EQ(d.rc, 0) << name;
        EXPECT_TRUE(d.bytes == plain) << name;
    }
}

// Every member, one after another: what gzip -c a b writes.
TEST_F(Gzip, ReadsEveryMember)
{
    const std::string plain = fixture("plain.srt");
    // The expected text is that of the members joined in order with nothing between them, and a
    // member without text does not end the reading.
    const struct {
        const char *name;
        std::string expect;
    } cases[] = {
        {"tool-two.gz", plain + "second member\n"},
        {"tool-three.gz", plain + "second member\n" + plain},
        {"two-members.gz", plain + "second member"},
        {"empty-then-text.gz", plain},
    };
    for (const auto &c : cases) {
        decoded d = gunzip(fixture(c.name));
        EXPECT_EQ(d.rc, 0) << c.name;
        EXPECT_TRUE(d.bytes == c.expect) << c.name;
    }
    // The ceiling counts all members together.
    const std::string half = fixture("8mib.gz");
    EXPECT_EQ(gunzip(half + half).rc, 0);
    // The two halves reach the ceiling exactly. An empty member adds nothing and still passes,
    // while the one below adds text and gives -3.
    EXPECT_EQ(gunzip(half + half + fixture("py-empty.gz")).rc, 0);
    EXPECT_EQ(gunzip(half + half + fixture("tool-noname.gz")).rc, -3);
}

// A trailer that does not match what its member inflates to, or anything
// after a member that is no whole member, is refused.
TEST_F(Gzip, RefusesWhatItsTrailerContradicts)
{
    for (const char *name : {"wrong-trailer.gz", "wrong-crc.gz", "wrong-size.gz",
                             "stored-altered.gz", "second-member-altered.gz",
                             "trailing-garbage.gz", "trailing-zeros.gz",
                             "second-member-cut.gz"}) {
        EXPECT_EQ(gunzip(fixture(name)).rc, -1) << name;
    }
    // One byte of the tool's output altered anywhere past the header's fixed
    // fields (the flags excepted) never passes as another text.
    const std::string good = fixture("tool-noname.gz");
    const std::string plain = fixture("plain.srt");
    // The fixed header is ten bytes and this file has no name after it, so the changes begin with
    // the deflate data. Steps of 7 sample the file through to its end.
    for (size_t at = 10; at < good.size(); at += 7) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x20);
        decoded d = gunzip(bad);
        // A changed bit may happen not to affect the text, so a result equal to the original is
        // accepted. Any other text, or a code other than -1, fails.
        EXPECT_TRUE(d.rc == -1 || d.bytes == plain) << at;
    }
}

TEST_F(Gzip, EmptyMemberGivesEmptyText)
{
    // Success with no bytes still hands out a block, and run_decoder reads its terminator.
    decoded d = gunzip(fixture("py-empty.gz"));
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.bytes, "");
}

TEST_F(Gzip, RefusesWhatIsNotOneWholeMember)
{
    for (const char *name : {"name-to-end.gz", "fextra-too-long.gz", "truncated.gz",
                             "corrupt.gz", "bad-method.gz", "zlib.bin", "17-bytes.gz",
                             "archive.zip"}) {
        EXPECT_EQ(gunzip(fixture(name)).rc, -1) << name;
    }
    const std::string good = fixture("py-noname.gz");
    // Cut anywhere inside the deflate data or the trailer.
    for (size_t keep : {size_t{0}, size_t{3}, size_t{10}, size_t{17}, good.size() / 2,
                        good.size() - 9}) {
        // The cuts at 0 and 3 fall inside the header, 10 keeps the header alone, and 17 is one
        // byte short of a header and an eight-byte trailer. The last cut removes the trailer and
        // one byte of data.
        EXPECT_EQ(gunzip(good.substr(0, keep)).rc, -1) << keep;
    }
    char *out = nullptr;
    size_t len = 0;
    EXPECT_EQ(lvsf_gunzip(nullptr, 100, &out, &len), -1);
}

TEST_F(Gzip, SixteenMibCeiling)
{
    decoded d = gunzip(fixture("16mib.gz"));
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.bytes.size(), 16777216u);
    // No byte other than NUL is found, so the whole text is zeros, checked without building a
    // second 16 MiB string.
    EXPECT_EQ(d.bytes.find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(gunzip(fixture("16mib-plus-1.gz")).rc, -3);
}

// ---- header-list JSON ----

constexpr const char *k_invalid_header =
    "headers_json: a header name/value is invalid (token name, string value, no CR/LF)";

struct parsed {
    int rc;
    std::vector<std::string> lines;
};

parsed parse_headers(const char *json)
{
    char **lines = reinterpret_cast<char **>(1);
    size_t count = 99;
    // The error text outlives a call, so it is cleared here. What the refusal test reads then
    // comes from this parse.
    lvsf_clear_err();
    int rc = lvsf_parse_headers_json(json, &lines, &count);
    parsed p{rc, {}};
    if (rc != 0) {
        EXPECT_EQ(lines, nullptr);
        EXPECT_EQ(count, 0u);
        return p;
    }
    for (size_t i = 0; i < count; i++)
        p.lines.emplace_back(lines[i]);
    // The lines are copied first, because the array and its strings are released together, and
    // that needs the count.
    lvsf_free_lines(lines, count);
    return p;
}

// Builds n small headers in either shape. For n = 2 the array is ["X-H0: v","X-H1: v"] and the
// object is {"X-H0":"v","X-H1":"v"}.
std::string many_headers(int n, bool object_shape)
{
    std::string json = object_shape ? "{" : "[";
    for (int i = 0; i < n; i++) {
        if (i)
            json += ",";
        json += object_shape ? "\"X-H" + std::to_string(i) + "\":\"v\""
                             : "\"X-H" + std::to_string(i) + ": v\"";
    }
    return json + (object_shape ? "}" : "]");
}

TEST(HeadersJson, AcceptedShapes)
{
    using lines = std::vector<std::string>;
    // This name is accepted as an object key. The same 128 characters at the start of an array
    // line are refused in the next test.
    const std::string name128(128, 'n');
    // Each header comes out as name, colon, blank, value. Blanks after the colon of an array line
    // are dropped, but an object value keeps its own, so " lead" ends up after two blanks. Order,
    // letter case and repeated names are kept.
    struct {
        std::string json;
        lines expect;
    } cases[] = {
        {"", {}},
        {"[]", {}},
        {"{}", {}},
        {" {\"Cookie\": \"a=1\"} ", {"Cookie: a=1"}},
        {"[\"Cookie: a=1\"]", {"Cookie: a=1"}},
        {"[\"Cookie:a=1\"]", {"Cookie: a=1"}},
        {"[\"X-A:   three\"]", {"X-A: three"}},
        {"{\"X-A\": \" lead\"}", {"X-A:  lead"}},
        {"[\"X-A:\"]", {"X-A: "}},
        {"[\"X-T: a:b:c\"]", {"X-T: a:b:c"}},
        {"{\"A\":\"1\",\"a\":\"2\",\"A\":\"3\"}", {"A: 1", "a: 2", "A: 3"}},
        {"[\"Range: bytes=0-1\",\"Range: x\"]", {"Range: bytes=0-1", "Range: x"}},
        {"{\"" + name128 + "\":\"v\"}", {name128 + ": v"}},
        {"{\"X\":\"caf\\u00e9\"}", {"X: caf\xc3\xa9"}},
        {many_headers(32, true), {}},
        {many_headers(32, false), {}},
    };
    for (const auto &c : cases) {
        parsed p = parse_headers(c.json.c_str());
        EXPECT_EQ(p.rc, 0) << c.json;
        // The two texts with 32 headers are 375 and 343 characters long and all others are shorter
        // than 300, so the length tells them apart. For these only the count is checked.
        if (c.json.size() > 300) // 32 headers
            EXPECT_EQ(p.lines.size(), 32u);
        else
            EXPECT_EQ(p.lines, c.expect) << c.json;
    }
    // A null text means no headers, just like an empty one.
    parsed none = parse_headers(nullptr);
    EXPECT_EQ(none.rc, 0);
    EXPECT_TRUE(none.lines.empty());
}

TEST(HeadersJson, RefusedWithMessage)
{
    const std::string name128(128, 'n');
    const std::string long_value(2050, 'v');
    // One entry here and 32 from the loop make 33, each of them a number and so invalid as a
    // header.
    std::string broken33 = "[1";
    for (int i = 1; i < 33; i++)
        broken33 += ",1";
    broken33 += "]";
    // The rows follow the order of the checks: JSON syntax, outer shape, count, then each header.
    // The syntax is strict, so a trailing comma, a comment, text after the end or a byte that is
    // not UTF-8 is refused. In the last row one bad entry refuses the whole list, although the
    // first is good.
    struct {
        std::string json;
        const char *message;
    } cases[] = {
        {"{\"a\":1,}", "headers_json is not JSON"},
        {"[\"A: b\"] x", "headers_json is not JSON"},
        {"/* c */ []", "headers_json is not JSON"},
        {"[\"A: \xff\"]", "headers_json is not JSON"},
        {"\"Cookie: a=1\"", "headers_json must be an object or an array"},
        {"42", "headers_json must be an object or an array"},
        {"null", "headers_json must be an object or an array"},
        {many_headers(33, true), "headers_json: more than 32 headers"},
        // 33 broken ones: the count is refused before any is looked at.
        {broken33, "headers_json: more than 32 headers"},
        {"[1]", k_invalid_header},
        {"{\"A\":1}", k_invalid_header},
        {"{\"A\":null}", k_invalid_header},
        {"[\"no colon\"]", k_invalid_header},
        {"[\"X-A:\\tvalue\"]", k_invalid_header},
        {"[\"" + name128 + ": v\"]", k_invalid_header},
        {"{\"Bad Name\":\"v\"}", k_invalid_header},
        {"{\"\":\"v\"}", k_invalid_header},
        {"[\": v\"]", k_invalid_header},
        {"{\"A\":\"x\\r\\nInjected: 1\"}", k_invalid_header},
        {"[\"A: x\\nB: y\"]", k_invalid_header},
        {"{\"A\":\"x\\u0000Injected: 1\"}", k_invalid_header},
        {"{\"A\\u0000B\":\"x\"}", k_invalid_header},
        {"{\"A\":\"\\u007f\"}", k_invalid_header},
        {"{\"A\":\"" + long_value + "\"}", k_invalid_header},
        {"[\"Good: 1\", 2]", k_invalid_header},
    };
    for (const auto &c : cases) {
        parsed p = parse_headers(c.json.c_str());
        EXPECT_EQ(p.rc, LVSF_ERR_INVALID_ARG) << c.json;
        EXPECT_STREQ(lvsf_last_err(), c.message) << c.json;
    }
}

// Gives "(none)" when the library returns null. That is not JSON, so it cannot be mistaken for a
// real list.
std::string headers_json(std::vector<const char *> lines)
{
    owned text(lvsf_headers_to_json(lines.data(), lines.size()));
    return text ? std::string(text.get()) : std::string("(none)");
}

TEST(HeadersJson, RecordedHeaders)
{
    EXPECT_EQ(headers_json({}), "{}");
    // A null array counts as an empty list even with a count of 3, and the result is an object,
    // not null.
    owned none(lvsf_headers_to_json(nullptr, 3));
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none.get(), "{}");

    // The value of Authorization is hidden whatever the case of its name. A line without a colon
    // and a null line are left out without an error.
    EXPECT_EQ(headers_json({"Authorization: Bearer abc", "authorization: x", "Accept:*/*",
                            "no colon here", nullptr}),
              R"({"Authorization":"***","authorization":"***","Accept":"*/*"})");
    // The whole name is compared, so a longer name that contains Authorization keeps its value.
    EXPECT_EQ(headers_json({"Authorization-Extra: keep", "X-Authorization: keep"}),
              R"({"Authorization-Extra":"keep","X-Authorization":"keep"})");
    // Name unchanged, value after leading blanks kept to its end.
    EXPECT_EQ(headers_json({" Odd :\t \tv a l \t", "A:", "Q: \"x\\y\"\x01"}),
              "{\" Odd \":\"v a l \\t\",\"A\":\"\",\"Q\":\"\\\"x\\\\y\\\"\\u0001\"}");
    EXPECT_EQ(headers_json({"X: 1", "X: 2"}), R"({"X":"1","X":"2"})");
    EXPECT_EQ(headers_json({"X: caf\xc3\xa9", "Y: ok"}), "{\"X\":\"caf\xc3\xa9\",\"Y\":\"ok\"}");
    // A single byte that is not UTF-8, in a name or a value, makes the whole result null, even
    // when the other lines are good.
    EXPECT_EQ(headers_json({"X: ok", "Y: caf\xe9"}), "(none)");
    EXPECT_EQ(headers_json({"\xff: ok"}), "(none)");
}

TEST(HeadersJson, RecordedValuesAreRedacted)
{
    lvsf_secret_add("s3cr3t-key/42");
    // The secret is also found in its percent-encoded form, where the slash is %2F, and only that
    // part of the URL is replaced. Authorization is hidden whole.
    EXPECT_EQ(headers_json({"Api-Key: s3cr3t-key/42", "Referer: http://h/?k=s3cr3t-key%2F42&x=1",
                            "Authorization: Bearer s3cr3t-key/42"}),
              R"({"Api-Key":"***","Referer":"http://h/?k=***&x=1","Authorization":"***"})");
    // The registered secrets outlast the call that added them. Wiping them keeps them from
    // changing later tests, and the next line shows the value in plain again.
    lvsf_secrets_wipe();
    EXPECT_EQ(headers_json({"Api-Key: s3cr3t-key/42"}), R"({"Api-Key":"s3cr3t-key/42"})");
}

// ---- Content-Range ----

TEST(ContentRange, FirstAndTotal)
{
    // Both the first position and the total must be known here, so a star in either place is a
    // failure, although the parser in the next test accepts it. The third row shows that a total
    // of INT64_MAX still fits.
    struct {
        const char *value;
        int rc;
        int64_t first, total;
    } cases[] = {
        {"bytes 0-65535/734003200", 0, 0, 734003200},
        {"bytes 734003199-734003199/734003200", 0, 734003199, 734003200},
        {"bytes 100-199/9223372036854775807", 0, 100, INT64_MAX},
        {"bytes */734003200", -1, 0, 0},
        {"bytes 0-65535/*", -1, 0, 0},
        {"bytes 0-65535", -1, 0, 0},
        {"items 0-1/2", -1, 0, 0},
        {"bytes x-1/2", -1, 0, 0},
        {"", -1, 0, 0},
        {nullptr, -1, 0, 0},
    };
    for (const auto &c : cases) {
        // No header yields -7, so an output still holding it was not written.
        int64_t first = -7, total = -7;
        int rc = lvsf_content_range_total(c.value, &first, &total);
        EXPECT_EQ(rc, c.rc) << (c.value ? c.value : "(none)");
        if (rc == 0) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(total, c.total);
        } else {
            EXPECT_EQ(first, -7); // left alone
            EXPECT_EQ(total, -7);
        }
    }
}

// The parser keeps each position it read, also when a later check fails.
TEST(ContentRange, ParserPositions)
{
    // A position that is absent or was not accepted is -1. In "bytes 10-5/100" both ends are read,
    // then the reversed order fails before the total. In "bytes 0-1 /2" the blank after the 1
    // spoils that number, so last stays -1. The unit must be written in lower case.
    struct {
        const char *value;
        int rc;
        int64_t first, last, total;
    } cases[] = {
        {"bytes 0-99/1000", 0, 0, 99, 1000},
        {"bytes */1000", 0, -1, -1, 1000},
        {"bytes 5-*", 0, 5, -1, -1},
        {"bytes 5-*/100", 0, 5, -1, 100},
        {"bytes", 0, -1, -1, -1},
        {"bytes   0-0/1", 0, 0, 0, 1},
        {"bytes 0-99/*", 0, 0, 99, -1},
        {"Bytes 0-1/2", -1, -1, -1, -1},
        {"bytes x-1/2", -1, -1, -1, -1},
        {"bytes 7x", -1, -1, -1, -1},
        {"bytes 10-5/100", -1, 10, 5, -1},
        {"bytes 0-1/2x", -1, 0, 1, -1},
        {"bytes 0-1 /2", -1, 0, -1, -1},
        {"bytes 5-9/3", -1, 5, 9, -1},
        {"bytes 5-/9", -1, 5, -1, -1},
    };
    for (const auto &c : cases) {
        // Starting from -7 shows that the parser sets all three outputs even when it fails, unlike
        // the function tested above, which leaves them alone.
        int64_t first = -7, last = -7, total = -7;
        EXPECT_EQ(tavrin_content_range(c.value, &first, &last, &total), c.rc) << c.value;
        EXPECT_EQ(first, c.first) << c.value;
        EXPECT_EQ(last, c.last) << c.value;
        EXPECT_EQ(total, c.total) << c.value;
    }
}

} // namespace
