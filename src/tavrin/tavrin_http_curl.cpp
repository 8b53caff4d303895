#include "tavrin/tavrin_http_curl.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "tavrin/tavrin_http_util.h"
#include "tavrin/tavrin_resolve.h"

namespace {

// Connections and DNS answers kept between exchanges, which may run on
// several threads at once: libcurl takes one lock per kind of data.
// libcurl would load the CA store again for every easy handle, so the pool
// loads it once, from libcurl's own CA file and directory, and hands the same
// store to each one: the first exchange loads it while its connection is being
// set up, so that no handshake waits for it. (libcurl's CA cache lives in a
// multi handle, one per exchange here; the hashed directory alone may trust
// less than the file.) OpenSSL locks a store's certificates, including those
// its directory lookup adds during a handshake, so handshakes on several
// threads may share it.
// TLS sessions are not kept: a session libcurl caches is one SSL_SESSION that
// every connection resuming it holds; each copies it when the server sends a
// ticket, while another thread may drop the last hold and free it. Only
// OpenSSL's reference count (a relaxed decrement in 3.0, out of
// ThreadSanitizer's sight) orders the copy before the free. Each session thus
// stays with its connection, which passes between threads only under the
// connection lock; a new connection makes a full handshake.
struct pool {
    CURLSH *share = nullptr;
    int users = 0; // exchanges whose easy handle is attached to the share
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::mutex ca_guard;
    X509_STORE *ca = nullptr;
    std::atomic<bool> ca_loaded{false}; // tried, whatever came of it; set under ca_guard
};

// Guards g_pool and every pool's users; taken before any lock of a pool.
std::mutex g_pool_guard;
pool *g_pool;
bool g_inited;

// Connections kept idle, on every multi handle (its default keeps 4): a
// search opens up to two per provider host at once, with download hosts and
// room besides.
constexpr long k_max_idle_connections = 32;
// How often a running exchange looks at the stop hook when no data comes:
// well inside the promised 25 ms, since a player that stops waiting once the
// first subtitle is in hand waits this long for the search to return.
constexpr int k_stop_poll_ms = 5;

std::atomic<int (*)()> g_stopped{nullptr};

bool stop_asked()
{
    int (*stopped)() = g_stopped.load();
    return stopped && stopped() != 0;
}

void lock_data(CURL *, curl_lock_data data, curl_lock_access, void *user)
{
    static_cast<pool *>(user)->locks[data].lock();
}

void unlock_data(CURL *, curl_lock_data data, void *user)
{
    static_cast<pool *>(user)->locks[data].unlock();
}

void destroy(pool *p)
{
    // Closes the idle connections; no easy handle is attached any more.
    if (p->share)
        curl_share_cleanup(p->share);
    X509_STORE_free(p->ca);
    delete p;
}

// True when libcurl's TLS is OpenSSL, whose SSL_CTX the CA callback can take.
bool openssl_tls()
{
    static const bool openssl = [] {
        const curl_version_info_data *v = curl_version_info(CURLVERSION_NOW);
        return v && v->ssl_version && std::strncmp(v->ssl_version, "OpenSSL/", 8) == 0;
    }();
    return openssl;
}

// The store libcurl would build from its built-in CA file and directory,
// with the same partial-chain flag; nullptr when it cannot be built.
X509_STORE *load_ca(CURL *h)
{
    char *file = nullptr, *dir = nullptr;
    curl_easy_getinfo(h, CURLINFO_CAINFO, &file);
    curl_easy_getinfo(h, CURLINFO_CAPATH, &dir);
    X509_STORE *store = X509_STORE_new();
    if (store && (file || dir) && X509_STORE_load_locations(store, file, dir) == 1 &&
        X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN) == 1)
        return store;
    X509_STORE_free(store);
    return nullptr;
}

// Loads the pool's store unless it is loaded or being loaded already.
void preload_ca(pool *p, CURL *h)
{
    std::unique_lock<std::mutex> hold(p->ca_guard, std::try_to_lock);
    if (hold.owns_lock() && !p->ca_loaded) {
        p->ca = load_ca(h);
        p->ca_loaded = true;
    }
}

CURLcode give_ca(CURL *h, void *ssl_ctx, void *user)
{
    auto *p = static_cast<pool *>(user);
    std::lock_guard<std::mutex> hold(p->ca_guard);
    if (!p->ca_loaded) {
        p->ca = load_ca(h);
        p->ca_loaded = true;
    }
    if (!p->ca)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX *>(ssl_ctx), p->ca);
    return CURLE_OK;
}

