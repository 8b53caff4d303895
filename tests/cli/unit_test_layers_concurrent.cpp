// The program's tavrin_http layers entered from several threads at once, as
// the library's search enters them when their table carries
// TAVRIN_HTTP_CAP_CONCURRENT: one line for every exchange in progress, every
// draw whole, the line cleared after the last; every unanswered URL kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "progress.h"
#include "time_limit.h"

namespace {

// An inner table whose exchanges first wait until `together` of them are in
// progress (the first `together` exchanges; 0: none waits), then pause, send a body for URLs holding "body" and fail those
// holding "stall".
struct meeting {
    meeting(int together, int pause_ms) : together(together), all_in(together), pause_ms(pause_ms) {}
    int together;
    std::latch all_in;
    int pause_ms;
    std::atomic<int> calls{0};
};

int meeting_request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **)
{
    auto &m = *static_cast<meeting *>(ctx);
    if (m.calls++ < m.together)
        m.all_in.arrive_and_wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(m.pause_ms));
    std::string url = req->url;
    if (url.find("stall") != std::string::npos)
        return 1;
    req->on_header(req->user, ":status", "200");
    if (url.find("body") != std::string::npos) {
        req->on_header(req->user, "Content-Length", "2048");
        req->on_body(req->user, std::string(1024, 'x').data(), 1024);
        std::this_thread::sleep_for(std::chrono::milliseconds(m.pause_ms));
    }
    *status_out = 200;
    return 0;
}

tavrin_http meeting_table(meeting &m, uint32_t struct_size = sizeof(tavrin_http),
                          uint64_t caps = TAVRIN_HTTP_CAP_CONCURRENT)
{
    return {struct_size, TAVRIN_HTTP_ABI, &m, meeting_request, nullptr, caps};
}

int ignore_header(void *, const char *, const char *) { return 0; }

// Sends a GET of each URL through table, each on a thread of its own, all at once.
void send_together(const tavrin_http &table, const std::vector<std::string> &urls)
{
    std::vector<std::thread> threads;
    for (const std::string &url : urls)
        threads.emplace_back([&table, &url] {
            tavrin_http_req req{};
            req.struct_size = sizeof req;
            req.method = "GET";
            req.url = url.c_str();
            req.on_header = ignore_header;
            int64_t status = 0;
            char *err = nullptr;
            table.request(table.ctx, &req, &status, &err);
        });
    for (auto &t : threads)
        t.join();
}

struct file_closer {
    void operator()(FILE *f) const { std::fclose(f); }
};

