// The shell's interrupt callback (lvsubfetch_set_interrupt) and
// lvsubfetch_was_cancelled: a flag raised before a call stops it before it
// sends anything; one raised from another thread or a signal handler during
// each kind of call stops it in its exchange (the built-in backend, a
// shell's wrapper of it, a shell's own backend); the callback is never asked
// between calls, and the next call with the flag down runs as usual.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cancel_backends.h"
#include "fixtures.h"
#include "lvsubfetch.h"
#include "stalled_providers.h"

namespace {

constexpr char k_interrupted[] = "transport: cancelled (interrupt)";

// The player's side: a flag its UI thread raises, and how often the library
// asked about it.
struct player_flag {
    std::atomic<bool> up{false};
    std::atomic<int> asked{0};
};

int interrupt_cb(void *opaque)
{
    auto *flag = static_cast<player_flag *>(opaque);
    flag->asked++;
    return flag->up ? 1 : 0;
}

// Raised from a signal handler: the callback, on any of the call's threads,
// reads what the handler wrote (a lock-free atomic is signal-safe).
std::atomic<int> g_signalled{0};
static_assert(std::atomic<int>::is_always_lock_free, "written by a signal handler");

void on_signal(int)
{
    g_signalled = 1;
}

int signal_cb(void *opaque)
{
    static_cast<player_flag *>(opaque)->asked++;
    return g_signalled ? 1 : 0;
}

// Each kind of call that a cancel stops, and what it says when stopped in its
// first exchange.
struct call_case {
    const char *name;
    std::function<int()> call;
    const char *message;
};

char g_out[512];

// hash_url: a file whose range answers stall.
std::vector<call_case> calls(const std::string &hash_url)
{
    return {
        {"search_ex", [] { return lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"); },
         "search_ex: cancelled; no answer from: stremio-osdb"},
        {"search", [] { return lvsubfetch_search("a;b;c;d", nullptr, 0, nullptr, "en", LVSF_P_SHOOTER); },
         "search: cancelled; no answer from: shooter"},
        {"search_subhub", [] { return lvsubfetch_search_subhub(2, "Tide", 0, "en"); },
         "search_subhub: cancelled; no answer from: subhub"},
        {"search_by_title", [] { return lvsubfetch_search_by_title("Tide", nullptr, nullptr); },
         "search_by_title: cancelled; no answer from: netease"},
        {"hash_http_url",
         [hash_url] { return lvsubfetch_hash_http_url(hash_url.c_str(), nullptr, 3, g_out, sizeof g_out); },
         k_interrupted},
        {"cloud_get_enabled",
         [] { return lvsubfetch_cloud_get_enabled("user", 0, "tt7654321", 0, 0, g_out, sizeof g_out); },
         k_interrupted},
        {"cloud_set_enabled", [] { return lvsubfetch_cloud_set_enabled("user", 0, "tt7654321", 0, 0, "1,2"); },
         k_interrupted},
    };
}

// Runs call on this thread while raise(), on another, puts the flag up once
// the call has asked about it often enough to be waiting in its exchange (a
// few asks come before the first request; a stalled exchange asks on).
int raised_during(const std::function<int()> &call, player_flag &flag, const std::function<void()> &raise)
{
    constexpr int k_asks_inside_the_exchange = 12;
    std::atomic<bool> done{false};
    std::thread raiser([&] {
        while (!done && flag.asked < k_asks_inside_the_exchange)
            std::this_thread::yield();
        if (!done)
            raise();
    });
    int rc = call();
    done = true;
    raiser.join();
    return rc;
}

class Interrupt : public ::testing::TestWithParam<lvsf_test::backend_case> {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_http_backend(GetParam().table), LVSF_OK) << lvsubfetch_last_error();
        lvsubfetch_arm_writes(1);
        ASSERT_TRUE(net.stall({LVSF_P_STREMIO_OSDB, LVSF_P_SHOOTER, LVSF_P_SUBHUB, LVSF_P_NETEASE, LVSF_P_CLOUD}));
    }
    void TearDown() override { lvsubfetch_shutdown(); }