pool *make_pool()
{
    pool *p = new (std::nothrow) pool;
    if (!p)
        return nullptr;
    p->share = curl_share_init();
    if (!p->share || curl_share_setopt(p->share, CURLSHOPT_LOCKFUNC, lock_data) != CURLSHE_OK ||
        curl_share_setopt(p->share, CURLSHOPT_UNLOCKFUNC, unlock_data) != CURLSHE_OK ||
        curl_share_setopt(p->share, CURLSHOPT_USERDATA, p) != CURLSHE_OK ||
        curl_share_setopt(p->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
        curl_share_setopt(p->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
        destroy(p);
        return nullptr;
    }
    return p;
}

// The current pool with one more user, or nullptr when none can be made (the
// exchange then runs on its own connection).
pool *join_pool()
{
    std::lock_guard<std::mutex> hold(g_pool_guard);
    if (!g_inited) {
        curl_global_init(CURL_GLOBAL_ALL);
        g_inited = true;
    }
    if (!g_pool)
        g_pool = make_pool();
    if (g_pool)
        g_pool->users++;
    return g_pool;
}

// After the easy handle is cleaned up; the last user of a released pool ends it.
void leave_pool(pool *p)
{
    if (!p)
        return;
    std::lock_guard<std::mutex> hold(g_pool_guard);
    if (--p->users == 0 && p != g_pool)
        destroy(p);
}

// State of one exchange, shared by the header and body callbacks.
struct exchange {
    const tavrin_http_req *request;
    tavrin_buf headers; // name, NUL, value, NUL per header of the current response
    int64_t status;     // from the last status line
    int flushed;
    int aborted;
    int stopped; // ended by the stop hook
    int lookup_refused; // libcurl asked for a lookup that refuse_lookup turned down
    pool *ca_for;       // the pool whose CA store a TLS connection will take, or nullptr
};

// Lines libcurl writes itself. A Host line goes out as given, in place of
// the URL's host (as curl -H sends it).
bool dropped(const char *line, bool auth)
{
    return tavrin_header_named(line, "content-length") || tavrin_header_named(line, "accept-encoding") ||
           (auth && tavrin_header_named(line, "authorization"));
}

void flush_headers(exchange *x)
{
    const tavrin_http_req *r = x->request;
    char status[16];
    std::snprintf(status, sizeof status, "%ld", static_cast<long>(x->status));
    if (r->on_header(r->user, ":status", status) != 0) {
        x->aborted = 1;
        return;
    }
    const char *p = x->headers.data;
    const char *end = p + x->headers.len;
    while (p && p < end) {
        const char *name = p;
        const char *value = name + std::strlen(name) + 1;
        p = value + std::strlen(value) + 1;
        if (r->on_header(r->user, name, value) != 0) {
            x->aborted = 1;
            return;
        }
    }
}

size_t on_header_line(char *line, size_t size, size_t count, void *data)
{
    auto *x = static_cast<exchange *>(data);
    size_t n = size * count;
    if (n > 4 && std::memcmp(line, "HTTP/", 5) == 0) {
        // A new response begins (after a 1xx answer or an authentication round).
        x->headers.len = 0;
        x->status = 0;
        const char *sp = static_cast<const char *>(std::memchr(line, ' ', n));
        if (sp) {
            for (const char *p = sp + 1; p < line + n && *p >= '0' && *p <= '9'; p++) {
                if (x->status > INT32_MAX)
                    break;
                x->status = x->status * 10 + (*p - '0');
            }
        }
        return n;
    }
    const char *colon = static_cast<const char *>(std::memchr(line, ':', n));
    if (!colon)
        return n;
    const char *v = colon + 1;
    const char *end = line + n;
    while (v < end && (*v == ' ' || *v == '\t'))
        v++;
    while (end > v && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n'))
        end--;
    tavrin_buf *h = &x->headers;
    if (tavrin_buf_add(h, line, static_cast<size_t>(colon - line)) != 0 || tavrin_buf_addc(h, '\0') != 0 ||
        tavrin_buf_add(h, v, static_cast<size_t>(end - v)) != 0 || tavrin_buf_addc(h, '\0') != 0)
        return 0;
    return n;
}

size_t on_body_piece(char *data, size_t size, size_t count, void *user)
{
    auto *x = static_cast<exchange *>(user);
    const tavrin_http_req *r = x->request;
    size_t n = size * count;
    if (!x->flushed) {
        x->flushed = 1;
        if (r->on_header)
            flush_headers(x);
    }
    if (x->aborted)
        return 0;
    if (r->on_body && r->on_body(r->user, data, n) != 0) {
        x->aborted = 1;
        return 0;
    }
    return n;
}

// libcurl's own lookups run on a thread of its own, which a cancel cannot
// end and which its clean-up waits for; so a host name is looked up through
// c-ares on the exchange's thread instead. This turns down the lookup libcurl
// would start when none of its caches holds the name.
int refuse_lookup(void *, void *, void *user)
{
    static_cast<exchange *>(user)->lookup_refused = 1;
    return 1;
}

// The URL's host and port when the host is a name c-ares can look up: not
// an address, ASCII only (libcurl converts other names itself).
struct named_host {
    std::string name;
    std::string port;
};

bool host_name_of(const char *url, named_host &out)
{
    CURLU *u = curl_url();
    if (!u)
        return false;
    char *host = nullptr, *port = nullptr;
    bool named = curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
                 curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                 curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && host[0] &&
                 host[0] != '[';
    for (const char *p = host; named && *p; p++)
        named = static_cast<unsigned char>(*p) < 0x80;
    in_addr v4;
    if (named && inet_pton(AF_INET, host, &v4) == 1)
        named = false;
    if (named) {
        try {
            out.name = host;
            out.port = port;
        } catch (const std::bad_alloc &) {
            named = false;
        }
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return named;
}

// Runs the transfer on a private multi handle, so that it wakes at least
// every k_stop_poll_ms to look at the stop hook (libcurl's progress callback
// may come only once a second while nothing arrives). When the exchange
// needs its pool's CA store, the store is loaded once the connection is
// under way.
CURLcode perform(CURL *h, exchange *x)
{
    CURLM *m = curl_multi_init();
    if (!m)
        return CURLE_OUT_OF_MEMORY;
    // The pool's connections are returned to the share through this handle.
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, k_max_idle_connections);
    if (curl_multi_add_handle(m, h) != CURLM_OK) {
        curl_multi_cleanup(m);
        return CURLE_OUT_OF_MEMORY;
    }
    CURLcode rc = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(m, &running) != CURLM_OK)
            break;
        if (!running) {
            int queued = 0;
            CURLMsg *done = curl_multi_info_read(m, &queued);
            if (done && done->msg == CURLMSG_DONE)
                rc = done->data.result;
            break;
        }
        if (stop_asked()) {
            x->stopped = 1;
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (x->ca_for && !x->ca_for->ca_loaded)
            preload_ca(x->ca_for, h);
        if (curl_multi_poll(m, nullptr, 0, k_stop_poll_ms, nullptr) != CURLM_OK)
            break;
    }
    curl_multi_remove_handle(m, h);
    curl_multi_cleanup(m);
    return rc;
}

// A request body as libcurl reads it: once, from the start. It cannot be
// rewound, so a body that a kept connection lost after reading it is not
// sent again on a new one: the exchange fails in transport instead.
struct upload {
    const char *data;
    size_t len;
    size_t sent;
};

size_t read_body(char *buf, size_t size, size_t count, void *user)
{
    auto *u = static_cast<upload *>(user);
    size_t n = u->len - u->sent < size * count ? u->len - u->sent : size * count;
    std::memcpy(buf, u->data + u->sent, n);
    u->sent += n;
    return n;
}

int refuse_rewind(void *, curl_off_t, int)
{
    return CURL_SEEKFUNC_CANTSEEK;
}

// Frees a header list, each line wiped first: one may carry a key or a token.
void free_headers(curl_slist *list)
{
    for (curl_slist *p = list; p; p = p->next)
        tavrin_wipe(p->data, std::strlen(p->data));
    curl_slist_free_all(list);
}

// The header list sent with the request, or nullptr when memory runs out.
curl_slist *request_headers(const tavrin_http_req *r)
{
    curl_slist *list = nullptr;
    bool auth = r->auth_user != nullptr;
    for (size_t i = 0; i < r->nheaders; i++) {
        const char *line = r->headers[i];
        if (!line || dropped(line, auth))
            continue;
        curl_slist *grown = curl_slist_append(list, line);
        if (!grown) {
            free_headers(list);
            return nullptr;
        }
        list = grown;
    }
    const char *tail[] = {"Expect:", (r->flags & TAVRIN_HTTP_F_COMPRESSED) ? "Accept-Encoding: gzip, deflate"
                                                                           : "Accept-Encoding: identity"};
    for (const char *line : tail) {
        curl_slist *grown = curl_slist_append(list, line);
        if (!grown) {
            free_headers(list);
            return nullptr;
        }
        list = grown;
    }
    return list;
}

// The backend's own limits where the request leaves them to it.
int64_t connect_limit_ms(const tavrin_http_req *r)
{
    return r->connect_timeout_ms > 0 ? r->connect_timeout_ms : 15000;
}

// A lookup counts against the connect limit and the whole exchange's.
int64_t lookup_limit_ms(const tavrin_http_req *r)
{
    int64_t limit = connect_limit_ms(r);
    return r->timeout_ms > 0 && r->timeout_ms < limit ? r->timeout_ms : limit;
}

// Sets the exchange's time limits less what it has spent already; false
// when nothing is left.
bool set_limits(CURL *h, const tavrin_http_req *r, int64_t spent_ms)
{
    int64_t connect = connect_limit_ms(r) - spent_ms;
    int64_t total = r->timeout_ms - spent_ms; // meaningful when the request has a limit
    if (connect <= 0 || (r->timeout_ms > 0 && total <= 0))
        return false;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect));
    if (r->timeout_ms > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total));
    return true;
}

