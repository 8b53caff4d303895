// Provider API keys and the REST login: validation, storage, redaction, wiping.
#include <gtest/gtest.h>

#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_keys.h"
#include "fixtures.h"
#include "lvsubfetch.h"
#include "transport/lvsf_http.h"

using lvsf_test::text_of;

namespace {

// Exercises the stores for provider keys and the REST login, and the registry of secrets that
// hides them in error messages. Values go in through the public setters and are read back through
// the internal getters, while redaction is seen by putting a text into the last error and reading
// it again. All of this state belongs to the process, so the fixture shuts the library down before
// and after each test; otherwise a key left by one test would be stored, or redacted, in the next.
class Keys : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

// The last error after quoting text in a message.
std::string quoted(const std::string &text)
{
    // The text is an argument and not the format, so a percent sign in it, as in
    // "first%2Fkey%2B1", is not taken for a directive. Redaction shows in the returned sentence: a
    // registered secret gives "said ***.".
    lvsf_set_err("said %s.", text.c_str());
    return lvsubfetch_last_error();
}

TEST_F(Keys, OnlyRestAndSubdlTakeKeys)
{
    // 80 is 16 + 64, both accepted providers at once, and -1 has every bit set. Both are refused,
    // so the argument must equal one provider and not merely contain its bit.
    for (int provider : {0, 1, 2, 4, 8, 32, 128, 80, -1}) {
        EXPECT_EQ(lvsubfetch_set_provider_api_key(provider, "abcd1234"), LVSF_ERR_INVALID_ARG);
        EXPECT_STREQ(lvsubfetch_last_error(),
                     "set_provider_api_key: provider must be LVSF_P_OSDB_REST or LVSF_P_SUBDL");
    }
    EXPECT_EQ(lvsf_api_key(2), nullptr);
    EXPECT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), LVSF_OK);
    EXPECT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key"), LVSF_OK);
    // Read back by number, which also pins the constants to 16 and 64.
    EXPECT_EQ(text_of(lvsf_api_key(16)), "rest-key");
    EXPECT_EQ(text_of(lvsf_api_key(64)), "subdl-key");
    EXPECT_EQ(lvsf_api_key(48), nullptr);
}

TEST_F(Keys, InvalidKeysKeepThePreviousOne)
{
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "good-key"), LVSF_OK);
    // 257 characters is one more than the longest key accepted below. The other rows hold a blank,
    // a control character or DEL, at the start, middle or end; none is trimmed into a valid key.
    const std::string bad[] = {std::string(257, 'k'), "with space", "with\ttab", "del\x7f",
                               "cr\rlf\n", " lead"};
    for (const std::string &key : bad) {
        // Every row expects the same message. Without this reset, the text left by the row before
        // could satisfy the check.
        lvsf_clear_err();
        EXPECT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, key.c_str()), LVSF_ERR_INVALID_ARG)
            << key;
        EXPECT_STREQ(lvsubfetch_last_error(), "set_provider_api_key: key is not a valid header token");
        // Validation comes before replacement, so a refused key leaves the stored one usable.
        EXPECT_EQ(text_of(lvsf_api_key(64)), "good-key");
    }
    // Length 256 is still allowed, as are bytes above 0x7f and punctuation such as quotes and
    // percent signs. Each key must come back byte for byte.
    const std::string good[] = {std::string(256, 'k'), "\xc3\xa9t\xc3\xa9-key", "a\"b/c%d+e=f"};
    for (const std::string &key : good) {
        EXPECT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, key.c_str()), LVSF_OK) << key;
        EXPECT_EQ(text_of(lvsf_api_key(64)), key);
    }
}

TEST_F(Keys, ClearingWithNoneOrEmpty)
{
    lvsf_set_err("kept");
    // Clearing a key that was never set succeeds and leaves an earlier error message in place.
    EXPECT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, nullptr), LVSF_OK); // none set
    EXPECT_STREQ(lvsubfetch_last_error(), "kept");
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), LVSF_OK);
    EXPECT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, ""), LVSF_OK);
    EXPECT_EQ(lvsf_api_key(16), nullptr);
    // Set again so that the null pointer has something to clear; after the empty string the store
    // is already empty.
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), LVSF_OK);
    EXPECT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, nullptr), LVSF_OK);
    EXPECT_EQ(lvsf_api_key(16), nullptr);
}

