// lvsubfetch_cancel from a second thread (and from a signal handler) stops
// each kind of call stuck on a loopback server that never sends its body:
// through the built-in backend, a shell's wrapper of it, and a shell's own
// backend that calls back while it waits; and the built-in backend waiting
// on a server that never answers at all.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "lvsubfetch.h"
#include "silent_server.h"
#include "cancel_backends.h"
#include "stalled_providers.h"

namespace {

constexpr char k_cancelled[] = "transport: cancelled (lvsubfetch_cancel)";

// How long a cancelled call may still run: far below the stalls (30 s and
// more), so a call that only ends when its exchange times out fails.
constexpr std::chrono::seconds k_ends_within{1};

// Cancels the call running on worker, again and again until done (a cancel
// before the call starts does nothing), and checks that it then ended well
// within the stall. Whether a cancel found the call running.
bool cancel_until_done(std::thread &worker, const std::atomic<bool> &done,
                       const std::function<int()> &cancel = lvsubfetch_cancel)
{
    // Most often the call is then waiting inside its exchange.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bool seen = false;
    std::chrono::steady_clock::time_point first{};
    while (!done) {
        if (cancel() == 1 && !seen) {
            seen = true;
            first = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    if (seen) {
        EXPECT_LT(std::chrono::steady_clock::now() - first, k_ends_within);
    }
    return seen;
}

// Runs call on a second thread while this one cancels it; *seen is whether
// a cancel found the call running.
int cancelled(const std::function<int()> &call, bool *seen)
{
    std::atomic<bool> done{false};
    int rc = -1;
    std::thread worker([&] {
        rc = call();
        done = true;
    });
    *seen = cancel_until_done(worker, done);
    return rc;
}

class Cancel : public ::testing::TestWithParam<lvsf_test::backend_case> {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_http_backend(GetParam().table), LVSF_OK) << lvsubfetch_last_error();
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // Runs call under a cancel and checks that a cancel found it running.
    int run(const std::function<int()> &call)
    {
        bool seen = false;
        int rc = cancelled(call, &seen);
        EXPECT_TRUE(seen);
        EXPECT_EQ(lvsubfetch_was_cancelled(), 1);
        EXPECT_EQ(lvsubfetch_cancel(), 0);
        return rc;
    }

    // After a cancelled call, the next one runs as usual.
    void next_call_untouched()
    {
        ASSERT_TRUE(net.answer_stremio());
        EXPECT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_OK)
            << lvsubfetch_last_error();
        EXPECT_EQ(lvsubfetch_result_count(), 3);
        EXPECT_EQ(lvsubfetch_was_cancelled(), 0);
    }

    lvsf_test::StalledProviders net{30};
};

// Stremio, SubDL and the hub, one after another.
const char k_search[] =
    R"({"imdb_id":"tt7654321","filename":"Tide.mkv","providers":100,"concurrent":false})";

TEST_P(Cancel, SearchWithNothingFoundNamesWhoWasNotAsked)
{
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key"), LVSF_OK);
    ASSERT_TRUE(net.stall({LVSF_P_STREMIO_OSDB, LVSF_P_SUBDL, LVSF_P_SUBHUB}));
    EXPECT_EQ(run([] { return lvsubfetch_search_ex(k_search); }), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "search_ex: cancelled; no answer from: stremio-osdb; not asked: subdl, subhub");
    EXPECT_EQ(lvsubfetch_result_count(), 0);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_NOT_QUERIED);
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_STREMIO_OSDB), 0);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBDL), LVSF_ST_NOT_QUERIED);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), LVSF_ST_NOT_QUERIED);
    next_call_untouched();
}

TEST_P(Cancel, SearchKeepsTheResultsFound)
{
    ASSERT_EQ(lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key"), LVSF_OK);
    ASSERT_TRUE(net.answer_stremio());
    ASSERT_TRUE(net.stall({LVSF_P_SUBDL, LVSF_P_SUBHUB}));
    EXPECT_EQ(run([] { return lvsubfetch_search_ex(k_search); }), LVSF_OK) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_result_count(), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(lvsubfetch_result_provider(i), LVSF_P_STREMIO_OSDB);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_WORKING);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBDL), LVSF_ST_NOT_QUERIED);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), LVSF_ST_NOT_QUERIED);
}

TEST_P(Cancel, FirstGenerationSearch)
{
    // Shooter and the hub, at once on the built-in backend, else one after another.
    ASSERT_TRUE(net.stall({LVSF_P_SHOOTER, LVSF_P_SUBHUB}));
    EXPECT_EQ(run([] {
                  return lvsubfetch_search("a;b;c;d", nullptr, 0, "Tide.mkv", "en", LVSF_P_SHOOTER | LVSF_P_SUBHUB);
              }),
              LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), GetParam().table ? "search: cancelled; no answer from: shooter; not asked: subhub"
                                                           : "search: cancelled; no answer from: shooter, subhub");
    for (int p : {LVSF_P_SHOOTER, LVSF_P_SUBHUB})
        EXPECT_STREQ(lvsubfetch_provider_message(p), "") << p;
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SHOOTER), LVSF_ST_NOT_QUERIED);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), LVSF_ST_NOT_QUERIED);
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_SUBHUB), 0);
    next_call_untouched();
}

