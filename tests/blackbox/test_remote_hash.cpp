// Hashing a video on an HTTP server by byte ranges: against the loopback
// server through the built-in libcurl backend, and failures through the
// offline transport and a small backend of the test's own.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "http_server.h"
#include "lvsubfetch.h"
#include "noise.h"
#include "sparse_file.h"

using lvsf_test::HttpServer;
using lvsf_test::noise;
using lvsf_test::TempDir;

namespace {

// The message for a redirect left unfollowed. It has the same wording as the 404 and 500 cases
// further down, with the status filled in, and it is compared whole, dash included, so a change of
// wording in the library has to be made here too.
const char k_302[] =
    "hash_http_url: HTTP 302 for a byte range — no remote hash, fall back to title/IMDb search";

// The document the library must write for a file hashed with both hashes.
std::string expected_json(const std::string &osdb, const std::string &shooter, int64_t size,
                          int requests, int64_t bytes)
{
    // Tests compare this text with the output buffer character by character, so field order and
    // the absence of spaces are part of the contract. A hash that was not made appears as an empty
    // string, not as a missing field; sizes and counts are bare numbers.
    return "{\"osdb\":\"" + osdb + "\",\"shooter\":\"" + shooter +
           "\",\"file_size\":" + std::to_string(size) + ",\"requests\":" +
           std::to_string(requests) + ",\"bytes\":" + std::to_string(bytes) + "}";
}

// Gives each test a fresh directory, a loopback server over it and a library using the built-in
// backend. A test writes a video into dir, hashes it through hash(), then compares the result with
// the local-file hashes and with what the server logged.
class RemoteHash : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shutdown comes first to drop whatever transport an earlier test installed. It leaves
        // none behind, so the null call that follows is needed to put the built-in backend in
        // place; without it a hash ends with LVSF_ERR_NO_IO.
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), LVSF_OK);
        clear_log();
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // Hashes into the shared out buffer, asking for both hashes unless a mask is given, and
    // returns the library's code. Each call overwrites the result of the one before.
    int hash(const std::string &url, unsigned mask = 3, const char *headers = nullptr)
    {
        // Filled with a non-zero byte so that a later check for an empty string proves the library
        // wrote the terminator itself, rather than finding a buffer that was blank already.
        std::memset(out, 'X', sizeof out);
        return lvsubfetch_hash_http_url(url.c_str(), headers, mask, out, sizeof out);
    }

    // One request as a server logged it.
    struct logged {
        std::string range; // "-" without one
        int connection;    // the server's number for the TCP connection
        std::vector<std::string> hosts; // the values of its Host lines
    };

    // The requests a server saw since its log was last cleared, in order;
    // clears the log.
    static std::vector<logged> requests_seen(const std::string &log_url)
    {
        // The URL decides whether the log is emptied: the callers here pass clear=1, so a second
        // call returns just what came after the first. The exact counts in the tests rest on these
        // log fetches not showing up as entries themselves.
        std::string log = fetch(log_url);
        rapidjson::Document doc;
        doc.Parse(log.c_str());
        std::vector<logged> requests;
        for (const auto &entry : doc.GetArray()) {
            logged r{"-", entry["connection"].GetInt(), {}};
            // Headers are logged as [name, value] pairs in a list, not as an object, so a name
            // sent twice is still visible. The names are matched with exact case. A repeated Range
            // keeps its last value, while Host values are collected one by one so that a duplicate
            // can be noticed.
            for (const auto &h : entry["headers"].GetArray()) {
                if (std::string(h[0].GetString()) == "Range")
                    r.range = h[1].GetString();
                if (std::string(h[0].GetString()) == "Host")
                    r.hosts.push_back(h[1].GetString());
            }
            requests.push_back(r);
        }
        return requests;
    }
    std::vector<logged> requests_seen() { return requests_seen(server.url("/_log?clear=1")); }
    // Reduces the log to its Range values, with "-" for a request that had none, so the size of
    // the result is also the number of requests. It clears the log as a side effect when the URL
    // asks for that, so one call per check is the rule.
    static std::vector<std::string> ranges_seen(const std::string &log_url)
    {
        std::vector<std::string> ranges;
        for (const auto &r : requests_seen(log_url))
            ranges.push_back(r.range);
        return ranges;
    }
    std::vector<std::string> ranges_seen() { return ranges_seen(server.url("/_log?clear=1")); }
    void clear_log() { fetch(server.url("/_log?clear=1")); }

    // A GET outside the library, so its codes and last error stay untouched.
    static std::string fetch(const std::string &url)
    {
        // The URL goes to Python as an argument in single quotes, which keeps the shell from
        // acting on ? and & in it; a URL passed here must therefore contain no single quote. The
        // ten-second timeout keeps a stuck server from hanging the test.
        return lvsf_test::command_output(
            std::string("'") + LVSF_PYTHON +
            "' -c 'import sys, urllib.request; sys.stdout.write(urllib.request."
            "urlopen(sys.argv[1], timeout=10).read().decode())' '" + url + "'");
    }

    // Declared before the server because members are built in this order and destroyed in reverse:
    // the server needs the path when it starts, and it is gone before the directory is.
    TempDir dir;
    HttpServer server{dir.path()};
    char out[512];
};

} // namespace