std::string contents(FILE *out)
{
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

// The draws the progress layer made on out: the texts between the clears.
std::vector<std::string> draws_of(FILE *out)
{
    std::string text = contents(out);
    EXPECT_TRUE(text.starts_with("\r\033[K")) << text;
    EXPECT_TRUE(text.ends_with("\r\033[K")) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    std::vector<std::string> draws;
    for (size_t at = 0; (at = text.find("\r\033[K", at)) != std::string::npos;) {
        at += 4;
        draws.push_back(text.substr(at, text.find("\r\033[K", at) - at));
    }
    return draws;
}

const provider_names k_providers = provider_list();

TEST(ConcurrentLayers, TablesCarryTheCapabilityOfTheTableTheyWrap)
{
    meeting m(0, 0);
    struct {
        uint32_t struct_size;
        uint64_t caps, expected;
    } cases[] = {
        {sizeof(tavrin_http), TAVRIN_HTTP_CAP_CONCURRENT, TAVRIN_HTTP_CAP_CONCURRENT},
        {sizeof(tavrin_http), 0, 0},
        {32, TAVRIN_HTTP_CAP_CONCURRENT, 0}, // a first-version table has no caps to read
    };
    for (const auto &c : cases) {
        tavrin_http inner = meeting_table(m, c.struct_size, c.caps);
        progress_layer layer;
        progress_wrap(layer, inner, k_providers, stderr, 100);
        EXPECT_EQ(layer.table.struct_size, sizeof(tavrin_http));
        EXPECT_EQ(layer.table.caps, c.expected);
        const tavrin_http *limited = time_limited(&inner, 1000);
        EXPECT_EQ(limited->struct_size, sizeof(tavrin_http));
        EXPECT_EQ(limited->caps, c.expected);
    }
}

TEST(ConcurrentLayers, OneLineShowsTheProvidersAskedAtOnce)
{
    const std::vector<std::string> urls = {"https://api.subdl.com/api/v1/subtitles?api_key=k",
                                           "https://api.opensubtitles.com/api/v1/subtitles",
                                           "https://www.shooter.cn/api/subapi.php",
                                           "https://dl.subdl.com/subtitle/body.zip"};
    meeting m(static_cast<int>(urls.size()), 200);
    std::unique_ptr<FILE, file_closer> out(std::tmpfile());
    progress_layer layer;
    progress_wrap(layer, meeting_table(m), k_providers, out.get(), 5);
    send_together(layer.table, urls);
    EXPECT_EQ(m.calls, 4);
    std::vector<std::string> draws = draws_of(out.get());
    ASSERT_FALSE(draws.empty());
    // While all four wait, subdl is named once among them, the time since the first.
    auto all_asked = std::find_if(draws.begin(), draws.end(), [](const std::string &d) {
        return d.starts_with("asking ") && d.find("subdl") != std::string::npos &&
               d.find("osdb-rest") != std::string::npos && d.find("shooter") != std::string::npos &&
               d.find("subdl", d.find("subdl") + 1) == std::string::npos && d.find("... 0.") != std::string::npos;
    });
    EXPECT_NE(all_asked, draws.end()) << draws.back();
    // Then the download's bytes beside the others still asked, or alone.
    EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [](const std::string &d) {
        return d.find("subdl: 1.0 KiB of 2.0 KiB, 0.") != std::string::npos;
    })) << draws.back();
    // Every draw is whole: one run of providers asked, then the downloads.
    for (const std::string &d : draws)
        EXPECT_TRUE(d.empty() || d.starts_with("asking ") || d.starts_with("subdl: ")) << d;
    EXPECT_TRUE(layer.active.empty());
    EXPECT_FALSE(layer.ticker.joinable());
}

TEST(ConcurrentLayers, ExchangesStartingAndEndingInTurnLeaveTheLineClear)
{
    // Rounds of a few exchanges at once, the ticker started and stopped each time.
    meeting m(0, 1);
    std::unique_ptr<FILE, file_closer> out(std::tmpfile());
    progress_layer layer;
    progress_wrap(layer, meeting_table(m), k_providers, out.get(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&layer] {
            for (int i = 0; i < 25; i++)
                send_together(layer.table, {"https://api.subdl.com/api/v1/subtitles"});
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(m.calls, 100);
    if (!contents(out.get()).empty())
        draws_of(out.get()); // each draw whole, the last a clear
    EXPECT_TRUE(layer.active.empty());
}

TEST(ConcurrentLayers, TheTimeLimitKeepsEveryUnansweredUrlOnce)
{
    std::vector<std::string> urls, stalled;
    for (int i = 0; i < 12; i++) {
        urls.push_back("https://p" + std::to_string(i) + ".example/" + (i % 3 ? "ok" : "stall"));
        if (i % 3 == 0)
            stalled.push_back(urls.back());
    }
    meeting m(static_cast<int>(urls.size()), 1);
    tavrin_http inner = meeting_table(m);
    unanswered_requests();
    send_together(*time_limited(&inner, 3000), urls);
    std::vector<std::string> kept;
    for (const unanswered_request &r : unanswered_requests())
        kept.push_back(r.url);
    std::sort(kept.begin(), kept.end());
    std::sort(stalled.begin(), stalled.end());
    EXPECT_EQ(kept, stalled);
    EXPECT_TRUE(unanswered_requests().empty());
}

} // namespace
