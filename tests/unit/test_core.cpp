// Result table, slots, last error, HTTP failure mapping, combining outcomes
// and secret redaction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_results.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_slots.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"
#include "transport/lvsf_http.h"

namespace {

// Results, statuses, hosts and secrets are process-wide, so each test shuts the library down on
// both sides to start clean and leave nothing behind.
class Core : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

std::string redact(const std::string &text)
{
    // The length is passed along, so text with embedded NULs is redacted to its end. The result is
    // a malloc'd string that the caller frees.
    char *out = lvsf_redact(text.data(), text.size());
    EXPECT_NE(out, nullptr);
    std::string s = out ? out : "";
    std::free(out);
    return s;
}

// Sets the four strings that make a record complete for lvsf_pop_incomplete;
// PopIncompleteLooksAtTheLastRecordOnly shows that lacking ext alone is enough to be dropped.
void fill_complete(lvsf_result *r)
{
    r->filename = strdup("a.srt");
    r->language = strdup("en");
    r->ext = strdup("srt");
    r->id = strdup("1");
}

TEST_F(Core, SlotMapping)
{
    // The slot is the position of the single set bit, so 64 gives 6. No bit, two bits (3), a bit
    // past the last provider (256) and all bits have no slot and get the generic name.
    struct {
        unsigned provider;
        int slot;
        const char *name;
    } cases[] = {{1, 0, "shooter"},     {2, 1, "osdb"},          {4, 2, "subhub"},
                 {8, 3, "netease"},     {16, 4, "osdb-rest"},    {32, 5, "stremio-osdb"},
                 {64, 6, "subdl"},      {128, 7, "cloud"},       {0, -1, "provider"},
                 {3, -1, "provider"},   {256, -1, "provider"},   {~0u, -1, "provider"}};
    for (const auto &c : cases) {
        EXPECT_EQ(lvsf_pidx(c.provider), c.slot) << c.provider;
        EXPECT_STREQ(lvsf_provider_name(c.provider), c.name) << c.provider;
    }
    // Without a slot the host is an empty string, not null, so callers can print it unchecked.
    EXPECT_STREQ(lvsf_host(3), "");
}

TEST_F(Core, NewRecordDefaultsAndFullTable)
{
    // Indexes follow insertion order. The counters start at -1 for unknown, since 0 would be a
    // real value.
    for (int i = 0; i < LVSF_MAX_RESULTS; i++) {
        lvsf_result *r = lvsf_add_result(LVSF_P_SUBDL);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->index, i);
        EXPECT_EQ(r->download_count, -1);
        EXPECT_EQ(r->rating_permille, -1);
        EXPECT_EQ(r->hearing_impaired, -1);
        EXPECT_EQ(r->match_method, 0);
        EXPECT_EQ(r->provider, LVSF_P_SUBDL);
    }
    // A full table refuses the record with null and keeps its count, so callers must check the
    // pointer before filling it.
    EXPECT_EQ(lvsf_add_result(LVSF_P_SUBDL), nullptr);
    EXPECT_EQ(lvsubfetch_result_count(), 256);
}

TEST_F(Core, PopIncompleteLooksAtTheLastRecordOnly)
{
    lvsf_add_result(1);                 // incomplete, not last
    fill_complete(lvsf_add_result(1));  // complete
    lvsf_result *r = lvsf_add_result(1);
    fill_complete(r);
    // Freed before it is cleared, because the record owns the string.
    std::free(r->ext);
    r->ext = nullptr; // lacks ext
    // Drops the third record, which has lost its ext. The second call finds a complete record last
    // and leaves the table alone, although record 0 is still incomplete.
    lvsf_pop_incomplete();
    EXPECT_EQ(lvsubfetch_result_count(), 2);
    lvsf_pop_incomplete();
    EXPECT_EQ(lvsubfetch_result_count(), 2);
}

