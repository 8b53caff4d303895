#include "base/lvsf_secrets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/lvsf_utf8.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"

void lvsf_wipe_free(char *text)
{
    if (!text)
        return;
    tavrin_wipe(text, std::strlen(text));
    std::free(text);
}

namespace {

struct secret_entry {
    lvsf_wiped text;
    size_t len;
    unsigned holders; // a bit per lvsf_secret_holder; 0: superseded
};

// Superseded secrets are kept while the registry holds fewer entries.
constexpr size_t k_kept = 8;
std::vector<secret_entry> g_secrets; // oldest first

unsigned holder_bit(lvsf_secret_holder holder)
{
    return holder == LVSF_SECRET_SUPERSEDED ? 0 : 1u << holder;
}

// The length of the raw secret s (len bytes) at t (n bytes), 0 when it is
// not there.
size_t raw_at(const char *t, size_t n, const char *s, size_t len)
{
    return len <= n && std::memcmp(t, s, len) == 0 ? len : 0;
}

// The length of the percent-encoded or form-encoded form of s (len bytes) at
// t (n bytes), 0 when it is not there. Hex digits of either case count, so
// does an unreserved byte that was encoded too, and "+" for a space.
size_t percent_at(const char *t, size_t n, const char *s, size_t len)
{
    size_t q = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (q < n && ((t[q] == s[i] && lvsf_url_unreserved(c)) || (t[q] == '+' && c == ' '))) {
            q++;
        } else if (n - q >= 3 && t[q] == '%' && lvsf_hex_value(t[q + 1]) == (c >> 4) &&
                   lvsf_hex_value(t[q + 2]) == (c & 15)) {
            q += 3;
        } else {
            return 0;
        }
    }
    return q;
}

// The byte that the JSON escape of letter c ("\\n": 'n') stands for, or -1.
int escaped_byte(char c)
{
    switch (c) {
    case '"':
    case '\\':
    case '/':
        return c;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return -1;
    }
}

// The number of bytes of s (len bytes) that code point cp stands for: its
// UTF-8 sequence, or, up to U+00FF, the one byte of that value (a service
// that read the bytes as ISO 8859-1 writes them so); 0 when s does not start
// with either.
size_t code_point_at(const char *s, size_t len, long cp)
{
    char bytes[4];
    size_t k = lvsf_utf8_put(static_cast<unsigned long>(cp), bytes);
    if (k <= len && std::memcmp(s, bytes, k) == 0)
        return k;
    return cp <= 0xFF && len > 0 && static_cast<unsigned char>(s[0]) == cp ? 1 : 0;
}

// The length of JSON string text at t (n bytes) that decodes to s (len
// bytes), 0 when there is none; a "\uXXXX" escape as code_point_at reads it.
size_t json_at(const char *t, size_t n, const char *s, size_t len)
{
    size_t q = 0;
    for (size_t i = 0; i < len;) {
        if (q >= n)
            return 0;
        if (t[q] != '\\') {
            if (t[q] != s[i])
                return 0;
            q++;
            i++;
            continue;
        }
        if (n - q < 2)
            return 0;
        if (t[q + 1] != 'u') {
            if (escaped_byte(t[q + 1]) != static_cast<unsigned char>(s[i]))
                return 0;
            q += 2;
            i++;
            continue;
        }
        long cp = n - q >= 6 ? lvsf_hex4(t + q + 2) : -1;
        if (cp < 0)
            return 0;
        q += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && n - q >= 6 && t[q] == '\\' && t[q + 1] == 'u') {
            long low = lvsf_hex4(t + q + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                q += 6;
            }
        }
        size_t k = code_point_at(s + i, len - i, cp);
        if (k == 0)
            return 0;
        i += k;
    }
    return q;
}

// The character that the named reference at t (n bytes, past the "&")
// stands for, and the reference's length in *used; -1 when it is none of
// the five of XML.
int named_reference(const char *t, size_t n, size_t *used)
{
    static const struct {
        const char *name;
        char c;
    } k_names[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto &r : k_names) {
        size_t k = std::strlen(r.name);
        if (k <= n && lvsf_ci_prefix(t, r.name)) {
            *used = k;
            return r.c;
        }
    }
    return -1;
}

