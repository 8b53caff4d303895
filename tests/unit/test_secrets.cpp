// Secret redaction: the raw, percent- and form-encoded, JSON-escaped and
// HTML forms, the longest of overlapping secrets, the
// registry's keeping and eviction, and secrets where a message or an excerpt
// is cut.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_secrets.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"

namespace {

// The registry is shared by the whole library. Without a shutdown, secrets from one test would be
// masked in the next and would take up its places.
class Secrets : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

// The length is passed along, so a NUL inside the text reaches the library. The result is heap
// memory the caller must free; a null one is recorded as a failure and turned into "", since
// std::string cannot be built from null.
std::string redact(const std::string &text)
{
    char *out = lvsf_redact(text.data(), text.size());
    EXPECT_NE(out, nullptr);
    std::string s = out ? out : "";
    std::free(out);
    return s;
}

TEST_F(Secrets, RedactWithoutSecretsShowsNulAsDot)
{
    // The explicit 3 is needed: built from the literal alone, the string would end at the NUL and
    // hold just "a".
    EXPECT_EQ(redact(std::string("a\0b", 3)), "a.b");
    EXPECT_EQ(redact(""), "");
    // A null text still gives an allocated empty string, which has to be freed like any other.
    char *none = lvsf_redact(nullptr, 5);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none, "");
    std::free(none);
}

TEST_F(Secrets, RedactRawAndPercentEncodedForms)
{
    lvsf_secret_add("abc"); // too short: never registered
    lvsf_secret_add("se cr/et");
    lvsf_secret_add("se cr/et"); // one slot
    lvsf_secret_add("plainkey");
    EXPECT_EQ(redact("abc se cr/et x"), "abc *** x");
    // Each occurrence gets its own mask, so the key written twice in a row becomes six stars.
    EXPECT_EQ(redact("k=se%20cr%2Fet&p=plainkeyplainkey"), "k=***&p=******");
    // Lower-case hex, and unreserved bytes encoded too.
    EXPECT_EQ(redact("k=se%20cr%2fet p=%70lain%4B%65y"), "k=*** p=%70lain%4B%65y");
    // Decoded text has to match exactly. %70%6c%61inkey is plainkey and is masked, while %4B in
    // the line before is a capital K, so that text stays. The second value breaks off within an
    // escape and never completes the secret.
    EXPECT_EQ(redact("p=%70%6c%61inkey q=se%20cr%2"), "p=*** q=se%20cr%2");
    // Messages are redacted after formatting, so a secret that comes in through an argument is
    // caught too.
    lvsf_set_err("token %s", "se cr/et");
    EXPECT_STREQ(lvsubfetch_last_error(), "token ***");
}

TEST_F(Secrets, NinthSecretEvictsTheOldest)
{
    // None of these has a holder, so age alone decides: with eight places, the ninth pushes out
    // secret-0 and secret-1 stays.
    for (int i = 0; i < 9; i++)
        lvsf_secret_add(("secret-" + std::to_string(i)).c_str());
    EXPECT_EQ(redact("secret-0 secret-1 secret-8"), "secret-0 *** ***");
}

TEST_F(Secrets, RedactWithMaxIsTheStartOfTheWhole)
{
    lvsf_secret_add("se cr/et");
    // 28 is the literal's length with its NUL counted. The whole comes out as "ab *** c.d ***" and
    // twenty e's, 34 characters, so the loop also tries cuts inside both masks and one limit
    // beyond the end.
    const std::string text = std::string("ab se cr/et c\0d se%20cr%2Fet", 28) + std::string(20, 'e');
    const std::string whole = redact(text);
    for (size_t max = 0; max <= whole.size() + 1; max++) {
        // The limit counts characters of the redacted output, not of the input: 4 gives "ab *",
        // the first star of a mask.
        char *out = lvsf_redact(text.data(), text.size(), max);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), whole.substr(0, max)) << max;
        std::free(out);
    }
}

TEST_F(Secrets, RedactJsonEscapedForms)
{
    lvsf_secret_add("se cr/et");
    lvsf_secret_add("q\"b\\s\tx");         // quote, backslash, TAB
    lvsf_secret_add("caf\xc3\xa9-key");     // UTF-8
    lvsf_secret_add("\xf0\x9f\x98\x80-key"); // outside the BMP
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"[se cr\\/et]", "[***]"},
        {"[se\\u0020cr\\u002Fet]", "[***]"},
        {"[\\u0073\\u0065\\u0020\\u0063\\u0072\\u002f\\u0065\\u0074]", "[***]"},
        {"[q\\\"b\\\\s\\tx]", "[***]"},
        {"[q\\u0022b\\u005cs\\u0009x]", "[***]"},
        {"[caf\\u00e9-key]", "[***]"},
        {"[caf\\u00C3\\u00A9-key]", "[***]"}, // each byte read as ISO 8859-1
        {"[\\ud83d\\ude00-key]", "[***]"},
        // Escapes that spell something else, or nothing, stay.
        {"[se cr\\/eX]", "[se cr\\/eX]"},
        {"[se cr\\qet]", "[se cr\\qet]"},
        {"[caf\\u00e]", "[caf\\u00e]"},
        {"[se cr\\u002Get]", "[se cr\\u002Get]"},
        {"[\\ud83d-key]", "[\\ud83d-key]"},
        {"[se cr\\", "[se cr\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redact(c.text), c.shown) << c.text;
}

