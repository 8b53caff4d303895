// Version, names, base URLs, local file size and shutdown, through the
// shared object.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "lvsubfetch.h"

namespace {

// Drives the exports that send no request: version and name lookups, base URLs, file size, and the
// argument checks of the local hashes. The library keeps its hosts and last error for the whole
// process, so the fixture calls lvsubfetch_shutdown() before and after a test. Tests then start
// from the load state that ShutdownRestoresLoadState checks. Failing calls are judged by their
// return value together with the message left in lvsubfetch_last_error().
class FrameExports : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

TEST_F(FrameExports, VersionAndNames)
{
    EXPECT_STREQ(lvsubfetch_version(), "2.0.0");
    const char *errors[] = {"OK", "ERR_TRANSPORT", "ERR_HTTP", "ERR_PARSE", "ERR_EMPTY",
                            "ERR_NOT_FOUND", "ERR_INVALID_ARG", "ERR_NO_IO", "ERR_OOM",
                            "ERR_RESTRICTED", "ERR_NOT_ARMED"};
    // The array index is the numeric error code, so order matters: ERR_INVALID_ARG stands at index
    // 6, the bare 6 that SetHost expects.
    for (unsigned i = 0; i < 11; i++)
        EXPECT_STREQ(lvsubfetch_error_name(i), errors[i]);
    EXPECT_STREQ(lvsubfetch_error_name(11), "UNKNOWN");
    // Cast to unsigned, -1 becomes the largest value, so both ends of the range past the table are
    // tried.
    EXPECT_STREQ(lvsubfetch_error_name(static_cast<unsigned>(-1)), "UNKNOWN");
    const char *statuses[] = {"not-queried", "working", "reachable-but-empty",
                              "reachable-but-parsed-nothing", "down", "restricted"};
    for (unsigned i = 0; i < 6; i++)
        EXPECT_STREQ(lvsubfetch_status_name(i), statuses[i]);
    EXPECT_STREQ(lvsubfetch_status_name(6), "unknown");
}

TEST_F(FrameExports, DefaultHostsAreHttpsWithFixedPaths)
{
    struct {
        int provider;
        const char *scheme;
        const char *path;
    } cases[] = {{1, "https://", "/api/subapi.php"}, {2, "https://", "/xml-rpc"},
                 {4, "https://", "/api/hub"},        {8, "http://", ""},
                 {16, "https://", "/api/v1"},        {32, "https://", ""},
                 {64, "https://", "/api/v1"},        {128, "https://", ""}};
    for (const auto &c : cases) {
        std::string host = lvsubfetch_host(c.provider);
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        EXPECT_EQ(host.rfind(c.scheme, 0), 0u) << host;
        EXPECT_NE(host.back(), '/') << host;
        // The scheme goes first, or the search for the path would stop at the slashes of "://".
        std::string rest = host.substr(std::string(c.scheme).size());
        std::string path = rest.find('/') == std::string::npos ? "" : rest.substr(rest.find('/'));
        EXPECT_EQ(path, c.path) << host;
    }
    std::string hub = lvsubfetch_host(4), cloud = lvsubfetch_host(128);
    EXPECT_EQ(hub, cloud + "/api/hub") << "hub and cloud share one host";
}

TEST_F(FrameExports, SetHost)
{
    // A provider must be a single known bit: 0 has none, 3 has two, 256 lies past 128, and -1 has
    // all bits set.
    for (int bad : {0, 3, 256, -1}) {
        EXPECT_EQ(lvsubfetch_set_host(bad, "https://x"), 6);
        EXPECT_STREQ(lvsubfetch_last_error(), "set_host: provider must be one LVSF_P_* bit");
        EXPECT_STREQ(lvsubfetch_host(bad), "");
        EXPECT_EQ(lvsubfetch_provider_status(bad), 0);
        EXPECT_EQ(lvsubfetch_provider_http_code(bad), 0);
    }
    // The scheme is compared case-sensitively and needs both slashes.
    for (const char *bad : {"", "HTTP://x", "ftp://x", "https:/x"}) {
        EXPECT_EQ(lvsubfetch_set_host(1, bad), 6) << bad;
        EXPECT_STREQ(lvsubfetch_last_error(), "set_host: base_url must start with http:// or https://");
    }
    struct {
        const char *given;
        const char *stored;
    } trims[] = {{"https://h/api///", "https://h/api"},
                 {"https:///", "https://"},
                 {"http:///", "http:///"},
                 {"http:////", "http:///"},
                 {"http://", "http://"},
                 {"https://", "https://"}};
    for (const auto &t : trims) {
        ASSERT_EQ(lvsubfetch_set_host(LVSF_P_SUBDL, t.given), 0) << t.given;
        EXPECT_STREQ(lvsubfetch_host(LVSF_P_SUBDL), t.stored) << t.given;
    }
    // The comma operator runs the shutdown first, so the default host is read; the std::string
    // keeps a copy that later set_host calls cannot alter.
    std::string def = (lvsubfetch_shutdown(), lvsubfetch_host(LVSF_P_OSDB_REST));
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_OSDB_REST, "http://127.0.0.1:9"), 0);
    // A null base URL puts the default back.
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_OSDB_REST, nullptr), 0);
    EXPECT_EQ(def, lvsubfetch_host(LVSF_P_OSDB_REST));
}

TEST_F(FrameExports, FileSize)
{
    lvsf_test::TempDir dir;
    std::string path = dir.write("v.bin", std::string(1234, 'x'));
    EXPECT_EQ(lvsubfetch_file_size(path.c_str()), 1234);
    // This must come before the missing file: the message is still empty from SetUp, which shows
    // that an empty path sets none.
    EXPECT_EQ(lvsubfetch_file_size(""), -1);
    EXPECT_STREQ(lvsubfetch_last_error(), "") << "empty path sets no message";
    EXPECT_EQ(lvsubfetch_file_size((dir.path() + "/missing").c_str()), -1);
    EXPECT_STREQ(lvsubfetch_last_error(), "file_size: cannot open");
    // Clears the message of the missing file, so the same text below can only come from the
    // directory call.
    lvsubfetch_shutdown();
    EXPECT_EQ(lvsubfetch_file_size(dir.path().c_str()), -1) << "a directory has no size";
    EXPECT_STREQ(lvsubfetch_last_error(), "file_size: cannot open");
}

TEST_F(FrameExports, LocalHashPathErrors)
{
    EXPECT_EQ(lvsubfetch_hash_shooter(""), nullptr);
    EXPECT_STREQ(lvsubfetch_last_error(), "hash_shooter: path is empty");
    EXPECT_EQ(lvsubfetch_hash_opensubtitles(nullptr), nullptr);
    EXPECT_STREQ(lvsubfetch_last_error(), "hash_opensubtitles: path is empty");
}

TEST_F(FrameExports, ShutdownRestoresLoadState)
{
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_SHOOTER, "http://127.0.0.1:1"), 0);
    // Fails on purpose, to leave a message for the shutdown to clear.
    lvsubfetch_set_host(0, "x");
    ASSERT_STRNE(lvsubfetch_last_error(), "");
    lvsubfetch_shutdown();
    EXPECT_STREQ(lvsubfetch_last_error(), "");
    EXPECT_STRNE(lvsubfetch_host(LVSF_P_SHOOTER), "http://127.0.0.1:1");
    EXPECT_EQ(lvsubfetch_last_http_code(), 0);
    EXPECT_EQ(lvsubfetch_result_count(), 0);
}

} // namespace
