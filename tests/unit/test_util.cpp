// Text utilities: string builder, escaping, comparisons.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lvsf_util.h"

namespace {

struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};
using owned = std::unique_ptr<char, free_deleter>;

std::string take(lvsf_sb &sb)
{
    owned text(lvsf_sb_take(&sb));
    EXPECT_NE(text, nullptr);
    return text ? std::string(text.get()) : std::string();
}

// ---- string builder ----

TEST(StringBuilder, TakeOfUntouchedBuilderIsEmptyString)
{
    lvsf_sb sb{};
    owned text(lvsf_sb_take(&sb));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "");
}

TEST(StringBuilder, NothingToAppendAllocatesNothing)
{
    lvsf_sb sb{};
    lvsf_sb_putn(&sb, "abc", 0);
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
    lvsf_sb_putn(&sb, bytes.data(), 255);
    EXPECT_EQ(sb.cap, 256u);
    lvsf_sb_putc(&sb, 'y');
    EXPECT_EQ(sb.cap, 512u);
    EXPECT_EQ(sb.len, 256u);
    EXPECT_EQ(sb.buf[256], '\0');
    std::free(lvsf_sb_take(&sb));

    lvsf_sb big{};
    lvsf_sb_putn(&big, bytes.data(), 256);
    EXPECT_EQ(big.cap, 512u);
    lvsf_sb_putn(&big, bytes.data(), 1500); // 1757 bytes with the terminator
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
        lvsf_sb_putn(&sb, "x", count);
        EXPECT_EQ(sb.oom, 1);
        EXPECT_EQ(sb.len, 7u); // the builder keeps what it had
        lvsf_sb_puts(&sb, "ignored");
        lvsf_sb_printf(&sb, "%d", 1);
        EXPECT_EQ(sb.len, 7u);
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
    for (int width : {0, 1, 511, 512, 513, 5000}) {
        SCOPED_TRACE(width);
        lvsf_sb sb{};
        lvsf_sb_puts(&sb, "<");
        lvsf_sb_printf(&sb, "%0*d", width, 7);
        lvsf_sb_puts(&sb, ">");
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
    lvsf_sb_xml_escape(&sb, "<\">&'");
    EXPECT_EQ(take(sb), "&lt;&quot;&gt;&amp;'");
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
        lvsf_sb_puts(&sb, "q=");
        lvsf_sb_urlenc(&sb, c.in);
        EXPECT_EQ(take(sb), std::string("q=") + c.out) << c.in;
    }
}

// ---- copies and comparisons ----

TEST(Strings, StrndupCopiesPastNul)
{
    owned copy(lvsf_strndup("ab\0cd", 5));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy.get(), "ab\0cd\0", 6), 0);
    EXPECT_EQ(lvsf_strndup(nullptr, 3), nullptr);
    owned empty(lvsf_strndup("xyz", 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty.get(), "");

    owned dup(lvsf_strdup("hello"));
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup.get(), "hello");
    EXPECT_EQ(lvsf_strdup(nullptr), nullptr);
}

TEST(Strings, CaseInsensitiveAsciiOnly)
{
    EXPECT_EQ(lvsf_ci_eq("ABC", "abc"), 1);
    EXPECT_EQ(lvsf_ci_eq("abc", "abcd"), 0);
    EXPECT_EQ(lvsf_ci_eq("abcd", "abc"), 0);
    EXPECT_EQ(lvsf_ci_eq("", ""), 1);
    EXPECT_EQ(lvsf_ci_eq(nullptr, nullptr), 0);
    EXPECT_EQ(lvsf_ci_eq("a", nullptr), 0);
    EXPECT_EQ(lvsf_ci_eq("\xC3\x84", "\xC3\xA4"), 0); // A and a with diaeresis
    EXPECT_EQ(lvsf_ci_eq("@[`{", "@[`{"), 1);
    EXPECT_EQ(lvsf_ci_eq("[", "{"), 0); // 0x5B and 0x7B differ by 32 but are not letters

    EXPECT_EQ(lvsf_ci_contains("", ""), 1);
    EXPECT_EQ(lvsf_ci_contains("abc", ""), 1);
    EXPECT_EQ(lvsf_ci_contains("Hello", "LL"), 1);
    EXPECT_EQ(lvsf_ci_contains("Hello", "LO"), 1);
    EXPECT_EQ(lvsf_ci_contains("Hello", "LOX"), 0);
    EXPECT_EQ(lvsf_ci_contains("", "a"), 0);
    EXPECT_EQ(lvsf_ci_contains("Hello", nullptr), 0);
    EXPECT_EQ(lvsf_ci_contains(nullptr, ""), 0);
    EXPECT_EQ(lvsf_ci_contains("aaab", "AAB"), 1);

    EXPECT_EQ(lvsf_ci_prefix("Content-Range: bytes 0-1/2", "content-range"), 1);
    EXPECT_EQ(lvsf_ci_prefix("Con", "Content"), 0);
    EXPECT_EQ(lvsf_ci_prefix("abc", ""), 1);
    EXPECT_EQ(lvsf_ci_prefix(nullptr, ""), 0);
    EXPECT_EQ(lvsf_ci_prefix("abc", nullptr), 0);
}

} // namespace
