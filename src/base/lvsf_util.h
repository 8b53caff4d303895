// Text utilities: string builder, escaping, comparisons, base64, gzip and
// deflate, header-list JSON and Content-Range.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Owner of a malloc'd text held inside a unit.
struct lvsf_free_deleter {
    void operator()(void *p) const { std::free(p); }
};
using lvsf_owned = std::unique_ptr<char, lvsf_free_deleter>;

// Growable string; zero-initialised is valid and empty. Allocation failure
// latches oom and surfaces as nullptr from lvsf_sb_take.
struct lvsf_sb {
    char *buf;
    size_t len;
    size_t cap;
    int oom;
};

void lvsf_sb_putn(lvsf_sb *sb, const void *data, size_t n);
void lvsf_sb_puts(lvsf_sb *sb, const char *s);
void lvsf_sb_putc(lvsf_sb *sb, char c);
void lvsf_sb_printf(lvsf_sb *sb, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void lvsf_sb_xml_escape(lvsf_sb *sb, const char *s);
void lvsf_sb_urlenc(lvsf_sb *sb, const char *s);
// The built text (caller frees), or nullptr after a failed allocation.
char *lvsf_sb_take(lvsf_sb *sb);

char *lvsf_strdup(const char *s);
// count bytes copied (NULs included) plus a terminator.
char *lvsf_strndup(const char *s, size_t count);
int lvsf_ci_eq(const char *a, const char *b);
int lvsf_ci_contains(const char *hay, const char *needle);
int lvsf_ci_prefix(const char *s, const char *prefix);

// 0 decoded; -1 invalid or no text; -2 out of memory. *out is malloc'd + NUL.
int lvsf_base64_decode(const char *text, size_t len, char **out, size_t *out_len);
char *lvsf_base64_encode(const void *data, size_t len);
// 0 inflated; -1 not gzip, truncated or corrupt; -2 out of memory; -3 over 16 MiB.
int lvsf_gunzip(const void *data, size_t len, char **out, size_t *out_len);
// The same for the HTTP "deflate" coding: a zlib stream, or raw deflate data
// as some servers send; -1 when it is neither.
int lvsf_inflate(const void *data, size_t len, char **out, size_t *out_len);

// Header lines as a compact JSON object with values redacted; caller frees.
char *lvsf_headers_to_json(const char *const *lines, size_t count);
// headers_json into validated lines: 0, 6 or 8.
int lvsf_parse_headers_json(const char *headers_json, char ***out_lines, size_t *out_count);
void lvsf_free_lines(char **lines, size_t count);
// First byte and total of a Content-Range value; -1 unless both are known.
int lvsf_content_range_total(const char *value, int64_t *out_first, int64_t *out_total);
