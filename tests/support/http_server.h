// lvsf_test::HttpServer runs tests/support/http_server.py (see the route list
// at the top of that script) on 127.0.0.1 for the lifetime of the object.
//
//     lvsf_test::HttpServer server(dir.path());    // dir served under /files/
//     std::string u = server.url("/status/404");   // "http://127.0.0.1:PORT/status/404"
//
// The constructor starts the script with LVSF_PYTHON and waits at most 10 s
// for its port (std::runtime_error otherwise); the destructor stops it. The
// server also stops by itself after `idle_seconds` without a request, or when
// the test process is gone. Given tls_dir, it speaks HTTPS with the cert.pem
// and key.pem found there. Needs LVSF_PYTHON and LVSF_SOURCE_DIR.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace lvsf_test {

class HttpServer {
public:
    // options: more of the script's arguments ("--routes", DIR, "--port", "443").
    explicit HttpServer(const std::string &root = "", int idle_seconds = 60, const std::string &tls_dir = "",
                        const std::vector<std::string> &options = {});
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (https with TLS) followed by path (which should start with "/").
    std::string url(const std::string &path = "") const;
    // The body of a GET of path sent outside the library (its codes and last
    // error stay as they are); "" when it fails. Plain HTTP only.
    std::string get(const std::string &path) const;

private:
    void stop();

    std::string scheme_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace lvsf_test
