// --timeout for every exchange, searches and downloads alike: a backend table
// that bounds the time limit of every request it passes on and keeps the URLs
// of those that got no answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavrin_http.h"

// A table passing each request to inner with its whole-exchange limit at most
// limit_ms, from several threads at once when inner carries that; valid for
// the program's life. inner must stay valid as long.
const tavrin_http *time_limited(const tavrin_http *inner, int64_t limit_ms);
// The URLs of the requests that got no answer (timed out, refused a
// connection) since the last call, oldest first. Requests may end on other
// threads; this one may be called from any.
std::vector<std::string> unanswered_requests();
