// OpenSubtitles XML-RPC provider: the VIP placeholder check.
#include <gtest/gtest.h>

#include <string>

#include "lvsf_osdb.h"

namespace {

int nag(const std::string &s)
{
    return lvsf_is_vip_nag(s.data(), s.size());
}

TEST(OsdbVipNag, Markers)
{
    struct {
        std::string text;
        int expected;
    } cases[] = {
        {"1\r\n00:00:01,000 --> 00:00:10,000\r\nBecome OpenSubtitles.org VIP Member\r\n", 1},
        {"more downloads: osdb.link/vip\r\n", 1},
        {"OPENSUBTITLES.ORG vip", 1},
        {"see OSDB.LINK/VIP now", 1},
        {"OpenSubtitles.org  VIP", 0},     // the name and VIP are one space apart
        {"OpenSubtitles VIP", 0},          // the domain form is required
        {"osdb.link/vi", 0},
        {"1\r\n00:00:01,600 --> 00:00:04,200\r\nThe tide turns at dawn.\r\n", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nag(c.text), c.expected) << c.text;
}

TEST(OsdbVipNag, SizeLimitAndEmbeddedNul)
{
    std::string marker = "osdb.link/vip";
    std::string at_limit = std::string(4096 - marker.size(), 'x') + marker;
    EXPECT_EQ(nag(at_limit), 1);
    EXPECT_EQ(nag(at_limit + "\n"), 0); // 4097 bytes: a real subtitle
    EXPECT_EQ(nag(std::string("text\0", 5) + marker), 0);
    EXPECT_EQ(lvsf_is_vip_nag(nullptr, 0), 0);
}

} // namespace
