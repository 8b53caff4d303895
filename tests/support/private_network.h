// A private network for tests that need the system's resolver pointed
// somewhere: lvsf_test::enter_private_network moves the whole test process
// into new mount and network namespaces (and a user namespace when not
// root), brings loopback up and bind-mounts its own /etc/resolv.conf, naming
// 127.0.0.1 with a 30 s timeout and one attempt, and /etc/hosts over the
// system's; given extra_ca (PEM), the system's CA bundle with it appended
// over the system's. Nothing outside the process sees it. Call it before
// any thread starts; servers started afterwards listen inside it.
//
//     std::string why = lvsf_test::enter_private_network("127.0.0.1 named.test\n");
//     if (!why.empty()) GTEST_SKIP() << why;
//     lvsf_test::DeafNameServer dns;   // 127.0.0.1:53 reads queries, never answers
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace lvsf_test {

// "" once inside (also when already entered by this process), else why not.
std::string enter_private_network(const std::string &hosts, const std::string &extra_ca = "");

// Makes certificates in dir with tests/support/make_certs.py (its
// arguments after the folder: NAME:KIND:HOSTS ...), then enters the private
// network with hosts, trusting their root: "" or why not.
std::string enter_private_network_with_certs(const std::string &dir, const std::string &cert_args,
                                             const std::string &hosts);

// A UDP socket on 127.0.0.1:53 that reads every query and never replies, as
// a name server behind a firewall that drops them. Throws std::runtime_error
// when it cannot bind. Stops its reading thread with the object.
class DeafNameServer {
public:
    DeafNameServer();
    ~DeafNameServer();
    DeafNameServer(const DeafNameServer &) = delete;
    DeafNameServer &operator=(const DeafNameServer &) = delete;

    int queries() const { return queries_.load(); }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread reader_;
};

} // namespace lvsf_test