TEST_F(Core, AccessorsOutOfRangeAreNeutral)
{
    fill_complete(lvsf_add_result(LVSF_P_SHOOTER));
    // One record makes 0 the only valid index, so 1 is the first one past the end.
    for (int index : {-1, 1, 1000}) {
        EXPECT_EQ(lvsubfetch_result_provider(index), 0);
        EXPECT_STREQ(lvsubfetch_result_filename(index), "");
        EXPECT_STREQ(lvsubfetch_result_id(index), "");
        // Preset to 99 to prove that a failed lookup writes 0 instead of leaving the length
        // untouched.
        size_t len = 99;
        EXPECT_EQ(lvsubfetch_data(index, &len), nullptr);
        EXPECT_EQ(len, 0u);
    }
    EXPECT_STREQ(lvsubfetch_result_language(0), "en");
    size_t len = 99;
    EXPECT_EQ(lvsubfetch_data(0, &len), nullptr) << "never downloaded";
    EXPECT_EQ(len, 0u);
    lvsf_result *r = lvsf_result_at(0);
    // Data, length and the downloaded flag are set together, as a finished download would leave
    // them.
    r->data = strdup("1\n");
    r->data_len = 2;
    r->downloaded = 1;
    EXPECT_EQ(std::memcmp(lvsubfetch_data(0, &len), "1\n", 2), 0);
    EXPECT_EQ(len, 2u);
    // The length pointer is optional.
    EXPECT_NE(lvsubfetch_data(0, nullptr), nullptr);
}

TEST_F(Core, SearchResetClearsResultsErrorsAndCodes)
{
    fill_complete(lvsf_add_result(1));
    // A message, a status and an HTTP code are planted besides the record, so the neutral values
    // after the reset come from the reset and not from the defaults.
    lvsf_set_err("boom");
    lvsf_set_status(LVSF_P_SUBDL, LVSF_ST_DOWN);
    lvsf_note_http(LVSF_P_SUBDL, 500);
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_SUBDL, "http://127.0.0.1:1"), 0);
    lvsf_reset_search();
    EXPECT_EQ(lvsubfetch_result_count(), 0);
    EXPECT_STREQ(lvsubfetch_last_error(), "");
    EXPECT_EQ(lvsubfetch_last_http_code(), 0);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBDL), 0);
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_SUBDL), 0);
    EXPECT_STREQ(lvsubfetch_host(LVSF_P_SUBDL), "http://127.0.0.1:1") << "base URLs survive";
}

TEST_F(Core, NoteHttpWithoutSlotSetsOnlyTheLastCode)
{
    // 3 has two provider bits and so no slot: the global code is still set, and the loop over all
    // eight providers finds theirs untouched.
    lvsf_note_http(3, 418);
    EXPECT_EQ(lvsubfetch_last_http_code(), 418);
    for (unsigned p = 1; p <= 128; p <<= 1)
        EXPECT_EQ(lvsubfetch_provider_http_code(static_cast<int>(p)), 0);
}

TEST_F(Core, LastErrorIsCutTo511Bytes)
{
    // 700 bytes exceed the limit; the 511 kept and the terminator make 512.
    std::string long_text(700, 'x');
    lvsf_set_err("%s", long_text.c_str());
    EXPECT_EQ(std::strlen(lvsubfetch_last_error()), 511u);
}