// After libcurl asked for a lookup that refuse_lookup turned down: looks the
// URL's host up through c-ares and runs the exchange again with its
// addresses. A lookup for another name (a proxy's) or one c-ares leaves
// unanswered because the name servers say no address (the name may be known
// to another of the system's sources) is left to libcurl's resolver.
CURLcode look_up_and_run(CURL *h, exchange *x, upload *body, const named_host &target, int64_t spent_ms,
                         CURLcode refused, char *errbuf, curl_slist **resolved)
{
    curl_easy_setopt(h, CURLOPT_RESOLVER_START_FUNCTION, nullptr);
    x->lookup_refused = 0;
    const tavrin_http_req *r = x->request;
    using clock = std::chrono::steady_clock;
    clock::time_point start = clock::now();
    if (refused == CURLE_COULDNT_RESOLVE_HOST) {
        std::string addresses;
        int64_t limit = lookup_limit_ms(r) - spent_ms;
        tavrin_lookup found =
            limit > 0 ? tavrin_resolve(target.name.c_str(), limit, stop_asked, addresses) : tavrin_lookup::timed_out;
        switch (found) {
        case tavrin_lookup::found:
            try {
                // "+": the entry ages out of the shared DNS cache as a looked-up one does.
                std::string entry = "+" + target.name + ":" + target.port + ":" + addresses;
                *resolved = curl_slist_append(nullptr, entry.c_str());
            } catch (const std::bad_alloc &) {
                *resolved = nullptr;
            }
            if (*resolved)
                curl_easy_setopt(h, CURLOPT_RESOLVE, *resolved);
            break;
        case tavrin_lookup::not_found:
        case tavrin_lookup::failed:
            break;
        case tavrin_lookup::stopped:
            x->stopped = 1;
            return CURLE_ABORTED_BY_CALLBACK;
        case tavrin_lookup::timed_out:
            std::snprintf(errbuf, CURL_ERROR_SIZE, "Resolving timed out after %lld milliseconds",
                          static_cast<long long>(lookup_limit_ms(r)));
            return CURLE_OPERATION_TIMEDOUT;
        case tavrin_lookup::no_answer:
            std::snprintf(errbuf, CURL_ERROR_SIZE, "Could not resolve host: %s (no name server answered)",
                          target.name.c_str());
            return CURLE_COULDNT_RESOLVE_HOST;
        }
    }
    spent_ms += std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    if (!set_limits(h, r, spent_ms)) {
        std::snprintf(errbuf, CURL_ERROR_SIZE, "Resolving timed out after %lld milliseconds",
                      static_cast<long long>(spent_ms));
        return CURLE_OPERATION_TIMEDOUT;
    }
    errbuf[0] = '\0';
    body->sent = 0;
    return perform(h, x);
}

