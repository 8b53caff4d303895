// UTF-8 aware cutting of texts, validation, and encoding of code points.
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
// The length of the valid UTF-8 sequence at s (n bytes available), or 0.
size_t lvsf_utf8_sequence(const unsigned char *s, size_t n);
// Whether the text s is valid UTF-8 (no overlong forms or surrogates).
bool lvsf_utf8_valid(const char *s);
