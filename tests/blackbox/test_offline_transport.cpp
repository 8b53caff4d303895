// Installing the offline transport through the exports.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "lvsubfetch.h"

namespace {

using lvsf_test::TempDir;

// Checks how the offline transport is installed, before any request goes through it. An install
// reads routes.txt from the given directory and needs at least one usable route; otherwise it
// returns an argument error with a message. The HTTP and IO installers are held to the same
// messages. A successful install clears the last error and starts with empty request records.
class OfflineTransport : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

TEST_F(OfflineTransport, InstallFailures)
{
    TempDir dir;
    // A comment, blank lines and a line with too few fields add no route, so the file can be read
    // but counts as empty.
    dir.write("comments/routes.txt", "# only a comment\n\n   \nGET /too few\n");
    std::string missing = dir.path() + "/missing";
    std::string long_dir(1024, 'd');
    // 1023 characters is the longest path accepted, so it fails only because the file is missing;
    // one more character, as in long_dir, is refused for its length.
    std::string longest = "/" + std::string(1022, 'd');
    std::string comments = dir.path() + "/comments";
    struct {
        const char *dir;
        std::string message;
    } cases[] = {
        {nullptr, "set_fake_http: dir is empty"},
        {"", "set_fake_http: dir is empty"},
        {missing.c_str(), "fake http: cannot read " + missing + "/routes.txt"},
        {longest.c_str(), "fake http: cannot read " + longest + "/routes.txt"},
        {long_dir.c_str(), "fake http: dir path too long"},
        {comments.c_str(), "fake http: " + comments + "/routes.txt has no routes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(lvsubfetch_set_fake_http(c.dir), LVSF_ERR_INVALID_ARG);
        // For the longest path the full message has 23 + 1023 + 11 = 1057 characters, so the
        // comparison must use the cut text.
        std::string stored = c.message.substr(0, 511); // the last error holds 511 bytes
        EXPECT_EQ(lvsubfetch_last_error(), stored);
        EXPECT_EQ(lvsubfetch_set_fake_io(c.dir), LVSF_ERR_INVALID_ARG);
        EXPECT_EQ(lvsubfetch_last_error(), stored);
    }
}

TEST_F(OfflineTransport, InstalledStateBeforeAnyRequest)
{
    TempDir dir;
    dir.write("routes.txt", "GET / - 200 -\n");
    EXPECT_STREQ(lvsubfetch_fake_last_headers_json(), "{}");
    // The tab makes the value invalid, which leaves a message for the install to clear.
    ASSERT_EQ(lvsubfetch_set_user_agent("bad\tvalue"), LVSF_ERR_INVALID_ARG);
    ASSERT_EQ(lvsubfetch_set_fake_http(dir.path().c_str()), 0);
    EXPECT_STREQ(lvsubfetch_last_error(), ""); // installing clears the last error
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);
    EXPECT_STREQ(lvsubfetch_fake_last_url(), "");
    EXPECT_STREQ(lvsubfetch_fake_last_body(), "");
    EXPECT_STREQ(lvsubfetch_fake_last_headers_json(), "{}");
    // Passing null for the IO table is accepted, and the header record still reads as an empty
    // object.
    EXPECT_EQ(lvsubfetch_set_io(nullptr), 0);
    EXPECT_STREQ(lvsubfetch_fake_last_headers_json(), "{}");
}

} // namespace
