// The settings file: where it is, what it holds, and what it warns about.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures.h"
#include "settings.h"

namespace {

using lvsf_test::TempDir;

TEST(SettingsPath, FollowsXdgThenHome)
{
    // An empty or relative XDG value is treated like an unset one and falls back to the home
    // directory. With no home either, the path is empty, which read_settings takes as no file.
    struct {
        const char *xdg, *home, *expected;
    } cases[] = {
        {"/x/conf", "/home/u", "/x/conf/lvsubfetch/config"},
        {nullptr, "/home/u", "/home/u/.config/lvsubfetch/config"},
        {"", "/home/u", "/home/u/.config/lvsubfetch/config"},
        {"relative/conf", "/home/u", "/home/u/.config/lvsubfetch/config"},
        {nullptr, nullptr, ""},
        {"", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settings_path(c.xdg, c.home), c.expected) << (c.xdg ? c.xdg : "(unset)");
}

TEST(ReadSettings, ReadsKeyValueLines)
{
    TempDir dir;
    std::string path = dir.write("config",
                                 "# keys\n"
                                 "rest-key = abc123\n"
                                 "\n"
                                 "   # an indented comment\n"
                                 "subdl-key=first\n"
                                 "subdl-key =\t second \r\n"
                                 "rest-user = someone\n"
                                 "rest-password = p#ss = word\n"
                                 "lang = fr,en\n"
                                 "providers =\n"
                                 "colour = blue\n"
                                 "just words\n"
                                 "= orphan");
    // Owner-only access keeps the permission warning out of the exact list compared at the end.
    chmod(path.c_str(), 0600);
    settings s = read_settings(path);
    EXPECT_EQ(s.rest_key, "abc123");
    EXPECT_EQ(s.subdl_key, "second"); // the later line, blanks and CR dropped
    EXPECT_EQ(s.rest_user, "someone");
    // Only the first = splits the line, and # starts a comment only as the first non-blank
    // character.
    EXPECT_EQ(s.rest_password, "p#ss = word"); // the value runs to the end of the line
    EXPECT_EQ(s.lang, "fr,en");
    EXPECT_FALSE(s.providers); // an empty value sets nothing
    EXPECT_EQ(s.warnings, (std::vector<std::string>{path + ":11: unknown key 'colour'",
                                                     path + ":12: expected key = value",
                                                     path + ":13: unknown key ''"}));
}

TEST(ReadSettings, WarnsWhenOthersCanOpenAFileWithSecrets)
{
    // Read access for either the group (0640) or others (0604) is enough to warn, but only if the
    // file sets a secret. A user name isn't one, and neither is a key with an empty value.
    struct {
        const char *content;
        mode_t mode;
        bool warned;
    } cases[] = {
        {"rest-key = k\n", 0600, false},  {"rest-key = k\n", 0644, true},
        {"subdl-key = k\n", 0640, true},  {"rest-password = p\n", 0604, true},
        {"rest-key = k\n", 0400, false},  {"lang = en\nrest-user = u\n", 0644, false},
        {"rest-key =\n", 0644, false},
    };
    for (const auto &c : cases) {
        TempDir dir;
        std::string path = dir.write("config", c.content);
        // Set explicitly, since the mode of a newly created file depends on the umask.
        chmod(path.c_str(), c.mode);
        settings s = read_settings(path);
        // ASSERT, because warnings[0] is read below. The mode is printed in octal to match the
        // table.
        ASSERT_EQ(s.warnings.size(), c.warned ? 1u : 0u) << c.content << std::oct << c.mode;
        if (c.warned) {
            EXPECT_NE(s.warnings[0].find("chmod 600 " + path), std::string::npos) << s.warnings[0];
        }
    }
}

TEST(ReadSettings, AMissingFileIsQuietAndAnUnreadableOneIsNamed)
{
    TempDir dir;
    // The parent directory is missing as well, and that is just as quiet.
    settings none = read_settings(dir.path() + "/absent/config");
    EXPECT_FALSE(none.rest_key);
    EXPECT_TRUE(none.warnings.empty());
    EXPECT_TRUE(read_settings("").warnings.empty());
    // A directory exists but can't hold settings, so unlike a missing file it is reported.
    settings directory = read_settings(dir.path());
    ASSERT_EQ(directory.warnings.size(), 1u);
    EXPECT_EQ(directory.warnings[0], "cannot read " + dir.path() + ": not a regular file");
}

} // namespace
