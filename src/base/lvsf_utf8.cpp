/*
 * Cuts, encodes and validates UTF-8 at the byte level. Validation steps through a text with
 * lvsf_utf8_sequence, whereas cutting only looks for continuation bytes and does not check the
 * text.
 */
#include "base/lvsf_utf8.h"

#include <cstring>

size_t lvsf_utf8_cut(const char *s, size_t max)
{
    size_t n = strnlen(s, max);
    // Without a NUL in the first max bytes, s[max] is still within the text, at the latest its
    // terminator. For "a\xC3\xA9" and max 2, s[2] is a continuation byte, so the cut moves back to
    // 1 and drops the whole character.
    if (n < max || s[n] == '\0')
        return n;
    // s[n] would be the first byte left out: back off while it continues a sequence.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        n--;
    return n;
}

std::string lvsf_utf8_prefix(const char *s, size_t max)
{
    return std::string(s, lvsf_utf8_cut(s, max));
}

size_t lvsf_utf8_put(unsigned long cp, char *out)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // U+20AC, for example, comes out as E2 82 AC.
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t lvsf_utf8_sequence(const unsigned char *s, size_t n)
{
    unsigned c = s[0];
    if (c < 0x80)
        return 1;
    // C0, C1 and bytes from F5 up get 0: they could only start overlong forms or values past
    // U+10FFFF.
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Checked before the continuation bytes are read, so a truncated sequence is not read past n.
    if (len == 0 || n < len)
        return 0;
    for (size_t i = 1; i < len; i++)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F) || (c == 0xF0 && s[1] < 0x90) ||
        (c == 0xF4 && s[1] > 0x8F))
        return 0; // overlong, surrogate or beyond U+10FFFF
    return len;
}

bool lvsf_utf8_valid(const char *s)
{
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    size_t n = std::strlen(s);
    for (size_t i = 0; i < n;) {
        size_t len = lvsf_utf8_sequence(u + i, n - i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}
