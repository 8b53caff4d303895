// Text utilities: string builder, escaping, comparisons, and the size limits
// the units share.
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
// latches oom and surfaces as nullptr from lvsf_sb_take. With wipe set (a
// text that holds a secret), a block left by growing is wiped first.
struct lvsf_sb {
    char *buf;
    size_t len;
    size_t cap;
    int oom;
    int wipe;
};

void lvsf_sb_putn(lvsf_sb *sb, const void *data, size_t n);
void lvsf_sb_puts(lvsf_sb *sb, const char *s);
void lvsf_sb_putc(lvsf_sb *sb, char c);
void lvsf_sb_printf(lvsf_sb *sb, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void lvsf_sb_xml_escape(lvsf_sb *sb, const char *s);
// s with every byte but the unreserved ones as "%XX".
void lvsf_sb_urlenc(lvsf_sb *sb, const char *s);
// s form-encoded: as lvsf_sb_urlenc, but a space as "+".
void lvsf_sb_formenc(lvsf_sb *sb, const char *s);
// The built text (caller frees), or nullptr after a failed allocation.
char *lvsf_sb_take(lvsf_sb *sb);

char *lvsf_strdup(const char *s);
// count bytes copied (NULs included) plus a terminator.
char *lvsf_strndup(const char *s, size_t count);
int lvsf_ci_eq(const char *a, const char *b);
int lvsf_ci_contains(const char *hay, const char *needle);
int lvsf_ci_prefix(const char *s, const char *prefix);
// c with an ASCII capital letter lowered.
inline char lvsf_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Whether c is an ASCII digit.
inline bool lvsf_digit(char c)
{
    return c >= '0' && c <= '9';
}
// Whether c is an ASCII letter or digit (in any locale).
inline bool lvsf_alnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || lvsf_digit(c);
}
// The number at the start of s as strtod reads it in the C locale, whatever
// locale the process set: "7.5" is 7.5 under de_DE too. 0 when s holds none.
double lvsf_read_double(const char *s);
// Whether c is a space, a tab, a CR or an LF: the blanks of JSON and XML.
inline bool lvsf_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// The part of path after its last '/' or '\\' (all of it without either).
const char *lvsf_path_name(const char *path);
// Whether s starts with "http://" or "https://" (in lower case).
bool lvsf_http_url(const char *s);
// Whether c is an unreserved URL byte: a letter, a digit or one of "-._~".
bool lvsf_url_unreserved(unsigned char c);
// The value of the hex digit c (either case), or -1.
int lvsf_hex_value(char c);
// The number that the four hex digits at t spell, or -1.
long lvsf_hex4(const char *t);

constexpr size_t LVSF_16MIB = 16777216;
constexpr size_t LVSF_8MIB = 8388608;
constexpr size_t LVSF_1MIB = 1048576;
