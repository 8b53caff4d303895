/*
 * Starts a Python server as a child process, learns its port through a pipe and stops it again.
 * The constructor forks; the child makes the pipe its stdout and runs the script, while the parent
 * reads one line from the other end. pid_ tells stop() whether there is a child to end, and port_
 * feeds url().
 */
#include "hash_range_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace lvsf_test {

RangeServer::RangeServer(const std::string &root, int idle_seconds)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("range server: pipe failed");
    std::string script = std::string(LVSF_SOURCE_DIR) + "/tests/support/hash_range_server.py";
    std::string idle = std::to_string(idle_seconds);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("range server: fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The copy on descriptor 1 does not inherit close-on-exec, so it outlives execv while the
        // pipe's own descriptors close.
        dup2(fds[1], 1);
        const char *argv[] = {LVSF_PYTHON, script.c_str(), "--root", root.c_str(),
                              "--idle", idle.c_str(), nullptr};
        execv(LVSF_PYTHON, const_cast<char *const *>(argv));
        _exit(127);
    }
    // With this end still open, the parent would get no end of file if the child died early.
    close(fds[1]);
    // The port, alone on the first line, within 10 s.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (char c = 0; c != '\n';) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p = {fds[0], POLLIN, 0};
        // The time check comes first because poll takes a negative timeout as no limit.
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0 || read(fds[0], &c, 1) != 1)
            break;
        line += c;
    }
    close(fds[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0 || port_ > 65535) {
        // The destructor does not run when the constructor throws, so the child is ended here.
        stop();
        throw std::runtime_error("range server: no port reported by " + script);
    }
}

RangeServer::~RangeServer()
{
    stop();
}

std::string RangeServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RangeServer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The child gets three seconds to obey SIGTERM; waitpid also reaps it, so no zombie stays
    // behind.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

} // namespace lvsf_test
