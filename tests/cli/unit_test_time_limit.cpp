// The --timeout layer around a scripted inner table: every request's limit
// is bounded, and the URLs of requests without an answer are kept once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "time_limit.h"

namespace {

struct scripted {
    std::vector<int64_t> limits; // the timeout_ms each request arrived with
};

scripted g_inner;

// Fails the requests to URLs holding "stall", answers 200 to the others.
int inner_request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **)
{
    static_cast<scripted *>(ctx)->limits.push_back(req->timeout_ms);
    if (std::string(req->url).find("stall") != std::string::npos)
        return 1;
    *status_out = 200;
    return 0;
}

const tavrin_http k_inner = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, &g_inner, inner_request, nullptr, 0};

int send(const tavrin_http *table, const char *url, int64_t timeout_ms)
{
    tavrin_http_req req{};
    req.struct_size = sizeof req;
    req.method = "GET";
    req.url = url;
    req.timeout_ms = timeout_ms;
    int64_t status = 0;
    char *err = nullptr;
    return table->request(table->ctx, &req, &status, &err);
}

TEST(TimeLimit, BoundsEveryRequestAndKeepsThoseWithoutAnAnswer)
{
    const tavrin_http *table = time_limited(&k_inner, 3000);
    unanswered_requests();
    EXPECT_EQ(send(table, "https://a.example/ok", 0), 0);
    EXPECT_NE(send(table, "https://b.example/stall/1", 10000), 0);
    EXPECT_EQ(send(table, "https://c.example/ok", 1200), 0);
    EXPECT_NE(send(table, "https://d.example/stall/2", 2000), 0);
    EXPECT_EQ(g_inner.limits, (std::vector<int64_t>{3000, 3000, 1200, 2000}));
    EXPECT_EQ(unanswered_requests(),
              (std::vector<std::string>{"https://b.example/stall/1", "https://d.example/stall/2"}));
    EXPECT_TRUE(unanswered_requests().empty());
}

} // namespace
