#include "verbose_backend.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <curl/curl.h>

namespace {

cli_backend_options g_options;

struct exchange {
    const tavrin_http_req *req;
    std::vector<std::pair<std::string, std::string>> headers;
    long status = 0;
    bool headers_sent = false;
    bool stopped = false;
    size_t bytes = 0;
};

bool send_headers(exchange &x)
{
    x.headers_sent = true;
    if (!x.req->on_header)
        return true;
    char status[16];
    std::snprintf(status, sizeof status, "%ld", x.status);
    if (x.req->on_header(x.req->user, ":status", status))
        return false;
    for (const auto &[name, value] : x.headers)
        if (x.req->on_header(x.req->user, name.c_str(), value.c_str()))
            return false;
    return true;
}

size_t on_header_line(char *data, size_t size, size_t count, void *user)
{
    auto &x = *static_cast<exchange *>(user);
    size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        x.headers.clear();
        size_t space = line.find(' ');
        x.status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        return n;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return n;
    size_t start = line.find_first_not_of(" \t", colon + 1);
    x.headers.emplace_back(line.substr(0, colon), start == std::string::npos ? "" : line.substr(start));
    return n;
}

size_t on_body_piece(char *data, size_t size, size_t count, void *user)
{
    auto &x = *static_cast<exchange *>(user);
    size_t n = size * count;
    if (x.stopped)
        return 0;
    if (!x.headers_sent && !send_headers(x)) {
        x.stopped = true;
        return 0;
    }
    x.bytes += n;
    if (x.req->on_body && x.req->on_body(x.req->user, data, n)) {
        x.stopped = true;
        return 0;
    }
    return n;
}

int request(void *, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    *status_out = 0;
    *err_out = nullptr;
    if (!req || req->struct_size < sizeof(tavrin_http_req) || !req->method || !req->url) {
        *err_out = strdup("bad request");
        return -1;
    }
    CURL *curl = curl_easy_init();
    if (!curl) {
        *err_out = strdup("curl_easy_init failed");
        return -1;
    }
    curl_slist *headers = nullptr;
    for (size_t i = 0; i < req->nheaders; i++)
        if (req->headers[i])
            headers = curl_slist_append(headers, req->headers[i]);
    headers = curl_slist_append(headers, "Expect:");
    exchange x{req, {}, 0, false, false, 0};
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, req->url);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_piece);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(req->connect_timeout_ms > 0 ? req->connect_timeout_ms : 15000));
    if (req->timeout_ms > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req->timeout_ms));
    if (std::strcmp(req->method, "GET") == 0)
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    else
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req->method);
    if (req->body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req->body);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req->body_len));
    }
    auto start = std::chrono::steady_clock::now();
    CURLcode rc = curl_easy_perform(curl);
    bool completed = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && x.stopped);
    if (completed) {
        if (!x.status) {
            long code = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
            x.status = code;
        }
        if (!x.headers_sent)
            send_headers(x);
        *status_out = x.status;
    } else {
        *err_out = strdup(error[0] ? error : curl_easy_strerror(rc));
    }
    if (g_options.verbose) {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::string url = cli_mask(req->url, g_options.secrets);
        if (completed)
            std::fprintf(stderr, "> %s %s -> %ld, %zu bytes, %.0f ms\n", req->method, url.c_str(),
                         x.status, x.bytes, ms);
        else
            std::fprintf(stderr, "> %s %s -> failed (%s), %.0f ms\n", req->method, url.c_str(),
                         *err_out ? *err_out : "?", ms);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return completed ? 0 : -1;
}

void free_buf(void *, char *buf)
{
    std::free(buf);
}

const tavrin_http k_table = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, nullptr, request, free_buf};

std::string percent_encoded(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void replace_all(std::string &text, const std::string &what)
{
    if (what.empty())
        return;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 3))
        text.replace(at, what.size(), "***");
}

} // namespace

std::string cli_mask(const std::string &url, const std::vector<std::string> &secrets)
{
    std::string out = url;
    for (const auto &s : secrets) {
        replace_all(out, s);
        replace_all(out, percent_encoded(s));
    }
    return out;
}

const tavrin_http *cli_backend(const cli_backend_options &options)
{
    static bool inited = (curl_global_init(CURL_GLOBAL_ALL), true);
    (void)inited;
    g_options = options;
    return &k_table;
}
