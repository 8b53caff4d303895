// --timeout for every exchange, searches and downloads alike: a backend table
// that bounds the time limit of every request it passes on.
#pragma once

#include <cstdint>

#include "tavrin_http.h"

// A table passing each request to inner with its whole-exchange limit at most
// limit_ms; valid for the program's life. inner must stay valid as long.
const tavrin_http *time_limited(const tavrin_http *inner, int64_t limit_ms);
