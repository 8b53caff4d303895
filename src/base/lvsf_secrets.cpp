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
    volatile char *p = text;
    while (*p)
        *p++ = '\0';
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

// The length of the percent-encoded form of s (len bytes) at t (n bytes), 0
// when it is not there. Hex digits of either case count, and so does an
// unreserved byte that was encoded too.
size_t percent_at(const char *t, size_t n, const char *s, size_t len)
{
    size_t q = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (q < n && t[q] == s[i] && lvsf_url_unreserved(c)) {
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

// The length of JSON string text at t (n bytes) that decodes to s (len
// bytes), 0 when there is none. "\u00XX" also stands for the one byte XX:
// a service that read the header bytes as ISO 8859-1 writes them so.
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
        char bytes[4];
        size_t k = lvsf_utf8_put(static_cast<unsigned long>(cp), bytes);
        if (k <= len - i && std::memcmp(s + i, bytes, k) == 0)
            i += k;
        else if (cp <= 0xFF && static_cast<unsigned char>(s[i]) == cp)
            i++;
        else
            return 0;
    }
    return q;
}

// The length of the secret at t (n bytes), raw, percent-encoded or
// JSON-escaped; 0 when it is not there.
size_t secret_at(const char *t, size_t n, const secret_entry &e)
{
    const char *s = e.text.get();
    if (e.len <= n && std::memcmp(t, s, e.len) == 0)
        return e.len;
    if (size_t m = percent_at(t, n, s, e.len))
        return m;
    return json_at(t, n, s, e.len);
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
        size_t matched = 0;
        for (const secret_entry &e : g_secrets)
            if ((matched = secret_at(text + p, len - p, e)) != 0)
                break;
        if (matched) {
            std::memcpy(out + n, "***", 3);
            n += 3;
            p += matched;
        } else {
            out[n++] = text[p] ? text[p] : '.';
            p++;
        }
    }
    out[n < max ? n : max] = '\0';
    return out;
}
