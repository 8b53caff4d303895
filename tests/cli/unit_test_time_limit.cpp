// The --timeout layer around a scripted inner table: every request's limits
// are the program's, a search bound cuts them, and the URLs of requests
// without an answer are kept once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "time_limit.h"

namespace {

struct arrived {
    int64_t timeout_ms, stall_timeout_ms, connect_timeout_ms;
    bool no_stall;
};

struct scripted {
    std::vector<arrived> requests;
};

scripted g_inner;

// Fails the requests to URLs holding "stall" at once and those holding "slow"
// once their limit has passed; answers 200 to the others.
int inner_request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **)
{
    static_cast<scripted *>(ctx)->requests.push_back(
        {req->timeout_ms, req->stall_timeout_ms, req->connect_timeout_ms, (req->flags & TAVRIN_HTTP_F_NO_STALL) != 0});
    if (std::string(req->url).find("slow") != std::string::npos) {
        // Gives up as a backend does when the limit passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(req->timeout_ms));
        return 1;
    }
    if (std::string(req->url).find("stall") != std::string::npos)
        return 1;
    *status_out = 200;
    return 0;
}

const tavrin_http k_inner = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, &g_inner, inner_request, nullptr, 0};

// A request with the limits the library gives one.
int send(const tavrin_http *table, const char *url, int64_t timeout_ms = 60000)
{
    tavrin_http_req req{};
    req.struct_size = sizeof req;
    req.method = "GET";
    req.url = url;
    req.timeout_ms = timeout_ms;
    req.connect_timeout_ms = 15000;
    int64_t status = 0;
    char *err = nullptr;
    return table->request(table->ctx, &req, &status, &err);
}

TEST(TimeLimit, GivesEveryRequestTheProgramsLimitAndKeepsThoseWithoutAnAnswer)
{
    g_inner.requests.clear();
    const tavrin_http *table = time_limited(&k_inner, 120000);
    unanswered_requests();
    EXPECT_EQ(send(table, "https://a.example/ok"), 0);
    EXPECT_NE(send(table, "https://b.example/stall/1", 10000), 0);
    EXPECT_EQ(send(table, "https://c.example/ok", 0), 0);
    EXPECT_NE(send(table, "https://d.example/stall/2", 2000), 0);
    ASSERT_EQ(g_inner.requests.size(), 4u);
    for (const arrived &a : g_inner.requests) {
        // Above the library's 60 s, and no stall limit of 61 s cuts it short.
        EXPECT_EQ(a.timeout_ms, 120000);
        EXPECT_EQ(a.stall_timeout_ms, 120000);
        EXPECT_EQ(a.connect_timeout_ms, 15000);
        EXPECT_FALSE(a.no_stall);
    }
    std::vector<unanswered_request> kept = unanswered_requests();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].url, "https://b.example/stall/1");
    EXPECT_EQ(kept[1].url, "https://d.example/stall/2");
    EXPECT_FALSE(kept[0].out_of_time); // failed at once: refused, not timed out
    EXPECT_TRUE(unanswered_requests().empty());
}

TEST(TimeLimit, TellsARequestThatRanOutOfTimeFromOneRefused)
{
    const tavrin_http *table = time_limited(&k_inner, 100);
    unanswered_requests();
    EXPECT_NE(send(table, "https://a.example/slow"), 0);
    EXPECT_NE(send(table, "https://b.example/stall"), 0);
    std::vector<unanswered_request> kept = unanswered_requests();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].out_of_time);
    EXPECT_FALSE(kept[1].out_of_time);
}

TEST(TimeLimit, NoneLeavesAnExchangeUnbounded)
{
    g_inner.requests.clear();
    const tavrin_http *table = time_limited(&k_inner, 0);
    {
        search_bound bound; // no bound to a search either
        EXPECT_EQ(send(table, "https://a.example/ok"), 0);
    }
    ASSERT_EQ(g_inner.requests.size(), 1u);
    EXPECT_EQ(g_inner.requests[0].timeout_ms, 0);
    EXPECT_TRUE(g_inner.requests[0].no_stall);
    EXPECT_EQ(g_inner.requests[0].connect_timeout_ms, 15000);
}

TEST(TimeLimit, ASearchBoundCutsItsExchangesToWhatIsLeft)
{
    g_inner.requests.clear();
    const tavrin_http *table = time_limited(&k_inner, 5000);
    {
        search_bound bound;
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the search's first provider took that
        EXPECT_EQ(send(table, "https://a.example/ok"), 0);
    }
    EXPECT_EQ(send(table, "https://b.example/ok"), 0);
    ASSERT_EQ(g_inner.requests.size(), 2u);
    EXPECT_LT(g_inner.requests[0].timeout_ms, 5000);
    EXPECT_GT(g_inner.requests[0].timeout_ms, 0);
    EXPECT_EQ(g_inner.requests[0].stall_timeout_ms, g_inner.requests[0].timeout_ms);
    EXPECT_LE(g_inner.requests[0].connect_timeout_ms, 5000);
    EXPECT_EQ(g_inner.requests[1].timeout_ms, 5000); // the bound ended with its search
}

} // namespace
