// The built-in backend while a host name is looked up: inside a private
// network whose resolv.conf names a loopback name server that reads queries
// and never answers (its timeout 30 s), lvsubfetch_cancel and "deadline_ms"
// end the search at once and leave no thread behind; a refusing name server
// fails the lookup at once; the hosts file and a proxy still reach the
// provider without asking any name server.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "fixtures.h"
#include "http_server.h"
#include "lvsubfetch.h"
#include "private_network.h"

using lvsf_test::DeafNameServer;
using lvsf_test::HttpServer;
using lvsf_test::service_answer;
using lvsf_test::TempDir;

namespace {

// Far below the name server's 30 s timeout, far above the promised 100 ms.
constexpr auto k_prompt = std::chrono::seconds(5);

const char k_search[] = R"({"imdb_id":"tt7654321","providers":32})";
const char k_search_by_deadline[] = R"({"imdb_id":"tt7654321","providers":32,"deadline_ms":500})";

int threads_of_process()
{
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    while (d && readdir(d))
        n++;
    if (d)
        closedir(d);
    return n - 2; // "." and ".."
}

class Lookup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { network_ = lvsf_test::enter_private_network("127.0.0.1 listed.test\n"); }

    void SetUp() override
    {
        if (!network_.empty())
            GTEST_SKIP() << "no private network: " << network_;
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), LVSF_OK);
        dir.write("subtitles/movie/tt7654321.json", service_answer("stremio-movie.json"));
        server = std::make_unique<HttpServer>(dir.path());
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // The provider's base URL on the loopback server, by host name.
    void provider_at(const std::string &host)
    {
        std::string base = "http://" + host + ":" + std::to_string(server->port()) + "/files";
        ASSERT_EQ(lvsubfetch_set_host(LVSF_P_STREMIO_OSDB, base.c_str()), LVSF_OK);
    }

    // Runs the search, cancelling it from this thread after cancel_after
    // when given; checks that it ended promptly and took its threads along.
    int search(const char *request, std::chrono::milliseconds cancel_after = {})
    {
        // A runtime's own thread (ThreadSanitizer's) starts with the first thread.
        std::thread([] {}).join();
        int threads = threads_of_process();
        std::atomic<bool> done{false};
        int rc = -1;
        auto start = std::chrono::steady_clock::now();
        std::thread caller([&] {
            rc = lvsubfetch_search_ex(request);
            done = true;
        });
        if (cancel_after.count()) {
            std::this_thread::sleep_for(cancel_after);
            EXPECT_EQ(lvsubfetch_cancel(), 1);
        }
        while (!done && std::chrono::steady_clock::now() - start < k_prompt)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(done) << "still inside after " << k_prompt.count() << " s";
        caller.join();
        EXPECT_EQ(threads_of_process(), threads);
        return rc;
    }

    static std::string network_;
    TempDir dir;
    std::unique_ptr<HttpServer> server;
};

std::string Lookup::network_;

TEST_F(Lookup, CancelEndsTheLookupOfAnUnansweredName)
{
    DeafNameServer dns;
    provider_at("unanswered.test");
    EXPECT_EQ(search(k_search, std::chrono::milliseconds(300)), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "search_ex: cancelled; no answer from: stremio-osdb");
    EXPECT_GT(dns.queries(), 0) << "the lookup never reached the name server";
    EXPECT_EQ(lvsubfetch_cancel(), 0);
}

TEST_F(Lookup, DeadlineEndsTheLookupOfAnUnansweredName)
{
    DeafNameServer dns;
    provider_at("unanswered.test");
    EXPECT_EQ(search(k_search_by_deadline), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "search_ex: deadline of 500 ms passed; no answer from: stremio-osdb");
    EXPECT_GT(dns.queries(), 0);
}

TEST_F(Lookup, RefusingNameServerFailsTheLookupAtOnce)
{
    // Nothing listens on port 53: each query comes back refused.
    provider_at("refused.test");
    EXPECT_EQ(search(k_search), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "transport: Could not resolve host: refused.test (no name server answered)");
}

TEST_F(Lookup, NamesOfTheHostsFileAskNoNameServer)
{
    DeafNameServer dns;
    provider_at("listed.test");
    ASSERT_EQ(search(k_search), LVSF_OK) << lvsubfetch_last_error();
    EXPECT_EQ(lvsubfetch_result_count(), 3);
    // Kept connection and DNS answer: the second search looks nothing up either.
    ASSERT_EQ(search(k_search), LVSF_OK) << lvsubfetch_last_error();
    EXPECT_EQ(dns.queries(), 0);
}

TEST_F(Lookup, ProxyLooksUpTheNameItself)
{
    DeafNameServer dns;
    provider_at("unanswered.test");
    // The loopback server answers a request in absolute form as a proxy would.
    ASSERT_EQ(setenv("http_proxy", server->url().c_str(), 1), 0);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    int rc = search(k_search);
    unsetenv("http_proxy");
    ASSERT_EQ(rc, LVSF_OK) << lvsubfetch_last_error();
    EXPECT_EQ(lvsubfetch_result_count(), 3);
    EXPECT_EQ(dns.queries(), 0);
}

} // namespace
