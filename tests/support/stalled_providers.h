// Loopback providers for the tests of calls a cancel or a search deadline
// stops: a served directory, its server, the URL of a route that sends the
// headers and then stalls for far longer than a test waits, and Stremio's
// movie answer served for tt7654321.
//
//     lvsf_test::StalledProviders net(30);
//     net.stall({LVSF_P_SUBDL, LVSF_P_SUBHUB}); // their hosts at the stall
//     net.answer_stremio();                     // Stremio's at the answer
#pragma once

#include <initializer_list>
#include <string>

#include "http_server.h"
#include "temp_dir.h"

namespace lvsf_test {

class StalledProviders {
public:
    explicit StalledProviders(int stall_seconds);

    // Points each provider's host at the stall; false when one is refused.
    bool stall(std::initializer_list<int> providers) const;
    // Points Stremio's host at its served movie answer; false when refused.
    bool answer_stremio() const;

    TempDir dir;
    HttpServer server{dir.path()};
    const std::string stalled;
};

} // namespace lvsf_test
