#include "transport/lvsf_http.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "base/lvsf_codec.h"
#include "base/lvsf_error.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "tavrin/tavrin_http_curl.h"
#include "transport/lvsf_cancel.h"
#include "tavrin/tavrin_http_util.h"
#include "tavrin/tavrin_http_winhttp.h"

// ---- search deadline ----

namespace {

// Backends' timers may end an exchange up to a clock tick early (15.6 ms on
// Windows): with less than this left, the deadline counts as passed rather
// than leaving a sliver for one more request.
constexpr int64_t k_deadline_slack_ms = 20;

bool g_bounded;
std::chrono::steady_clock::time_point g_deadline;

} // namespace

void lvsf_deadline_set(int64_t ms)
{
    // A limit of 0 or less means no deadline, so lvsf_deadline_left returns -1 whatever g_deadline
    // holds.
    g_bounded = ms > 0;
    g_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

void lvsf_deadline_clear()
{
    g_bounded = false;
}

int64_t lvsf_deadline_left()
{
    if (lvsf_cancelled())
        return 0;
    if (!g_bounded)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        g_deadline - std::chrono::steady_clock::now());
    return left.count() >= k_deadline_slack_ms ? left.count() : 0;
}

// ---- transport frame ----

namespace {

// Counts the User-Agent and Content-Type lines too, so with both present 38 of the request's own
// lines fit and further ones are not sent.
constexpr int k_max_headers = 40;
// The budget counts requests, not redirects: at most five are made, so four
// redirects are followed and a fifth redirect answer is handed back as it
// came, with its status and Location.
constexpr int k_redirect_budget = 5;
constexpr char k_default_ua[] = "LUMENO PLAYER 2027 v2.0.0";

int g_mode; // 0 none, 1 tavrin_http table, 2 tavrin_io face
// g_http is valid in mode 1 and g_io in mode 2. Both are copies, so the caller's struct may go
// away after the install, but what its ctx points to may not.
tavrin_http g_http;
tavrin_io g_io;
lvsf_release_fn g_release; // what the installed backend leaves to free
// Null selects k_default_ua.
char *g_ua;

// What the callbacks of one exchange fill.
struct body_state {
    tavrin_buf buf;
    size_t limit;
    int partial_only;
    int64_t status; // captured from ":status"
    int oom;
    int cancelled; // a callback stopped the exchange for a cancel
    int secret;    // the body's blocks are wiped when left
    lvsf_resp *resp;
};

int buf_add(body_state *st, const void *data, size_t n)
{
    return st->secret ? tavrin_buf_add_wiped(&st->buf, data, n) : tavrin_buf_add(&st->buf, data, n);
}

void buf_free(body_state *st)
{
    if (st->secret)
        tavrin_buf_wipe_free(&st->buf);
    else
        tavrin_buf_free(&st->buf);
}

// Frees the copy of a request's URL, wiped first when it may hold a secret.
void url_free(char *url, int secret)
{
    if (url && secret)
        tavrin_wipe(url, std::strlen(url));
    std::free(url);
}

// The response headers kept: a list header (RFC 9110, 5.3) by all its lines
// joined with ", ", any other by its first value.
struct kept_header {
    const char *name;
    char *lvsf_resp::*field;
    bool list;
};
constexpr kept_header k_kept_headers[] = {
    {"Content-Range", &lvsf_resp::content_range, false},
    {"Location", &lvsf_resp::location, false},
    {"Content-Encoding", &lvsf_resp::content_encoding, true},
    {"ETag", &lvsf_resp::etag, false},
    {"Last-Modified", &lvsf_resp::last_modified, false},
};

// kept followed by ", " and value, in a block of its own; nullptr when
// memory runs out (kept is then still held).
char *join_list(const char *kept, const char *value)
{
    size_t a = std::strlen(kept), b = std::strlen(value);
    char *joined = static_cast<char *>(std::malloc(a + b + 3));
    if (!joined)
        return nullptr;
    std::memcpy(joined, kept, a);
    std::memcpy(joined + a, ", ", 2);
    std::memcpy(joined + a + 2, value, b + 1);
    return joined;
}

void drop_headers(lvsf_resp *resp)
{
    for (const kept_header &k : k_kept_headers) {
        std::free(resp->*k.field);
        resp->*k.field = nullptr;
    }
}

int on_hdr(void *user, const char *name, const char *value)
{
    auto *st = static_cast<body_state *>(user);
    if (lvsf_cancelled())
        return st->cancelled = 1;
    if (!name)
        return 0;
    if (!value)
        value = "";
    if (std::strcmp(name, ":status") == 0) {
        st->status = std::strtoll(value, nullptr, 10);
        return 0;
    }
    for (const kept_header &k : k_kept_headers) {
        if (!lvsf_ci_eq(name, k.name))
            continue;
        char *&field = st->resp->*k.field;
        if (field && !k.list)
            break;
        char *kept = field ? join_list(field, value) : tavrin_strdup(value);
        if (!kept) {
            st->oom = 1;
            return 1;
        }
        std::free(field);
        field = kept;
        break;
    }
    return 0;
}

// Room for n more body bytes and the NUL: the capacity doubles, but never
// past what a body within the limit needs, so that a download at the limit
// does not hold twice its size.
bool body_room(body_state *st, size_t n)
{
    tavrin_buf &b = st->buf;
    size_t need = b.len + n + 1;
    if (b.cap >= need)
        return true;
    size_t cap = b.cap ? b.cap : 64;
    while (cap < need)
        cap = cap > SIZE_MAX / 2 ? need : cap * 2;
    size_t most = st->limit < SIZE_MAX - 2 ? st->limit + 2 : SIZE_MAX; // the NUL, then its own
    if (cap > most)
        cap = most > need ? most : need;
    char *grown = static_cast<char *>(std::realloc(b.data, cap));
    if (!grown)
        return false;
    b.data = grown;
    b.cap = cap;
    return true;
}

// Gives back the slack that doubling left after a large body (a shrinking
// realloc stays in place).
void fit_body(tavrin_buf *b)
{
    if (b->cap - b->len <= b->len / 8 + 4096)
        return;
    if (char *fitted = static_cast<char *>(std::realloc(b->data, b->len))) {
        b->data = fitted;
        b->cap = b->len;
    }
}

int on_body(void *user, const void *data, size_t n)
{
    auto *st = static_cast<body_state *>(user);
    if (lvsf_cancelled())
        return st->cancelled = 1;
    if (n && !data)
        return 1;
    size_t room = st->limit - st->buf.len;
    size_t fit = n < room ? n : room;
    // A secret body grows only through the wiping append: a realloc could
    // leave a copy behind.
    if (fit && ((!st->secret && !body_room(st, fit)) || buf_add(st, data, fit) != 0)) {
        st->oom = 1;
        return 1;
    }
    if (fit < n) {
        st->resp->truncated = 1;
        return 1;
    }
    return st->partial_only && st->status != 206 ? 1 : 0;
}

bool is_redirect(int64_t status)
{
    // Other 3xx answers, such as 304, go back to the caller as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether the n bytes at s are a scheme name.
bool is_scheme(const char *s, size_t n)
{
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (n == 0 || !alpha(s[0]))
        return false;
    for (size_t i = 1; i < n; i++)
        if (!alpha(s[i]) && !(s[i] >= '0' && s[i] <= '9') && s[i] != '+' && s[i] != '-' &&
            s[i] != '.')
            return false;
    return true;
}

// A Location is followed to http and https URLs only.
bool followable(const char *loc)
{
    // A colon makes a scheme only when it comes before any "/", "?" or "#". "/a:b" is therefore
    // relative, while "localhost:8080/x" reads as scheme "localhost" and is not followed.
    size_t n = std::strcspn(loc, ":/?#");
    if (loc[n] != ':' || !is_scheme(loc, n))
        return true; // a relative reference
    return (n == 4 && lvsf_ci_prefix(loc, "http")) || (n == 5 && lvsf_ci_prefix(loc, "https"));
}

// The URL a Location value leads to from url; nullptr when memory runs out.
char *next_url(const char *url, const char *loc) noexcept
{
    // The resolver builds std::string values that may throw, and this function is noexcept, so the
    // exception has to become a null here.
    try {
        return tavrin_strdup(lvsf_resolve_url(url, loc).c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Inflates a body sent with a gzip or deflate Content-Encoding (asked for or
// not: the backend never decodes); 0 or the code of a failure, with its
// message. Only one coding besides "identity" is decoded: a list of more
// (gzip applied twice) is refused. An error answer that cannot be decoded
// stays as it came, so that its HTTP status is what the caller reports.
int decode_body(int provider, lvsf_resp *resp)
{
    if (!resp->content_encoding || resp->truncated || resp->body_len == 0)
        return LVSF_OK; // an over-limit body is the caller's to report
    const char *coding = nullptr;
    size_t n = 0;
    size_t count = lvsf_codings(resp->content_encoding, &coding, &n);
    if (count == 0)
        return LVSF_OK;
    const bool success = lvsf_status_ok(resp->status);
    const char *name = lvsf_provider_name(static_cast<unsigned>(provider));
    auto is = [&](const char *word) {
        return std::strlen(word) == n && lvsf_ci_prefix(coding, word);
    };
    int (*inflater)(const void *, size_t, char **, size_t *) =
        count > 1                   ? nullptr
        : is("gzip") || is("x-gzip") ? lvsf_gunzip
        : is("deflate")              ? lvsf_inflate
                                     : nullptr;
    if (!inflater && !success)
        return LVSF_OK;
    if (!inflater) {
        const char *all = resp->content_encoding + std::strspn(resp->content_encoding, " \t");
        size_t all_len = std::strlen(all);
        lvsf_set_err("%s: the answer has Content-Encoding \"%.*s\", which cannot be decoded", name,
                     static_cast<int>(all_len > 40 ? 40 : all_len), all);
        return LVSF_ERR_PARSE;
    }
    char *plain = nullptr;
    size_t plain_len = 0;
    int rc = inflater(resp->body, resp->body_len, &plain, &plain_len);
    if (rc == -2) {
        lvsf_set_err("out of memory");
        return LVSF_ERR_OOM;
    }
    if (rc != 0 && !success)
        return LVSF_OK;
    if (rc == -3) {
        lvsf_set_err("%s: the compressed answer inflates to over 16 MiB", name);
        return LVSF_ERR_PARSE;
    }
    if (rc != 0) {
        lvsf_set_err("%s: the answer's %.*s encoding is corrupt or truncated", name,
                     static_cast<int>(n), coding);
        return LVSF_ERR_PARSE;
    }
    if (resp->secret)
        tavrin_wipe(resp->body, resp->body_len);
    std::free(resp->body);
    resp->body = plain;
    resp->body_len = plain_len;
    return LVSF_OK;
}

// "transport: <backend text>", the text redacted; "request failed" without one.
void transport_error(const char *err)
{
    char *clean = err ? lvsf_redact(err, std::strlen(err)) : nullptr;
    lvsf_set_err("transport: %s", clean ? clean : "request failed");
    std::free(clean);
}

// A request not sent, or cut off, because the call was cancelled or the
// search deadline has passed: the HTTP codes noted so far stay.
int deadline_passed()
{
    if (lvsf_cancelled())
        lvsf_set_err("transport: cancelled (%s)", lvsf_cancel_cause());
    else
        transport_error("search deadline passed");
    return LVSF_ERR_TRANSPORT;
}

// The smaller of a time limit (<= 0: none, or the backend's default) and left.
int64_t within(int64_t limit, int64_t left)
{
    // With 8000 ms left, a limit of 60000 becomes 8000, one of 5000 stays, and 0 becomes 8000,
    // since a backend's default could outlast the deadline.
    return limit > 0 && limit < left ? limit : left;
}

// Cuts the exchange's time limits to what is left before the search
// deadline; false once it has passed.
bool fit_deadline(tavrin_http_req &r)
{
    int64_t left = lvsf_deadline_left();
    if (left < 0)
        return true;
    if (left == 0)
        return false;
    r.timeout_ms = within(r.timeout_ms, left);
    r.connect_timeout_ms = within(r.connect_timeout_ms, left);
    r.stall_timeout_ms = within(r.stall_timeout_ms, left);
    return true;
}

// "name: value", or "" when value holds a control byte.
std::string header_line(const char *name, const char *value)
{
    // The three extra bytes are ':', ' ' and the NUL: "User-Agent" with "abc" takes 10 + 3 + 3 =
    // 16. The pop_back below drops the NUL again, as std::string keeps its own.
    std::string line(std::strlen(name) + std::strlen(value) + 3, '\0'); // ": " and the NUL
    if (tavrin_header_line(name, value, line.data(), line.size()) != 0)
        return {};
    line.pop_back();
    return line;
}

// Releases what a failed exchange left behind and returns code.
int fail_send(lvsf_resp *resp, body_state *st, char *url, int code)
{
    buf_free(st);
    url_free(url, st->secret);
    lvsf_resp_free(resp);
    return code;
}

int send_http(int provider, const lvsf_req *req, lvsf_resp *resp)
{
    std::string ua_line, ct_line;
    try {
        ua_line = header_line("User-Agent", g_ua ? g_ua : k_default_ua);
        if (req->body && req->content_type)
            ct_line = header_line("Content-Type", req->content_type);
    } catch (const std::bad_alloc &) {
        return LVSF_ERR_OOM;
    }
    const char *lines[k_max_headers];
    size_t n = 0;
    lines[n++] = ua_line.c_str();
    if (!ct_line.empty())
        lines[n++] = ct_line.c_str();
    for (size_t i = 0; i < req->nheaders && n < k_max_headers; i++)
        lines[n++] = req->headers[i];

    char *url = tavrin_strdup(req->url);
    if (!url)
        return LVSF_ERR_OOM;
    const char *method = req->method ? req->method : req->body ? "POST" : "GET";
    int budget = k_redirect_budget;
    for (;;) {
        body_state st = {};
        st.limit = req->max_body ? req->max_body : LVSF_DEFAULT_MAX_BODY;
        st.partial_only = req->partial_only;
        st.secret = req->secret;
        st.resp = resp;
        tavrin_http_req r = {};
        r.struct_size = sizeof r;
        r.provider = static_cast<uint32_t>(provider);
        r.method = method;
        r.url = url;
        r.headers = lines;
        r.nheaders = n;
        r.body = req->body;
        r.body_len = req->body ? req->body_len : 0;
        r.timeout_ms = 60000;
        r.connect_timeout_ms = 15000;
        r.on_header = on_hdr;
        r.on_body = on_body;
        r.user = &st;
        if (!fit_deadline(r))
            return fail_send(resp, &st, url, deadline_passed());

        int64_t status = 0;
        char *err = nullptr;
        int rc = g_http.request(g_http.ctx, &r, &status, &err);
        if (st.cancelled || (rc != 0 && lvsf_cancelled())) {
            if (err && g_http.free_buf)
                g_http.free_buf(g_http.ctx, err);
            return fail_send(resp, &st, url, deadline_passed());
        }
        if (rc != 0) {
            transport_error(err);
            if (err && g_http.free_buf)
                g_http.free_buf(g_http.ctx, err);
            lvsf_note_http(static_cast<unsigned>(provider), 0);
            return fail_send(resp, &st, url, LVSF_ERR_TRANSPORT);
        }
        if (err && g_http.free_buf)
            g_http.free_buf(g_http.ctx, err);
        if (st.oom) {
            lvsf_set_err("out of memory");
            return fail_send(resp, &st, url, LVSF_ERR_OOM);
        }
        if (status == 0)
            status = st.status;
        lvsf_note_http(static_cast<unsigned>(provider), status);

        if (is_redirect(status) && resp->location && followable(resp->location) && !req->body &&
            req->follow_redirects && --budget > 0) {
            char *next = next_url(url, resp->location);
            buf_free(&st);
            drop_headers(resp);
            resp->truncated = 0;
            url_free(url, st.secret);
            url = next;
            if (!url)
                return fail_send(resp, &st, nullptr, LVSF_ERR_OOM);
            continue;
        }

        if (buf_add(&st, "", 1) != 0)
            return fail_send(resp, &st, url, LVSF_ERR_OOM);
        if (!st.secret)
            fit_body(&st.buf); // a shrinking realloc may move, leaving a copy
        resp->status = status;
        resp->secret = req->secret;
        resp->body = st.buf.data;
        resp->body_len = st.buf.len - 1;
        url_free(url, st.secret);
        if (!req->decode_body)
            return LVSF_OK;
        int decoded = decode_body(provider, resp);
        if (decoded != LVSF_OK)
            lvsf_resp_free(resp);
        return decoded;
    }
}

// The frozen face: the whole body as one text, copied once.
int send_io(int provider, const lvsf_req *req, lvsf_resp *resp)
{
    // The face has no time limits to cut: a deadline only stops new requests.
    if (lvsf_deadline_left() == 0)
        return deadline_passed();
    char *text = nullptr;
    char *err = nullptr;
    int64_t status = 0;
    int rc = req->body ? g_io.post(g_io.ctx, req->url, req->body, req->content_type, &text,
                                   &status, &err)
                       : g_io.get(g_io.ctx, req->url, &text, &status, &err);
    if (rc != 0) {
        transport_error(err);
        if (g_io.free_buf) {
            if (text)
                g_io.free_buf(g_io.ctx, text);
            if (err)
                g_io.free_buf(g_io.ctx, err);
        }
        lvsf_note_http(static_cast<unsigned>(provider), 0);
        return LVSF_ERR_TRANSPORT;
    }
    if (err && g_io.free_buf)
        g_io.free_buf(g_io.ctx, err);
    size_t len = text ? std::strlen(text) : 0;
    size_t limit = req->max_body ? req->max_body : LVSF_DEFAULT_MAX_BODY;
    if (len > limit) {
        len = limit;
        resp->truncated = 1;
    }
    char *copy = static_cast<char *>(std::malloc(len + 1));
    if (copy) {
        if (len)
            std::memcpy(copy, text, len);
        copy[len] = '\0';
    }
    if (text && g_io.free_buf)
        g_io.free_buf(g_io.ctx, text);
    if (!copy) {
        resp->truncated = 0;
        lvsf_set_err("out of memory");
        return LVSF_ERR_OOM;
    }
    lvsf_note_http(static_cast<unsigned>(provider), status);
    resp->status = status;
    resp->body = copy;
    resp->body_len = len;
    return LVSF_OK;
}

// Lets the installed backend free what it holds.
void release_backend()
{
    if (g_release)
        g_release();
    g_release = nullptr;
}

// Copies a table of the first version (32 bytes) or one with caps.
void take_table(const tavrin_http *table)
{
    g_http = tavrin_http{};
    std::memcpy(&g_http, table, table->struct_size < sizeof g_http ? 32 : sizeof g_http);
    g_http.struct_size = sizeof g_http;
}

bool face_can_carry(const lvsf_req *req)
{
    // Refuses what the face would silently lose: header lines, the early stop for partial answers,
    // and methods other than GET and POST.
    return !req->needs_headers && req->nheaders == 0 && !req->partial_only &&
           (!req->method || std::strcmp(req->method, "GET") == 0 ||
            std::strcmp(req->method, "POST") == 0);
}

} // namespace

int lvsf_install_http(const tavrin_http *table, lvsf_release_fn release)
{
    if (!table || table->struct_size < 32 || table->abi != TAVRIN_HTTP_ABI || !table->request) {
        lvsf_set_err("set_http_backend: not a tavrin_http v1 vtable (struct_size/abi/request)");
        return LVSF_ERR_INVALID_ARG;
    }
    if (g_release && g_release != release)
        g_release();
    g_release = release;
    g_mode = 1;
    take_table(table);
    return LVSF_OK;
}

int lvsf_install_io(const tavrin_io *face)
{
    release_backend();
    if (!face) {
        g_mode = 0;
        g_http = tavrin_http{};
        g_io = tavrin_io{};
    } else if (const tavrin_http *carried = tavrin_http_of(face)) {
        g_mode = 1;
        take_table(carried);
        g_http.caps = 0; // whatever it carries, the face stays one exchange at a time
    } else {
        g_mode = 2;
        std::memcpy(&g_io, face, sizeof g_io);
    }
    return LVSF_OK;
}

void lvsf_transport_reset()
{
    release_backend();
    g_mode = 0;
    g_http = tavrin_http{};
    g_io = tavrin_io{};
    std::free(g_ua);
    g_ua = nullptr;
}

bool lvsf_transport_concurrent()
{
    return g_mode == 1 && (g_http.caps & TAVRIN_HTTP_CAP_CONCURRENT) != 0;
}

int lvsf_have_transport()
{
    if (g_mode == 1)
        return 1;
    // A face lacking either function counts as no transport, so send_io can call both without a
    // check.
    return g_mode == 2 && g_io.get && g_io.post ? 1 : 0;
}

const tavrin_http *lvsf_default_http()
{
#ifdef LVSF_WITH_CURL
    // A cancel ends the backend's exchange in progress too.
    tavrin_http_curl_stop_when(lvsf_cancelled);
    return tavrin_http_curl();
#else
    return tavrin_http_winhttp();
#endif
}

int lvsf_set_ua(const char *ua)
{
    if (!ua || !*ua) {
        std::free(g_ua);
        g_ua = nullptr;
        return LVSF_OK;
    }
    // Checked here so that send_http can rely on a stored User-Agent giving a valid line. An empty
    // result means refusal, since a valid line holds at least the name.
    if (std::strlen(ua) > 500 || header_line("User-Agent", ua).empty()) {
        lvsf_set_err("set_user_agent: not a valid header value (control bytes or > 500 chars)");
        return LVSF_ERR_INVALID_ARG;
    }
    // Copied before the old value is freed, so a failed allocation keeps the current User-Agent.
    char *copy = tavrin_strdup(ua);
    if (!copy)
        return LVSF_ERR_OOM;
    std::free(g_ua);
    g_ua = copy;
    return LVSF_OK;
}

// On success resp owns its body and headers until lvsf_resp_free or lvsf_resp_take_body. On
// failure it owns nothing, so there is nothing to free.
int lvsf_send(int provider, const lvsf_req *req, lvsf_resp *resp)
{
    *resp = lvsf_resp{};
    if (g_mode == 1)
        return send_http(provider, req, resp);
    if (lvsf_have_transport()) {
        if (!face_can_carry(req)) {
            lvsf_set_err("%s needs request headers: install a tavrin_http backend "
                         "(lvsubfetch_set_http_backend); the frozen tavrin_io face carries "
                         "GET/POST only",
                         lvsf_provider_name(static_cast<unsigned>(provider)));
            return LVSF_ERR_NO_IO;
        }
        return send_io(provider, req, resp);
    }
    lvsf_set_err("%s", LVSF_NO_TRANSPORT_MSG);
    return LVSF_ERR_NO_IO;
}

size_t lvsf_codings(const char *value, const char **first, size_t *first_len)
{
    *first = nullptr;
    *first_len = 0;
    size_t count = 0;
    for (const char *p = value; p && *p;) {
        size_t n = std::strcspn(p, ",");
        const char *next = p[n] ? p + n + 1 : p + n;
        while (n && (*p == ' ' || *p == '\t')) {
            p++;
            n--;
        }
        while (n && (p[n - 1] == ' ' || p[n - 1] == '\t'))
            n--;
        if (n && !(n == 8 && lvsf_ci_prefix(p, "identity"))) {
            if (count++ == 0) {
                *first = p;
                *first_len = n;
            }
        }
        p = next;
    }
    return count;
}

lvsf_req lvsf_plain_req(const char *url, const char *body, const char *content_type)
{
    lvsf_req req{};
    req.url = url;
    req.body = body;
    req.body_len = body ? std::strlen(body) : 0;
    req.content_type = content_type;
    return req;
}

char *lvsf_resp_take_body(lvsf_resp *resp, size_t *len)
{
    char *body = resp->body;
    *len = resp->body_len;
    // Detached first, so that the call below frees the headers but not the body, which the caller
    // now has to free.
    resp->body = nullptr;
    lvsf_resp_free(resp);
    return body;
}

void lvsf_resp_free(lvsf_resp *resp)
{
    if (!resp)
        return;
    if (resp->secret && resp->body)
        tavrin_wipe(resp->body, resp->body_len);
    std::free(resp->body);
    drop_headers(resp);
    *resp = lvsf_resp{};
}

// ---- references (RFC 3986, section 5) ----

namespace {

// The five components of a URI reference; a component's has_ flag tells an
// empty one from a missing one.
struct url_parts {
    std::string scheme, authority, path, query, fragment;
    bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
};

url_parts split_url(const std::string &s)
{
    url_parts u;
    size_t pos = 0;
    size_t end = s.find_first_of(":/?#");
    if (end != std::string::npos && s[end] == ':' && is_scheme(s.c_str(), end)) {
        u.has_scheme = true;
        u.scheme = s.substr(0, end);
        pos = end + 1;
    }
    if (s.compare(pos, 2, "//") == 0) {
        // find_first_of returns npos when nothing follows; std::min turns that into the end of the
        // string, here and below.
        end = std::min(s.find_first_of("/?#", pos + 2), s.size());
        u.has_authority = true;
        u.authority = s.substr(pos + 2, end - pos - 2);
        pos = end;
    }
    end = std::min(s.find_first_of("?#", pos), s.size());
    u.path = s.substr(pos, end - pos);
    pos = end;
    if (pos < s.size() && s[pos] == '?') {
        end = std::min(s.find('#', pos), s.size());
        u.has_query = true;
        u.query = s.substr(pos + 1, end - pos - 1);
        pos = end;
    }
    if (pos < s.size()) {
        u.has_fragment = true;
        u.fragment = s.substr(pos + 1);
    }
    return u;
}

// Drops the last segment of out and its "/".
void drop_last_segment(std::string &out)
{
    // Without a slash all of out goes, and an empty out stays empty, so extra ".." segments cannot
    // climb above the root: "/../x" becomes "/x".
    size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
}

std::string remove_dot_segments(std::string in)
{
    std::string out;
    size_t i = 0; // the input buffer is in[i..]
    while (i < in.size()) {
        std::string_view rest(in.data() + i, in.size() - i);
        // Each step leaves the "/" that opens the next segment unread. For "/a/b/../c", out grows
        // to "/a/b", "/../" drops "/b" and leaves "/c", which gives "/a/c".
        if (rest.starts_with("../")) {
            i += 3;
        } else if (rest.starts_with("./")) {
            i += 2;
        } else if (rest.starts_with("/./")) {
            i += 2;
        } else if (rest == "/.") {
            in[i + 1] = '/'; // "/." becomes "/"
            i += 1;
        } else if (rest.starts_with("/../")) {
            i += 3;
            drop_last_segment(out);
        } else if (rest == "/..") {
            // Rewriting the last byte keeps the trailing slash: "/a/.." ends as "/", not as an
            // empty path.
            in[i + 2] = '/'; // "/.." becomes "/"
            i += 2;
            drop_last_segment(out);
        } else if (rest == "." || rest == "..") {
            i = in.size();
        } else {
            // Searching from i + 1 skips the segment's own leading slash, so at least one byte is
            // consumed and the loop ends.
            size_t end = std::min(in.find('/', i + 1), in.size());
            out.append(in, i, end - i);
            i = end;
        }
    }
    return out;
}

std::string merge(const url_parts &base, const std::string &path)
{
    if (base.has_authority && base.path.empty())
        return "/" + path;
    size_t slash = base.path.rfind('/');
    return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

} // namespace

std::string lvsf_resolve_url(const std::string &base_url, const std::string &ref)
{
    url_parts r = split_url(ref);
    url_parts b = split_url(base_url);
    url_parts t;
    if (r.has_scheme) {
        t = r;
        t.path = remove_dot_segments(r.path);
    } else {
        if (r.has_authority) {
            t = r;
            t.path = remove_dot_segments(r.path);
        } else {
            if (r.path.empty()) {
                // An empty path means the same document: the base path is kept as it is, and its
                // query too unless ref brings one, even an empty one.
                t.path = b.path;
                t.has_query = r.has_query || b.has_query;
                t.query = r.has_query ? r.query : b.query;
            } else {
                t.path = remove_dot_segments(r.path[0] == '/' ? r.path : merge(b, r.path));
                t.has_query = r.has_query;
                t.query = r.query;
            }
            t.has_authority = b.has_authority;
            t.authority = b.authority;
        }
        t.has_scheme = b.has_scheme;
        t.scheme = b.scheme;
    }
    // The base's fragment is never inherited.
    t.has_fragment = r.has_fragment;
    t.fragment = r.fragment;

    std::string out;
    // The has_ flags decide, not the text, so "/a?" keeps its bare "?".
    if (t.has_scheme)
        out += t.scheme + ":";
    if (t.has_authority)
        out += "//" + t.authority;
    out += t.path;
    if (t.has_query)
        out += "?" + t.query;
    if (t.has_fragment)
        out += "#" + t.fragment;
    return out;
}

int lvsf_use_backend(const tavrin_http *table)
{
    if (!table) {
        table = lvsf_default_http();
        if (!table) {
            // Asking for the built-in backend where there is none still removes the installed one,
            // so later sends fail with no transport rather than use the old backend.
            lvsf_install_io(nullptr);
            lvsf_set_err("set_http_backend: this build has no built-in transport "
                         "(UWP/Android/Apple): pass the shell's tavrin_http");
            return LVSF_ERR_NO_IO;
        }
    }
    // No release function: the caller keeps ownership of whatever the table's ctx refers to.
    return lvsf_install_http(table, nullptr);
}
