/*
 * Chooses the table that carries the program's exchanges and, when verbose, puts a layer over it
 * that writes one line to standard error as an exchange ends. cli_backend stores the options in
 * g_options, which the layer reads on every call in place of a context, so it has to run before
 * the table is used and not during an exchange. The layer hands the inner table a copy of the
 * request with its own callbacks, which pass everything on to the caller's.
 */
#include "verbose_backend.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "http_layer.h"
#include "lvsubfetch.h"
#include "mask.h"

namespace {

cli_backend_options g_options;
std::mutex g_printing;

const tavrin_http *inner_table()
{
    return g_options.inner ? g_options.inner : lvsubfetch_builtin_http();
}

// The caller's request and the body bytes that passed to it.
struct counted {
    const tavrin_http_req *req;
    size_t bytes = 0;
};

// Installed only when the caller has an on_header, so the pointer needs no check here.
int forward_header(void *user, const char *name, const char *value)
{
    const tavrin_http_req *req = static_cast<counted *>(user)->req;
    return req->on_header(req->user, name, value);
}

// Installed even when the caller takes no body, since the printed line needs the byte count; 0
// then lets the exchange go on. A piece is counted before the caller sees it, so one that the
// caller stops at is in the total.
int forward_body(void *user, const void *data, size_t len)
{
    auto *c = static_cast<counted *>(user);
    c->bytes += len;
    return c->req->on_body ? c->req->on_body(c->req->user, data, len) : 0;
}

// The inner table's exchange, printed once it ends.
int printed_request(void *, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    const tavrin_http *inner = inner_table();
    // Without a method and URL there is nothing to print, so such a request goes straight to the
    // inner table, which gives the answer.
    if (!req || req->struct_size < sizeof(tavrin_http_req) || !req->method || !req->url)
        return inner->request(inner->ctx, req, status_out, err_out);
    counted c{req};
    tavrin_http_req forwarded = *req;
    // The copy holds only the fields known here, so a larger size given by the caller must not be
    // passed on.
    forwarded.struct_size = sizeof forwarded;
    forwarded.user = &c;
    forwarded.on_header = req->on_header ? forward_header : nullptr;
    forwarded.on_body = forward_body;
    auto start = std::chrono::steady_clock::now();
    int rc = inner->request(inner->ctx, &forwarded, status_out, err_out);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    try {
        std::string line = "> " + std::string(req->method) + " " + mask_secrets(req->url, g_options.secrets) + " -> " +
                           (rc == 0 ? std::to_string(*status_out) + ", " + std::to_string(c.bytes) + " bytes"
                                    : "failed (" + std::string(*err_out ? *err_out : "?") + ")") +
                           ", " + std::to_string(ms.count()) + " ms\n";
        // Exchanges may end on several threads at once: each line is written whole.
        std::lock_guard<std::mutex> one(g_printing);
        std::fputs(line.c_str(), stderr);
    } catch (...) {
        // Out of memory for the line: the exchange's outcome still goes back.
    }
    return rc;
}

// Error texts come from the inner table, so they go back to it to be released.
void free_buf(void *, char *buf)
{
    const tavrin_http *inner = inner_table();
    inner->free_buf(inner->ctx, buf);
}

tavrin_http g_printing_table;

} // namespace

const tavrin_http *cli_backend(const cli_backend_options &options)
{
    g_options = options;
    const tavrin_http *inner = inner_table();
    g_printing_table = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, nullptr, printed_request, free_buf, layer_caps(*inner)};
    return options.verbose ? &g_printing_table : inner;
}
