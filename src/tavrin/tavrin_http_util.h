// Helpers shared by the library and HTTP backends. Knows nothing of lvsf_.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavrin_http.h"

// The table that a bridged face carries, or nullptr.
const tavrin_http *tavrin_http_of(const tavrin_io *face);
// 0, or -1 on overflow or lack of memory (the buffer is then unchanged).
int tavrin_buf_add(tavrin_buf *b, const void *data, size_t n);
int tavrin_buf_addc(tavrin_buf *b, char c);
void tavrin_buf_free(tavrin_buf *b);
// As tavrin_buf_add and tavrin_buf_free for a buffer that may hold a secret:
// every block it leaves, by growing or freed, is wiped first.
int tavrin_buf_add_wiped(tavrin_buf *b, const void *data, size_t n);
void tavrin_buf_wipe_free(tavrin_buf *b);
// Overwrites n bytes at p with zeros, a store the compiler keeps even when
// the memory is freed next.
void tavrin_wipe(void *p, size_t n);
// A malloc'd copy, or nullptr for nullptr or lack of memory.
char *tavrin_strdup(const char *s);
// Validates and writes "name: value" into out; 0 when written.
int tavrin_header_line(const char *name, const char *value, char *out, size_t size);
// Whether a "Name: value" line's name (everything up to ':') is name, ASCII
// case ignored.
bool tavrin_header_named(const char *line, const char *name);
// Parses a Content-Range value; unknown parts are -1. 0 when it parses.
int tavrin_content_range(const char *value, int64_t *first, int64_t *last, int64_t *total);
