// Transport: the installed backend, the User-Agent, request sending with
// redirects and content decoding, and the search deadline.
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
    int secret;                  // the request or its answer may hold a secret: the
                                 // transport's copies of either are wiped
};

// A response; owned by the caller after a successful lvsf_send.
struct lvsf_resp {
    int64_t status;
    char *body;          // body bytes plus one NUL
    size_t body_len;
    int truncated;
    char *content_range;    // first Content-Range value
    char *location;         // first Location value
    char *content_encoding; // every Content-Encoding line, joined with ", "
    char *etag;             // first ETag value
    char *last_modified;    // first Last-Modified value
    int secret;             // the body is wiped when freed
};

// Whether status is a success (2xx).
inline bool lvsf_status_ok(int64_t status)
{
    return status >= 200 && status <= 299;
}

// Frees what an installed backend holds, once another transport replaces it.
using lvsf_release_fn = void (*)();
// Installs a tavrin_http table; release (or none) is called when the table is
// replaced by one with another release, or by a tavrin_io face, or reset.
int lvsf_install_http(const tavrin_http *table, lvsf_release_fn release);
// Installs the shell's table, or the built-in backend for none.
int lvsf_use_backend(const tavrin_http *table);
int lvsf_install_io(const tavrin_io *face);
void lvsf_transport_reset();
int lvsf_have_transport();
// Whether the installed table carries exchanges on several threads at once
// (TAVRIN_HTTP_CAP_CONCURRENT); never the tavrin_io face.
bool lvsf_transport_concurrent();
const tavrin_http *lvsf_default_http();
int lvsf_set_ua(const char *ua);
int lvsf_send(int provider, const lvsf_req *req, lvsf_resp *resp);
// A plain GET (no body) or POST of body, with content_type sent with a body.
lvsf_req lvsf_plain_req(const char *url, const char *body, const char *content_type);
void lvsf_resp_free(lvsf_resp *resp);
// The codings of a Content-Encoding list (value may be nullptr) besides
// "identity" and empty entries: how many, and the first in *first (first_len
// bytes, not NUL-terminated).
size_t lvsf_codings(const char *value, const char **first, size_t *first_len);
// The body of a response (the caller frees it) and its length; the rest of
// the response is freed.
char *lvsf_resp_take_body(lvsf_resp *resp, size_t *len);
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
// 20 ms are left, or once the call in progress is cancelled; -1 without one.
int64_t lvsf_deadline_left();
// Sets the deadline for its lifetime.
struct lvsf_deadline_scope {
    explicit lvsf_deadline_scope(int64_t ms) { lvsf_deadline_set(ms); }
    ~lvsf_deadline_scope() { lvsf_deadline_clear(); }
    lvsf_deadline_scope(const lvsf_deadline_scope &) = delete;
    lvsf_deadline_scope &operator=(const lvsf_deadline_scope &) = delete;
};