TEST_F(Core, HttpFailMapsCodesAndQuotesTheBody)
{
    // 401, 403 and 406 mean restricted (9) and 404 means nothing found (5). The other codes tried
    // here, even the redirect 302, count as the provider being down (2).
    struct {
        int64_t code;
        int status;
        int error;
    } cases[] = {{401, LVSF_ST_RESTRICTED, 9}, {403, LVSF_ST_RESTRICTED, 9}, {406, LVSF_ST_RESTRICTED, 9},
                 {404, LVSF_ST_EMPTY, 5},      {500, LVSF_ST_DOWN, 2},       {302, LVSF_ST_DOWN, 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(lvsf_http_fail(LVSF_P_SUBDL, "subdl", c.code, "line1\r\nline2"), c.error);
        EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBDL), c.status);
        // CR and LF each turn into one space, hence the two spaces between the lines.
        EXPECT_EQ(std::string(lvsubfetch_last_error()),
                  "subdl: HTTP " + std::to_string(c.code) + ": line1  line2");
    }
    // With an empty body the colon before the excerpt goes too.
    lvsf_http_fail(LVSF_P_SUBDL, "subdl", 500, "");
    EXPECT_STREQ(lvsubfetch_last_error(), "subdl: HTTP 500");
    std::string body(300, 'b');
    lvsf_http_fail(LVSF_P_SUBDL, "subdl", 500, body.c_str());
    // The excerpt holds at most 159 bytes of the body, not counting the prefix.
    EXPECT_EQ(std::string(lvsubfetch_last_error()), "subdl: HTTP 500: " + std::string(159, 'b'));
}

TEST_F(Core, CombineOutcomes)
{
    // Both queried providers answered empty.
    lvsf_set_status(LVSF_P_SHOOTER, LVSF_ST_EMPTY);
    // The mask 3 used below is shooter (1) and osdb (2), so both statuses count.
    lvsf_set_status(LVSF_P_OSDB, LVSF_ST_EMPTY);
    EXPECT_EQ(lvsf_combine(0, 3), 5);
    EXPECT_STREQ(lvsubfetch_last_error(), "no subtitles found");
    // A message that is already set is kept; the default text only fills an empty one. The folded
    // code 2 is still overruled by both providers being empty.
    lvsf_set_err("shooter: earlier message");
    EXPECT_EQ(lvsf_combine(2, 3), 5);
    EXPECT_STREQ(lvsubfetch_last_error(), "shooter: earlier message");
    // One was down: the folded code, or 5 for 0.
    lvsf_set_status(LVSF_P_OSDB, LVSF_ST_DOWN);
    // With one provider down the outcome is no longer "all empty", so the folded code 1 passes
    // through.
    EXPECT_EQ(lvsf_combine(1, 3), 1);
    EXPECT_EQ(lvsf_combine(0, 3), 5);
    // A mask without provider bits counts as all empty.
    lvsf_clear_err();
    // 256 selects no provider, so osdb still being down does not matter, and neither does the
    // folded code 2.
    EXPECT_EQ(lvsf_combine(2, 256), 5);
    EXPECT_STREQ(lvsubfetch_last_error(), "no subtitles found");
    // Anything found wins.
    fill_complete(lvsf_add_result(1));
    // One record in the table outweighs both the folded code and the statuses.
    EXPECT_EQ(lvsf_combine(2, 3), 0);
}

TEST_F(Core, RedactWithoutSecretsShowsNulAsDot)
{
    // The result is a C string, so a NUL copied as it is would hide everything after it.
    EXPECT_EQ(redact(std::string("a\0b", 3)), "a.b");
    EXPECT_EQ(redact(""), "");
    // Null input yields an allocated empty string whatever the length says, so the caller can free
    // every result alike.
    char *none = lvsf_redact(nullptr, 5);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none, "");
    std::free(none);
}

TEST_F(Core, RedactRawAndPercentEncodedForms)
{
    lvsf_secret_add("abc"); // too short: never registered
    lvsf_secret_add("se cr/et");
    lvsf_secret_add("se cr/et"); // one slot
    lvsf_secret_add("plainkey");
    EXPECT_EQ(redact("abc se cr/et x"), "abc *** x");
    // Each occurrence gets its own mask, so two adjacent keys show as six stars.
    EXPECT_EQ(redact("k=se%20cr%2Fet&p=plainkeyplainkey"), "k=***&p=******");
    // Lower-case hex, and unreserved bytes encoded too.
    EXPECT_EQ(redact("k=se%20cr%2fet p=%70lain%4B%65y"), "k=*** p=%70lain%4B%65y");
    // Decoded bytes compare case-sensitively: %4B above is K, not k, and so that text stayed,
    // while %70%6c%61 spells "pla" and matches. The second value ends inside an escape, so it
    // never completes the secret.
    EXPECT_EQ(redact("p=%70%6c%61inkey q=se%20cr%2"), "p=*** q=se%20cr%2");
    // lvsf_set_err redacts the formatted text, so its callers need not mask their arguments.
    lvsf_set_err("token %s", "se cr/et");
    EXPECT_STREQ(lvsubfetch_last_error(), "token ***");
}

