#include "private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "temp_dir.h"

namespace lvsf_test {

namespace {

std::string failed(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// Maps this user to root of a new user namespace.
std::string become_root_of_own_namespace()
{
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER) != 0)
        return failed("unshare(CLONE_NEWUSER)");
    try {
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

std::string bring_loopback_up()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
              (ifr.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    std::string why = up ? "" : failed("bringing lo up");
    if (fd >= 0)
        close(fd);
    return why;
}

std::string bind_file(const std::string &from, const char *over)
{
    // The kernel ignores the type of a bind or propagation change; "none"
    // rather than nullptr, which valgrind reads as a bad pointer.
    if (mount(from.c_str(), over, "none", MS_BIND, nullptr) != 0)
        return failed(std::string("bind-mounting over ") + over);
    return "";
}

// Where libcurl and OpenSSL find the system's CA bundle on Debian.
constexpr char k_system_ca[] = "/etc/ssl/certs/ca-certificates.crt";

std::string enter(const std::string &hosts, const std::string &extra_ca)
{
    if (geteuid() != 0) {
        std::string why = become_root_of_own_namespace();
        if (!why.empty())
            return why;
    }
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return failed("unshare(CLONE_NEWNS | CLONE_NEWNET)");
    // Private first, so that no mount below reaches the system's namespace.
    if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making / private");
    std::string why = bring_loopback_up();
    if (!why.empty())
        return why;
    // Kept for the process: the mounts read from these files.
    static TempDir files;
    why = bind_file(files.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"),
                    "/etc/resolv.conf");
    if (why.empty())
        why = bind_file(files.write("hosts", "127.0.0.1 localhost\n" + hosts), "/etc/hosts");
    if (why.empty() && !extra_ca.empty()) {
        try {
            why = bind_file(files.write("ca.pem", read_file(k_system_ca) + extra_ca), k_system_ca);
        } catch (const std::exception &e) {
            why = e.what();
        }
    }
    return why;
}

} // namespace

std::string enter_private_network(const std::string &hosts, const std::string &extra_ca)
{
    static const std::string why = enter(hosts, extra_ca);
    return why;
}

std::string enter_private_network_with_certs(const std::string &dir, const std::string &cert_args,
                                             const std::string &hosts)
{
    const std::string command = std::string(LVSF_PYTHON) + " '" + LVSF_SOURCE_DIR +
                                "/tests/support/make_certs.py' '" + dir + "' " + cert_args;
    if (std::system(command.c_str()) != 0)
        return "make_certs.py failed";
    return enter_private_network(hosts, read_file(dir + "/root.pem"));
}

DeafNameServer::DeafNameServer()
{
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::string why = failed("deaf name server: cannot bind 127.0.0.1:53");
        if (fd_ >= 0)
            close(fd_);
        throw std::runtime_error(why);
    }
    reader_ = std::thread([this] {
        char query[512];
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && recv(fd_, query, sizeof query, 0) > 0)
                queries_++;
        }
    });
}

DeafNameServer::~DeafNameServer()
{
    stop_ = true;
    reader_.join();
    close(fd_);
}

} // namespace lvsf_test
