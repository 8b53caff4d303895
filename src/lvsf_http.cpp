/*
 * Sends the library's HTTP requests through whichever backend is installed and keeps the settings
 * they depend on. lvsf_send picks the path: send_http drives a callback-based tavrin_http table
 * with headers, redirects and time limits, while send_io uses the simpler get/post face. Both end
 * in an lvsf_resp with a malloc'd, NUL-terminated body, or in an error code. Keys and passwords
 * are copied into a secret registry as they are set, and lvsf_redact masks them in backend error
 * texts. The state is process-wide and has no lock here, so calls that share it must not overlap.
 */
#include "lvsf_http.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "lvsf_core.h"
#include "lvsf_fake.h"
#include "lvsf_osdb.h"
#include "lvsf_rest.h"
#include "lvsf_util.h"
#include "tavrin/tavrin_http_curl.h"
#include "tavrin/tavrin_http_util.h"
#include "tavrin/tavrin_http_winhttp.h"

// ---- secret registry ----

namespace {

constexpr int k_nsecrets = 8;
// Owned copies, filled from slot 0 upward without gaps and ordered by age, since entries leave
// only by the shift in lvsf_secret_add or all at once.
char *g_secret[k_nsecrets];

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// The percent-encoded form of s into out (3 * strlen + 1 bytes), its length.
size_t percent_encode(const char *s, char *out)
{
    static const char hex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (unreserved(*p)) {
            out[n++] = static_cast<char>(*p);
        } else {
            out[n++] = '%';
            out[n++] = hex[*p >> 4];
            out[n++] = hex[*p & 15];
        }
    }
    out[n] = '\0';
    return n;
}

} // namespace

// Overwrites text up to its NUL before freeing it. The volatile pointer keeps the compiler from
// dropping writes to memory that is about to be freed. Null is accepted, which wipe and the
// registry rely on.
void lvsf_wipe_free(char *text)
{
    if (!text)
        return;
    volatile char *p = text;
    while (*p)
        *p++ = '\0';
    std::free(text);
}

// Keeps a copy of secret for masking. The 4-byte minimum is what lvsf_redact needs: its mask takes
// 3 bytes, so a replacement is shorter than the text it covers and the output cannot outgrow its
// buffer. Null and duplicates change nothing.
void lvsf_secret_add(const char *secret)
{
    if (!secret || std::strlen(secret) < 4)
        return;
    int free_slot = -1;
    for (int i = 0; i < k_nsecrets; i++) {
        if (!g_secret[i]) {
            if (free_slot < 0)
                free_slot = i;
        } else if (std::strcmp(g_secret[i], secret) == 0) {
            return;
        }
    }
    // Copied before an old entry is given up, so running out of memory leaves the registry as it
    // was.
    char *copy = strdup(secret);
    if (!copy)
        return;
    // All 8 slots are taken: the oldest goes and the other 7 move down. Slot 7 then still holds
    // the pointer now in slot 6 and must be overwritten below, or one copy would be freed twice.
    if (free_slot < 0) {
        lvsf_wipe_free(g_secret[0]);
        std::memmove(g_secret, g_secret + 1, sizeof(char *) * (k_nsecrets - 1));
        free_slot = k_nsecrets - 1;
    }
    g_secret[free_slot] = copy;
}

void lvsf_secrets_wipe()
{
    for (char *&s : g_secret) {
        lvsf_wipe_free(s);
        s = nullptr;
    }
    lvsf_creds_wipe();
}

