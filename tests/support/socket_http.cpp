#include "socket_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lvsf_test {

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int k_heartbeat_ms = 20;
constexpr int64_t k_longest_ms = 30000;

int fail(char **err_out, const char *text)
{
    *err_out = strdup(text);
    return -1;
}

// host:port and the path of an http URL to a loopback IPv4 address.
bool split_url(const char *url, sockaddr_in &addr, std::string &path)
{
    const char *p = std::strncmp(url, "http://", 7) == 0 ? url + 7 : nullptr;
    if (!p)
        return false;
    const char *colon = std::strchr(p, ':');
    const char *slash = std::strchr(p, '/');
    if (!colon || (slash && slash < colon))
        return false;
    std::string host(p, colon);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::atoi(colon + 1)));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
        return false;
    path = slash ? slash : "/";
    return true;
}

struct connection {
    int fd = -1;
    ~connection()
    {
        if (fd >= 0)
            close(fd);
    }
};

int request(void *, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    if (!req || req->struct_size < sizeof(tavrin_http_req) || !req->method || !req->url)
        return fail(err_out, "bad request");
    sockaddr_in addr;
    std::string path;
    if (!split_url(req->url, addr, path))
        return fail(err_out, "not a loopback http URL");
    int64_t limit = req->timeout_ms > 0 && req->timeout_ms < k_longest_ms ? req->timeout_ms : k_longest_ms;
    auto deadline = clock_type::now() + std::chrono::milliseconds(limit);

    connection c;
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c.fd < 0 || connect(c.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail(err_out, "cannot connect");
    std::string head = std::string(req->method) + " " + path + " HTTP/1.0\r\n";
    for (size_t i = 0; i < req->nheaders; i++)
        if (req->headers[i])
            head += std::string(req->headers[i]) + "\r\n";
    head += "Content-Length: " + std::to_string(req->body ? req->body_len : 0) + "\r\n\r\n";
    std::string out = head + (req->body ? std::string(static_cast<const char *>(req->body), req->body_len) : "");
    if (send(c.fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
        return fail(err_out, "cannot send");

    std::string in;
    bool headers_done = false;
    for (;;) {
        if (clock_type::now() >= deadline)
            return fail(err_out, "timed out");
        pollfd p = {c.fd, POLLIN, 0};
        int ready = poll(&p, 1, k_heartbeat_ms);
        if (ready < 0 && errno != EINTR)
            return fail(err_out, "poll failed");
        if (ready <= 0) {
            // Nothing came: a callback without bytes lets the library stop us.
            if (headers_done && req->on_body && req->on_body(req->user, "", 0) != 0)
                return 0;
            continue;
        }
        char buf[4096];
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n < 0)
            return fail(err_out, "receive failed");
        if (n == 0)
            return headers_done ? 0 : fail(err_out, "closed before the headers");
        if (headers_done) {
            if (req->on_body && req->on_body(req->user, buf, static_cast<size_t>(n)) != 0)
                return 0;
            continue;
        }
        in.append(buf, static_cast<size_t>(n));
        size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        headers_done = true;
        size_t sp = in.find(' ');
        *status_out = sp == std::string::npos ? 0 : std::atoll(in.c_str() + sp + 1);
        if (req->on_header && req->on_header(req->user, ":status", std::to_string(*status_out).c_str()) != 0)
            return 0;
        for (size_t at = in.find("\r\n") + 2; at < end;) {
            size_t eol = in.find("\r\n", at);
            std::string line = in.substr(at, eol - at);
            at = eol + 2;
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            size_t from = line.find_first_not_of(' ', colon + 1);
            std::string value = from == std::string::npos ? "" : line.substr(from);
            if (req->on_header && req->on_header(req->user, line.substr(0, colon).c_str(), value.c_str()) != 0)
                return 0;
        }
        if (in.size() > end + 4 && req->on_body &&
            req->on_body(req->user, in.data() + end + 4, in.size() - end - 4) != 0)
            return 0;
    }
}

void free_buf(void *, char *buf)
{
    std::free(buf);
}

const tavrin_http k_table = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, nullptr, request, free_buf};

} // namespace

const tavrin_http *socket_http()
{
    return &k_table;
}

} // namespace lvsf_test