TEST_F(Secrets, RedactFormEncodedAndCharacterReferences)
{
    lvsf_secret_add("Tom&Jerry <3 'x\"y");
    // The literal is split because \xa9f would be read as one hex escape that takes in the f.
    lvsf_secret_add("ab/cd\xc3\xa9" "f");
    // A plus sign matches a space in the form-encoded row. Numeric references may have leading
    // zeros, as in &#060; for <, but the closing semicolon is required: "&amp " is left alone.
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"p=Tom%26Jerry+%3C3+%27x%22y&", "p=***&"},
        {"<b>Tom&amp;Jerry &lt;3 &#x27;x&quot;y</b>", "<b>***</b>"},
        {"Tom&#38;Jerry&#32;&LT;3 &apos;x&QUOT;y", "***"},
        {"Tom&#X26;Jerry &#060;3 &#0039;x&#x00022;y", "***"},
        {"[ab&#x2F;cd&#xE9;f] [ab&#47;cd&#233;f]", "[***] [***]"},
        {"[ab&#x2f;cd&#xC3;&#xa9;f]", "[***]"}, // each byte read as ISO 8859-1
        // References that spell something else, or nothing, stay.
        {"Tom&amp Jerry &lt;3 'x\"y", "Tom&amp Jerry &lt;3 'x\"y"},
        {"Tom&#x;Jerry", "Tom&#x;Jerry"},
        {"ab&#x2F cd", "ab&#x2F cd"},
        {"ab&#x2E;cd\xc3\xa9" "f", "ab&#x2E;cd\xc3\xa9" "f"},
        {"ab&#99999999;", "ab&#99999999;"},
        {"Tom&", "Tom&"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redact(c.text), c.shown) << c.text;
}

// A secret that starts another, or overlaps it, is masked with it whole,
// whichever was registered first.
TEST_F(Secrets, LongestAndOverlappingSecretsMaskedWhole)
{
    const char *const pieces[] = {"3a7b", "3a7b9c2d", "3a7b9c2d4e6f"};
    // The short pieces go in first, so a search that stopped at the first match would mask 3a7b
    // and show the rest of the longer key.
    for (const char *piece : pieces)
        lvsf_secret_add(piece);
    lvsf_secret_add("3a9k1g8o0e9a5t8z7o5h5n", LVSF_SECRET_REST_KEY);
    lvsf_secret_add("1j5m7n-tail");
    lvsf_secret_add("head-3a7b");
    // Matches that overlap merge into one mask: head-3a7b and the long key share 3a7b and give a
    // single ***. Where the long key is incomplete, the longest piece that fits is masked, so
    // 3a7b9c2d4e6f goes and 8g remains.
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"key 3a9k1g8o0e9a5t8z7o5h5n.", "key ***."},
        {"key 3a9k1g8o0e9a5t8z7o5h5n-tail.", "key ***."},
        {"key head-3a9k1g8o0e9a5t8z7o5h5n.", "key ***."},
        {"key 3a7b9c2d4e6f8g.", "key ***8g."},
        {"key 3a7b%39c2d4e6f8g0h1j5m7n.", "key ***."},
        {"3a7b 3a7b9c2d", "*** ***"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redact(c.text), c.shown) << c.text;
}

// A secret still in use is never dropped to make room; superseded ones are,
// oldest first, once the registry holds eight.
TEST_F(Secrets, LiveSecretsStayRegistered)
{
    ASSERT_EQ(lvsf_secret_add("rest-key-1", LVSF_SECRET_REST_KEY), LVSF_OK);
    ASSERT_EQ(lvsf_secret_add("shared-key", LVSF_SECRET_SUBDL_KEY), LVSF_OK);
    ASSERT_EQ(lvsf_secret_add("shared-key", LVSF_SECRET_PASSWORD), LVSF_OK); // one entry, two holders
    ASSERT_EQ(lvsf_secret_add("token-1", LVSF_SECRET_TOKEN), LVSF_OK);
    ASSERT_EQ(lvsf_secret_add("token-2", LVSF_SECRET_TOKEN), LVSF_OK); // supersedes token-1
    // This takes the SubDL role from shared-key, which nevertheless stays in use through its
    // password role.
    ASSERT_EQ(lvsf_secret_add("other-key", LVSF_SECRET_SUBDL_KEY), LVSF_OK);
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(lvsf_secret_add(("old-" + std::to_string(i)).c_str()), LVSF_OK);
    // Four live entries and the four newest superseded ones.
    EXPECT_EQ(redact("rest-key-1 shared-key token-2 other-key"), "*** *** *** ***");
    // The four live entries leave four of the eight places, which go to old-16 up to old-19.
    EXPECT_EQ(redact("token-1 old-15 old-16 old-19"), "token-1 old-15 *** ***");

    // After both releases and the REST change below, only other-key is held. The two new entries
    // then push out the two oldest, rest-key-1 and shared-key, while token-2 is next in line and
    // still masked.
    lvsf_secret_release(LVSF_SECRET_PASSWORD); // shared-key is no one's now
    lvsf_secret_release(LVSF_SECRET_TOKEN);
    ASSERT_EQ(lvsf_secret_add("abc", LVSF_SECRET_REST_KEY), LVSF_OK); // too short: supersedes only
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(lvsf_secret_add(("new-" + std::to_string(i)).c_str()), LVSF_OK);
    EXPECT_EQ(redact("rest-key-1 shared-key token-2 other-key"), "rest-key-1 shared-key *** ***");
}

