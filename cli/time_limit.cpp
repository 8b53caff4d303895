#include "time_limit.h"

#include <mutex>
#include <new>

#include "http_layer.h"

namespace {

struct limit_context {
    tavrin_http inner;
    int64_t limit_ms;
};

limit_context g_context;

std::mutex g_unanswered_lock;
std::vector<std::string> g_unanswered; // guarded by g_unanswered_lock

// Keeps the URL of a request without an answer (none when memory runs out:
// nothing may be thrown into the library).
int kept_if_unanswered(int rc, const tavrin_http_req &req)
{
    if (rc != 0 && req.url) {
        std::lock_guard<std::mutex> hold(g_unanswered_lock);
        try {
            g_unanswered.emplace_back(req.url);
        } catch (const std::bad_alloc &) {
        }
    }
    return rc;
}

int request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    auto &c = *static_cast<limit_context *>(ctx);
    // A malformed request goes on as it is, for the inner table to refuse.
    if (!req || req->struct_size < sizeof(tavrin_http_req))
        return c.inner.request(c.inner.ctx, req, status_out, err_out);
    tavrin_http_req bounded = *req;
    if (bounded.timeout_ms <= 0 || bounded.timeout_ms > c.limit_ms)
        bounded.timeout_ms = c.limit_ms;
    return kept_if_unanswered(c.inner.request(c.inner.ctx, &bounded, status_out, err_out), bounded);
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

std::vector<std::string> unanswered_requests()
{
    std::lock_guard<std::mutex> hold(g_unanswered_lock);
    std::vector<std::string> taken;
    taken.swap(g_unanswered);
    return taken;
}