// Returns a malloc'd copy of text, to be freed by the caller, in which registered secrets, raw or
// percent-encoded, are replaced by three asterisks. When memory runs out it returns null rather
// than unmasked text. A null text gives an empty string.
char *lvsf_redact(const char *text, size_t len)
{
    if (!text)
        len = 0;
    // Encoded forms, built once per call.
    char *encoded[k_nsecrets] = {};
    size_t enc_len[k_nsecrets] = {};
    size_t raw_len[k_nsecrets] = {};
    char *out = static_cast<char *>(std::malloc(len + 1));
    bool ok = out != nullptr;
    for (int i = 0; ok && i < k_nsecrets; i++) {
        if (!g_secret[i])
            continue;
        raw_len[i] = std::strlen(g_secret[i]);
        encoded[i] = static_cast<char *>(std::malloc(3 * raw_len[i] + 1));
        if (!encoded[i]) {
            ok = false;
            break;
        }
        enc_len[i] = percent_encode(g_secret[i], encoded[i]);
        if (enc_len[i] == raw_len[i]) { // same as the raw form
            std::free(encoded[i]);
            encoded[i] = nullptr;
        }
    }
    size_t n = 0;
    for (size_t p = 0; ok && p < len;) {
        size_t matched = 0;
        // The lowest matching slot wins, its raw form before its encoded one. For the secret
        // ab/cd, the text x=ab%2Fcd becomes x=***: 7 bytes skipped, 3 written.
        for (int i = 0; i < k_nsecrets && !matched; i++) {
            if (!g_secret[i])
                continue;
            if (raw_len[i] <= len - p && std::memcmp(text + p, g_secret[i], raw_len[i]) == 0)
                matched = raw_len[i];
            else if (encoded[i] && enc_len[i] <= len - p &&
                     std::memcmp(text + p, encoded[i], enc_len[i]) == 0)
                matched = enc_len[i];
        }
        if (matched) {
            std::memcpy(out + n, "***", 3);
            n += 3;
            p += matched;
        } else {
            // A NUL inside text would cut the result short for readers of C strings, so it turns
            // into a dot.
            out[n++] = text[p] ? text[p] : '.';
            p++;
        }
    }
    for (char *e : encoded)
        std::free(e);
    if (!ok) {
        std::free(out);
        return nullptr;
    }
    out[n] = '\0';
    return out;
}

// ---- API keys and the REST login ----

namespace {

char *g_key[2]; // 0: OpenSubtitles REST, 1: SubDL
char *g_user;
char *g_pass;

int key_slot(int provider)
{
    return provider == LVSF_P_OSDB_REST ? 0 : provider == LVSF_P_SUBDL ? 1 : -1;
}

void wipe(char *&text)
{
    lvsf_wipe_free(text);
    text = nullptr;
}

// A key must form a line that tavrin_header_line accepts and contain no space; the header name
// serves only for this trial, whichever provider the key is for.
bool valid_key(const char *key)
{
    char line[512];
    return std::strlen(key) <= 256 && tavrin_header_line("Api-Key", key, line, sizeof line) == 0 &&
           std::strchr(key, ' ') == nullptr;
}

} // namespace

// Validates before it wipes, so a rejected key leaves the old one in use. Null or empty removes
// the key. The secret registry keeps its own copy of a replaced key, so later messages are still
// masked. key must not be the pointer lvsf_api_key returned, because that text is wiped before the
// copy is made.
int lvsf_set_api_key(int provider, const char *key)
{
    int slot = key_slot(provider);
    if (slot < 0) {
        lvsf_set_err("set_provider_api_key: provider must be LVSF_P_OSDB_REST or LVSF_P_SUBDL");
        return LVSF_ERR_INVALID_ARG;
    }
    if (!key || !*key) {
        wipe(g_key[slot]);
        if (provider == LVSF_P_OSDB_REST)
            lvsf_rest_reset();
        return LVSF_OK;
    }
    if (!valid_key(key)) {
        lvsf_set_err("set_provider_api_key: key is not a valid header token");
        return LVSF_ERR_INVALID_ARG;
    }
    wipe(g_key[slot]);
    g_key[slot] = strdup(key);
    if (!g_key[slot])
        return LVSF_ERR_OOM;
    lvsf_secret_add(key);
    if (provider == LVSF_P_OSDB_REST)
        lvsf_rest_reset();
    return LVSF_OK;
}

// The old login is dropped and the REST unit reset before user is looked at, so an empty user just
// removes the login, and a failed copy leaves no login rather than half of one. A null password is
// stored as an empty string.
int lvsf_set_creds(int provider, const char *user, const char *password)
{
    if (provider != LVSF_P_OSDB_REST) {
        lvsf_set_err("set_provider_credentials: only LVSF_P_OSDB_REST has a login");
        return LVSF_ERR_INVALID_ARG;
    }
    wipe(g_user);
    wipe(g_pass);
    lvsf_rest_reset();
    if (!user || !*user)
        return LVSF_OK;
    g_user = strdup(user);
    g_pass = strdup(password ? password : "");
    if (!g_user || !g_pass) {
        wipe(g_user);
        wipe(g_pass);
        return LVSF_ERR_OOM;
    }
    lvsf_secret_add(g_pass);
    return LVSF_OK;
}

