/*
 * Finds the HTTP table behind a bridged face, grows and wipes byte buffers, and checks header
 * text, keeping no state of its own. Both append calls share one growth routine and differ in how
 * an outgrown block is let go, so a buffer holding a secret must stay with the wiping calls from
 * its first append to its release. The header line writer and the Content-Range parser refuse
 * malformed input with -1 rather than repairing it.
 */
#include "tavrin/tavrin_http_util.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool token_char(unsigned char c)
{
    // strchr also matches the terminating NUL, so '\0' is excluded before the punctuation is
    // searched.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Reads a non-negative decimal number at *p; false when there are no digits.
bool read_number(const char *&p, int64_t *out)
{
    if (*p < '0' || *p > '9')
        return false;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        int d = *p - '0';
        // Tested before multiplying, so v * 10 + d cannot pass INT64_MAX: with v =
        // 922337203685477580 a digit 7 still fits and 8 is refused.
        if (v > (INT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

bool ci_eq_n(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

bool tavrin_header_named(const char *line, const char *name)
{
    size_t n = std::strlen(name);
    // A line shorter than name differs at its NUL, so line[n] is read only after n matching bytes.
    // "Range-Unit:" does not pass for "Range", as its byte 5 is '-'.
    return ci_eq_n(line, name, n) && line[n] == ':';
}

const tavrin_http *tavrin_http_of(const tavrin_io *face)
{
    if (!face || !face->ctx)
        return nullptr;
    const auto *bridge = static_cast<const tavrin_io_bridge *>(face->ctx);
    if (bridge->magic != TAVRIN_IO_BRIDGE_MAGIC || bridge->size <= 23 || !bridge->http)
        return nullptr;
    const tavrin_http *http = bridge->http;
    // Tables as short as 32 bytes pass, so a caller must check struct_size before reading a field
    // beyond that.
    if (http->struct_size < 32 || http->abi != TAVRIN_HTTP_ABI || !http->request)
        return nullptr;
    return http;
}

namespace {

// Appends n bytes; with wipe, a block left by growing is wiped and freed
// rather than given to realloc.
int buf_add(tavrin_buf *b, const void *data, size_t n, bool wipe)
{
    if (n > SIZE_MAX - b->len - 1)
        return -1;
    size_t need = b->len + n + 1;
    // Capacity starts at 64 and doubles, counting the closing NUL: 60 bytes held and 10 added need
    // 71, so 128 are taken.
    if (b->cap < need) {
        size_t cap = b->cap ? b->cap : 64;
        while (cap < need) {
            if (cap > static_cast<size_t>(INT64_MAX) / 2)
                return -1;
            cap *= 2;
        }
        // realloc may move the bytes and free the old block unwiped, hence the separate malloc. On
        // failure b still owns its old block.
        char *grown = static_cast<char *>(wipe ? std::malloc(cap) : std::realloc(b->data, cap));
        if (!grown)
            return -1;
        if (wipe && b->data) {
            std::memcpy(grown, b->data, b->len);
            tavrin_wipe(b->data, b->cap);
            std::free(b->data);
        }
        b->data = grown;
        b->cap = cap;
    }
    // An empty append may come with a null data; it still leaves an allocated, terminated string.
    if (n)
        std::memcpy(b->data + b->len, data, n);
    b->len += n;
    b->data[b->len] = '\0';
    return 0;
}

} // namespace

int tavrin_buf_add(tavrin_buf *b, const void *data, size_t n)
{
    return buf_add(b, data, n, false);
}

int tavrin_buf_add_wiped(tavrin_buf *b, const void *data, size_t n)
{
    return buf_add(b, data, n, true);
}

int tavrin_buf_addc(tavrin_buf *b, char c)
{
    return tavrin_buf_add(b, &c, 1);
}

void tavrin_buf_free(tavrin_buf *b)
{
    std::free(b->data);
    b->data = nullptr;
    b->len = 0;
    b->cap = 0;
}

void tavrin_buf_wipe_free(tavrin_buf *b)
{
    if (b->data)
        tavrin_wipe(b->data, b->cap);
    tavrin_buf_free(b);
}

void tavrin_wipe(void *p, size_t n)
{
    std::memset(p, 0, n);
    // The compiler must assume that the zeros are read here.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

char *tavrin_strdup(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy)
        std::memcpy(copy, s, n);
    return copy;
}

int tavrin_header_line(const char *name, const char *value, char *out, size_t size)
{
    if (!name || !*name || !out || size <= 3)
        return -1;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
        if (!token_char(*p))
            return -1;
    if (!value)
        value = "";
    // Control characters are refused, tab included, because a CR or LF would end this header and
    // start another. Bytes from 128 up pass.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p; p++)
        if (*p < 32 || *p == 127)
            return -1;
    int n = std::snprintf(out, size, "%s: %s", name, value);
    // snprintf returns the full length wanted, so a line that was cut short gives -1, with the cut
    // text left in out.
    return n < 0 || static_cast<size_t>(n) + 1 > size ? -1 : 0;
}

int tavrin_content_range(const char *value, int64_t *first, int64_t *last, int64_t *total)
{
    *first = *last = *total = -1;
    if (!value || std::strncmp(value, "bytes", 5) != 0)
        return -1;
    const char *p = value + 5;
    while (*p == ' ')
        p++;
    if (*p == '*') {
        p++;
    } else if (*p) {
        int64_t f = -1, l = -1;
        if (!read_number(p, &f) || *p != '-')
            return -1;
        *first = f;
        p++;
        if (*p == '*') {
            p++;
        } else {
            if (!read_number(p, &l) || (*p != '/' && *p != '\0'))
                return -1;
            *last = l;
        }
        if (l >= 0 && l < f)
            return -1;
    }
    if (*p) {
        if (*p != '/')
            return -1;
        p++;
        if (*p == '*' && p[1] == '\0')
            return 0; // total unknown
        int64_t t = -1;
        if (!read_number(p, &t) || *p != '\0')
            return -1;
        if (*first >= 0 && *last >= 0 && t < *first)
            return -1;
        *total = t;
    }
    return 0;
}
