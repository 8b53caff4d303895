/*
 * Runs the Python test server as a child process and talks to it over loopback. The constructor
 * forks, the child's stdout becomes a pipe, and the first line on that pipe is the port that url()
 * and get() use afterwards. stop() ends and reaps the child, both from the destructor and when no
 * usable port arrives.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace lvsf_test {

namespace {

using clock_type = std::chrono::steady_clock;

// Reads the first line of fd within the deadline; "" on timeout or EOF.
std::string read_line(int fd, clock_type::time_point deadline)
{
    std::string line;
    for (;;) {
        // The deadline covers the whole line, not each byte. Leaving at zero also keeps a negative
        // timeout away from poll, which would then wait without limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0)
            return "";
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return "";
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            return "";
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

HttpServer::HttpServer(const std::string &root, int idle_seconds, const std::string &tls_dir,
                       const std::vector<std::string> &options)
    : scheme_(tls_dir.empty() ? "http" : "https")
{
    // Close-on-exec keeps both pipe ends out of executed programs; the copy dup2 makes on
    // descriptor 1 does not inherit the flag, so the script can still write its port.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("http_server: pipe failed");
    std::string script = std::string(LVSF_SOURCE_DIR) + "/tests/support/http_server.py";
    std::string idle = std::to_string(idle_seconds);
    // argv holds bare pointers into these strings, so they must stay alive and unchanged until the
    // fork.
    std::string cert = tls_dir + "/cert.pem", key = tls_dir + "/key.pem";
    std::vector<const char *> argv = {LVSF_PYTHON, script.c_str(), "--root", root.c_str(), "--idle", idle.c_str()};
    if (!tls_dir.empty())
        argv.insert(argv.end(), {"--tls", cert.c_str(), key.c_str()});
    for (const auto &o : options)
        argv.push_back(o.c_str());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("http_server: fork failed");
    }
    if (pid_ == 0) {
        // Linux sends this signal when the thread that forked ends, so the server belongs to the
        // thread that constructed it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(fds[1], 1);
        execv(LVSF_PYTHON, const_cast<char *const *>(argv.data()));
        // _exit skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early causes end of file at once
    // instead of a ten-second wait.
    close(fds[1]);
    std::string line = read_line(fds[0], clock_type::now() + std::chrono::seconds(10));
    close(fds[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0 || port_ > 65535) {
        // A throwing constructor never reaches the destructor, so the child has to be stopped
        // here. An empty line lands here too, as atoi makes it 0.
        stop();
        throw std::runtime_error("http_server: no port reported by " + script);
    }
}

HttpServer::~HttpServer()
{
    stop();
}

std::string HttpServer::url(const std::string &path) const
{
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpServer::get(const std::string &path) const
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // HTTP/1.0 without keep-alive lets the end of the connection mark the end of the body.
    std::string request = "GET " + path + " HTTP/1.0\r\n\r\n", answer;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        auto deadline = clock_type::now() + std::chrono::seconds(10);
        char buf[4096];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
            pollfd p = {fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    // Whatever arrived before a timeout or read error is still used: once the blank line is there,
    // the text after it is returned, whatever the status code.
    size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

void HttpServer::stop()
{
    // This makes a second call harmless, and kill never sees -1, which would signal every process
    // it may reach.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    auto deadline = clock_type::now() + std::chrono::seconds(3);
    // waitpid returns 0 while the child runs and reaps it once it has ended. After three seconds
    // SIGKILL follows, and the blocking wait then collects the child.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (clock_type::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

} // namespace lvsf_test