TEST_F(RemoteHash, MatchesLocalHashesWithTheFewestRequests)
{
    // The sizes sit on the edges where a Shooter block leaves the 65536-byte head or tail. At
    // 184322 the block at one third is 61440-65535 and just fits the head; at 184323 it ends at
    // 65536 and costs a third request. At 196607 the block at two thirds starts at 131070, one
    // byte before the tail, which makes four.
    const struct {
        size_t size;
        int requests;
    } cases[] = {{5000, 1}, {65536, 1}, {100000, 2}, {184322, 2}, {184323, 3}, {196607, 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        std::string name = "v" + std::to_string(c.size) + ".mkv";
        std::string path = dir.write(name, noise(c.size, uint32_t(c.size)));
        ASSERT_EQ(hash(server.url("/files/" + name)), LVSF_OK) << lvsubfetch_last_error();
        // A file of 8192 bytes or less gets no Shooter hash, so the 5000-byte case expects an
        // empty one while its other hash is still made.
        const char *shooter = c.size > 8192 ? lvsubfetch_hash_shooter(path.c_str()) : "";
        std::string shooter_text = shooter;
        // The bytes fetched: the head, capped by the file size, a full 65536-byte tail once the
        // file is longer than the head, and 4096 for each request past two. The tail is not
        // shortened where it overlaps the head: 100000 gives 131072. For 196607 the sum is 65536 +
        // 65536 + 8192 = 139264.
        int64_t bytes = int64_t(std::min<size_t>(c.size, 65536)) +
                        (c.size > 65536 ? 65536 : 0) + 4096 * (c.requests - 2 > 0 ? c.requests - 2 : 0);
        EXPECT_EQ(out, expected_json(lvsubfetch_hash_opensubtitles(path.c_str()), shooter_text,
                                     int64_t(c.size), c.requests, bytes));
        // Checks the count the library reports against the server's own, and empties the log for
        // the next size.
        EXPECT_EQ(ranges_seen().size(), size_t(c.requests));
    }
    // Both codes still hold the status of the last range request, because the log was read outside
    // the library.
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_CLOUD), 206);
    EXPECT_EQ(lvsubfetch_last_http_code(), 206);
}

TEST_F(RemoteHash, RangesAskedFor)
{
    dir.write("v.mkv", noise(196607, 1));
    ASSERT_EQ(hash(server.url("/files/v.mkv")), LVSF_OK);
    // Head, tail, then the blocks at two thirds and one third.
    std::vector<std::string> expected = {"bytes=0-65535", "bytes=131071-196606",
                                         "bytes=131070-135165", "bytes=65535-69630"};
    EXPECT_EQ(ranges_seen(), expected);
}

TEST_F(RemoteHash, RequestsShareOneConnectionUntilShutdown)
{
    dir.write("v.mkv", noise(196607, 7));
    std::string url = server.url("/files/v.mkv");
    ASSERT_EQ(hash(url), LVSF_OK) << lvsubfetch_last_error();
    ASSERT_EQ(hash(url), LVSF_OK) << lvsubfetch_last_error();
    std::vector<logged> before = requests_seen();
    // Two hashes of four requests each. The assertion also guards the use of before[0] below.
    ASSERT_EQ(before.size(), 8u);
    for (const auto &r : before)
        EXPECT_EQ(r.connection, before[0].connection) << r.range;

    // Shutdown has to close the kept connection and also removes the backend, so one is installed
    // again before the third hash. That hash must then arrive on a different connection, and its
    // own four requests must share it.
    lvsubfetch_shutdown();
    ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), LVSF_OK);
    ASSERT_EQ(hash(url), LVSF_OK) << lvsubfetch_last_error();
    std::vector<logged> after = requests_seen();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_NE(after[0].connection, before[0].connection);
    for (const auto &r : after)
        EXPECT_EQ(r.connection, after[0].connection) << r.range;
}

TEST_F(RemoteHash, HashMaskSelectsTheHashes)
{
    std::string path = dir.write("v.mkv", noise(196607, 2));
    std::string url = server.url("/files/v.mkv");
    std::string osdb = lvsubfetch_hash_opensubtitles(path.c_str());
    std::string shooter = lvsubfetch_hash_shooter(path.c_str());
    // The first hash needs just the head and the tail: two requests and 131072 bytes.
    ASSERT_EQ(hash(url, 1), LVSF_OK);
    EXPECT_EQ(out, expected_json(osdb, "", 196607, 2, 131072));
    // The Shooter hash alone costs as much as both together. Its first and last blocks, at 4096
    // and at size - 8192, are taken from the full head and tail, and the two middle blocks come as
    // requests of their own.
    ASSERT_EQ(hash(url, 2), LVSF_OK);
    EXPECT_EQ(out, expected_json("", shooter, 196607, 4, 139264));
    // A mask of 0 means both hashes, the same as 3.
    ASSERT_EQ(hash(url, 0), LVSF_OK);
    EXPECT_EQ(out, expected_json(osdb, shooter, 196607, 4, 139264));
}