const char *lvsf_api_key(int provider)
{
    int slot = key_slot(provider);
    return slot < 0 ? nullptr : g_key[slot];
}

const char *lvsf_cred_user()
{
    return g_user;
}

const char *lvsf_cred_pass()
{
    return g_pass;
}

void lvsf_creds_wipe()
{
    wipe(g_key[0]);
    wipe(g_key[1]);
    wipe(g_user);
    wipe(g_pass);
}

extern "C" {

LVSUBFETCH_API int lvsubfetch_set_provider_api_key(int provider, const char *key) noexcept
{
    return lvsf_set_api_key(provider, key);
}

LVSUBFETCH_API int lvsubfetch_set_provider_credentials(int provider, const char *user,
                                                       const char *password) noexcept
{
    return lvsf_set_creds(provider, user, password);
}

} // extern "C"

// ---- search deadline ----

namespace {

// Backends' timers may end an exchange up to a clock tick early (15.6 ms on
// Windows): with less than this left, the deadline counts as passed rather
// than leaving a sliver for one more request.
constexpr int64_t k_deadline_slack_ms = 20;

bool g_bounded;
std::chrono::steady_clock::time_point g_deadline;

} // namespace

// A limit of 0 or less means no deadline. Changes to the system time do not move the steady clock.
void lvsf_deadline_set(int64_t ms)
{
    g_bounded = ms > 0;
    g_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

void lvsf_deadline_clear()
{
    g_bounded = false;
}

// Returns -1 without a deadline, 0 once it has passed, otherwise the milliseconds left, so callers
// must tell -1 from 0. With 50 ms left the result is 50; with 19 it is already 0.
int64_t lvsf_deadline_left()
{
    if (!g_bounded)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        g_deadline - std::chrono::steady_clock::now());
    return left.count() >= k_deadline_slack_ms ? left.count() : 0;
}

// ---- transport frame ----

