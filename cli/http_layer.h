// What the program's tavrin_http layers share.
#pragma once

#include "tavrin_http.h"

// The caps a layer's table carries over the table it wraps: several
// exchanges at once only when that one carries them (read from a table of
// 40 bytes or more, as the library reads it).
inline uint64_t layer_caps(const tavrin_http &inner)
{
    return inner.struct_size >= sizeof(tavrin_http) ? inner.caps & TAVRIN_HTTP_CAP_CONCURRENT : 0;
}
