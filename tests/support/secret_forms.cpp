#include "secret_forms.h"

#include <cstdio>

namespace lvsf_test {

namespace {

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string u_escape(unsigned cp)
{
    // Six characters and the terminator fit for values up to 0xFFFF; larger code points must come
    // in as two surrogates.
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
    return buf;
}

// The minimal escape of byte c, or "" when it stands as it is.
std::string minimal_escape(unsigned char c)
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return c < 32 ? u_escape(c) : "";
    }
}

// The code point of the UTF-8 sequence at s[i] and its length; the byte
// itself, length 1, when it is no valid sequence.
unsigned decode_utf8(const std::string &s, size_t i, size_t *len)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    if (n > 1 && i + n <= s.size()) {
        // The mask strips the length bits of the lead byte, and each following byte adds six bits.
        // For C3 A9, C3 & 1F is 3, then 3 << 6 | 29 gives E9.
        unsigned cp = c & (0x7F >> n);
        bool ok = true;
        for (size_t k = 1; k < n && ok; k++) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            ok = (t & 0xC0) == 0x80;
            cp = cp << 6 | (t & 0x3F);
        }
        if (ok) {
            *len = n;
            return cp;
        }
    }
    *len = 1;
    return c;
}

} // namespace

std::string percent_encoded(const std::string &s, bool plus_for_space)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (unreserved(c))
            out += static_cast<char>(c);
        else if (c == ' ' && plus_for_space)
            out += '+';
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

std::string json_escaped(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string> json_spellings(const std::string &s)
{
    std::string minimal, slashes, ascii, bytes;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = 1;
        unsigned cp = c < 0x80 ? c : decode_utf8(s, i, &len);
        std::string raw = s.substr(i, len), e = minimal_escape(c);
        // e carries over from one spelling to the next, so the order of these steps matters: the
        // ASCII form also has "/" escaped.
        minimal += e.empty() ? raw : e;
        if (c == '/')
            e = "\\/";
        slashes += e.empty() ? raw : e;
        if (cp >= 0x10000)
            e = u_escape(0xD800 + ((cp - 0x10000) >> 10)) + u_escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
        else if (cp >= 0x80)
            e = u_escape(cp);
        ascii += e.empty() ? raw : e;
        for (size_t k = 0; k < len; k++)
            bytes += u_escape(static_cast<unsigned char>(s[i + k]));
        i += len;
    }
    return {minimal, slashes, ascii, bytes};
}

std::vector<std::string> html_spellings(const std::string &s)
{
    std::string named, decimal, hex;
    char buf[16];
    for (unsigned char c : s) {
        switch (c) {
        case '&': named += "&amp;"; break;
        case '<': named += "&lt;"; break;
        case '>': named += "&gt;"; break;
        case '"': named += "&quot;"; break;
        case '\'': named += "&#x27;"; break;
        default: named += static_cast<char>(c); break;
        }
        std::snprintf(buf, sizeof buf, "&#%u;", c);
        decimal += unreserved(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
        std::snprintf(buf, sizeof buf, "&#x%04X;", c);
        hex += buf;
    }
    return {named, decimal, hex};
}

} // namespace lvsf_test