    // With the flag down, the next call runs as usual and was not cancelled.
    void next_call_untouched(player_flag &flag)
    {
        flag.up = false;
        g_signalled = 0;
        ASSERT_TRUE(net.answer_stremio());
        EXPECT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_OK)
            << lvsubfetch_last_error();
        EXPECT_EQ(lvsubfetch_result_count(), 3);
        EXPECT_EQ(lvsubfetch_was_cancelled(), 0);
        ASSERT_TRUE(net.stall({LVSF_P_STREMIO_OSDB}));
    }

    lvsf_test::StalledProviders net{30};
    const std::string stalled_file = net.stalled + "?status=206";
};

TEST_P(Interrupt, RaisedFromAnotherThreadDuringEachKindOfCall)
{
    player_flag flag;
    lvsubfetch_set_interrupt(interrupt_cb, &flag);
    for (const call_case &c : calls(stalled_file)) {
        SCOPED_TRACE(c.name);
        flag.asked = 0;
        EXPECT_EQ(raised_during(c.call, flag, [&] { flag.up = true; }), LVSF_ERR_TRANSPORT);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(lvsubfetch_was_cancelled(), 1);
        next_call_untouched(flag);
    }
}

TEST_P(Interrupt, RaisedFromASignalHandlerDuringEachKindOfCall)
{
    struct sigaction action = {}, old = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    player_flag flag;
    lvsubfetch_set_interrupt(signal_cb, &flag);
    const pthread_t caller = pthread_self();
    for (const call_case &c : calls(stalled_file)) {
        SCOPED_TRACE(c.name);
        flag.asked = 0;
        g_signalled = 0;
        EXPECT_EQ(raised_during(c.call, flag, [&] { pthread_kill(caller, SIGUSR1); }), LVSF_ERR_TRANSPORT);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(lvsubfetch_was_cancelled(), 1);
        next_call_untouched(flag);
    }
    sigaction(SIGUSR1, &old, nullptr);
}

TEST_P(Interrupt, DownloadStoppedInItsExchange)
{
    net.dir.write("subtitles/movie/tt7654321.json",
                  R"({"subtitles":[{"id":"1","url":")" + net.stalled + R"(/file/1","lang":"eng"}],"cacheMaxAge":14400})");
    ASSERT_TRUE(net.answer_stremio());
    player_flag flag;
    lvsubfetch_set_interrupt(interrupt_cb, &flag);
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_OK)
        << lvsubfetch_last_error();
    flag.asked = 0;
    EXPECT_EQ(raised_during([] { return lvsubfetch_download(0); }, flag, [&] { flag.up = true; }),
              LVSF_ERR_TRANSPORT);
    EXPECT_STREQ(lvsubfetch_last_error(), k_interrupted);
    EXPECT_EQ(lvsubfetch_was_cancelled(), 1);
    EXPECT_EQ(lvsubfetch_data(0, nullptr), nullptr);
    EXPECT_EQ(lvsubfetch_result_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, Interrupt, ::testing::ValuesIn(lvsf_test::k_cancel_backends),
                         lvsf_test::backend_case_name);

// Over the offline transport, which counts every request.
class InterruptOffline : public ::testing::Test {
protected:
    void SetUp() override
    {
        lvsubfetch_shutdown();
        ASSERT_EQ(lvsubfetch_set_fake_http(lvsf_test::demo_dir().c_str()), LVSF_OK) << lvsubfetch_last_error();
        lvsubfetch_set_interrupt(interrupt_cb, &flag);
    }
    void TearDown() override { lvsubfetch_shutdown(); }
    player_flag flag;
};