int curl_request(void *, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    *status_out = 0;
    *err_out = nullptr;
    if (!req || req->struct_size < sizeof(tavrin_http_req) || !req->method || !req->url) {
        *err_out = tavrin_strdup("bad request");
        return -1;
    }

    if (stop_asked()) {
        *err_out = tavrin_strdup("cancelled");
        return -1;
    }
    pool *shared = join_pool();
    CURL *h = curl_easy_init();
    if (!h) {
        leave_pool(shared);
        *err_out = tavrin_strdup("curl_easy_init failed");
        return -1;
    }
    curl_slist *headers = request_headers(req);
    if (!headers) {
        curl_easy_cleanup(h);
        leave_pool(shared);
        *err_out = tavrin_strdup("out of memory");
        return -1;
    }

    exchange x = {req, {}, 0, 0, 0, 0, 0, nullptr};
    char errbuf[CURL_ERROR_SIZE];
    std::memset(errbuf, 0, sizeof errbuf);
    bool no_stall = (req->flags & TAVRIN_HTTP_F_NO_STALL) != 0;

    curl_easy_setopt(h, CURLOPT_URL, req->url);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_piece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (!no_stall) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(req->stall_timeout_ms > 0 ? req->stall_timeout_ms / 1000 + 1 : 61));
    }
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Nor in the handle: its cache would let go of a session at cleanup while
    // the kept connection that holds it too serves another thread (see pool).
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    if (shared) {
        curl_easy_setopt(h, CURLOPT_SHARE, shared->share);
        if (openssl_tls()) {
            if (std::strncmp(req->url, "https://", 8) == 0)
                x.ca_for = shared;
            // The pool's store replaces the one libcurl would load from these.
            curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
            curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, give_ca);
            curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, shared);
        }
    }
    set_limits(h, req, 0);
    if (req->auth_user) {
        curl_easy_setopt(h, CURLOPT_USERNAME, req->auth_user);
        curl_easy_setopt(h, CURLOPT_PASSWORD, req->auth_pass ? req->auth_pass : "");
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
    if (std::strcmp(req->method, "GET") == 0)
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    else if (std::strcmp(req->method, "HEAD") == 0)
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req->method);
    upload body = {static_cast<const char *>(req->body), req->body_len, 0};
    if (req->body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, read_body);
        curl_easy_setopt(h, CURLOPT_READDATA, &body);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, refuse_rewind);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req->body_len));
    }

    named_host target;
    if (host_name_of(req->url, target)) {
        curl_easy_setopt(h, CURLOPT_RESOLVER_START_FUNCTION, refuse_lookup);
        curl_easy_setopt(h, CURLOPT_RESOLVER_START_DATA, &x);
    }
    curl_slist *resolved = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    CURLcode rc = perform(h, &x);
    if (x.lookup_refused) {
        int64_t spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count();
        rc = look_up_and_run(h, &x, &body, target, spent, rc, errbuf, &resolved);
    }
    int result;
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && x.aborted)) {
        long code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        int64_t status = x.status ? x.status : code;
        if (!x.flushed) {
            x.flushed = 1;
            if (req->on_header)
                flush_headers(&x);
        }
        *status_out = status;
        result = 0;
    } else {
        *err_out = tavrin_strdup(x.stopped ? "cancelled" : errbuf[0] ? errbuf : curl_easy_strerror(rc));
        result = -1;
    }

    free_headers(headers);
    curl_easy_cleanup(h);
    curl_slist_free_all(resolved);
    leave_pool(shared);
    tavrin_buf_free(&x.headers);
    return result;
}

void curl_free_buf(void *, char *buf)
{
    std::free(buf);
}

const tavrin_http g_curl_http = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, nullptr, curl_request,
                                 curl_free_buf, TAVRIN_HTTP_CAP_CONCURRENT};

} // namespace

const tavrin_http *tavrin_http_curl()
{
    return &g_curl_http;
}

void tavrin_http_curl_release()
{
    std::lock_guard<std::mutex> hold(g_pool_guard);
    pool *p = g_pool;
    g_pool = nullptr;
    // An exchange still running ends a pool that has users when it leaves.
    if (p && p->users == 0)
        destroy(p);
}

void tavrin_http_curl_stop_when(int (*stopped)())
{
    g_stopped.store(stopped);
}