TEST_F(Core, NinthSecretEvictsTheOldest)
{
    // The registry holds eight, so adding secret-8 pushes out secret-0, which then shows in clear.
    for (int i = 0; i < 9; i++)
        lvsf_secret_add(("secret-" + std::to_string(i)).c_str());
    EXPECT_EQ(redact("secret-0 secret-1 secret-8"), "secret-0 *** ***");
}

TEST_F(Core, RedactWithMaxIsTheStartOfTheWhole)
{
    lvsf_secret_add("se cr/et");
    // The explicit length 28 keeps the part after the embedded NUL. Redacted, the text is "ab ***
    // c.d ***" and twenty e's, 34 characters.
    const std::string text = std::string("ab se cr/et c\0d se%20cr%2Fet", 28) + std::string(20, 'e');
    const std::string whole = redact(text);
    // Covers a limit of 0, cuts inside a mask (4 gives "ab *") and one limit past the end, which
    // must change nothing.
    for (size_t max = 0; max <= whole.size() + 1; max++) {
        char *out = lvsf_redact(text.data(), text.size(), max);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), whole.substr(0, max)) << max;
        std::free(out);
    }
}

TEST_F(Core, RedactJsonEscapedForms)
{
    lvsf_secret_add("se cr/et");
    lvsf_secret_add("q\"b\\s\tx");         // quote, backslash, TAB
    lvsf_secret_add("caf\xc3\xa9-key");     // UTF-8
    lvsf_secret_add("\xf0\x9f\x98\x80-key"); // outside the BMP
    // The brackets reveal a match that takes a byte too many or too few. The pair d83d, de00
    // combines to U+1F600, whose UTF-8 bytes f0 9f 98 80 are those registered above; half a pair
    // decodes to nothing.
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

// A secret still in use is never dropped to make room; superseded ones are,
// oldest first, once the registry holds eight.
TEST_F(Core, LiveSecretsStayRegistered)
{
    // Each holder keeps one live secret, and a new one supersedes the last. When other-key
    // replaces shared-key for SUBDL_KEY, shared-key stays live through PASSWORD.
    ASSERT_EQ(lvsf_secret_add("rest-key-1", LVSF_SECRET_REST_KEY), LVSF_OK);
    ASSERT_EQ(lvsf_secret_add("shared-key", LVSF_SECRET_SUBDL_KEY), LVSF_OK);
    ASSERT_EQ(lvsf_secret_add("shared-key", LVSF_SECRET_PASSWORD), LVSF_OK); // one entry, two holders
    ASSERT_EQ(lvsf_secret_add("token-1", LVSF_SECRET_TOKEN), LVSF_OK);
    ASSERT_EQ(lvsf_secret_add("token-2", LVSF_SECRET_TOKEN), LVSF_OK); // supersedes token-1
    ASSERT_EQ(lvsf_secret_add("other-key", LVSF_SECRET_SUBDL_KEY), LVSF_OK);
    // These have no holder, so they count as superseded at once and can only push out each other
    // and token-1. Beside four live entries there is room for old-16 to old-19.
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(lvsf_secret_add(("old-" + std::to_string(i)).c_str()), LVSF_OK);
    // Four live entries and the four newest superseded ones.
    EXPECT_EQ(redact("rest-key-1 shared-key token-2 other-key"), "*** *** *** ***");
    EXPECT_EQ(redact("token-1 old-15 old-16 old-19"), "token-1 old-15 *** ***");

    // The two releases and the short REST_KEY leave other-key as the only live entry.
    lvsf_secret_release(LVSF_SECRET_PASSWORD); // shared-key is no one's now
    lvsf_secret_release(LVSF_SECRET_TOKEN);
    ASSERT_EQ(lvsf_secret_add("abc", LVSF_SECRET_REST_KEY), LVSF_OK); // too short: supersedes only
    // Two additions evict two entries. Age counts from registration, not from release, so
    // rest-key-1 and shared-key go before token-2 and the old ones.
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(lvsf_secret_add(("new-" + std::to_string(i)).c_str()), LVSF_OK);
    EXPECT_EQ(redact("rest-key-1 shared-key token-2 other-key"), "rest-key-1 shared-key *** ***");
}

TEST_F(Core, ShutdownForgetsSecrets)
{
    lvsf_secret_add("hunter22");
    lvsubfetch_shutdown();
    // If the secret were still registered, this would come back masked.
    EXPECT_EQ(redact("hunter22"), "hunter22");
}

} // namespace