TEST_F(InterruptOffline, RaisedBeforeTheCallSendsNothing)
{
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_OK)
        << lvsubfetch_last_error();
    ASSERT_GT(lvsubfetch_result_count(), 0);
    const int sent = lvsubfetch_fake_request_count();
    lvsubfetch_arm_writes(1);
    struct {
        const char *name;
        std::function<int()> call;
        const char *message;
    } cases[] = {
        {"download", [] { return lvsubfetch_download(0); }, k_interrupted},
        {"cloud_share", [] { return lvsubfetch_cloud_share(0, "tt7654321", 0, 0, g_out, sizeof g_out); },
         k_interrupted},
        {"search_ex", [] { return lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","query":"Tide"})"); },
         "search_ex: cancelled; not asked: stremio-osdb, subhub"},
        {"search", [] { return lvsubfetch_search("a;b;c;d", nullptr, 0, "Tide.mkv", "en", 0); },
         "search: cancelled; not asked: shooter, subhub"},
        {"search_subhub", [] { return lvsubfetch_search_subhub(2, "Tide", 0, "en"); },
         "search_subhub: cancelled; not asked: subhub"},
        {"search_by_title", [] { return lvsubfetch_search_by_title("Tide", nullptr, nullptr); },
         "search_by_title: cancelled; not asked: netease"},
        {"hash_http_url",
         [] { return lvsubfetch_hash_http_url("http://127.0.0.1:9/v.mkv", nullptr, 3, g_out, sizeof g_out); },
         k_interrupted},
        {"cloud_get_enabled",
         [] { return lvsubfetch_cloud_get_enabled("user", 0, "tt7654321", 0, 0, g_out, sizeof g_out); },
         k_interrupted},
        {"cloud_set_enabled", [] { return lvsubfetch_cloud_set_enabled("user", 0, "tt7654321", 0, 0, "1"); },
         k_interrupted},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        flag.up = true;
        EXPECT_EQ(c.call(), LVSF_ERR_TRANSPORT);
        EXPECT_STREQ(lvsubfetch_last_error(), c.message);
        EXPECT_EQ(lvsubfetch_was_cancelled(), 1);
        EXPECT_EQ(lvsubfetch_fake_request_count(), sent);
        flag.up = false;
    }
}

TEST_F(InterruptOffline, NeverAskedBetweenCallsNorByCallsThatSendNothing)
{
    ASSERT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_OK)
        << lvsubfetch_last_error();
    EXPECT_GT(flag.asked, 0);
    EXPECT_EQ(lvsubfetch_was_cancelled(), 0);
    flag.up = true;
    const int asked = flag.asked;
    // Accessors, setters and refused calls: none is stopped, none asks.
    EXPECT_GT(lvsubfetch_result_count(), 0);
    EXPECT_STRNE(lvsubfetch_results_json(), "[]");
    EXPECT_EQ(lvsubfetch_set_user_agent("Player/1"), LVSF_OK);
    EXPECT_EQ(lvsubfetch_search_ex("{}"), LVSF_ERR_INVALID_ARG);
    EXPECT_EQ(lvsubfetch_cancel(), 0);
    EXPECT_EQ(flag.asked, asked);
    EXPECT_EQ(lvsubfetch_was_cancelled(), 0);
    // Removed, it stops nothing.
    lvsubfetch_set_interrupt(nullptr, nullptr);
    EXPECT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_OK);
    EXPECT_EQ(flag.asked, asked);
    // Shutdown forgets it.
    lvsubfetch_set_interrupt(interrupt_cb, &flag);
    lvsubfetch_shutdown();
    ASSERT_EQ(lvsubfetch_set_fake_http(lvsf_test::demo_dir().c_str()), LVSF_OK);
    EXPECT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_OK);
    EXPECT_EQ(flag.asked, asked);
}

TEST_F(InterruptOffline, WasCancelledTellsACancelFromATransportFailure)
{
    // A request no route matches fails as a transport failure: not a cancel.
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_STREMIO_OSDB, "http://127.0.0.1:9/none"), LVSF_OK);
    EXPECT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_ERR_TRANSPORT);
    EXPECT_EQ(lvsubfetch_was_cancelled(), 0);
    flag.up = true;
    EXPECT_EQ(lvsubfetch_search_ex(R"({"imdb_id":"tt7654321","providers":32})"), LVSF_ERR_TRANSPORT);
    EXPECT_EQ(lvsubfetch_was_cancelled(), 1);
}

} // namespace
