// lvsf_test::RangeServer runs tests/support/hash_range_server.py: the shared
// loopback server (see http_server.h for its routes) reading /files/ and
// /norange/ from disk piece by piece, for multi-GiB sparse files. Started
// and stopped like HttpServer: at most 10 s to report its port, stopped by
// the destructor, by itself after idle_seconds, or when the process is gone.
#pragma once

#include <string>
#include <sys/types.h>

namespace lvsf_test {

class RangeServer {
public:
    explicit RangeServer(const std::string &root, int idle_seconds = 60);
    ~RangeServer();
    RangeServer(const RangeServer &) = delete;
    RangeServer &operator=(const RangeServer &) = delete;

    // "http://127.0.0.1:PORT" followed by path.
    std::string url(const std::string &path = "") const;

private:
    void stop();

    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace lvsf_test