TEST_F(RemoteHash, SparseFileOfSeveralGiB)
{
    // The LL suffix makes the product 64-bit; in int it would overflow. The size is 5368713441, so
    // the tail starts at 5368647905, past what 32 bits can hold, and the block at two thirds
    // starts at 3579142294, past what a signed 32-bit offset can hold.
    const int64_t size = 5LL * 1024 * 1024 * 1024 + 4321;
    std::string path = dir.path() + "/big.mkv";
    // Markers go at the start of the file, in each of the four Shooter blocks and on the very last
    // byte. A range fetched from a wrong or truncated offset would miss its marker and change a
    // hash, where a file of nothing but zeros would hash the same from many places.
    lvsf_test::make_sparse_file(path, size,
                                {{0, "head"}, {4096, "b0"}, {size / 3, "b2"},
                                 {2 * (size / 3), "b1"}, {size - 8192, "b3"}, {size - 1, "t"}});
    // The shared server reads a file whole; this one reads only what it sends.
    HttpServer big(dir.path());
    ASSERT_EQ(hash(big.url("/files/big.mkv")), LVSF_OK) << lvsubfetch_last_error();
    EXPECT_EQ(out, expected_json(lvsubfetch_hash_opensubtitles(path.c_str()),
                                 lvsubfetch_hash_shooter(path.c_str()), size, 4, 139264));
    EXPECT_EQ(ranges_seen(big.url("/_log?clear=1")).size(), 4u);

    // A server that ignores Range: one request, cut off after its first piece.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hash(big.url("/norange/big.mkv")), LVSF_ERR_NOT_FOUND);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(ranges_seen(big.url("/_log?clear=1")).size(), 1u);
    EXPECT_STREQ(lvsubfetch_last_error(), "hash_http_url: the server ignored Range (HTTP 200); "
                                          "transfer stopped after the first chunk");
    EXPECT_STREQ(out, "");
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_CLOUD), 200);
}

TEST_F(RemoteHash, ServerIgnoringRange)
{
    // The same refusal for a small file, so it does not depend on the body being too large to
    // fetch.
    dir.write("v.mkv", noise(100000, 3));
    EXPECT_EQ(hash(server.url("/norange/v.mkv")), LVSF_ERR_NOT_FOUND);
    EXPECT_STREQ(lvsubfetch_last_error(), "hash_http_url: the server ignored Range (HTTP 200); "
                                          "transfer stopped after the first chunk");
    EXPECT_EQ(ranges_seen().size(), 1u);
}

TEST_F(RemoteHash, RedirectFollowedOnlyWithoutExtraHeaders)
{
    // At 70000 bytes the head and tail overlap and hold the Shooter blocks too (23333 and 46666
    // are their middle offsets), so a hash takes two ranges and the redirects are easy to count.
    std::string path = dir.write("v.mkv", noise(70000, 4));
    std::string url = server.url("/redirect/302?to=/files/v.mkv");
    ASSERT_EQ(hash(url), LVSF_OK) << lvsubfetch_last_error();
    EXPECT_EQ(out, expected_json(lvsubfetch_hash_opensubtitles(path.c_str()),
                                 lvsubfetch_hash_shooter(path.c_str()), 70000, 2, 131072));
    // The redirect target is not remembered between ranges: each range goes to the original URL
    // and is redirected again. The reported request count is still 2, as redirects are not
    // included in it.
    EXPECT_EQ(ranges_seen().size(), 4u); // two redirects, two ranges
    clear_log();

    // With a caller's header the redirect is not followed, so the Cookie goes no further than the
    // URL it was given for. The 302 itself becomes the result after a single request.
    EXPECT_EQ(hash(url, 3, "{\"Cookie\":\"session=1\"}"), LVSF_ERR_NOT_FOUND);
    EXPECT_STREQ(lvsubfetch_last_error(), k_302);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_CLOUD), 302);
    EXPECT_EQ(ranges_seen().size(), 1u);
}

TEST_F(RemoteHash, RelativeRedirectsResolveAgainstThePath)
{
    // Both files have the same size but different contents, so a Location resolved to the wrong
    // one succeeds with a wrong hash and is caught by the comparison.
    std::string deep = dir.write("d1/d2/v.mkv", noise(70000, 13));
    std::string top = dir.write("d1/top.mkv", noise(70000, 14));
    std::string origin = server.url();
    // The Location forms of RFC 3986: plain and dotted relative paths, a query alone, an absolute
    // path, a URL without a scheme and a full URL. The case with four "../" climbs one level more
    // than /files/d1/d2/ has, and the extra step stops at the root. The query-only case keeps the
    // path and replaces the query.
    const struct {
        std::string from, location, path, file;
    } cases[] = {
        {"/files/d1/d2/start", "v.mkv", "/files/d1/d2/v.mkv", deep},
        {"/files/d1/d2/start", "./v.mkv", "/files/d1/d2/v.mkv", deep},
        {"/files/d1/d2/start", "../top.mkv", "/files/d1/top.mkv", top},
        {"/files/d1/d2/start", "../../../../files/d1/top.mkv", "/files/d1/top.mkv", top},
        {"/files/d1/d2/v.mkv", "?x=1", "/files/d1/d2/v.mkv?x=1", deep},
        {"/files/d1/d2/start", "/files/d1/top.mkv", "/files/d1/top.mkv", top},
        {"/files/d1/d2/start", "//" + origin.substr(7) + "/files/d1/top.mkv", "/files/d1/top.mkv",
         top},
        {"/files/d1/d2/start", origin + "/files/d1/d2/v.mkv", "/files/d1/d2/v.mkv", deep},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.location);
        clear_log();
        std::string to;
        // Each byte is percent-encoded so that characters such as ?, = and / stay inside the value
        // of "to" instead of altering the request's own URL. A dot becomes %2E. The buffer holds
        // the percent sign, two digits and the terminator, and the unsigned type keeps the value
        // within two digits.
        for (unsigned char ch : c.location) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", ch);
            to += hex;
        }
        ASSERT_EQ(hash(server.url(c.from + "?to=" + to)), LVSF_OK) << lvsubfetch_last_error();
        EXPECT_EQ(out, expected_json(lvsubfetch_hash_opensubtitles(c.file.c_str()),
                                     lvsubfetch_hash_shooter(c.file.c_str()), 70000, 2, 131072));
        std::string log = fetch(server.url("/_log"));
        // The hash alone cannot tell whether a query such as ?x=1 was kept, so the path that was
        // asked for is looked up in the log as well.
        EXPECT_NE(log.find("\"path\":\"" + c.path + "\""), std::string::npos) << log;
    }
}