// The code point of the numeric reference at t (n bytes, past the "&#"),
// decimal or "x" and hex, and its length in *used; -1 when there is none.
long numeric_reference(const char *t, size_t n, size_t *used)
{
    bool hex = n > 0 && (t[0] == 'x' || t[0] == 'X');
    size_t q = hex ? 1 : 0, digits = 0;
    long cp = 0;
    for (; q < n; q++, digits++) {
        int d = hex ? lvsf_hex_value(t[q]) : lvsf_digit(t[q]) ? t[q] - '0' : -1;
        if (d < 0)
            break;
        cp = cp * (hex ? 16 : 10) + d;
        if (cp > 0x10FFFF)
            return -1;
    }
    if (digits == 0 || q >= n || t[q] != ';')
        return -1;
    *used = q + 1;
    return cp;
}

// The length of HTML or XML text at t (n bytes) that stands for s (len
// bytes), 0 when there is none: each character raw, or as one of the five
// named references or a numeric one (names and hex digits of either case,
// leading zeros allowed).
size_t html_at(const char *t, size_t n, const char *s, size_t len)
{
    size_t q = 0;
    for (size_t i = 0; i < len;) {
        if (q >= n)
            return 0;
        size_t used = 0;
        if (t[q] == '&' && n - q > 2 && t[q + 1] == '#') {
            long cp = numeric_reference(t + q + 2, n - q - 2, &used);
            size_t k = cp < 0 ? 0 : code_point_at(s + i, len - i, cp);
            if (k) {
                q += 2 + used;
                i += k;
                continue;
            }
        } else if (t[q] == '&' &&
                   named_reference(t + q + 1, n - q - 1, &used) == static_cast<unsigned char>(s[i])) {
            q += 1 + used;
            i++;
            continue;
        }
        if (t[q] != s[i])
            return 0;
        q++;
        i++;
    }
    return q;
}

// How a service may spell a secret it echoes.
size_t (*const k_spellings[])(const char *, size_t, const char *, size_t) = {raw_at, percent_at,
                                                                            json_at, html_at};

// The length of the longest spelling of a registered secret at t (n
// bytes); 0 when none is there.
size_t secret_at(const char *t, size_t n)
{
    size_t longest = 0;
    for (const secret_entry &e : g_secrets)
        for (auto spelling : k_spellings)
            longest = std::max(longest, spelling(t, n, e.text.get(), e.len));
    return longest;
}

} // namespace

void lvsf_secret_release(lvsf_secret_holder holder)
{
    for (secret_entry &e : g_secrets)
        e.holders &= ~holder_bit(holder);
}

int lvsf_secret_add(const char *secret, lvsf_secret_holder holder)
{
    size_t len = secret ? std::strlen(secret) : 0;
    if (len < 4) {
        lvsf_secret_release(holder);
        return LVSF_OK;
    }
    for (secret_entry &e : g_secrets) {
        if (std::strcmp(e.text.get(), secret) == 0) {
            lvsf_secret_release(holder);
            e.holders |= holder_bit(holder);
            return LVSF_OK;
        }
    }
    lvsf_wiped copy(strdup(secret));
    if (!copy)
        return LVSF_ERR_OOM;
    try {
        g_secrets.reserve(g_secrets.size() + 1);
    } catch (const std::bad_alloc &) {
        return LVSF_ERR_OOM;
    }
    lvsf_secret_release(holder);
    while (g_secrets.size() >= k_kept) {
        auto oldest = std::find_if(g_secrets.begin(), g_secrets.end(),
                                   [](const secret_entry &e) { return e.holders == 0; });
        if (oldest == g_secrets.end())
            break;
        g_secrets.erase(oldest);
    }
    g_secrets.push_back({std::move(copy), len, holder_bit(holder)});
    return LVSF_OK;
}

void lvsf_secrets_wipe()
{
    // Swapped with an empty one so that the array is released too.
    std::vector<secret_entry>().swap(g_secrets);
}

char *lvsf_redact(const char *text, size_t len, size_t max)
{
    if (!text)
        len = 0;
    // A match may add "***" past max; the copy is cut after the loop.
    size_t room = len < max ? len : max + 2;
    char *out = static_cast<char *>(std::malloc(room + 1));
    if (!out)
        return nullptr;
    size_t n = 0;
    for (size_t p = 0; p < len && n < max;) {
        size_t end = p + secret_at(text + p, len - p);
        if (end > p) {
            // One mask over secrets that overlap, or one that holds another.
            for (size_t q = p + 1; q < end; q++)
                end = std::max(end, q + secret_at(text + q, len - q));
            std::memcpy(out + n, "***", 3);
            n += 3;
            p = end;
        } else {
            out[n++] = text[p] ? text[p] : '.';
            p++;
        }
    }
    out[n < max ? n : max] = '\0';
    return out;
}
