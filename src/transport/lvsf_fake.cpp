#include "transport/lvsf_fake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/lvsf_error.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "transport/lvsf_http.h"
#include "transport/lvsf_http_headers.h"

namespace {

constexpr int k_max_routes = 512;
constexpr size_t k_piece = 16384;

enum { MODE_STATUS = 0, MODE_RANGE = 1, MODE_NORANGE = 2 };

struct route {
    char method[12];
    char *url_part;
    char *body_part; // nullptr: any body
    int64_t status;
    int mode;
    char *file;      // "-" empty body, "!transport" failure
    char *hdr_file;  // nullptr: no headers file
};

char g_dir[1024];
route g_routes[k_max_routes];
int g_nroutes;
char *g_last_url;
char *g_last_body;
char *g_last_hdrs;
int g_nreq;

// A whole file plus a NUL; nullptr when it cannot be opened or memory runs out.
char *read_all(const char *path, size_t *len_out)
{
    *len_out = 0;
    FILE *f = fopen64(path, "rb");
    if (!f)
        return nullptr;
    size_t cap = 4096;
    size_t len = 0;
    char *buf = static_cast<char *>(std::malloc(cap));
    while (buf) {
        if (cap - len < 4097) {
            char *grown = static_cast<char *>(std::realloc(buf, cap * 2));
            if (!grown) {
                std::free(buf);
                buf = nullptr;
                break;
            }
            buf = grown;
            cap *= 2;
        }
        size_t got = std::fread(buf + len, 1, 4096, f);
        len += got;
        if (got < 4096)
            break;
    }
    std::fclose(f);
    if (!buf)
        return nullptr;
    buf[len] = '\0';
    *len_out = len;
    return buf;
}

// A file below the directory; nullptr when the path is too long or it cannot be read.
char *read_in_dir(const char *name, size_t *len_out)
{
    char path[1400];
    int n = std::snprintf(path, sizeof path, "%s/%s", g_dir, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
        *len_out = 0;
        return nullptr;
    }
    return read_all(path, len_out);
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

void free_route(route &r)
{
    std::free(r.url_part);
    std::free(r.body_part);
    std::free(r.file);
    std::free(r.hdr_file);
    r = route{};
}

// Parses one line (NUL-terminated, without its LF) into a route; false when
// the line is skipped.
bool parse_route(char *line, route *out)
{
    if (line[0] == '#')
        return false;
    char *tok[6];
    int ntok = 0;
    char *p = line;
    while (ntok < 6) {
        while (blank(*p))
            p++;
        if (!*p)
            break;
        tok[ntok++] = p;
        while (*p && !blank(*p))
            p++;
        if (*p)
            *p++ = '\0';
    }
    if (ntok < 5)
        return false;
    route r = {};
    std::snprintf(r.method, sizeof r.method, "%s", tok[0]);
    if (std::strcmp(tok[3], "range") == 0) {
        r.mode = MODE_RANGE;
        r.status = 206;
    } else if (std::strcmp(tok[3], "norange") == 0) {
        r.mode = MODE_NORANGE;
        r.status = 200;
    } else {
        r.status = std::strtol(tok[3], nullptr, 10);
    }
    r.url_part = lvsf_strdup(tok[1]);
    r.body_part = std::strcmp(tok[2], "-") == 0 ? nullptr : lvsf_strdup(tok[2]);
    r.file = lvsf_strdup(tok[4]);
    r.hdr_file = ntok > 5 ? lvsf_strdup(tok[5]) : nullptr;
    if (!r.url_part || !r.file || (!r.body_part && std::strcmp(tok[2], "-") != 0) ||
        (!r.hdr_file && ntok > 5)) {
        free_route(r);
        return false;
    }
    *out = r;
    return true;
}

bool load_routes()
{
    char path[1100];
    std::snprintf(path, sizeof path, "%s/routes.txt", g_dir);
    size_t len = 0;
    lvsf_owned text(read_all(path, &len));
    if (!text) {
        lvsf_set_err("fake http: cannot read %s", path);
        return false;
    }
    // A NUL byte ends the table.
    for (char *line = text.get(); *line && g_nroutes < k_max_routes;) {
        char *end = std::strchr(line, '\n');
        char *next = end ? end + 1 : line + std::strlen(line);
        if (end)
            *end = '\0';
        if (parse_route(line, &g_routes[g_nroutes]))
            g_nroutes++;
        line = next;
    }
    if (g_nroutes == 0) {
        lvsf_set_err("fake http: %s has no routes", path);
        return false;
    }
    return true;
}

void replace(char *&slot, char *text)
{
    std::free(slot);
    slot = text;
}

// Whether the request body, read as text up to its first NUL, contains part.
bool body_contains(const tavrin_http_req *req, const char *part)
{
    if (!req->body)
        return false;
    const char *body = static_cast<const char *>(req->body);
    const void *nul = std::memchr(body, '\0', req->body_len);
    size_t len = nul ? static_cast<size_t>(static_cast<const char *>(nul) - body) : req->body_len;
    return memmem(body, len, part, std::strlen(part)) != nullptr;
}

const route *find_route(const tavrin_http_req *req)
{
    for (int i = 0; i < g_nroutes; i++) {
        const route &r = g_routes[i];
        if (std::strcmp(r.method, "ANY") != 0 && std::strcmp(r.method, req->method) != 0)
            continue;
        if (!std::strstr(req->url, r.url_part))
            continue;
        if (r.body_part && !body_contains(req, r.body_part))
            continue;
        return &r;
    }
    return nullptr;
}

// The request's first "Range:" line, its value after the colon and spaces.
const char *range_value(const tavrin_http_req *req)
{
    for (size_t i = 0; i < req->nheaders; i++) {
        const char *line = req->headers ? req->headers[i] : nullptr;
        if (line && lvsf_ci_prefix(line, "Range") && line[5] == ':') {
            const char *v = line + 6;
            while (*v == ' ')
                v++;
            return v;
        }
    }
    return nullptr;
}

// Delivers the header file's lines; false when on_header asked to stop.
bool send_header_file(const tavrin_http_req *req, const char *name)
{
    size_t len = 0;
    lvsf_owned text(read_in_dir(name, &len));
    if (!text)
        return true;
    for (char *line = text.get(); *line;) {
        char *end = std::strchr(line, '\n');
        char *next = end ? end + 1 : line + std::strlen(line);
        if (end)
            *end = '\0';
        size_t n = std::strlen(line);
        if (n && line[n - 1] == '\r')
            line[n - 1] = '\0';
        char *colon = std::strchr(line, ':');
        if (line[0] != '#' && colon) {
            *colon = '\0';
            char *value = colon + 1;
            while (*value == ' ')
                value++;
            if (req->on_header(req->user, line, value) != 0)
                return false;
        }
        line = next;
    }
    return true;
}

int fail(char **err_out, const char *text)
{
    *err_out = lvsf_strdup(text);
    return -1;
}

void record(const tavrin_http_req *req)
{
    g_nreq++;
    replace(g_last_url, lvsf_redact(req->url, std::strlen(req->url)));
    replace(g_last_body, req->body ? lvsf_redact(static_cast<const char *>(req->body), req->body_len)
                                   : lvsf_strdup(""));
    replace(g_last_hdrs, lvsf_headers_to_json(req->headers, req->headers ? req->nheaders : 0));
}

int fake_request(void *, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    *status_out = 0;
    *err_out = nullptr;
    if (!req || !req->url || !req->method)
        return fail(err_out, "fake: bad request");
    record(req);
    const route *r = find_route(req);
    if (!r)
        return fail(err_out, "fake: no route matches (offline backend never reaches the network)");
    if (std::strcmp(r->file, "!transport") == 0)
        return fail(err_out, "fake: simulated transport failure");
    lvsf_owned file;
    size_t size = 0;
    if (std::strcmp(r->file, "-") != 0) {
        file.reset(read_in_dir(r->file, &size));
        if (!file)
            return fail(err_out, "fake: route file missing");
    }

    int64_t status = r->status;
    const char *body = file.get();
    size_t body_len = size;
    char content_range[80] = "";
    const char *range = r->mode == MODE_RANGE ? range_value(req) : nullptr;
    long long first = -1, last = -1;
    if (r->mode == MODE_RANGE &&
        (!range || std::sscanf(range, "bytes=%lld-%lld", &first, &last) < 1 || first < 0)) {
        status = 200;
    } else if (r->mode == MODE_RANGE) {
        long long ssize = static_cast<long long>(size);
        if (last < 0 || last >= ssize)
            last = ssize - 1;
        if (first < ssize && first <= last) {
            status = 206;
            std::snprintf(content_range, sizeof content_range, "bytes %lld-%lld/%zu", first, last,
                          size);
            body += first;
            body_len = static_cast<size_t>(last - first + 1);
        } else {
            status = 416;
            std::snprintf(content_range, sizeof content_range, "bytes */%zu", size);
            body_len = 0;
        }
    }

    *status_out = status;
    if (req->on_header) {
        char code[24];
        std::snprintf(code, sizeof code, "%ld", static_cast<long>(status));
        if (req->on_header(req->user, ":status", code) != 0)
            return 0;
        if (content_range[0] && req->on_header(req->user, "Content-Range", content_range) != 0)
            return 0;
        if (r->hdr_file && !send_header_file(req, r->hdr_file))
            return 0;
    }
    if (req->on_body) {
        for (size_t off = 0; off < body_len; off += k_piece) {
            size_t n = body_len - off < k_piece ? body_len - off : k_piece;
            if (req->on_body(req->user, body + off, n) != 0)
                break;
        }
    }
    return 0;
}

void fake_free_buf(void *, char *buf)
{
    std::free(buf);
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
    lvsf_fake_free();
    if (std::strlen(dir) >= sizeof g_dir) {
        lvsf_set_err("fake http: dir path too long");
        return nullptr;
    }
    std::memcpy(g_dir, dir, std::strlen(dir) + 1);
    if (!load_routes()) {
        lvsf_fake_free();
        return nullptr;
    }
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
    return lvsf_install_http(table, lvsf_fake_free);
}

void lvsf_fake_free()
{
    for (int i = 0; i < g_nroutes; i++)
        free_route(g_routes[i]);
    g_nroutes = 0;
    replace(g_last_url, nullptr);
    replace(g_last_body, nullptr);
    replace(g_last_hdrs, nullptr);
    g_dir[0] = '\0';
    g_nreq = 0;
}

const char *lvsf_fake_last_url()
{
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