TEST_P(Cancel, SingleProviderSearches)
{
    struct {
        int provider;
        std::function<int()> search;
        const char *message;
    } cases[] = {
        {LVSF_P_SUBHUB, [] { return lvsubfetch_search_subhub(2, "Tide", 0, "en"); },
         "search_subhub: cancelled; no answer from: subhub"},
        {LVSF_P_NETEASE, [] { return lvsubfetch_search_by_title("Tide", nullptr, nullptr); },
         "search_by_title: cancelled; no answer from: netease"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(lvsubfetch_provider_name(c.provider));
        ASSERT_TRUE(net.stall({c.provider}));
        EXPECT_EQ(run(c.search), LVSF_ERR_TRANSPORT);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(lvsubfetch_provider_status(c.provider), LVSF_ST_NOT_QUERIED);
        EXPECT_STREQ(lvsubfetch_provider_message(c.provider), "");
    }
    next_call_untouched();
}

TEST_P(Cancel, Download)
{
    // A Stremio answer in the service's shape whose file lies on the stalled server.
    net.dir.write("subtitles/movie/tt7654321.json",
                  R"({"subtitles":[{"id":"1","url":")" + net.stalled + R"(/file/1","lang":"eng"}],"cacheMaxAge":14400})");
    ASSERT_TRUE(net.answer_stremio());
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_OK)
        << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_result_count(), 1);
    EXPECT_EQ(run([] { return lvsubfetch_download(0); }), LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), k_cancelled);
    EXPECT_EQ(lvsubfetch_data(0, nullptr), nullptr);
    EXPECT_EQ(lvsubfetch_result_count(), 1);
}

TEST_P(Cancel, RemoteHashing)
{
    const std::string url = net.stalled + "?status=206";
    char out[512];
    EXPECT_EQ(run([&] { return lvsubfetch_hash_http_url(url.c_str(), nullptr, 3, out, sizeof out); }),
              LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), k_cancelled);
    EXPECT_STREQ(out, "");
}

TEST_P(Cancel, CloudCall)
{
    lvsubfetch_arm_writes(1);
    ASSERT_TRUE(net.stall({LVSF_P_CLOUD}));
    char out[64];
    EXPECT_EQ(run([&] { return lvsubfetch_cloud_get_enabled("user", 0, "tt7654321", 0, 0, out, sizeof out); }),
              LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), k_cancelled);
    EXPECT_EQ(run([] { return lvsubfetch_cloud_set_enabled("user", 0, "tt7654321", 0, 0, "1,2"); }),
              LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), k_cancelled);
}

INSTANTIATE_TEST_SUITE_P(Backends, Cancel, ::testing::ValuesIn(lvsf_test::k_cancel_backends),
                         lvsf_test::backend_case_name);

TEST(CancelSilentServer, BuiltinBackendWaitingForAnyAnswer)
{
    lvsubfetch_shutdown();
    lvsf_test::SilentServer silent;
    ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), LVSF_OK);
    for (int p : {LVSF_P_STREMIO_OSDB, LVSF_P_SUBHUB})
        ASSERT_EQ(lvsubfetch_set_host(p, silent.url().c_str()), LVSF_OK);
    bool seen = false;
    int rc = cancelled([] { return lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","filename":"Tide.mkv",)"
                                                        R"("providers":36,"concurrent":false})"); },
                       &seen);
    EXPECT_TRUE(seen);
    EXPECT_EQ(rc, LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "search_ex: cancelled; no answer from: stremio-osdb; not asked: subhub");
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_NOT_QUERIED);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBHUB), LVSF_ST_NOT_QUERIED);
    lvsubfetch_shutdown();
}

// What the signal handler's cancels returned, or'ed; lock-free, so that the
// handler may set it while the test reads it.
std::atomic<int> g_handler_found_a_call;
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

void on_signal(int)
{
    g_handler_found_a_call.fetch_or(lvsubfetch_cancel());
}

TEST(CancelFromASignalHandler, StopsTheSearchOnTheSignalledThread)
{
    lvsubfetch_shutdown();
    lvsf_test::StalledProviders net(30);
    ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), LVSF_OK);
    ASSERT_TRUE(net.stall({LVSF_P_STREMIO_OSDB}));
    struct sigaction action = {}, old = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    g_handler_found_a_call = 0;

    std::atomic<bool> done{false};
    int rc = -1;
    std::thread worker([&] {
        rc = lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})");
        done = true;
    });
    const pthread_t searching = worker.native_handle();
    cancel_until_done(worker, done, [searching] {
        pthread_kill(searching, SIGUSR1);
        return g_handler_found_a_call.load();
    });
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(g_handler_found_a_call.load(), 1);
    EXPECT_EQ(rc, LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), "search_ex: cancelled; no answer from: stremio-osdb");
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_STREMIO_OSDB), LVSF_ST_NOT_QUERIED);
    lvsubfetch_shutdown();
}

} // namespace
