/*
 * Builds texts in a growing lvsf_sb buffer, and holds the small helpers for escaping, number
 * reading, copying and case-insensitive matching. The builder's writers all append through
 * lvsf_sb_putn, and the finished text leaves through lvsf_sb_take. A failed allocation sets the
 * oom flag, which turns later appends into no-ops, so a caller can append freely and check only
 * what lvsf_sb_take returns.
 */
#include "base/lvsf_util.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#include "tavrin/tavrin_http_util.h"

// ---- string builder ----

void lvsf_sb_putn(lvsf_sb *sb, const void *data, size_t n)
{
    if (!data || n == 0 || sb->oom)
        return;
    // Keeps len + n + 1 from wrapping around; the extra byte is for the NUL kept after the text.
    if (n > SIZE_MAX - sb->len - 1) {
        sb->oom = 1;
        return;
    }
    size_t need = sb->len + n + 1;
    if (sb->cap < need) {
        // Capacity doubles from 256, so a first append that needs 600 bytes allocates 1024.
        size_t cap = sb->cap ? sb->cap : 256;
        while (cap < need) {
            // With the top bit set, another doubling would overflow to a value below need and the
            // loop would not end properly.
            if (cap & ~(SIZE_MAX >> 1)) {
                sb->oom = 1;
                return;
            }
            cap *= 2;
        }
        // realloc may move the text and free the old block with its bytes still in it. A wiping
        // builder therefore takes a fresh block, copies, and wipes the old one before freeing it.
        char *grown = static_cast<char *>(sb->wipe ? std::malloc(cap) : std::realloc(sb->buf, cap));
        // The old buffer stays in sb on failure, so lvsf_sb_take can still wipe and free it.
        if (!grown) {
            sb->oom = 1;
            return;
        }
        if (sb->wipe && sb->buf) {
            std::memcpy(grown, sb->buf, sb->len);
            tavrin_wipe(sb->buf, sb->cap);
            std::free(sb->buf);
        }
        sb->buf = grown;
        sb->cap = cap;
    }
    // data must not point into sb's own buffer, which the growth above may have freed.
    std::memcpy(sb->buf + sb->len, data, n);
    sb->len += n;
    sb->buf[sb->len] = '\0';
}

void lvsf_sb_puts(lvsf_sb *sb, const char *s)
{
    if (s)
        lvsf_sb_putn(sb, s, std::strlen(s));
}

void lvsf_sb_putc(lvsf_sb *sb, char c)
{
    lvsf_sb_putn(sb, &c, 1);
}

