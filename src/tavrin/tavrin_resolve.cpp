/*
 * Turns a host name into a comma-separated address list by driving a c-ares channel of its own on
 * the calling thread. The lookup starts the query, then alternates between checking for a stop or
 * a passed deadline and a short wait on the channel's sockets. The callback fills a shared answer
 * record from inside those c-ares calls, so the record needs no lock, and its status becomes the
 * result once the channel is gone.
 */
#include "tavrin/tavrin_resolve.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <new>

namespace {

// How often a lookup looks at stopped while no answer comes.
constexpr int k_stop_poll_ms = 25;

// Sits on the lookup's stack and is written by on_answer, which may run as late as ares_destroy,
// so it must outlive the channel.
struct answer {
    bool done = false;
    int status = ARES_SUCCESS;
    std::string *addresses;
};

// Appends each address of the answer, IPv6 ones in brackets.
void take_addresses(const ares_addrinfo *info, std::string &out)
{
    for (const ares_addrinfo_node *n = info->nodes; n; n = n->ai_next) {
        char text[INET6_ADDRSTRLEN];
        const char *printed = nullptr;
        if (n->ai_family == AF_INET)
            printed = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(n->ai_addr)->sin_addr, text,
                                sizeof text);
        else if (n->ai_family == AF_INET6)
            printed = inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(n->ai_addr)->sin6_addr, text,
                                sizeof text);
        if (!printed)
            continue;
        if (!out.empty())
            out += ',';
        // The brackets keep an IPv6 address's colons apart from those that CURLOPT_RESOLVE uses as
        // separators.
        if (n->ai_family == AF_INET6)
            out.append("[").append(printed).append("]");
        else
            out += printed;
    }
}

void on_answer(void *user, int status, int, ares_addrinfo *info)
{
    auto *a = static_cast<answer *>(user);
    a->done = true;
    a->status = status;
    if (status == ARES_SUCCESS && info) {
        // An exception must not unwind through c-ares's C frames, so lack of memory becomes a
        // status instead.
        try {
            take_addresses(info, *a->addresses);
        } catch (const std::bad_alloc &) {
            a->status = ARES_ENOMEM;
        }
        // Success without a single printable address counts as no data, so found implies a
        // non-empty list.
        if (a->status == ARES_SUCCESS && a->addresses->empty())
            a->status = ARES_ENODATA;
    }
    if (info)
        ares_freeaddrinfo(info);
}

// Waits for the channel's sockets at most wait_ms and lets c-ares handle what
// came, or what timed out.
void wait_and_process(ares_channel channel, int wait_ms)
{
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    int mask = ares_getsock(channel, socks, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    nfds_t n = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; i++) {
        short events = 0;
        if (ARES_GETSOCK_READABLE(mask, i))
            events |= POLLIN;
        if (ARES_GETSOCK_WRITABLE(mask, i))
            events |= POLLOUT;
        if (events)
            fds[n++] = {socks[i], events, 0};
    }
    // With no sockets to watch, poll merely sleeps. A timeout or a failed poll still lets c-ares
    // expire and resend its queries.
    if (poll(fds, n, wait_ms) <= 0) {
        ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // timeouts only
        return;
    }
    for (nfds_t i = 0; i < n; i++) {
        if (!fds[i].revents)
            continue;
        // Errors and hang-ups are passed on as readable, so that c-ares reads the socket and meets
        // the failure itself.
        bool readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
        bool writable = (fds[i].revents & POLLOUT) != 0;
        ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
    }
}

tavrin_lookup outcome_of(int status)
{
    switch (status) {
    case ARES_SUCCESS:
        return tavrin_lookup::found;
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
        return tavrin_lookup::not_found;
    // These leave open whether the name exists, so they are kept apart from not_found.
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
        return tavrin_lookup::no_answer;
    default:
        return tavrin_lookup::failed;
    }
}

} // namespace

tavrin_lookup tavrin_resolve(const char *host, int64_t limit_ms, bool (*stopped)(), std::string &addresses)
{
    // Runs once per process, in the first lookup; a failure is remembered and fails every later
    // lookup too.
    static const int library = ares_library_init(ARES_LIB_INIT_ALL);
    addresses.clear();
    ares_channel channel;
    if (library != ARES_SUCCESS || ares_init(&channel) != ARES_SUCCESS)
        return tavrin_lookup::failed;
    answer a;
    a.addresses = &addresses;
    ares_addrinfo_hints hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The callback may run before this call returns, and the loop below is then skipped.
    ares_getaddrinfo(channel, host, nullptr, &hints, on_answer, &a);

    using clock = std::chrono::steady_clock;
    const clock::time_point end = clock::now() + std::chrono::milliseconds(limit_ms);
    tavrin_lookup result = tavrin_lookup::found;
    while (!a.done) {
        if (stopped && stopped()) {
            result = tavrin_lookup::stopped;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0) {
            result = tavrin_lookup::timed_out;
            break;
        }
        // With 400 ms left this waits up to 25 ms, with 10 ms left up to 10, so the deadline is
        // not overslept by a whole interval.
        wait_and_process(channel, static_cast<int>(left < k_stop_poll_ms ? left : k_stop_poll_ms));
    }
    // Ends the queries still out (their callback sees ARES_EDESTRUCTION).
    ares_destroy(channel);
    if (result != tavrin_lookup::found) {
        addresses.clear();
        return result;
    }
    return outcome_of(a.status);
}