TEST_F(Secrets, ShutdownForgetsSecrets)
{
    lvsf_secret_add("hunter22");
    lvsubfetch_shutdown();
    EXPECT_EQ(redact("hunter22"), "hunter22");
}


class CutSecrets : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

// A secret standing across the place where a message or an excerpt is cut
// is masked, not shown in part.
TEST_F(CutSecrets, MessageCutAfterRedaction)
{
    const std::string secret = "KEY-0123456789abcdef";
    lvsf_secret_add(secret.c_str());
    // The secret has 20 characters and a message keeps 511. With 490 before it, the raw text would
    // be too long but the masked one fits whole; with 510, a single star is left.
    for (size_t before : {490u, 505u, 510u}) {
        lvsf_set_err("%s%s tail", std::string(before, 'x').c_str(), secret.c_str());
        std::string err = lvsubfetch_last_error();
        EXPECT_EQ(err.find("KEY-"), std::string::npos) << before;
        EXPECT_EQ(err, (std::string(before, 'x') + "*** tail").substr(0, 511)) << before;
    }
    std::string plain(700, 'y');
    lvsf_set_err("%s", plain.c_str());
    EXPECT_EQ(std::string(lvsubfetch_last_error()), plain.substr(0, 511));
}

TEST_F(CutSecrets, ExcerptCutAfterRedaction)
{
    const std::string secret = "se cr/et-0123456789abcdef0123456789";
    lvsf_secret_add(secret.c_str());
    for (size_t before : {140u, 150u, 158u}) {
        // Both spellings must give the same excerpt, as the limit of 159 characters applies to the
        // masked text. The fillers b and c cannot form "se" or "0123", so finding either means
        // that part of the secret was shown.
        for (const std::string &form : {secret, std::string("se%20cr%2Fet-0123456789abcdef0123456789")}) {
            std::string body = std::string(before, 'b') + form + std::string(50, 'c');
            lvsf_http_fail(LVSF_P_SUBDL, "subdl", 500, body.c_str());
            std::string err = lvsubfetch_last_error();
            EXPECT_EQ(err.find("se"), std::string::npos) << before << " " << form;
            EXPECT_EQ(err.find("0123"), std::string::npos) << before << " " << form;
            std::string shown = (std::string(before, 'b') + "***" + std::string(50, 'c')).substr(0, 159);
            EXPECT_EQ(err, "subdl: HTTP 500: " + shown);
        }
    }
}

// However long a secret is, or how often it is repeated, the excerpt is cut
// from the body redacted as a whole.
TEST_F(CutSecrets, ExcerptOfLongAndRepeatedSecrets)
{
    const std::string token(1000, 't'), key = "K3y-0123456789abcdef0123456789ab";
    lvsf_secret_add((token + "/x").c_str());
    lvsf_secret_add(key.c_str());
    lvsf_secret_add("pa\tss word");
    std::string repeated;
    // Forty copies of a 32-character key make 1280 characters but only 120 once masked. The
    // excerpt therefore has to reflect the whole body, far beyond its first 159 characters.
    for (int i = 0; i < 40; i++)
        repeated += key;
    std::string masked_40;
    for (int i = 0; i < 40; i++)
        masked_40 += "***";
    // With blank_controls, control characters are shown as spaces, but only after masking: "pa\tss
    // word" contains a TAB itself and would no longer match if that were blanked first.
    const struct {
        std::string body;
        bool blank_controls;
        std::string excerpt;
    } cases[] = {
        {"{\"message\":\"token " + token + "/x is bad\"}", false, "{\"message\":\"token *** is bad\"}"},
        {"{\"message\":\"token " + token + "%2Fx\"}", false, "{\"message\":\"token ***\"}"},
        {"{\"message\":\"token " + token + "\\/x\"}", false, "{\"message\":\"token ***\"}"},
        {repeated, false, masked_40.substr(0, 159)},
        {"bad\t" + repeated, true, ("bad " + masked_40).substr(0, 159)},
        {"pass pa\tss word\x01", true, "pass *** "},
        {"pass pa\tss word\x01", false, "pass ***\x01"},
    };
    for (const auto &c : cases) {
        lvsf_http_fail(LVSF_P_SUBDL, "subdl", 403, c.body.c_str(), c.blank_controls);
        EXPECT_EQ(std::string(lvsubfetch_last_error()), "subdl: HTTP 403: " + c.excerpt) << c.body;
    }
}

} // namespace
