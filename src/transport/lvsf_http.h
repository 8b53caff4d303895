// Transport frame: the installed backend, the User-Agent, request sending,
// API keys and the login, and the secret registry with redaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tavrin_http.h"

constexpr size_t LVSF_DEFAULT_MAX_BODY = 33554432; // 32 MiB

// Every search and download entry point fails with 7 and this message when
// lvsf_have_transport() gives 0.
inline constexpr char LVSF_NO_TRANSPORT_MSG[] =
    "no transport installed (lvsubfetch_set_http_backend / lvsubfetch_set_io)";

// A request; zero-initialised with url set is a plain GET.
struct lvsf_req {
    const char *method;          // nullptr: POST with a body, else GET
    const char *url;
    const char *const *headers;  // complete "Name: value" lines
    size_t nheaders;
    const char *body;
    size_t body_len;
    const char *content_type;    // sent only with a body
    int needs_headers;           // refused by the GET/POST face
    size_t max_body;             // 0: 32 MiB
    int partial_only;            // keep only a 206 body
    int follow_redirects;        // 301/302/303/307/308, at most 4
    int decode_body;             // inflate a gzip or deflate Content-Encoding
};

// A response; owned by the caller after a successful lvsf_send.
struct lvsf_resp {
    int64_t status;
    char *body;          // body bytes plus one NUL
    size_t body_len;
    int truncated;
    char *content_range;    // first Content-Range value
    char *location;         // first Location value
    char *content_encoding; // first Content-Encoding value
    char *etag;             // first ETag value
    char *last_modified;    // first Last-Modified value
};

int lvsf_install_http(const tavrin_http *table, int is_fake);
// Installs a table as a new session: the XML-RPC and REST sessions are reset
// and the last error emptied.
int lvsf_install_http_session(const tavrin_http *table, int is_fake);
int lvsf_install_io(const tavrin_io *face);
void lvsf_transport_reset();
int lvsf_have_transport();
const tavrin_http *lvsf_default_http();
int lvsf_set_ua(const char *ua);
int lvsf_send(int provider, const lvsf_req *req, lvsf_resp *resp);
// Plain GET (no body) or POST; the caller frees *body_out.
int lvsf_http(int provider, const char *url, const char *body, const char *content_type,
              char **body_out, size_t *len_out, int64_t *status_out);
// lvsf_http for a subtitle download: decode_body set.
int lvsf_http_download(int provider, const char *url, const char *body, const char *content_type,
                       char **body_out, size_t *len_out, int64_t *status_out);
void lvsf_resp_free(lvsf_resp *resp);
// The target of reference ref from the absolute URL base (RFC 3986, 5.2).
std::string lvsf_resolve_url(const std::string &base, const std::string &ref);
// Frees a response when the scope ends: lvsf_resp_hold hold(&resp, lvsf_resp_free).
using lvsf_resp_hold = std::unique_ptr<lvsf_resp, decltype(&lvsf_resp_free)>;

// The search deadline, ms from now on the monotonic clock (0: none). Until it
// is cleared, each request's time limits are cut to the time left, and once
// it has passed requests are refused as transport failures.
void lvsf_deadline_set(int64_t ms);
void lvsf_deadline_clear();
// Milliseconds left before the deadline: 0 once it has passed or less than
// 20 ms are left, -1 without one.
int64_t lvsf_deadline_left();
// Sets the deadline for its lifetime.
struct lvsf_deadline_scope {
    explicit lvsf_deadline_scope(int64_t ms) { lvsf_deadline_set(ms); }
    ~lvsf_deadline_scope() { lvsf_deadline_clear(); }
    lvsf_deadline_scope(const lvsf_deadline_scope &) = delete;
    lvsf_deadline_scope &operator=(const lvsf_deadline_scope &) = delete;
};

// API keys (16 and 64) and the REST login.
int lvsf_set_api_key(int provider, const char *key);
int lvsf_set_creds(int provider, const char *user, const char *password);
const char *lvsf_api_key(int provider);
const char *lvsf_cred_user();
const char *lvsf_cred_pass();
// Wipes and frees the keys and the login.
void lvsf_creds_wipe();

// What a registered secret is in use as. Each holder has at most one live
// secret; registering its next one, or releasing it, supersedes the old one,
// which stays masked until the registry needs room. LVSF_SECRET_SUPERSEDED
// registers a secret that nothing holds.
enum lvsf_secret_holder {
    LVSF_SECRET_SUPERSEDED,
    LVSF_SECRET_REST_KEY,
    LVSF_SECRET_SUBDL_KEY,
    LVSF_SECRET_PASSWORD,
    LVSF_SECRET_TOKEN,
};

// Secret registry: superseded secrets are dropped, oldest first, once it
// holds eight; live ones never, and it grows for them. A secret under 4
// bytes is not registered (its holder's old one is still superseded).
// 0, or LVSF_ERR_OOM with the registry unchanged.
int lvsf_secret_add(const char *secret, lvsf_secret_holder holder = LVSF_SECRET_SUPERSEDED);
// Supersedes the live secret of holder.
void lvsf_secret_release(lvsf_secret_holder holder);
// Wipes the registry, then the keys and the login.
void lvsf_secrets_wipe();
// A malloc'd copy of len bytes with every secret replaced by "***", raw,
// percent-encoded or JSON-escaped, and NUL bytes shown as "."; nullptr when
// memory runs out. With max, the first max bytes of that copy, found without
// reading text further than they need.
char *lvsf_redact(const char *text, size_t len, size_t max = SIZE_MAX);
// Overwrites a heap text with zero bytes and frees it.
void lvsf_wipe_free(char *text);
