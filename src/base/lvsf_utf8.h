// UTF-8 aware cutting of texts, and encoding of code points.
#pragma once

#include <cstddef>
#include <string>

// The length of the longest prefix of s of at most max bytes that does not
// end inside a multi-byte UTF-8 sequence.
size_t lvsf_utf8_cut(const char *s, size_t max);
// That prefix as a string (std::bad_alloc when out of memory).
std::string lvsf_utf8_prefix(const char *s, size_t max);
// The UTF-8 bytes of code point cp into out (4 bytes); their count. NUL,
// surrogates and values past U+10FFFF become U+FFFD.
size_t lvsf_utf8_put(unsigned long cp, char *out);
