#include "tavrin/tavrin_http_offline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "tavrin/tavrin_http_util.h"

namespace {

constexpr size_t k_max_routes = 512;
constexpr size_t k_max_dir = 1023;  // bytes of the directory's path
constexpr size_t k_max_path = 1399; // bytes of the path of a file it names
constexpr size_t k_max_method = 11; // a longer method is cut to this
constexpr size_t k_piece = 16384;

enum class route_mode { status, range, norange };

struct route {
    std::string method; // "ANY" or an exact method
    std::string url_part;
    std::optional<std::string> body_part; // none: any body
    int64_t status = 0;
    route_mode mode = route_mode::status;
    std::string file; // "-" empty body, "!transport" failure
    std::optional<std::string> hdr_file;
};

} // namespace

struct tavrin_offline_routes {
    std::string dir;
    std::vector<route> routes; // in file order
};

void tavrin_offline_deleter::operator()(tavrin_offline_routes *routes) const noexcept
{
    delete routes;
}

namespace {

struct file_closer {
    void operator()(FILE *f) const { std::fclose(f); }
};
using open_file = std::unique_ptr<FILE, file_closer>;

// The rest of an open file into out.
void read_all(FILE *f, std::string &out)
{
    out.clear();
    char block[4096];
    size_t got;
    do {
        got = std::fread(block, 1, sizeof block, f);
        out.append(block, got);
    } while (got == sizeof block);
}

// A file the routes name, relative to the directory, open for reading;
// nullptr when its path is too long or it cannot be opened.
open_file open_in_dir(const std::string &dir, const std::string &name)
{
    if (dir.size() + 1 + name.size() > k_max_path)
        return nullptr;
    return open_file(fopen64((dir + "/" + name).c_str(), "rb"));
}

// The bytes in an open file, 0 when its size cannot be told.
size_t file_size(FILE *f)
{
    struct stat64 st;
    return fstat64(fileno(f), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
}

// The text before its first NUL byte, which ends a route or header file.
void cut_at_nul(std::string &text)
{
    text.resize(std::strlen(text.c_str()));
}

// Calls each(line) for every line of text, without its LF.
template <typename F> void each_line(const std::string &text, F each)
{
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (!each(std::string_view(text).substr(start, end - start)))
            return;
        start = end + 1;
    }
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// One route line; none when it is skipped (a comment, under five tokens).
std::optional<route> parse_route(std::string_view line)
{
    if (!line.empty() && line[0] == '#')
        return std::nullopt;
    std::vector<std::string> tok;
    for (size_t p = 0; tok.size() < 6;) {
        while (p < line.size() && blank(line[p]))
            p++;
        if (p == line.size())
            break;
        size_t start = p;
        while (p < line.size() && !blank(line[p]))
            p++;
        tok.emplace_back(line.substr(start, p - start));
    }
    if (tok.size() < 5)
        return std::nullopt;
    route r;
    r.method = tok[0].substr(0, k_max_method);
    r.url_part = tok[1];
    if (tok[2] != "-")
        r.body_part = tok[2];
    if (tok[3] == "range") {
        r.mode = route_mode::range;
        r.status = 206;
    } else if (tok[3] == "norange") {
        r.mode = route_mode::norange;
        r.status = 200;
    } else {
        r.status = std::strtol(tok[3].c_str(), nullptr, 10);
    }
    r.file = tok[4];
    if (tok.size() > 5)
        r.hdr_file = tok[5];
    return r;
}

// Whether the request body, read as text up to its first NUL, contains part.
bool body_contains(const tavrin_http_req &req, const std::string &part)
{
    if (!req.body)
        return false;
    const char *body = static_cast<const char *>(req.body);
    const void *nul = std::memchr(body, '\0', req.body_len);
    size_t len = nul ? static_cast<size_t>(static_cast<const char *>(nul) - body) : req.body_len;
    return memmem(body, len, part.data(), part.size()) != nullptr;
}

const route *find_route(const tavrin_offline_routes *table, const tavrin_http_req &req)
{
    if (!table)
        return nullptr;
    for (const route &r : table->routes) {
        if (r.method != "ANY" && r.method != req.method)
            continue;
        if (!std::strstr(req.url, r.url_part.c_str()))
            continue;
        if (r.body_part && !body_contains(req, *r.body_part))
            continue;
        return &r;
    }
    return nullptr;
}

// The value of the request's first Range line, after the colon and spaces.
const char *range_value(const tavrin_http_req &req)
{
    for (size_t i = 0; req.headers && i < req.nheaders; i++) {
        const char *line = req.headers[i];
        if (line && tavrin_header_named(line, "Range")) {
            const char *v = line + 6;
            while (*v == ' ')
                v++;
            return v;
        }
    }
    return nullptr;
}

// Delivers the header file's lines; false when on_header asked to stop. A
// file that cannot be read sends none.
bool send_header_file(const tavrin_offline_routes &table, const tavrin_http_req &req,
                      const std::string &name)
{
    open_file f = open_in_dir(table.dir, name);
    if (!f)
        return true;
    std::string text;
    read_all(f.get(), text);
    cut_at_nul(text);
    bool go_on = true;
    each_line(text, [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t colon = line.find(':');
        if (line.empty() || line[0] == '#' || colon == std::string_view::npos)
            return true;
        std::string header(line.substr(0, colon));
        size_t at = line.find_first_not_of(' ', colon + 1);
        std::string value(at == std::string_view::npos ? std::string_view() : line.substr(at));
        go_on = req.on_header(req.user, header.c_str(), value.c_str()) == 0;
        return go_on;
    });
    return go_on;
}

int fail(char **err_out, const char *text)
{
    *err_out = tavrin_strdup(text);
    return -1;
}

// The answer: status, its Content-Range, and the part of the file sent.
struct answer {
    int64_t status;
    std::string content_range;
    size_t first, count;
};

// A "range" route's answer to the request's byte range over size bytes.
answer ranged(const tavrin_http_req &req, size_t size)
{
    const char *range = range_value(req);
    long long first = -1, last = -1;
    if (!range || std::sscanf(range, "bytes=%lld-%lld", &first, &last) < 1 || first < 0)
        return {200, "", 0, size};
    long long ssize = static_cast<long long>(size);
    if (last < 0 || last >= ssize)
        last = ssize - 1;
    if (first < ssize && first <= last)
        return {206, "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size),
                static_cast<size_t>(first), static_cast<size_t>(last - first + 1)};
    return {416, "bytes */" + std::to_string(size), 0, 0};
}

// Delivers count bytes of the file from first on (SIZE_MAX: to its end) in
// pieces, read as they go, until on_body asks to stop.
void send_body(FILE *f, size_t first, size_t count, const tavrin_http_req &req)
{
    if (first && fseeko64(f, static_cast<off64_t>(first), SEEK_SET) != 0)
        return;
    char piece[k_piece];
    while (count) {
        size_t got = std::fread(piece, 1, count < k_piece ? count : k_piece, f);
        if (got == 0 || req.on_body(req.user, piece, got) != 0)
            return;
        count -= count == SIZE_MAX ? 0 : got;
    }
}

int respond(const tavrin_offline_routes *table, const tavrin_http_req &req, int64_t *status_out,
            char **err_out)
{
    const route *r = find_route(table, req);
    if (!r)
        return fail(err_out, "fake: no route matches (offline backend never reaches the network)");
    if (r->file == "!transport")
        return fail(err_out, "fake: simulated transport failure");
    open_file file;
    if (r->file != "-" && !(file = open_in_dir(table->dir, r->file)))
        return fail(err_out, "fake: route file missing");
    answer a = r->mode == route_mode::range ? ranged(req, file ? file_size(file.get()) : 0)
                                            : answer{r->status, "", 0, SIZE_MAX};
    *status_out = a.status;
    if (req.on_header) {
        if (req.on_header(req.user, ":status", std::to_string(a.status).c_str()) != 0)
            return 0;
        if (!a.content_range.empty() && req.on_header(req.user, "Content-Range", a.content_range.c_str()) != 0)
            return 0;
        if (r->hdr_file && !send_header_file(*table, req, *r->hdr_file))
            return 0;
    }
    if (req.on_body && file)
        send_body(file.get(), a.first, a.count, req);
    return 0;
}

int offline_request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out) noexcept
{
    *status_out = 0;
    *err_out = nullptr;
    if (!req || !req->url || !req->method)
        return fail(err_out, "fake: bad request");
    try {
        return respond(static_cast<const tavrin_offline_routes *>(ctx), *req, status_out, err_out);
    } catch (const std::bad_alloc &) {
        return fail(err_out, "fake: out of memory");
    }
}

void offline_free_buf(void *, char *buf) noexcept
{
    std::free(buf);
}

} // namespace

tavrin_offline tavrin_offline_load(const std::string &dir, std::string &error)
{
    if (dir.size() > k_max_dir) {
        error = "fake http: dir path too long";
        return nullptr;
    }
    std::string path = dir + "/routes.txt";
    open_file f(fopen64(path.c_str(), "rb"));
    if (!f) {
        error = "fake http: cannot read " + path;
        return nullptr;
    }
    std::string text;
    read_all(f.get(), text);
    cut_at_nul(text);
    tavrin_offline loaded(new tavrin_offline_routes{dir, {}});
    each_line(text, [&](std::string_view line) {
        if (std::optional<route> r = parse_route(line))
            loaded->routes.push_back(std::move(*r));
        return loaded->routes.size() < k_max_routes;
    });
    if (loaded->routes.empty()) {
        error = "fake http: " + path + " has no routes";
        return nullptr;
    }
    return loaded;
}

tavrin_http tavrin_offline_table(const tavrin_offline_routes *routes)
{
    return {sizeof(tavrin_http), TAVRIN_HTTP_ABI, const_cast<tavrin_offline_routes *>(routes),
            offline_request, offline_free_buf, 0};
}