TEST_F(RemoteHash, CompressedRangesAreRefused)
{
    std::string path = dir.write("v.mkv", noise(200000, 15));
    // Content-Encoding lines make one list, "identity" first or not.
    const struct {
        const char *query, *sent;
    } cases[] = {
        {"coding=gzip", "gzip"},
        {"coding=deflate", "deflate"},
        {"coding=raw-deflate", "deflate"},
        {"coding=identity,gzip&lines=each", "identity, gzip"},
        {"coding=identity,gzip", "identity, gzip"},
        {"coding=gzip,identity&lines=each", "gzip, identity"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(hash(server.url(std::string("/gzip/v.mkv?") + c.query)), LVSF_ERR_PARSE);
        EXPECT_EQ(lvsubfetch_last_error(),
                  std::string("hash_http_url: the server compressed the byte range "
                              "(Content-Encoding: ") +
                      c.sent + ") — no remote hash");
        EXPECT_STREQ(out, "");
    }
    // Identity means no coding, even when repeated on two lines, so this range is accepted. The
    // plain request that follows overwrites out, and its result is the one compared.
    ASSERT_EQ(hash(server.url("/gzip/v.mkv?coding=identity,identity&lines=each")), LVSF_OK);
    ASSERT_EQ(hash(server.url("/files/v.mkv")), LVSF_OK);
    EXPECT_EQ(out, expected_json(lvsubfetch_hash_opensubtitles(path.c_str()),
                                 lvsubfetch_hash_shooter(path.c_str()), 200000, 4, 139264));
}

TEST_F(RemoteHash, FileReplacedBetweenRanges)
{
    const struct {
        const char *validator, *message;
    } cases[] = {
        {"etag", "hash_http_url: the file changed between requests (its ETag differs)"},
        {"last-modified",
         "hash_http_url: the file changed between requests (its Last-Modified differs)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.validator);
        // Both files are written anew for each case, because the replacement in the case before
        // has changed what v.mkv holds. They are equally long, so the size in Content-Range gives
        // nothing away and the validator alone can show the change.
        dir.write("v.mkv", noise(200000, 16));
        std::string next = dir.write("next.mkv", noise(200000, 17));
        // A day older, so that the dates differ too.
        auto when = std::filesystem::last_write_time(next);
        std::filesystem::last_write_time(next, when - std::chrono::hours(24));
        clear_log();
        EXPECT_EQ(hash(server.url(std::string("/files/v.mkv?replace=next.mkv&validator=") +
                                  c.validator)),
                  LVSF_ERR_PARSE);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_STREQ(out, "");
        // The second answer already shows the change, and no further range is requested after it.
        EXPECT_EQ(ranges_seen().size(), 2u);
    }
    // The file that took its place hashes as itself.
    std::string path = dir.path() + "/v.mkv";
    ASSERT_EQ(hash(server.url("/files/v.mkv")), LVSF_OK) << lvsubfetch_last_error();
    EXPECT_EQ(out, expected_json(lvsubfetch_hash_opensubtitles(path.c_str()),
                                 lvsubfetch_hash_shooter(path.c_str()), 200000, 4, 139264));
}

// A server (or a cache in front of it) that strips the validators from some
// answers: the file may have changed unseen, so nothing is hashed. With no
// validator on any answer the hash is made as the ranges come.
TEST_F(RemoteHash, ValidatorsOnSomeAnswersOnly)
{
    std::string path = dir.write("v.mkv", noise(200000, 19));
    const std::string etag_dropped = "hash_http_url: the file changed between requests (the first "
                                     "answer carried an ETag, a later one none)";
    // At 200000 bytes the requests start at 0, 134464, 133332 and 66666. The span in "bare" picks
    // which answers lose their validator: 65536-200000 first affects the tail, the second request;
    // 66666-66666 affects just the fourth; 0-0 just the first, where the mismatch appears once the
    // second answer brings an ETag.
    const struct {
        const char *query;
        int code;
        size_t requests;
        std::string message;
    } cases[] = {
        {"bare=65536-200000", LVSF_ERR_PARSE, 2, etag_dropped},
        {"bare=66666-66666", LVSF_ERR_PARSE, 4, etag_dropped}, // the last Shooter block
        {"validator=last-modified&bare=65536-200000", LVSF_ERR_PARSE, 2,
         "hash_http_url: the file changed between requests (the first answer carried a "
         "Last-Modified date, a later one none)"},
        {"bare=0-0", LVSF_ERR_PARSE, 2,
         "hash_http_url: the file changed between requests (the first answer carried none, a later "
         "one an ETag)"},
        {"validator=none", LVSF_OK, 4, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        // Each case starts from a freshly set up library, so the message it expects, empty in the
        // last case, does not depend on the case before.
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), LVSF_OK);
        clear_log();
        EXPECT_EQ(hash(server.url(std::string("/files/v.mkv?") + c.query)), c.code);
        EXPECT_EQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(ranges_seen().size(), c.requests);
        if (c.code == LVSF_OK)
            EXPECT_EQ(out, expected_json(lvsubfetch_hash_opensubtitles(path.c_str()),
                                         lvsubfetch_hash_shooter(path.c_str()), 200000, 4, 139264));
        else
            EXPECT_STREQ(out, "");
    }
}

TEST_F(RemoteHash, ExtraHeadersReachTheServer)
{
    dir.write("v.mkv", noise(9000, 5));
    // Headers may also be given as an array of "Name: value" lines instead of an object. With 9000
    // bytes the head is the whole file, so there is one request to look at.
    ASSERT_EQ(hash(server.url("/files/v.mkv"), 3, "[\"Cookie: a=1\",\"X-Token: t\"]"), LVSF_OK);
    std::string log = fetch(server.url("/_log"));
    EXPECT_NE(log.find("[\"Cookie\",\"a=1\"]"), std::string::npos) << log;
    EXPECT_NE(log.find("[\"X-Token\",\"t\"]"), std::string::npos) << log;
}

// A Host line of the shell's goes out as given, once, in place of the URL's
// host (as curl -H sends it); without one the URL names the host.
TEST_F(RemoteHash, HostLineIsSentAsGiven)
{
    std::string path = dir.write("v.mkv", noise(200000, 6));
    const std::string own = "127.0.0.1:" + std::to_string(server.port());
    // Covers the object form, the array form with a lower-case name, and no headers. The size
    // needs four requests, so the host is checked on the later ranges as well as on the first.
    const struct {
        const char *headers;
        std::string host;
    } cases[] = {
        {R"({"Host":"videos.example:8080","Cookie":"a=1"})", "videos.example:8080"},
        {R"(["host: cdn.example"])", "cdn.example"},
        {nullptr, own},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        clear_log();
        ASSERT_EQ(hash(server.url("/files/v.mkv"), 3, c.headers), LVSF_OK) << lvsubfetch_last_error();
        EXPECT_EQ(out, expected_json(lvsubfetch_hash_opensubtitles(path.c_str()),
                                     lvsubfetch_hash_shooter(path.c_str()), 200000, 4, 139264));
        std::vector<logged> seen = requests_seen();
        ASSERT_EQ(seen.size(), 4u);
        for (const logged &r : seen)
            EXPECT_EQ(r.hosts, std::vector<std::string>{c.host}) << r.range;
    }
}

TEST_F(RemoteHash, UnexpectedStatusAndSmallBuffer)
{
    EXPECT_EQ(hash(server.url("/files/missing.mkv")), LVSF_ERR_NOT_FOUND);
    EXPECT_STREQ(lvsubfetch_last_error(), "hash_http_url: HTTP 404 for a byte range — no remote "
                                          "hash, fall back to title/IMDb search");

    dir.write("v.mkv", noise(100000, 6));
    clear_log();
    char small[40];
    std::memset(small, 'X', sizeof small);
    // Called directly because hash() passes the large buffer. A result that does not fit leaves an
    // empty string, not a shortened document.
    EXPECT_EQ(lvsubfetch_hash_http_url(server.url("/files/v.mkv").c_str(), nullptr, 3, small,
                                       sizeof small),
              LVSF_ERR_INVALID_ARG);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(ranges_seen().size(), 2u); // every request made before the size check
    // The size needed depends on the lengths alone, so zeros stand in for the digits: 16 for the
    // first hash, and 131 for Shooter's four 32-digit MD5s with three separators. That makes 218
    // characters, and 219 with the terminator.
    size_t need =
        expected_json(std::string(16, '0'), std::string(131, '0'), 100000, 2, 131072).size() + 1;
    EXPECT_EQ(lvsubfetch_last_error(),
              "hash_http_url: out_cap 40 too small (need " + std::to_string(need) + ")");
}

TEST(RemoteHashArgs, RefusedBeforeAnyRequest)
{
    lvsubfetch_shutdown();
    TempDir dir;
    // The fake transport is installed so that a request, if one were made, would be answered and
    // counted; the count of 0 after the loop then shows that the arguments were refused first.
    dir.write("routes.txt", "ANY / - 200 -\n");
    ASSERT_EQ(lvsubfetch_set_fake_http(dir.path().c_str()), LVSF_OK);
    char out[300];
    const struct {
        const char *url;
        const char *headers;
        unsigned mask;
        size_t cap;
        int code;
        const char *message;
    } cases[] = {
        {nullptr, nullptr, 3, sizeof out, LVSF_ERR_INVALID_ARG,
         "hash_http_url: url must start with http:// or https://"},
        {"ftp://h/v.mkv", nullptr, 3, sizeof out, LVSF_ERR_INVALID_ARG,
         "hash_http_url: url must start with http:// or https://"},
        {"HTTP://h/v.mkv", nullptr, 3, sizeof out, LVSF_ERR_INVALID_ARG,
         "hash_http_url: url must start with http:// or https://"},
        {"http://h/v.mkv", nullptr, 3, 1, LVSF_ERR_INVALID_ARG,
         "hash_http_url: out_json/out_cap required"},
        {"https://h/v.mkv", nullptr, 4, sizeof out, LVSF_ERR_INVALID_ARG,
         "hash_http_url: hash_mask is 1 (osdb), 2 (shooter) or 3"},
        {"http://h/v.mkv", "{", 3, sizeof out, LVSF_ERR_INVALID_ARG, "headers_json is not JSON"},
        {"http://h/v.mkv", "[\"Bad Name: x\"]", 3, sizeof out, LVSF_ERR_INVALID_ARG,
         "headers_json: a header name/value is invalid (token name, string value, no CR/LF)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(lvsubfetch_hash_http_url(c.url, c.headers, c.mask, out, c.cap), c.code);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(out[0], '\0');
    }
    // A null buffer is tested outside the loop, as there is no first byte to look at afterwards.
    EXPECT_EQ(lvsubfetch_hash_http_url("http://h/v.mkv", nullptr, 3, nullptr, 0),
              LVSF_ERR_INVALID_ARG);
    EXPECT_STREQ(lvsubfetch_last_error(), "hash_http_url: out_json/out_cap required");
    EXPECT_EQ(lvsubfetch_fake_request_count(), 0);

    // With valid arguments and no transport left after shutdown, the missing transport is what
    // gets reported.
    lvsubfetch_shutdown();
    EXPECT_EQ(lvsubfetch_hash_http_url("http://h/v.mkv", nullptr, 3, out, sizeof out),
              LVSF_ERR_NO_IO);
    EXPECT_STREQ(lvsubfetch_last_error(), "no transport installed (lvsubfetch_set_http_backend)");
}

TEST(RemoteHashOffline, AnswersThatCannotBeHashed)
{
    lvsubfetch_shutdown();
    TempDir dir;
    std::string video = noise(196607, 7);
    dir.write("video.bin", video);
    // The body has the length of the range asked for, so the first three routes fail on their
    // Content-Range alone: absent, starting at 100 instead of 0, or with a star in place of the
    // positions. The /short route is the reverse, a correct header over 1000 bytes.
    dir.write("body65536.bin", noise(65536, 8));
    dir.write("short.bin", noise(1000, 9));
    dir.write("hdr_wrongoff.txt", "Content-Range: bytes 100-65635/200000\n");
    dir.write("hdr_star.txt", "Content-Range: bytes */200000\n");
    dir.write("hdr_ok.txt", "Content-Range: bytes 0-65535/200000\n");
    dir.write("routes.txt", "GET /nocr - 206 body65536.bin\n"
                            "GET /wrongoff - 206 body65536.bin hdr_wrongoff.txt\n"
                            "GET /star - 206 body65536.bin hdr_star.txt\n"
                            "GET /short - 206 short.bin hdr_ok.txt\n"
                            "GET /fail - 200 !transport\n"
                            "GET /error - 500 short.bin\n"
                            "GET /ignored - norange video.bin\n"
                            "GET /video - range video.bin\n");
    const char *no_range = "hash_http_url: 206 without a usable Content-Range (need bytes a-b/total)";
    const struct {
        const char *path;
        int code;
        const char *message;
    } cases[] = {
        {"/nocr", LVSF_ERR_PARSE, no_range},
        {"/wrongoff", LVSF_ERR_PARSE, no_range},
        {"/star", LVSF_ERR_PARSE, no_range},
        {"/short", LVSF_ERR_PARSE, "hash_http_url: 206 body is 1000 bytes, expected 65536"},
        {"/fail", LVSF_ERR_TRANSPORT, "transport: fake: simulated transport failure"},
        {"/error", LVSF_ERR_NOT_FOUND,
         "hash_http_url: HTTP 500 for a byte range — no remote hash, fall back to title/IMDb "
         "search"},
        {"/ignored", LVSF_ERR_NOT_FOUND,
         "hash_http_url: the server ignored Range (HTTP 200); transfer stopped after the first "
         "chunk"},
    };
    char out[300];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Installing the fake again restarts its request count, which is why each case can expect
        // exactly 1.
        ASSERT_EQ(lvsubfetch_set_fake_http(dir.path().c_str()), LVSF_OK);
        std::memset(out, 'X', sizeof out);
        std::string url = std::string("http://videos.example") + c.path;
        EXPECT_EQ(lvsubfetch_hash_http_url(url.c_str(), nullptr, 3, out, sizeof out), c.code);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_STREQ(out, "");
        EXPECT_EQ(lvsubfetch_fake_request_count(), 1);
    }

    ASSERT_EQ(lvsubfetch_set_fake_http(dir.path().c_str()), LVSF_OK);
    // The positive case on the same transport: an https URL with a caller's header gives the same
    // document as the local file.
    ASSERT_EQ(lvsubfetch_hash_http_url("https://videos.example/video", "{\"Cookie\":\"k=v\"}", 3,
                                       out, sizeof out),
              LVSF_OK);
    std::string path = dir.path() + "/video.bin";
    EXPECT_EQ(out, expected_json(lvsubfetch_hash_opensubtitles(path.c_str()),
                                 lvsubfetch_hash_shooter(path.c_str()), 196607, 4, 139264));
    EXPECT_EQ(lvsubfetch_fake_request_count(), 4);
    std::string headers = lvsubfetch_fake_last_headers_json();
    // The last request is the block at one third of 196607 bytes. The library's Range comes before
    // the caller's headers, and those are still present on the fourth request.
    EXPECT_NE(headers.find("\"Range\":\"bytes=65535-69630\",\"Cookie\":\"k=v\""),
              std::string::npos)
        << headers;
    lvsubfetch_shutdown();
}

namespace {

// A backend of the test's own, as lvsf_test::RecordingHttp answers whole
// bodies only: real ranges of data, with a total that can change after the
// first request, a failure at a chosen request, and validators per request
// (the last one repeated; "" sends none).
struct RangeBackend {
    // The file being served; its length is the total reported unless later_total replaces it.
    std::string data;
    // Counts each request, failed ones included, and so also numbers them from 0.
    int calls = 0;
    // The total to report from the second request on; a negative value keeps the real size.
    int64_t later_total = -1;
    // The number, from 0, of the request to fail. Numbering never reaches -1, so the default fails
    // none.
    int fail_at = -1;
    std::vector<std::string> etags{}, dates{};

    // Sends one validator header for the given request. The index is held at the last entry, so
    // {"a", "b"} gives a, b, b, b over four requests. The early return for an empty list matters,
    // because size() - 1 would wrap around there.
    static void validator(const tavrin_http_req *r, const char *name,
                          const std::vector<std::string> &values, int call)
    {
        if (values.empty())
            return;
        const std::string &v = values[std::min<size_t>(size_t(call), values.size() - 1)];
        if (!v.empty())
            r->on_header(r->user, name, v.c_str());
    }

    // The request callback: counts the call, then either fails or answers 206 with the slice asked
    // for, headers first and body after. It returns 0 on success, or -1 with a message in *err.
    static int request(void *ctx, const tavrin_http_req *r, int64_t *status, char **err)
    {
        auto *b = static_cast<RangeBackend *>(ctx);
        int call = b->calls++;
        if (call == b->fail_at) {
            *err = strdup("backend down");
            return -1;
        }
        long long first = -1, last = -1;
        // Headers arrive as whole "Name: value" lines; 13 is the length of "Range: bytes=", which
        // leaves sscanf at the first offset.
        for (size_t i = 0; i < r->nheaders; i++)
            if (std::strncmp(r->headers[i], "Range: bytes=", 13) == 0)
                std::sscanf(r->headers[i] + 13, "%lld-%lld", &first, &last);
        const long long size = static_cast<long long>(b->data.size());
        // The head is asked for as 0-65535 whatever the file size, so the end is pulled back to
        // the last byte, as a real server does. Content-Range and the body length both use the
        // corrected value.
        if (last >= size)
            last = size - 1;
        long long total = call > 0 && b->later_total >= 0 ? b->later_total : size;
        char range[96];
        std::snprintf(range, sizeof range, "bytes %lld-%lld/%lld", first, last, total);
        *status = 206;
        r->on_header(r->user, ":status", "206");
        r->on_header(r->user, "Content-Range", range);
        validator(r, "ETag", b->etags, call);
        validator(r, "Last-Modified", b->dates, call);
        r->on_body(r->user, b->data.data() + first, size_t(last - first + 1));
        return 0;
    }
    static void free_buf(void *, char *text) { std::free(text); }

    // The table carries this object's address as its context, so the object must stay where it is
    // and outlive the requests made through the table.
    tavrin_http table() { return {sizeof(tavrin_http), TAVRIN_HTTP_ABI, this, request, free_buf, 0}; }
};

} // namespace

TEST(RemoteHashBackend, LaterRequestsThatFail)
{
    lvsubfetch_shutdown();
    char out[300];
    RangeBackend size_changes{noise(196607, 10)};
    // One byte more than the real size, reported from the second answer on. The mismatch ends the
    // hash after two calls, before a middle block is asked for.
    size_changes.later_total = 196608;
    tavrin_http t = size_changes.table();
    ASSERT_EQ(lvsubfetch_set_http_backend(&t), LVSF_OK);
    EXPECT_EQ(lvsubfetch_hash_http_url("http://h/v", nullptr, 3, out, sizeof out), LVSF_ERR_PARSE);
    EXPECT_STREQ(lvsubfetch_last_error(), "hash_http_url: the file size changed between requests");
    EXPECT_EQ(size_changes.calls, 2);

    RangeBackend block_fails{noise(196607, 11)};
    // Request 3 is the fourth, the block at one third, so the failure comes after three good
    // answers. No partial hash may be left in the buffer.
    block_fails.fail_at = 3;
    t = block_fails.table();
    ASSERT_EQ(lvsubfetch_set_http_backend(&t), LVSF_OK);
    EXPECT_EQ(lvsubfetch_hash_http_url("http://h/v", nullptr, 2, out, sizeof out),
              LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "transport: backend down");
    EXPECT_EQ(block_fails.calls, 4);
    EXPECT_STREQ(out, "");

    // The same backend without a fault must succeed, which ties the two failures above to their
    // settings. At 300000 bytes the middle blocks, at 200000 and 100000, lie well clear of the
    // tail at 234464 and the head.
    RangeBackend fine{noise(300000, 12)};
    t = fine.table();
    ASSERT_EQ(lvsubfetch_set_http_backend(&t), LVSF_OK);
    ASSERT_EQ(lvsubfetch_hash_http_url("http://h/v", nullptr, 3, out, sizeof out), LVSF_OK);
    TempDir dir;
    std::string path = dir.write("v", fine.data);
    EXPECT_EQ(out, expected_json(lvsubfetch_hash_opensubtitles(path.c_str()),
                                 lvsubfetch_hash_shooter(path.c_str()), 300000, 4, 139264));
    lvsubfetch_shutdown();
}

TEST(RemoteHashBackend, ValidatorsOfEveryAnswerAgree)
{
    const char *etag_differs = "hash_http_url: the file changed between requests (its ETag differs)";
    const char *date_differs =
        "hash_http_url: the file changed between requests (its Last-Modified differs)";
    const char *d1 = "Mon, 01 Jan 2024 00:00:00 GMT", *d2 = "Tue, 02 Jan 2024 00:00:00 GMT";
    // The expected calls are the position of the first answer that disagrees with the first one,
    // or 4 when none does. An ETag on the first answer is what later answers are held to, and the
    // dates count when it had none. A W/ prefix on an otherwise equal ETag is a difference as
    // well.
    const struct {
        const char *what;
        std::vector<std::string> etags{}, dates{};
        int code, calls;
        const char *message;
    } cases[] = {
        {"ETag differs", {"\"a\"", "\"b\""}, {}, LVSF_ERR_PARSE, 2, etag_differs},
        {"ETag decides over the date", {"\"a\""}, {d1, d2}, LVSF_OK, 4, ""},
        // A validator that goes missing or turns up is a change too.
        {"an answer lacks the ETag", {"\"a\"", ""}, {d1, d2}, LVSF_ERR_PARSE, 2,
         "hash_http_url: the file changed between requests (the first answer carried an ETag, a "
         "later one a Last-Modified date)"},
        {"an answer lacks the ETag, same date", {"\"a\"", "\"a\"", ""}, {d1}, LVSF_ERR_PARSE, 3,
         "hash_http_url: the file changed between requests (the first answer carried an ETag, a "
         "later one a Last-Modified date)"},
        {"an answer lacks the date", {}, {d1, d1, d1, ""}, LVSF_ERR_PARSE, 4,
         "hash_http_url: the file changed between requests (the first answer carried a "
         "Last-Modified date, a later one none)"},
        {"no validator on the first answer", {"", "\"b\""}, {}, LVSF_ERR_PARSE, 2,
         "hash_http_url: the file changed between requests (the first answer carried none, a later "
         "one an ETag)"},
        {"an ETag turns up beside the date", {"", "\"b\""}, {d1}, LVSF_ERR_PARSE, 2,
         "hash_http_url: the file changed between requests (the first answer carried a "
         "Last-Modified date, a later one an ETag)"},
        {"date alone", {}, {d1, d1, d2}, LVSF_ERR_PARSE, 3, date_differs},
        {"a Shooter block", {"\"a\"", "\"a\"", "\"a\"", "W/\"a\""}, {}, LVSF_ERR_PARSE, 4,
         etag_differs},
        {"the same validators", {"\"a\""}, {d1}, LVSF_OK, 4, ""},
        // With none, nothing tells a replacement of the same size.
        {"no validator at all", {}, {}, LVSF_OK, 4, ""},
    };
    char out[300];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lvsubfetch_shutdown();
        // 196607 bytes need four requests, which leaves room for a validator to change at the
        // second, third or fourth answer.
        RangeBackend b{noise(196607, 18)};
        b.etags = c.etags;
        b.dates = c.dates;
        tavrin_http t = b.table();
        ASSERT_EQ(lvsubfetch_set_http_backend(&t), LVSF_OK);
        EXPECT_EQ(lvsubfetch_hash_http_url("http://h/v", nullptr, 3, out, sizeof out), c.code);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(b.calls, c.calls);
    }
    lvsubfetch_shutdown();
}

TEST(RemoteHashBackend, GetPostFaceCannotSendRanges)
{
    lvsubfetch_shutdown();
    tavrin_io face{};
    // Both callbacks would fail if called, yet the expected code is LVSF_ERR_NO_IO and not a
    // transport error: the hash is refused because this interface has no way to pass a Range
    // header, without trying a plain GET.
    face.get = [](void *, const char *, char **, int64_t *, char **) { return -1; };
    face.post = [](void *, const char *, const char *, const char *, char **, int64_t *,
                   char **) { return -1; };
    ASSERT_EQ(lvsubfetch_set_io(&face), LVSF_OK);
    char out[300];
    EXPECT_EQ(lvsubfetch_hash_http_url("http://h/v", nullptr, 3, out, sizeof out), LVSF_ERR_NO_IO);
    EXPECT_STREQ(lvsubfetch_last_error(),
                 "cloud needs request headers: install a tavrin_http backend "
                 "(lvsubfetch_set_http_backend); the frozen tavrin_io face carries GET/POST only");
    lvsubfetch_shutdown();
}