namespace {

constexpr int k_max_headers = 40;
constexpr int k_redirect_budget = 5;
constexpr char k_default_ua[] = "LUMENO PLAYER 2027 v2.0.0";

int g_mode; // 0 none, 1 tavrin_http table, 2 tavrin_io face
tavrin_http g_http;
tavrin_io g_io;
int g_is_fake;
char *g_ua;

// What the callbacks of one exchange fill.
struct body_state {
    tavrin_buf buf;
    // Most body bytes to keep; buf.len stays at or below it, so the subtraction in on_body cannot
    // wrap.
    size_t limit;
    int partial_only;
    int64_t status; // captured from ":status"
    int oom;
    lvsf_resp *resp;
};

// Keeps the first Content-Range and the first Location and ignores repeats, which would otherwise
// leak the earlier copy.
int on_hdr(void *user, const char *name, const char *value)
{
    auto *st = static_cast<body_state *>(user);
    if (!name)
        return 0;
    if (!value)
        value = "";
    if (std::strcmp(name, ":status") == 0) {
        st->status = std::strtoll(value, nullptr, 10);
        return 0;
    }
    if (!st->resp->content_range && lvsf_ci_eq(name, "Content-Range"))
        st->resp->content_range = tavrin_strdup(value);
    else if (!st->resp->location && lvsf_ci_eq(name, "Location"))
        st->resp->location = tavrin_strdup(value);
    return 0;
}

// Collects body bytes and returns 1 when no more are wanted. A chunk past the limit is cut to what
// fits: with limit 100 and 90 held, a chunk of 30 adds 10 and sets truncated. With partial_only, a
// status other than 206 ends the collecting after the first chunk, so an answer that ignores the
// range is not gathered whole.
int on_body(void *user, const void *data, size_t n)
{
    auto *st = static_cast<body_state *>(user);
    if (n && !data)
        return 1;
    if (n > st->limit - st->buf.len) {
        size_t fit = st->limit - st->buf.len;
        if (fit && tavrin_buf_add(&st->buf, data, fit) != 0)
            st->oom = 1;
        st->resp->truncated = 1;
        return 1;
    }
    if (n && tavrin_buf_add(&st->buf, data, n) != 0) {
        st->oom = 1;
        return 1;
    }
    return st->partial_only && st->status != 206 ? 1 : 0;
}

bool is_redirect(int64_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A malloc'd concatenation of a (an bytes), b (bn bytes) and c.
char *join3(const char *a, size_t an, const char *b, size_t bn, const char *c)
{
    size_t cn = std::strlen(c);
    char *out = static_cast<char *>(std::malloc(an + bn + cn + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, a, an);
    std::memcpy(out + an, b, bn);
    std::memcpy(out + an + bn, c, cn + 1);
    return out;
}

// The URL a Location value leads to from url; relative references resolve
// against the origin's root.
char *next_url(const char *url, const char *loc)
{
    if (std::strncmp(loc, "http://", 7) == 0 || std::strncmp(loc, "https://", 8) == 0)
        return tavrin_strdup(loc);
    const char *sep = std::strstr(url, "://");
    // A reference that starts with two slashes names its own host, so it takes only the scheme and
    // a colon from url.
    if (std::strncmp(loc, "//", 2) == 0) {
        if (!sep)
            return tavrin_strdup(loc);
        return join3(url, static_cast<size_t>(sep - url), ":", 1, loc);
    }
    // The origin ends at the first slash after the host, or is the whole url without one. On
    // host/a/b, both c and /c lead to host/c; only the first needs the slash added.
    size_t origin = std::strlen(url);
    if (sep) {
        const char *slash = std::strchr(sep + 3, '/');
        if (slash)
            origin = static_cast<size_t>(slash - url);
    }
    return join3(url, origin, "/", loc[0] == '/' ? 0 : 1, loc);
}

// "transport: <backend text>", the text redacted; "request failed" without one.
void transport_error(const char *err)
{
    char *clean = err ? lvsf_redact(err, std::strlen(err)) : nullptr;
    lvsf_set_err("transport: %s", clean ? clean : "request failed");
    std::free(clean);
}

// A request not sent because the search deadline has passed.
int deadline_passed(int provider)
{
    transport_error("search deadline passed");
    lvsf_note_http(static_cast<unsigned>(provider), 0);
    return LVSF_ERR_TRANSPORT;
}

// The smaller of a time limit (<= 0: none, or the backend's default) and left.
int64_t within(int64_t limit, int64_t left)
{
    // With left at 3000, a limit of 60000 becomes 3000 and 2000 stays. A limit of 0 also becomes
    // 3000: it must not win as the smaller number.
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

// Releases what a failed exchange left behind and returns code.
int fail_send(lvsf_resp *resp, tavrin_buf *buf, char *url, int code)
{
    tavrin_buf_free(buf);
    std::free(url);
    lvsf_resp_free(resp);
    return code;
}

// Runs one request through g_http, redirects included. A completed exchange gives LVSF_OK whatever
// its HTTP status, so callers must check resp->status; resp then owns the body and the header
// copies. On failure resp is left empty.
int send_http(int provider, const lvsf_req *req, lvsf_resp *resp)
{
    const char *lines[k_max_headers];
    char ua_line[600];
    char ct_line[300];
    size_t n = 0;
    // The result needs no check for g_ua: lvsf_set_ua accepted it with the same call and the same
    // 600-byte size.
    tavrin_header_line("User-Agent", g_ua ? g_ua : k_default_ua, ua_line, sizeof ua_line);
    lines[n++] = ua_line;
    if (req->body && req->content_type &&
        tavrin_header_line("Content-Type", req->content_type, ct_line, sizeof ct_line) == 0)
        lines[n++] = ct_line;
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
        st.resp = resp;
        tavrin_http_req r = {};
        r.struct_size = sizeof r;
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
        // Measured again on every pass, so all redirects together stay within the one search
        // deadline, while the 60-second limit starts anew.
        if (!fit_deadline(r))
            return fail_send(resp, &st.buf, url, deadline_passed(provider));

        int64_t status = 0;
        char *err = nullptr;
        int rc = g_http.request(g_http.ctx, &r, &status, &err);
        if (rc != 0) {
            // err belongs to the backend, so its text must reach the last error before free_buf
            // releases it.
            transport_error(err);
            if (err && g_http.free_buf)
                g_http.free_buf(g_http.ctx, err);
            lvsf_note_http(static_cast<unsigned>(provider), 0);
            return fail_send(resp, &st.buf, url, LVSF_ERR_TRANSPORT);
        }
        if (err && g_http.free_buf)
            g_http.free_buf(g_http.ctx, err);
        if (st.oom) {
            lvsf_set_err("out of memory");
            return fail_send(resp, &st.buf, url, LVSF_ERR_OOM);
        }
        if (status == 0)
            status = st.status;
        lvsf_note_http(static_cast<unsigned>(provider), status);

        // Followed only without a body, so a POST is not repeated elsewhere. A budget of 5 allows
        // four redirects, hence five requests at most; a fifth redirect is handed to the caller as
        // the answer, with its status and Location.
        if (is_redirect(status) && resp->location && !req->body && req->follow_redirects &&
            --budget > 0) {
            // Built first, because it reads both url and location, which are freed below.
            char *next = next_url(url, resp->location);
            tavrin_buf_free(&st.buf);
            std::free(resp->location);
            std::free(resp->content_range);
            // Must be null for the next pass: on_hdr keeps the first values it sees and would
            // ignore the new ones.
            resp->location = nullptr;
            resp->content_range = nullptr;
            resp->truncated = 0;
            std::free(url);
            url = next;
            if (!url)
                return fail_send(resp, &st.buf, nullptr, LVSF_ERR_OOM);
            continue;
        }

        // Lets readers treat the body as a C string; body_len leaves this byte out, and it may lie
        // just past the limit.
        if (tavrin_buf_addc(&st.buf, '\0') != 0)
            return fail_send(resp, &st.buf, url, LVSF_ERR_OOM);
        resp->status = status;
        resp->body = st.buf.data;
        resp->body_len = st.buf.len - 1;
        std::free(url);
        return LVSF_OK;
    }
}

// The frozen face: the whole body as one text, copied once.
int send_io(int provider, const lvsf_req *req, lvsf_resp *resp)
{
    // The face has no time limits to cut: a deadline only stops new requests.
    if (lvsf_deadline_left() == 0)
        return deadline_passed(provider);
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
    // Copied because resp->body is released with free, while text belongs to the face and must go
    // back through its free_buf.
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

// True when get or post can express the request: the face takes no request headers and has no body
// callback that could stop a partial transfer.
bool face_can_carry(const lvsf_req *req)
{
    return !req->needs_headers && req->nheaders == 0 && !req->partial_only &&
           (!req->method || std::strcmp(req->method, "GET") == 0 ||
            std::strcmp(req->method, "POST") == 0);
}

} // namespace

// Checks first, so a refused table leaves the current transport in place. The table is copied and
// the caller may discard it, but its ctx and functions must remain valid while installed. Provider
// sessions are left alone; lvsf_install_http_session resets them.
int lvsf_install_http(const tavrin_http *table, int is_fake)
{
    if (!table || table->struct_size < 32 || table->abi != TAVRIN_HTTP_ABI || !table->request) {
        lvsf_set_err("set_http_backend: not a tavrin_http v1 vtable (struct_size/abi/request)");
        return LVSF_ERR_INVALID_ARG;
    }
    if (g_is_fake && !is_fake)
        lvsf_fake_free();
    g_is_fake = is_fake;
    g_mode = 1;
    std::memcpy(&g_http, table, sizeof g_http);
    g_http.struct_size = sizeof g_http;
    return LVSF_OK;
}

int lvsf_install_http_session(const tavrin_http *table, int is_fake)
{
    int rc = lvsf_install_http(table, is_fake);
    if (rc != LVSF_OK)
        return rc;
    lvsf_osdb_reset();
    lvsf_rest_reset();
    lvsf_clear_err();
    return LVSF_OK;
}

// Null removes the transport. A face for which tavrin_http_of finds a full table is used through
// that table, so requests with headers work; another face is copied and limited to get and post.
int lvsf_install_io(const tavrin_io *face)
{
    if (g_is_fake) {
        lvsf_fake_free();
        g_is_fake = 0;
    }
    if (!face) {
        g_mode = 0;
        g_http = tavrin_http{};
        g_io = tavrin_io{};
    } else if (const tavrin_http *carried = tavrin_http_of(face)) {
        g_mode = 1;
        std::memcpy(&g_http, carried, sizeof g_http);
    } else {
        g_mode = 2;
        std::memcpy(&g_io, face, sizeof g_io);
    }
    return LVSF_OK;
}

void lvsf_transport_reset()
{
    if (g_is_fake)
        lvsf_fake_free();
    g_is_fake = 0;
    g_mode = 0;
    g_http = tavrin_http{};
    g_io = tavrin_io{};
    std::free(g_ua);
    g_ua = nullptr;
}

int lvsf_have_transport()
{
    if (g_mode == 1)
        return 1;
    return g_mode == 2 && g_io.get && g_io.post ? 1 : 0;
}

const tavrin_http *lvsf_default_http()
{
#ifdef LVSF_WITH_CURL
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
    char line[600];
    if (std::strlen(ua) > 500 || tavrin_header_line("User-Agent", ua, line, sizeof line) != 0) {
        lvsf_set_err("set_user_agent: not a valid header value (control bytes or > 500 chars)");
        return LVSF_ERR_INVALID_ARG;
    }
    // Copied before the old text is freed, so a failure keeps the old User-Agent.
    char *copy = tavrin_strdup(ua);
    if (!copy)
        return LVSF_ERR_OOM;
    std::free(g_ua);
    g_ua = copy;
    return LVSF_OK;
}

// Overwrites resp without freeing it, so it must not still own an earlier answer.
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

// Short form for text bodies, measured with strlen. On LVSF_OK the caller owns the body and
// releases it with free; otherwise the outputs stay null and 0. An HTTP error status still counts
// as LVSF_OK.
int lvsf_http(int provider, const char *url, const char *body, const char *content_type,
              char **body_out, size_t *len_out, int64_t *status_out)
{
    *body_out = nullptr;
    *len_out = 0;
    *status_out = 0;
    lvsf_req req = {};
    req.url = url;
    req.body = body;
    req.body_len = body ? std::strlen(body) : 0;
    req.content_type = content_type;
    lvsf_resp resp;
    int rc = lvsf_send(provider, &req, &resp);
    if (rc != LVSF_OK)
        return rc;
    *body_out = resp.body;
    *len_out = resp.body_len;
    *status_out = resp.status;
    std::free(resp.content_range);
    std::free(resp.location);
    return LVSF_OK;
}

void lvsf_resp_free(lvsf_resp *resp)
{
    if (!resp)
        return;
    std::free(resp->body);
    std::free(resp->content_range);
    std::free(resp->location);
    *resp = lvsf_resp{};
}

extern "C" {

// Null selects the built-in transport. Where there is none, the current transport is removed
// before LVSF_ERR_NO_IO is returned.
LVSUBFETCH_API int lvsubfetch_set_http_backend(const tavrin_http *table) noexcept
{
    return lvsf_guard(LVSF_ERR_OOM, [&] {
        if (!table) {
            table = lvsf_default_http();
            if (!table) {
                lvsf_install_io(nullptr);
                lvsf_set_err("set_http_backend: this build has no built-in transport "
                             "(UWP/Android/Apple): pass the shell's tavrin_http");
                return LVSF_ERR_NO_IO;
            }
        }
        return lvsf_install_http_session(table, 0);
    });
}

LVSUBFETCH_API int lvsubfetch_set_io(const tavrin_io *face) noexcept
{
    return lvsf_guard(LVSF_ERR_OOM, [&] { return lvsf_install_io(face); });
}

LVSUBFETCH_API int lvsubfetch_set_user_agent(const char *user_agent) noexcept
{
    return lvsf_guard(LVSF_ERR_OOM, [&] { return lvsf_set_ua(user_agent); });
}

} // extern "C"
