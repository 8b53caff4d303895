#include "time_limit.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>

#include "http_layer.h"
#include "progress.h"
#include "providers.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct limit_context {
    tavrin_http inner;
    int64_t limit_ms;
};

limit_context g_context;
// A search's exchanges end this long after its deadline in the library,
// which starts a moment after the bound's: the library then sees its own
// deadline passed, and tells the provider cut off rather than down.
constexpr int64_t k_past_library_deadline_ms = 100;
// The end of the search_bound that lives, in clock_type ticks; 0 for none.
std::atomic<clock_type::rep> g_search_end{0};

std::mutex g_unanswered_lock;
std::vector<unanswered_request> g_unanswered; // guarded by g_unanswered_lock

// Keeps a request without an answer (none when memory runs out: nothing may
// be thrown into the library); it ran out of time when it took its whole
// limit, give or take the backend's granularity.
int kept_if_unanswered(int rc, const tavrin_http_req &req, clock_type::time_point start)
{
    if (rc != 0 && req.url) {
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count();
        bool out_of_time = req.timeout_ms > 0 && took + 50 >= req.timeout_ms;
        std::lock_guard<std::mutex> hold(g_unanswered_lock);
        try {
            g_unanswered.push_back({req.url, out_of_time});
        } catch (const std::bad_alloc &) {
        }
    }
    return rc;
}

// The limit of an exchange starting now: limit_ms, or what is left of the
// search bound when that is less (at least 1 ms); 0 for none.
int64_t exchange_limit(int64_t limit_ms)
{
    clock_type::rep end = g_search_end.load();
    if (!end)
        return limit_ms;
    clock_type::time_point until{clock_type::duration(end)};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now()).count();
    left = left < 1 ? 1 : left;
    return limit_ms > 0 && limit_ms < left ? limit_ms : left;
}

int request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    auto &c = *static_cast<limit_context *>(ctx);
    // A malformed request goes on as it is, for the inner table to refuse.
    if (!req || req->struct_size < sizeof(tavrin_http_req))
        return c.inner.request(c.inner.ctx, req, status_out, err_out);
    tavrin_http_req bounded = *req;
    int64_t limit = exchange_limit(c.limit_ms);
    bounded.timeout_ms = limit;
    bounded.stall_timeout_ms = limit;
    if (limit > 0 && (bounded.connect_timeout_ms <= 0 || bounded.connect_timeout_ms > limit))
        bounded.connect_timeout_ms = limit;
    if (limit == 0)
        bounded.flags |= TAVRIN_HTTP_F_NO_STALL;
    clock_type::time_point start = clock_type::now();
    return kept_if_unanswered(c.inner.request(c.inner.ctx, &bounded, status_out, err_out), bounded, start);
}

void free_buf(void *ctx, char *buf)
{
    auto &c = *static_cast<limit_context *>(ctx);
    if (c.inner.free_buf)
        c.inner.free_buf(c.inner.ctx, buf);
}

tavrin_http g_table;

} // namespace

const tavrin_http *time_limited(const tavrin_http *inner, int64_t limit_ms)
{
    g_context = {*inner, limit_ms};
    g_table = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, &g_context, request, free_buf, layer_caps(*inner)};
    return &g_table;
}

std::vector<unanswered_request> unanswered_requests()
{
    std::lock_guard<std::mutex> hold(g_unanswered_lock);
    std::vector<unanswered_request> taken;
    taken.swap(g_unanswered);
    return taken;
}

search_bound::search_bound()
{
    if (g_context.limit_ms > 0)
        g_search_end = (clock_type::now() + std::chrono::milliseconds(g_context.limit_ms + k_past_library_deadline_ms))
                           .time_since_epoch()
                           .count();
}

search_bound::~search_bound()
{
    g_search_end = 0;
}

unanswered_mask unanswered_providers()
{
    unanswered_mask mask;
    for (const unanswered_request &r : unanswered_requests()) {
        int bit = provider_bit(exchange_provider(r.url.c_str(), provider_list()));
        mask.any |= bit;
        mask.out_of_time |= r.out_of_time ? bit : 0;
    }
    return mask;
}
