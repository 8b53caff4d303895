#include "transport/lvsf_http.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "lvsf_core.h"
#include "transport/lvsf_fake.h"
#include "providers/lvsf_osdb.h"
#include "providers/lvsf_rest.h"
#include "base/lvsf_utf8.h"
#include "base/lvsf_util.h"
#include "tavrin/tavrin_http_curl.h"
#include "tavrin/tavrin_http_util.h"
#include "tavrin/tavrin_http_winhttp.h"

// ---- secret registry ----

void lvsf_wipe_free(char *text)
{
    if (!text)
        return;
    volatile char *p = text;
    while (*p)
        *p++ = '\0';
    std::free(text);
}

namespace {

struct wipe_deleter {
    void operator()(char *text) const { lvsf_wipe_free(text); }
};

struct secret_entry {
    std::unique_ptr<char, wipe_deleter> text;
    size_t len;
    unsigned holders; // a bit per lvsf_secret_holder; 0: superseded
};

// Superseded secrets are kept while the registry holds fewer entries.
constexpr size_t k_kept = 8;
std::vector<secret_entry> g_secrets; // oldest first

unsigned holder_bit(lvsf_secret_holder holder)
{
    return holder == LVSF_SECRET_SUPERSEDED ? 0 : 1u << holder;
}

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// The value of a hex digit, or -1.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The number that the four hex digits at t spell, or -1.
long hex4(const char *t)
{
    long v = 0;
    for (int i = 0; i < 4; i++) {
        int d = hex_value(t[i]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// The length of the percent-encoded form of s (len bytes) at t (n bytes), 0
// when it is not there.
size_t percent_at(const char *t, size_t n, const char *s, size_t len)
{
    static const char hex[] = "0123456789ABCDEF";
    size_t q = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (unreserved(c)) {
            if (q >= n || t[q] != s[i])
                return 0;
            q++;
        } else {
            if (n - q < 3 || t[q] != '%' || t[q + 1] != hex[c >> 4] || t[q + 2] != hex[c & 15])
                return 0;
            q += 3;
        }
    }
    return q;
}

// The byte that the JSON escape of letter c ("\\n": 'n') stands for, or -1.
int escaped_byte(char c)
{
    switch (c) {
    case '"':
    case '\\':
    case '/':
        return c;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return -1;
    }
}

// The length of JSON string text at t (n bytes) that decodes to s (len
// bytes), 0 when there is none. "\u00XX" also stands for the one byte XX:
// a service that read the header bytes as ISO 8859-1 writes them so.
size_t json_at(const char *t, size_t n, const char *s, size_t len)
{
    size_t q = 0;
    for (size_t i = 0; i < len;) {
        if (q >= n)
            return 0;
        if (t[q] != '\\') {
            if (t[q] != s[i])
                return 0;
            q++;
            i++;
            continue;
        }
        if (n - q < 2)
            return 0;
        if (t[q + 1] != 'u') {
            if (escaped_byte(t[q + 1]) != static_cast<unsigned char>(s[i]))
                return 0;
            q += 2;
            i++;
            continue;
        }
        long cp = n - q >= 6 ? hex4(t + q + 2) : -1;
        if (cp < 0)
            return 0;
        q += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && n - q >= 6 && t[q] == '\\' && t[q + 1] == 'u') {
            long low = hex4(t + q + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                q += 6;
            }
        }
        char bytes[4];
        size_t k = lvsf_utf8_put(static_cast<unsigned long>(cp), bytes);
        if (k <= len - i && std::memcmp(s + i, bytes, k) == 0)
            i += k;
        else if (cp <= 0xFF && static_cast<unsigned char>(s[i]) == cp)
            i++;
        else
            return 0;
    }
    return q;
}

// The length of the secret at t (n bytes), raw, percent-encoded or
// JSON-escaped; 0 when it is not there.
size_t secret_at(const char *t, size_t n, const secret_entry &e)
{
    const char *s = e.text.get();
    if (e.len <= n && std::memcmp(t, s, e.len) == 0)
        return e.len;
    if (size_t m = percent_at(t, n, s, e.len))
        return m;
    return json_at(t, n, s, e.len);
}

} // namespace

void lvsf_secret_release(lvsf_secret_holder holder)
{
    for (secret_entry &e : g_secrets)
        e.holders &= ~holder_bit(holder);
}

int lvsf_secret_add(const char *secret, lvsf_secret_holder holder)
{
    size_t len = secret ? std::strlen(secret) : 0;
    if (len < 4) {
        lvsf_secret_release(holder);
        return LVSF_OK;
    }
    for (secret_entry &e : g_secrets) {
        if (std::strcmp(e.text.get(), secret) == 0) {
            lvsf_secret_release(holder);
            e.holders |= holder_bit(holder);
            return LVSF_OK;
        }
    }
    std::unique_ptr<char, wipe_deleter> copy(strdup(secret));
    if (!copy)
        return LVSF_ERR_OOM;
    try {
        g_secrets.reserve(g_secrets.size() + 1);
    } catch (const std::bad_alloc &) {
        return LVSF_ERR_OOM;
    }
    lvsf_secret_release(holder);
    while (g_secrets.size() >= k_kept) {
        auto oldest = std::find_if(g_secrets.begin(), g_secrets.end(),
                                   [](const secret_entry &e) { return e.holders == 0; });
        if (oldest == g_secrets.end())
            break;
        g_secrets.erase(oldest);
    }
    g_secrets.push_back({std::move(copy), len, holder_bit(holder)});
    return LVSF_OK;
}

void lvsf_secrets_wipe()
{
    // Swapped with an empty one so that the array is released too.
    std::vector<secret_entry>().swap(g_secrets);
    lvsf_creds_wipe();
}

char *lvsf_redact(const char *text, size_t len, size_t max)
{
    if (!text)
        len = 0;
    // A match may add "***" past max; the copy is cut after the loop.
    size_t room = len < max ? len : max + 2;
    char *out = static_cast<char *>(std::malloc(room + 1));
    if (!out)
        return nullptr;
    size_t n = 0;
    for (size_t p = 0; p < len && n < max;) {
        size_t matched = 0;
        for (const secret_entry &e : g_secrets)
            if ((matched = secret_at(text + p, len - p, e)) != 0)
                break;
        if (matched) {
            std::memcpy(out + n, "***", 3);
            n += 3;
            p += matched;
        } else {
            out[n++] = text[p] ? text[p] : '.';
            p++;
        }
    }
    out[n < max ? n : max] = '\0';
    return out;
}

// ---- API keys and the REST login ----

namespace {

char *g_key[2]; // 0: OpenSubtitles REST, 1: SubDL
char *g_user;
char *g_pass;

const lvsf_secret_holder k_key_holder[2] = {LVSF_SECRET_REST_KEY, LVSF_SECRET_SUBDL_KEY};

int key_slot(int provider)
{
    return provider == LVSF_P_OSDB_REST ? 0 : provider == LVSF_P_SUBDL ? 1 : -1;
}

void wipe(char *&text)
{
    lvsf_wipe_free(text);
    text = nullptr;
}

// Replaces stored by a copy of value, registered as holder's secret; when
// memory runs out nothing is kept: stored is none and LVSF_ERR_OOM returned.
int store_secret(char *&stored, const char *value, lvsf_secret_holder holder)
{
    wipe(stored);
    stored = strdup(value);
    if (stored && lvsf_secret_add(value, holder) == LVSF_OK)
        return LVSF_OK;
    wipe(stored);
    lvsf_secret_release(holder);
    return LVSF_ERR_OOM;
}

bool valid_key(const char *key)
{
    char line[512];
    return std::strlen(key) <= 256 && tavrin_header_line("Api-Key", key, line, sizeof line) == 0 &&
           std::strchr(key, ' ') == nullptr;
}

} // namespace

int lvsf_set_api_key(int provider, const char *key)
{
    int slot = key_slot(provider);
    if (slot < 0) {
        lvsf_set_err("set_provider_api_key: provider must be LVSF_P_OSDB_REST or LVSF_P_SUBDL");
        return LVSF_ERR_INVALID_ARG;
    }
    int rc = LVSF_OK;
    if (!key || !*key) {
        wipe(g_key[slot]);
        lvsf_secret_release(k_key_holder[slot]);
    } else if (!valid_key(key)) {
        lvsf_set_err("set_provider_api_key: key is not a valid header token");
        return LVSF_ERR_INVALID_ARG;
    } else {
        rc = store_secret(g_key[slot], key, k_key_holder[slot]);
    }
    if (provider == LVSF_P_OSDB_REST)
        lvsf_rest_reset();
    return rc;
}

int lvsf_set_creds(int provider, const char *user, const char *password)
{
    if (provider != LVSF_P_OSDB_REST) {
        lvsf_set_err("set_provider_credentials: only LVSF_P_OSDB_REST has a login");
        return LVSF_ERR_INVALID_ARG;
    }
    wipe(g_user);
    wipe(g_pass);
    lvsf_secret_release(LVSF_SECRET_PASSWORD);
    lvsf_rest_reset();
    if (!user || !*user)
        return LVSF_OK;
    g_user = strdup(user);
    int rc = g_user ? store_secret(g_pass, password ? password : "", LVSF_SECRET_PASSWORD)
                    : LVSF_ERR_OOM;
    if (rc != LVSF_OK)
        wipe(g_user);
    return rc;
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

void lvsf_deadline_set(int64_t ms)
{
    g_bounded = ms > 0;
    g_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

void lvsf_deadline_clear()
{
    g_bounded = false;
}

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
    size_t limit;
    int partial_only;
    int64_t status; // captured from ":status"
    int oom;
    lvsf_resp *resp;
};

// The response headers kept, each by its first value.
struct kept_header {
    const char *name;
    char *lvsf_resp::*field;
};
constexpr kept_header k_kept_headers[] = {
    {"Content-Range", &lvsf_resp::content_range},
    {"Location", &lvsf_resp::location},
    {"Content-Encoding", &lvsf_resp::content_encoding},
    {"ETag", &lvsf_resp::etag},
    {"Last-Modified", &lvsf_resp::last_modified},
};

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
    if (!name)
        return 0;
    if (!value)
        value = "";
    if (std::strcmp(name, ":status") == 0) {
        st->status = std::strtoll(value, nullptr, 10);
        return 0;
    }
    for (const kept_header &k : k_kept_headers) {
        if (lvsf_ci_eq(name, k.name)) {
            char *&field = st->resp->*k.field;
            if (!field)
                field = tavrin_strdup(value);
            break;
        }
    }
    return 0;
}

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
    size_t n = std::strcspn(loc, ":/?#");
    if (loc[n] != ':' || !is_scheme(loc, n))
        return true; // a relative reference
    return (n == 4 && lvsf_ci_prefix(loc, "http")) || (n == 5 && lvsf_ci_prefix(loc, "https"));
}

