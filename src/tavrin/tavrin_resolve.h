// Host name lookups through c-ares, run on the calling thread.
#pragma once

#include <cstdint>
#include <string>

enum class tavrin_lookup {
    found,      // addresses holds them
    not_found,  // a name server answered that the name has no address
    no_answer,  // no name server answered in c-ares's own time
    stopped,    // stopped() gave non-zero
    timed_out,  // limit_ms passed
    failed,     // c-ares could not run (out of memory, no channel)
};

// Looks host up as the system's resolver would (the hosts file, then the
// name servers of resolv.conf), waking at least every 25 ms to ask stopped
// (may be nullptr) and giving up after limit_ms. On found, addresses is
// "a.b.c.d,[v6],..." as libcurl's CURLOPT_RESOLVE takes it. No thread is
// started; every socket is closed before it returns.
tavrin_lookup tavrin_resolve(const char *host, int64_t limit_ms, bool (*stopped)(), std::string &addresses);
