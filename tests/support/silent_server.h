// lvsf_test::SilentServer listens on 127.0.0.1 and never accepts: connections
// complete in the kernel's backlog and requests are never read nor answered,
// as with a server that hangs. Closed with the object.
//
//     lvsf_test::SilentServer silent;
//     std::string u = silent.url("/any/path");   // "http://127.0.0.1:PORT/any/path"
#pragma once

#include <string>

namespace lvsf_test {

class SilentServer {
public:
    SilentServer(); // throws std::runtime_error when it cannot listen
    ~SilentServer();
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    std::string url(const std::string &path = "") const;

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace lvsf_test