namespace {

// Shuts down around each test, since a secret left registered would mask text in the tests that
// follow.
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
    // Masking must come before the cut at 511. At 505 an unmasked cut would show "KEY-01", while
    // the masked text ends in "*** ta"; at 510 a single star fits. At 490 the masked message is
    // 498 bytes and is not cut at all.
    for (size_t before : {490u, 505u, 510u}) {
        lvsf_set_err("%s%s tail", std::string(before, 'x').c_str(), secret.c_str());
        std::string err = lvsubfetch_last_error();
        EXPECT_EQ(err.find("KEY-"), std::string::npos) << before;
        EXPECT_EQ(err, (std::string(before, 'x') + "*** tail").substr(0, 511)) << before;
    }
    std::string plain(700, 'y');
    // Without a secret the cut falls at the same length.
    lvsf_set_err("%s", plain.c_str());
    EXPECT_EQ(std::string(lvsubfetch_last_error()), plain.substr(0, 511));
}

TEST_F(CutSecrets, ExcerptCutAfterRedaction)
{
    const std::string secret = "se cr/et-0123456789abcdef0123456789";
    lvsf_secret_add(secret.c_str());
    // The secret is 35 bytes, so even after 140 it runs past the 159 bytes of the excerpt. Masked,
    // 158 leaves room for one star.
    for (size_t before : {140u, 150u, 158u}) {
        for (const std::string &form : {secret, std::string("se%20cr%2Fet-0123456789abcdef0123456789")}) {
            std::string body = std::string(before, 'b') + form + std::string(50, 'c');
            lvsf_http_fail(LVSF_P_SUBDL, "subdl", 500, body.c_str());
            std::string err = lvsubfetch_last_error();
            // The prefix and the b and c filling contain neither search text, so a hit could only
            // be a piece of the secret.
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
    // The token alone is far longer than an excerpt, so its end is found only if redaction reads
    // past the cut.
    const std::string token(1000, 't'), key = "K3y-0123456789abcdef0123456789ab";
    // The slash gives the secret distinct percent-encoded and JSON-escaped forms, which the first
    // three cases try in turn.
    lvsf_secret_add((token + "/x").c_str());
    lvsf_secret_add(key.c_str());
    // Holds a TAB: control characters may be blanked only after redaction, or the TAB would become
    // a space and the secret would no longer match.
    lvsf_secret_add("pa\tss word");
    std::string repeated;
    for (int i = 0; i < 40; i++)
        repeated += key;
    // 40 keys of 32 bytes shrink from 1280 bytes to 120 stars, so the whole masked run fits into
    // the excerpt.
    std::string masked_40;
    for (int i = 0; i < 40; i++)
        masked_40 += "***";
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
        // With blanking the final \x01 shows as a space, without it the byte stays; the secret is
        // masked either way.
        lvsf_http_fail(LVSF_P_SUBDL, "subdl", 403, c.body.c_str(), c.blank_controls);
        EXPECT_EQ(std::string(lvsubfetch_last_error()), "subdl: HTTP 403: " + c.excerpt) << c.body;
    }
}

} // namespace