TEST_F(Keys, KeysAreRedactedAndStaySoWhenReplaced)
{
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "first/key+1"), LVSF_OK);
    // Replacing a key does not take the old one out of the registry. An error that still quotes
    // the first key has to stay masked.
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "second-key"), LVSF_OK);
    EXPECT_EQ(quoted("first/key+1"), "said ***.");
    EXPECT_EQ(quoted("first%2Fkey%2B1"), "said ***."); // percent-encoded form
    EXPECT_EQ(quoted("second-key"), "said ***.");
    // Too short for the registry: stored, but not redacted.
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "abc"), LVSF_OK);
    EXPECT_EQ(text_of(lvsf_api_key(64)), "abc");
    EXPECT_EQ(quoted("abc"), "said abc.");
}

TEST_F(Keys, Login)
{
    EXPECT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_SUBDL, "user", "pass"), LVSF_ERR_INVALID_ARG);
    EXPECT_STREQ(lvsubfetch_last_error(), "set_provider_credentials: only LVSF_P_OSDB_REST has a login");
    // The refused call must not have stored its user name.
    EXPECT_EQ(lvsf_cred_user(), nullptr);

    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", "s3cret pass"), LVSF_OK);
    EXPECT_EQ(text_of(lvsf_cred_user()), "alice");
    EXPECT_EQ(text_of(lvsf_cred_pass()), "s3cret pass");
    EXPECT_EQ(quoted("alice:s3cret pass"), "said alice:***."); // the user name is no secret
    // The encoded form of a password is masked as well, here with its blank as %20.
    EXPECT_EQ(quoted("s3cret%20pass"), "said ***.");

    // A null password is accepted as an empty one. It replaces the earlier password and does not
    // cancel the login.
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "bob", nullptr), LVSF_OK);
    EXPECT_EQ(text_of(lvsf_cred_user()), "bob");
    EXPECT_EQ(text_of(lvsf_cred_pass()), "");

    // The user name alone decides: null or empty clears both halves, and the password passed along
    // is not kept. The cast gives both list elements the type const char *, without which the
    // loop's list would not compile.
    for (const char *clear : {"", static_cast<const char *>(nullptr)}) {
        ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "carol", "pw12"), LVSF_OK);
        EXPECT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, clear, "ignored"), LVSF_OK);
        EXPECT_EQ(lvsf_cred_user(), nullptr);
        EXPECT_EQ(lvsf_cred_pass(), nullptr);
    }
}

// The login travels as JSON: a user or password that is not UTF-8 (ISO
// 8859-1 from a shell's settings, say) is refused, and the old login kept.
TEST_F(Keys, LoginThatIsNotUtf8IsRefused)
{
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", "s3cret pass"), LVSF_OK);
    const struct {
        const char *user, *password, *message;
    } cases[] = {
        {"j\xf6" "rg", "pass", "set_provider_credentials: user is not valid UTF-8"},
        {"bob", "p\xe4" "ss", "set_provider_credentials: password is not valid UTF-8"},
        {"bob", "pass\xc3", "set_provider_credentials: password is not valid UTF-8"},
        {"bob", "\xed\xa0\x80" "pass", "set_provider_credentials: password is not valid UTF-8"},
        {"\xc0\xaf" "bob", "pass", "set_provider_credentials: user is not valid UTF-8"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, c.user, c.password),
                  LVSF_ERR_INVALID_ARG)
            << c.user;
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(text_of(lvsf_cred_user()), "alice");
        EXPECT_EQ(text_of(lvsf_cred_pass()), "s3cret pass");
    }
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "j\xc3\xb6rg", "p\xc3\xa4ss"), LVSF_OK);
    EXPECT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "", "p\xe4" "ss"), LVSF_OK) << "clears";
    EXPECT_EQ(lvsf_cred_user(), nullptr);
}

TEST_F(Keys, ShutdownWipesEverything)
{
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key"), LVSF_OK);
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key"), LVSF_OK);
    ASSERT_EQ(lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "alice", "password"), LVSF_OK);
    // Called with both keys and the login set, so that each store and the registry has something
    // to lose.
    lvsubfetch_shutdown();
    EXPECT_EQ(lvsf_api_key(16), nullptr);
    EXPECT_EQ(lvsf_api_key(64), nullptr);
    EXPECT_EQ(lvsf_cred_user(), nullptr);
    EXPECT_EQ(lvsf_cred_pass(), nullptr);
    EXPECT_EQ(quoted("rest-key password"), "said rest-key password."); // registry wiped too
}

} // namespace
