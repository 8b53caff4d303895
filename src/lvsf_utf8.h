// UTF-8 aware cutting of texts.
#pragma once

#include <cstddef>

// The length of the longest prefix of s of at most max bytes that does not
// end inside a multi-byte UTF-8 sequence.
size_t lvsf_utf8_cut(const char *s, size_t max);