void lvsf_sb_printf(lvsf_sb *sb, const char *fmt, ...)
{
    char local[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the full length without the NUL, so 511 characters still fit in local and
    // 512 do not.
    if (static_cast<size_t>(n) < sizeof local) {
        lvsf_sb_putn(sb, local, static_cast<size_t>(n));
        return;
    }
    char *big = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
    if (!big) {
        sb->oom = 1;
        return;
    }
    // The first vsnprintf used up ap, so it has to be started again for the second pass.
    va_start(ap, fmt);
    std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    lvsf_sb_putn(sb, big, static_cast<size_t>(n));
    std::free(big);
}

void lvsf_sb_xml_escape(lvsf_sb *sb, const char *s)
{
    if (!s)
        return;
    // run marks the start of the bytes not yet written. For "a<b", the "<" flushes "a" and adds
    // "&lt;", and the NUL flushes "b".
    const char *run = s;
    for (const char *p = s;; p++) {
        const char *entity;
        switch (*p) {
        case '"': entity = "&quot;"; break;
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '\0': lvsf_sb_putn(sb, run, static_cast<size_t>(p - run)); return;
        // This continues the for loop, so the code below the switch runs only when entity has been
        // set.
        default: continue;
        }
        lvsf_sb_putn(sb, run, static_cast<size_t>(p - run));
        lvsf_sb_puts(sb, entity);
        run = p + 1;
    }
}

bool lvsf_http_url(const char *s)
{
    return std::strncmp(s, "http://", 7) == 0 || std::strncmp(s, "https://", 8) == 0;
}

const char *lvsf_path_name(const char *path)
{
    // A path that ends in a separator gives an empty name, and one without any separator is
    // returned whole.
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

bool lvsf_url_unreserved(unsigned char c)
{
    return lvsf_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

namespace {

// Whether the digits at s (decimal, or hex with a binary exponent; a point
// and an exponent allowed) stand for a magnitude of at least 1: from_chars
// tells an overflow from an underflow by neither.
bool at_least_one(const char *s, bool hex)
{
    const long step = hex ? 4 : 1;
    // For "0.05e2" the two digits after the point bring scale to -2 and the exponent brings it
    // back to 0, so the answer is true. For hex each digit counts as 4 powers of two.
    long scale = 0; // the power of the first non-zero digit (of 2 for hex)
    bool seen = false, point = false;
    for (; (hex ? lvsf_hex_value(*s) >= 0 : lvsf_digit(*s)) || (*s == '.' && !point); s++) {
        if (*s == '.') {
            point = true;
        } else if (!seen) {
            seen = *s != '0';
            scale -= point ? step : 0; // a leading zero after the point, or the first digit
        } else if (!point) {
            scale += step;
        }
    }
    if (*s == (hex ? 'p' : 'e') || *s == (hex ? 'P' : 'E')) {
        bool minus = s[1] == '-';
        long exp = 0;
        // exp stops growing once it reaches 100000, so a long run of digits cannot overflow it.
        for (s += s[1] == '-' || s[1] == '+' ? 2 : 1; lvsf_digit(*s); s++)
            exp = exp < 100000 ? exp * 10 + (*s - '0') : exp;
        scale += minus ? -exp : exp;
    }
    return seen && scale >= 0;
}

// The end of the number at s: digits (hex ones for hex) with at most one
// point, one digit at least, then an exponent when a whole one follows; s
// when there is none. from_chars is given exactly that text, as libstdc++'s
// reads "p+-5" after hex digits as an exponent.
const char *number_end(const char *s, bool hex)
{
    auto digit = [hex](char c) { return hex ? lvsf_hex_value(c) >= 0 : lvsf_digit(c); };
    const char *p = s;
    bool any = false;
    for (; digit(*p); p++)
        any = true;
    if (*p == '.')
        for (p++; digit(*p); p++)
            any = true;
    if (!any)
        return s;
    if (lvsf_lower(*p) == (hex ? 'p' : 'e')) {
        // A marker without digits after it is left out of the number: "12e+" ends after "12".
        const char *q = p + 1 + (p[1] == '+' || p[1] == '-');
        if (lvsf_digit(*q)) {
            while (lvsf_digit(*q))
                q++;
            p = q;
        }
    }
    return p;
}

} // namespace

double lvsf_read_double(const char *s)
{
    if (!s)
        return 0.0;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        s++;
    // The sign is taken off here and put back at the end, since from_chars accepts no leading "+".
    // A second sign, as in "--5", makes the text no number.
    bool minus = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // from_chars does not accept a "0x" prefix even in hex format.
    const char *digits = hex ? s + 2 : s;
    // "inf", "nan" and the like as from_chars reads them; not after "0x".
    bool word = !hex && !lvsf_digit(*digits) && *digits != '.' && *digits != '-' && *digits != '+';
    const char *end = word ? digits + std::strlen(digits) : number_end(digits, hex);
    double v = 0.0;
    // read tells a real zero from no number at all: "-0" gives -0.0, but "-x" gives 0.0.
    bool read = hex; // "0x" without hex digits reads as its "0"
    if (end != digits) {
        auto fmt = hex ? std::chars_format::hex : std::chars_format::general;
        std::errc ec = std::from_chars(digits, end, v, fmt).ec;
        // from_chars leaves v untouched here, so the digits decide: "1e999" becomes HUGE_VAL and
        // "1e-999" becomes 0.
        if (ec == std::errc::result_out_of_range)
            v = at_least_one(digits, hex) ? HUGE_VAL : 0.0;
        else if (ec != std::errc())
            v = 0.0;
        read = read || ec == std::errc() || ec == std::errc::result_out_of_range;
    }
    return minus && read ? -v : v;
}

int lvsf_hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

long lvsf_hex4(const char *t)
{
    long v = 0;
    for (int i = 0; i < 4; i++) {
        int d = lvsf_hex_value(t[i]);
        // A NUL is no hex digit, so a text shorter than four characters is not read past its end.
        // "00e9" gives 233.
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

namespace {

// s into sb with the unreserved bytes kept, a space as "+" when
// plus_for_space, and every other byte as "%XX".
void percent_encode(lvsf_sb *sb, const char *s, bool plus_for_space)
{
    static const char hex[] = "0123456789ABCDEF";
    // Bytes are read as unsigned so that the shift and mask index hex correctly: 0xC3 becomes
    // "%C3".
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (lvsf_url_unreserved(*p)) {
            lvsf_sb_putc(sb, static_cast<char>(*p));
        } else if (*p == ' ' && plus_for_space) {
            lvsf_sb_putc(sb, '+');
        } else {
            const char esc[3] = {'%', hex[*p >> 4], hex[*p & 15]};
            lvsf_sb_putn(sb, esc, 3);
        }
    }
}

} // namespace

void lvsf_sb_urlenc(lvsf_sb *sb, const char *s)
{
    if (s)
        percent_encode(sb, s, false);
}

void lvsf_sb_formenc(lvsf_sb *sb, const char *s)
{
    if (s)
        percent_encode(sb, s, true);
}

// Hands the buffer to the caller, who frees it, and leaves the builder empty. oom is not cleared,
// so a builder that failed keeps failing.
char *lvsf_sb_take(lvsf_sb *sb)
{
    char *text = sb->buf;
    // Must come before cap is reset, as the whole block is wiped, not just the text.
    if (sb->oom && text && sb->wipe)
        tavrin_wipe(text, sb->cap);
    sb->buf = nullptr;
    sb->len = 0;
    sb->cap = 0;
    if (sb->oom) {
        std::free(text);
        return nullptr;
    }
    // A builder that got no bytes yields an allocated empty text, so nullptr means only that
    // memory ran out.
    if (!text)
        text = static_cast<char *>(std::calloc(1, 1));
    return text;
}

char *lvsf_strdup(const char *s)
{
    return s ? lvsf_strndup(s, std::strlen(s)) : nullptr;
}

char *lvsf_strndup(const char *s, size_t count)
{
    // count + 1 would wrap to 0 for SIZE_MAX. The copy does not stop at a NUL, so s must have
    // count readable bytes.
    if (!s || count == SIZE_MAX)
        return nullptr;
    char *copy = static_cast<char *>(std::malloc(count + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, s, count);
    copy[count] = '\0';
    return copy;
}

int lvsf_ci_eq(const char *a, const char *b)
{
    if (!a || !b)
        return 0;
    for (; *a && *b; a++, b++)
        if (lvsf_lower(*a) != lvsf_lower(*b))
            return 0;
    // Both must have ended: "ab" and "abc" leave the loop without a mismatch but are not equal.
    return *a == '\0' && *b == '\0';
}

int lvsf_ci_prefix(const char *s, const char *prefix)
{
    if (!s || !prefix)
        return 0;
    for (; *prefix; s++, prefix++)
        if (lvsf_lower(*s) != lvsf_lower(*prefix)) // also stops at the end of s
            return 0;
    return 1;
}

int lvsf_ci_contains(const char *hay, const char *needle)
{
    if (!hay || !needle)
        return 0;
    // Needed for an empty hay, where the loop below would not run and the empty needle would be
    // missed.
    if (!*needle)
        return 1;
    for (; *hay; hay++)
        if (lvsf_ci_prefix(hay, needle))
            return 1;
    return 0;
}
