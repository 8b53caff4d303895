// --timeout for every exchange, searches and downloads alike: a backend table
// that sets the time limits of every request it passes on and keeps the URLs
// of those that got no answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavrin_http.h"

// A table passing each request to inner with limit_ms as its whole-exchange
// and stall limits in place of the library's (0: no limit at all, no stall
// limit either), cut to what is left of a search_bound that lives (and a
// moment more, so that the library sees its own deadline passed); from
// several threads at once when inner carries that; valid for the program's
// life. inner must stay valid as long.
const tavrin_http *time_limited(const tavrin_http *inner, int64_t limit_ms);
struct unanswered_request {
    std::string url;
    bool out_of_time; // it took its whole time limit (else refused, reset, ...)
};
// The requests that got no answer (timed out, refused a connection, were
// cancelled) since the last call, oldest first. Requests may end on other
// threads; this one may be called from any.
std::vector<unanswered_request> unanswered_requests();

// While one lives, the exchanges of time_limited's table end once the limit
// has passed since it was made: the bound of a whole search, which the
// library's deadline for the search cannot give an exchange longer than its
// own per-exchange limit.
class search_bound {
public:
    search_bound();
    ~search_bound();
    search_bound(const search_bound &) = delete;
    search_bound &operator=(const search_bound &) = delete;
};

struct unanswered_mask {
    int any = 0;         // LVSF_P_* bits of the providers with a request that got no answer
    int out_of_time = 0; // those of them whose request took its whole time limit
};
// The providers of unanswered_requests(), which it empties: the status does
// not show one that a search deadline cut off.
unanswered_mask unanswered_providers();