// The URL a Location value leads to from url; nullptr when memory runs out.
char *next_url(const char *url, const char *loc) noexcept
{
    try {
        return tavrin_strdup(lvsf_resolve_url(url, loc).c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Inflates a body sent with a gzip or deflate Content-Encoding (asked for or
// not: the backend never decodes); 0 or the code of a failure, with its
// message. An error answer that cannot be decoded stays as it came, so that
// its HTTP status is what the caller reports.
int decode_body(int provider, lvsf_resp *resp)
{
    const char *coding = resp->content_encoding;
    if (!coding || resp->truncated || resp->body_len == 0)
        return LVSF_OK; // an over-limit body is the caller's to report
    const bool success = resp->status >= 200 && resp->status <= 299;
    coding += std::strspn(coding, " \t");
    size_t n = std::strcspn(coding, " \t");
    if (coding[n + std::strspn(coding + n, " \t")] != '\0')
        n = std::strlen(coding); // several codings: none of those below
    const char *name = lvsf_provider_name(static_cast<unsigned>(provider));
    auto is = [&](const char *word) {
        return std::strlen(word) == n && lvsf_ci_prefix(coding, word);
    };
    if (n == 0 || is("identity"))
        return LVSF_OK;
    int (*inflater)(const void *, size_t, char **, size_t *) =
        is("gzip") || is("x-gzip") ? lvsf_gunzip : is("deflate") ? lvsf_inflate : nullptr;
    if (!inflater && !success)
        return LVSF_OK;
    if (!inflater) {
        lvsf_set_err("%s: the answer has Content-Encoding \"%.*s\", which cannot be decoded", name,
                     static_cast<int>(n > 40 ? 40 : n), coding);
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

int send_http(int provider, const lvsf_req *req, lvsf_resp *resp)
{
    const char *lines[k_max_headers];
    char ua_line[600];
    char ct_line[300];
    size_t n = 0;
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
        if (!fit_deadline(r))
            return fail_send(resp, &st.buf, url, deadline_passed(provider));

        int64_t status = 0;
        char *err = nullptr;
        int rc = g_http.request(g_http.ctx, &r, &status, &err);
        if (rc != 0) {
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

        if (is_redirect(status) && resp->location && followable(resp->location) && !req->body &&
            req->follow_redirects && --budget > 0) {
            char *next = next_url(url, resp->location);
            tavrin_buf_free(&st.buf);
            drop_headers(resp);
            resp->truncated = 0;
            std::free(url);
            url = next;
            if (!url)
                return fail_send(resp, &st.buf, nullptr, LVSF_ERR_OOM);
            continue;
        }

        if (tavrin_buf_addc(&st.buf, '\0') != 0)
            return fail_send(resp, &st.buf, url, LVSF_ERR_OOM);
        resp->status = status;
        resp->body = st.buf.data;
        resp->body_len = st.buf.len - 1;
        std::free(url);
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

bool face_can_carry(const lvsf_req *req)
{
    return !req->needs_headers && req->nheaders == 0 && !req->partial_only &&
           (!req->method || std::strcmp(req->method, "GET") == 0 ||
            std::strcmp(req->method, "POST") == 0);
}

} // namespace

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
    char *copy = tavrin_strdup(ua);
    if (!copy)
        return LVSF_ERR_OOM;
    std::free(g_ua);
    g_ua = copy;
    return LVSF_OK;
}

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

namespace {

int short_form(int provider, const char *url, const char *body, const char *content_type,
               int decode, char **body_out, size_t *len_out, int64_t *status_out)
{
    *body_out = nullptr;
    *len_out = 0;
    *status_out = 0;
    lvsf_req req = {};
    req.url = url;
    req.body = body;
    req.body_len = body ? std::strlen(body) : 0;
    req.content_type = content_type;
    req.decode_body = decode;
    lvsf_resp resp;
    int rc = lvsf_send(provider, &req, &resp);
    if (rc != LVSF_OK)
        return rc;
    *body_out = resp.body;
    *len_out = resp.body_len;
    *status_out = resp.status;
    drop_headers(&resp);
    return LVSF_OK;
}

} // namespace

int lvsf_http(int provider, const char *url, const char *body, const char *content_type,
              char **body_out, size_t *len_out, int64_t *status_out)
{
    return short_form(provider, url, body, content_type, 0, body_out, len_out, status_out);
}

int lvsf_http_download(int provider, const char *url, const char *body, const char *content_type,
                       char **body_out, size_t *len_out, int64_t *status_out)
{
    return short_form(provider, url, body, content_type, 1, body_out, len_out, status_out);
}

void lvsf_resp_free(lvsf_resp *resp)
{
    if (!resp)
        return;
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
    size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
}

std::string remove_dot_segments(std::string in)
{
    std::string out;
    size_t i = 0; // the input buffer is in[i..]
    while (i < in.size()) {
        std::string_view rest(in.data() + i, in.size() - i);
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
            in[i + 2] = '/'; // "/.." becomes "/"
            i += 2;
            drop_last_segment(out);
        } else if (rest == "." || rest == "..") {
            i = in.size();
        } else {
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
    t.has_fragment = r.has_fragment;
    t.fragment = r.fragment;

    std::string out;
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

extern "C" {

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
