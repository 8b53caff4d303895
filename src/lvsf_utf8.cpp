#include "lvsf_utf8.h"

#include <cstring>

size_t lvsf_utf8_cut(const char *s, size_t max)
{
    size_t n = strnlen(s, max);
    if (n < max || s[n] == '\0')
        return n;
    // s[n] would be the first byte left out: back off while it continues a sequence.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        n--;
    return n;
}
