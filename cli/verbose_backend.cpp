#include "verbose_backend.h"

#include <chrono>
#include <cstdio>

#include "lvsubfetch.h"
#include "mask.h"

namespace {

cli_backend_options g_options;

const tavrin_http *inner_table()
{
    return g_options.inner ? g_options.inner : lvsubfetch_builtin_http();
}

// The caller's request and the body bytes that passed to it.
struct counted {
    const tavrin_http_req *req;
    size_t bytes = 0;
};

int forward_header(void *user, const char *name, const char *value)
{
    const tavrin_http_req *req = static_cast<counted *>(user)->req;
    return req->on_header(req->user, name, value);
}

int forward_body(void *user, const void *data, size_t len)
{
    auto *c = static_cast<counted *>(user);
    c->bytes += len;
    return c->req->on_body ? c->req->on_body(c->req->user, data, len) : 0;
}

// The inner table's exchange, printed once it ends.
int printed_request(void *, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    const tavrin_http *curl = inner_table();
    if (!req || req->struct_size < sizeof(tavrin_http_req) || !req->method || !req->url)
        return curl->request(curl->ctx, req, status_out, err_out);
    counted c{req};
    tavrin_http_req inner = *req;
    inner.struct_size = sizeof inner;
    inner.user = &c;
    inner.on_header = req->on_header ? forward_header : nullptr;
    inner.on_body = forward_body;
    auto start = std::chrono::steady_clock::now();
    int rc = curl->request(curl->ctx, &inner, status_out, err_out);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::string url = mask_secrets(req->url, g_options.secrets);
    if (rc == 0)
        std::fprintf(stderr, "> %s %s -> %ld, %zu bytes, %.0f ms\n", req->method, url.c_str(),
                     static_cast<long>(*status_out), c.bytes, ms);
    else
        std::fprintf(stderr, "> %s %s -> failed (%s), %.0f ms\n", req->method, url.c_str(),
                     *err_out ? *err_out : "?", ms);
    return rc;
}

void free_buf(void *, char *buf)
{
    const tavrin_http *curl = inner_table();
    curl->free_buf(curl->ctx, buf);
}

const tavrin_http k_printing = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, nullptr, printed_request, free_buf, 0};

} // namespace

const tavrin_http *cli_backend(const cli_backend_options &options)
{
    g_options = options;
    return options.verbose ? &k_printing : inner_table();
}
