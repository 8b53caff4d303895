/*
 * Serves HTTP requests from a loaded directory and keeps a redacted copy of the last URL and body,
 * plus the headers as JSON, for inspection. The table handed out is a constant that forwards to
 * g_served, so loading another directory changes the answers without changing the table. All state
 * is global and unlocked; the table's zero caps keep lvsf_transport_concurrent() false.
 */
#include "transport/lvsf_fake.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "tavrin/tavrin_http_offline.h"
#include "transport/lvsf_http.h"
#include "transport/lvsf_http_headers.h"

namespace {

tavrin_offline g_routes;                         // nullptr: none loaded
tavrin_http g_served = tavrin_offline_table(nullptr); // answers from g_routes
char *g_last_url;
char *g_last_body;
char *g_last_hdrs;
int g_nreq;

// Takes ownership of text, which must come from malloc; nullptr just empties the slot.
void replace(char *&slot, char *text)
{
    std::free(slot);
    slot = text;
}

void record(const tavrin_http_req *req)
{
    // Each redirect hop arrives as its own request: a fetch that follows two redirects adds 3.
    g_nreq++;
    replace(g_last_url, lvsf_redact(req->url, std::strlen(req->url)));
    replace(g_last_body, req->body ? lvsf_redact(static_cast<const char *>(req->body), req->body_len)
                                   : lvsf_strdup(""));
    replace(g_last_hdrs, lvsf_headers_to_json(req->headers, req->headers ? req->nheaders : 0));
}

// Records a well-formed request, then answers it from the routes.
int fake_request(void *, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    if (req && req->url && req->method)
        record(req);
    return g_served.request(g_served.ctx, req, status_out, err_out);
}

void fake_free_buf(void *, char *buf)
{
    g_served.free_buf(g_served.ctx, buf);
}

const tavrin_http g_fake = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, nullptr, fake_request,
                            fake_free_buf, 0};

const char *or_text(const char *s, const char *fallback)
{
    return s ? s : fallback;
}

} // namespace

const tavrin_http *lvsf_fake_http(const char *dir, int *ok_out)
{
    *ok_out = 0;
    // Runs before the load, so a failed load also loses the previous routes and recordings.
    lvsf_fake_free();
    std::string error;
    g_routes = tavrin_offline_load(dir, error);
    if (!g_routes) {
        lvsf_set_err("%s", error.c_str());
        return nullptr;
    }
    g_served = tavrin_offline_table(g_routes.get());
    *ok_out = 1;
    return &g_fake;
}

int lvsf_fake_install(const char *dir)
{
    if (!dir || !*dir) {
        lvsf_set_err("set_fake_http: dir is empty");
        return LVSF_ERR_INVALID_ARG;
    }
    int ok = 0;
    const tavrin_http *table = lvsf_fake_http(dir, &ok);
    if (!table)
        return LVSF_ERR_INVALID_ARG;
    // Reinstalling passes the same release function, which lvsf_install_http then does not call;
    // otherwise it would free the routes just loaded.
    return lvsf_install_http(table, lvsf_fake_free);
}

void lvsf_fake_free()
{
    // Detached first, so that g_served never refers to freed routes.
    g_served = tavrin_offline_table(nullptr);
    g_routes.reset();
    replace(g_last_url, nullptr);
    replace(g_last_body, nullptr);
    replace(g_last_hdrs, nullptr);
    g_nreq = 0;
}

const char *lvsf_fake_last_url()
{
    // The pointer lasts only until the next recorded request or lvsf_fake_free().
    return or_text(g_last_url, "");
}

const char *lvsf_fake_last_body()
{
    return or_text(g_last_body, "");
}

const char *lvsf_fake_last_headers()
{
    return or_text(g_last_hdrs, "{}");
}

int lvsf_fake_request_count()
{
    return g_nreq;
}
