#include "base/lvsf_util.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#include "lvsf_core.h"
#include "transport/lvsf_http.h"
#include "base/lvsf_json.h"
#include "tavrin/tavrin_http_util.h"

// ---- string builder ----

void lvsf_sb_putn(lvsf_sb *sb, const void *data, size_t n)
{
    if (!data || n == 0 || sb->oom)
        return;
    if (n > SIZE_MAX - sb->len - 1) {
        sb->oom = 1;
        return;
    }
    size_t need = sb->len + n + 1;
    if (sb->cap < need) {
        size_t cap = sb->cap ? sb->cap : 256;
        while (cap < need) {
            if (cap & ~(SIZE_MAX >> 1)) {
                sb->oom = 1;
                return;
            }
            cap *= 2;
        }
        char *grown = static_cast<char *>(std::realloc(sb->buf, cap));
        if (!grown) {
            sb->oom = 1;
            return;
        }
        sb->buf = grown;
        sb->cap = cap;
    }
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
    if (static_cast<size_t>(n) < sizeof local) {
        lvsf_sb_putn(sb, local, static_cast<size_t>(n));
        return;
    }
    char *big = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
    if (!big) {
        sb->oom = 1;
        return;
    }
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
    const char *run = s;
    for (const char *p = s;; p++) {
        const char *entity;
        switch (*p) {
        case '"': entity = "&quot;"; break;
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '\0': lvsf_sb_putn(sb, run, static_cast<size_t>(p - run)); return;
        default: continue;
        }
        lvsf_sb_putn(sb, run, static_cast<size_t>(p - run));
        lvsf_sb_puts(sb, entity);
        run = p + 1;
    }
}

namespace {

bool url_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

unsigned char fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

} // namespace

void lvsf_sb_urlenc(lvsf_sb *sb, const char *s)
{
    if (!s || !*s)
        return;
    static const char hex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++)
        n += url_unreserved(*p) ? 1 : 3;
    char *enc = static_cast<char *>(std::malloc(n + 1));
    if (!enc) {
        sb->oom = 1;
        return;
    }
    char *o = enc;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (url_unreserved(*p)) {
            *o++ = static_cast<char>(*p);
        } else {
            *o++ = '%';
            *o++ = hex[*p >> 4];
            *o++ = hex[*p & 15];
        }
    }
    *o = '\0';
    lvsf_sb_putn(sb, enc, n);
    std::free(enc);
}

char *lvsf_sb_take(lvsf_sb *sb)
{
    char *text = sb->buf;
    sb->buf = nullptr;
    sb->len = 0;
    sb->cap = 0;
    if (sb->oom) {
        std::free(text);
        return nullptr;
    }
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
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    for (; *x && *y; x++, y++)
        if (fold(*x) != fold(*y))
            return 0;
    return *x == '\0' && *y == '\0';
}

int lvsf_ci_prefix(const char *s, const char *prefix)
{
    if (!s || !prefix)
        return 0;
    const unsigned char *x = reinterpret_cast<const unsigned char *>(s);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(prefix);
    for (; *y; x++, y++)
        if (fold(*x) != fold(*y)) // also stops at the end of s
            return 0;
    return 1;
}

int lvsf_ci_contains(const char *hay, const char *needle)
{
    if (!hay || !needle)
        return 0;
    if (!*needle)
        return 1;
    for (; *hay; hay++)
        if (lvsf_ci_prefix(hay, needle))
            return 1;
    return 0;
}

// ---- base64 ----

namespace {

constexpr unsigned char B64_SPACE = 64;
constexpr unsigned char B64_PAD = 65;
constexpr unsigned char B64_BAD = 255;
constexpr char k_b64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct b64_table {
    unsigned char v[256];
    constexpr b64_table() : v()
    {
        for (unsigned char &x : v)
            x = B64_BAD;
        for (int i = 0; i < 64; i++)
            v[static_cast<unsigned char>(k_b64_alphabet[i])] = static_cast<unsigned char>(i);
        v[static_cast<unsigned char>('\t')] = v[static_cast<unsigned char>('\n')] = B64_SPACE;
        v[static_cast<unsigned char>('\r')] = v[static_cast<unsigned char>(' ')] = B64_SPACE;
        v[static_cast<unsigned char>('=')] = B64_PAD;
    }
};

constexpr b64_table k_b64{};

} // namespace

int lvsf_base64_decode(const char *text, size_t len, char **out, size_t *out_len)
{
    *out = nullptr;
    *out_len = 0;
    if (!text)
        return -1;
    auto *buf = static_cast<unsigned char *>(std::malloc(len / 4 * 3 + 4));
    if (!buf)
        return -2;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + len;
    unsigned char *o = buf;
    uint32_t acc = 0;
    int group = 0, pad = 0;
    while (p < end) {
        if (group == 0 && pad == 0) {
            // Whole groups of four alphabet bytes, the common case.
            while (end - p >= 4) {
                uint32_t a = k_b64.v[p[0]], b = k_b64.v[p[1]], c = k_b64.v[p[2]],
                         d = k_b64.v[p[3]];
                if ((a | b | c | d) >= 64)
                    break;
                uint32_t v = a << 18 | b << 12 | c << 6 | d;
                o[0] = static_cast<unsigned char>(v >> 16);
                o[1] = static_cast<unsigned char>(v >> 8);
                o[2] = static_cast<unsigned char>(v);
                o += 3;
                p += 4;
            }
            if (p == end)
                break;
        }
        unsigned char v = k_b64.v[*p++];
        if (v == B64_SPACE)
            continue;
        if (v == B64_PAD) {
            if (++pad > 2)
                goto fail;
            continue;
        }
        if (v == B64_BAD || pad)
            goto fail;
        acc = acc << 6 | v;
        if (++group == 4) {
            o[0] = static_cast<unsigned char>(acc >> 16);
            o[1] = static_cast<unsigned char>(acc >> 8);
            o[2] = static_cast<unsigned char>(acc);
            o += 3;
            group = 0;
            acc = 0;
        }
    }
    switch (group) {
    case 1:
        goto fail;
    case 2:
        if (pad != 0 && pad != 2)
            goto fail;
        *o++ = static_cast<unsigned char>(acc >> 4);
        break;
    case 3:
        if (pad > 1)
            goto fail;
        *o++ = static_cast<unsigned char>(acc >> 10);
        *o++ = static_cast<unsigned char>(acc >> 2);
        break;
    default:
        if (pad)
            goto fail;
    }
    *o = '\0';
    *out = reinterpret_cast<char *>(buf);
    *out_len = static_cast<size_t>(o - buf);
    return 0;
fail:
    std::free(buf);
    return -1;
}

char *lvsf_base64_encode(const void *data, size_t len)
{
    if ((!data && len) || len > static_cast<size_t>(PTRDIFF_MAX))
        return nullptr;
    size_t n = (len / 3 + (len % 3 != 0)) * 4;
    char *text = static_cast<char *>(std::malloc(n + 1));
    if (!text)
        return nullptr;
    const auto *p = static_cast<const unsigned char *>(data);
    char *o = text;
    size_t i = 0;
    for (; len - i >= 3; i += 3, o += 4) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8 |
                     p[i + 2];
        o[0] = k_b64_alphabet[v >> 18];
        o[1] = k_b64_alphabet[v >> 12 & 63];
        o[2] = k_b64_alphabet[v >> 6 & 63];
        o[3] = k_b64_alphabet[v & 63];
    }
    if (len - i == 1) {
        o[0] = k_b64_alphabet[p[i] >> 2];
        o[1] = k_b64_alphabet[(p[i] & 3) << 4];
        o[2] = o[3] = '=';
        o += 4;
    } else if (len - i == 2) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 8 | p[i + 1];
        o[0] = k_b64_alphabet[v >> 10];
        o[1] = k_b64_alphabet[v >> 4 & 63];
        o[2] = k_b64_alphabet[(v & 15) << 2];
        o[3] = '=';
        o += 4;
    }
    *o = '\0';
    return text;
}

// ---- gzip ----

namespace {

constexpr size_t GZ_MAX_OUT = LVSF_16MIB;
constexpr size_t GZ_WINDOW = 1048576; // inflate output per call

enum : unsigned char { GZ_FHCRC = 2, GZ_FEXTRA = 4, GZ_FNAME = 8, GZ_FCOMMENT = 16 };

// Inflated output of one lvsf_gunzip or lvsf_inflate call.
struct gz_collector {
    char *data;
    size_t len;
    size_t cap;
    int over;
    int oom;
};

// Stores one chunk of inflated output: 1 go on, 0 stop.
int gz_put(const void *chunk, int len, gz_collector *col)
{
    if (len <= 0)
        return 1;
    size_t n = static_cast<size_t>(len);
    if (n > GZ_MAX_OUT - col->len) {
        col->over = 1;
        return 0;
    }
    size_t need = col->len + n + 1;
    if (col->cap < need) {
        size_t cap = col->cap ? col->cap : 4096;
        while (cap < need)
            cap *= 2;
        char *grown = static_cast<char *>(std::realloc(col->data, cap));
        if (!grown) {
            col->oom = 1;
            return 0;
        }
        col->data = grown;
        col->cap = cap;
    }
    std::memcpy(col->data + col->len, chunk, n);
    col->len += n;
    return 1;
}

// Position just past the NUL that ends a header text starting at pos, or len
// and beyond when the data ends first.
size_t skip_text(const unsigned char *d, size_t len, size_t pos)
{
    while (pos < len && d[pos] != 0)
        pos++;
    return pos + 1;
}

// Deflate data into the collector, raw (window_bits -15) or in a zlib
// stream (15): true when the stream ended.
bool inflate_into(const unsigned char *in, size_t n, int window_bits, gz_collector *col, int *code)
{
    z_stream z{};
    int rc = inflateInit2(&z, window_bits);
    if (rc != Z_OK) {
        *code = rc == Z_MEM_ERROR ? -2 : -1;
        return false;
    }
    std::unique_ptr<unsigned char[]> window(new (std::nothrow) unsigned char[GZ_WINDOW]);
    if (!window) {
        inflateEnd(&z);
        *code = -2;
        return false;
    }
    z.next_in = const_cast<unsigned char *>(in);
    size_t left = n;
    bool ended = false;
    for (;;) {
        if (z.avail_in == 0 && left) {
            z.avail_in = static_cast<uInt>(left < UINT_MAX ? left : UINT_MAX);
            left -= z.avail_in;
        }
        z.next_out = window.get();
        z.avail_out = static_cast<uInt>(GZ_WINDOW);
        rc = inflate(&z, Z_NO_FLUSH);
        size_t got = GZ_WINDOW - z.avail_out;
        if (got && !gz_put(window.get(), static_cast<int>(got), col))
            break;
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        // Z_BUF_ERROR: no progress possible, the data ended inside the stream.
        if (rc != Z_OK || (got == 0 && z.avail_in == 0 && left == 0))
            break;
    }
    inflateEnd(&z);
    *code = col->oom ? -2 : -1;
    return ended;
}

// Inflates n bytes of deflate data into *out (plus a NUL); the codes of
// lvsf_gunzip. hint sizes the first block of output.
int inflate_block(const unsigned char *in, size_t n, int window_bits, size_t hint, char **out,
                  size_t *out_len)
{
    gz_collector col{};
    if (hint > GZ_MAX_OUT)
        hint = GZ_MAX_OUT;
    col.data = static_cast<char *>(std::malloc(hint + 1));
    if (col.data)
        col.cap = hint + 1;
    int code;
    if (!inflate_into(in, n, window_bits, &col, &code)) {
        std::free(col.data);
        return col.over ? -3 : code;
    }
    char *block = static_cast<char *>(std::realloc(col.data, col.len + 1));
    if (!block) {
        std::free(col.data);
        return -2;
    }
    block[col.len] = '\0';
    *out = block;
    *out_len = col.len;
    return 0;
}

// An RFC 1950 header: deflate method, a window of at most 32 KiB, no preset
// dictionary, and the check bits.
bool zlib_header(const unsigned char *d, size_t len)
{
    return len >= 2 && (d[0] & 0x0F) == 8 && (d[0] >> 4) <= 7 && (d[1] & 0x20) == 0 &&
           (d[0] * 256 + d[1]) % 31 == 0;
}

} // namespace

int lvsf_gunzip(const void *data, size_t len, char **out, size_t *out_len)
{
    *out = nullptr;
    *out_len = 0;
    const auto *d = static_cast<const unsigned char *>(data);
    if (!d || len < 18 || d[0] != 0x1F || d[1] != 0x8B || d[2] != 8)
        return -1;
    unsigned char flags = d[3];
    size_t pos = 10;
    if (flags & GZ_FEXTRA) {
        size_t xlen = d[10] | static_cast<size_t>(d[11]) << 8;
        if (xlen > len - 12)
            return -1;
        pos = 12 + xlen;
    }
    if (flags & GZ_FNAME)
        pos = skip_text(d, len, pos);
    if (flags & GZ_FCOMMENT)
        pos = skip_text(d, len, pos);
    if (flags & GZ_FHCRC)
        pos += 2;
    if (pos >= len || len - pos < 8)
        return -1;

    // The trailer's size field (never checked) sizes the first block, which
    // saves the copies of growing to a large output; a wrong value only
    // costs the growth that gz_put does anyway.
    size_t hint = d[len - 4] | static_cast<size_t>(d[len - 3]) << 8 |
                  static_cast<size_t>(d[len - 2]) << 16 | static_cast<size_t>(d[len - 1]) << 24;
    return inflate_block(d + pos, len - 8 - pos, -15, hint, out, out_len);
}

int lvsf_inflate(const void *data, size_t len, char **out, size_t *out_len)
{
    *out = nullptr;
    *out_len = 0;
    const auto *d = static_cast<const unsigned char *>(data);
    if (!d || len == 0)
        return -1;
    // Raw data can start like a zlib header by chance: it gets its own try.
    if (zlib_header(d, len)) {
        int rc = inflate_block(d, len, 15, 0, out, out_len);
        if (rc != -1)
            return rc;
    }
    return inflate_block(d, len, -15, 0, out, out_len);
}

// ---- header-list JSON ----

namespace {

constexpr size_t HDR_MAX = 32;
constexpr size_t HDR_NAME_MAX = 127;
constexpr size_t HDR_LINE_MAX = 2048;


struct lines_deleter {
    size_t count;
    void operator()(char **lines) const { lvsf_free_lines(lines, count); }
};

// One member (key set) or element (key none) of headers_json as a header line
// of its own: 0, 6 when a rule is broken, or 8.
int header_line(const char *key, size_t key_len, const lvsf_jval &v, char **out)
{
    if (!v.IsString())
        return 6;
    const char *value = v.GetString();
    // A NUL inside the name or the value is a control byte.
    if (std::strlen(value) != v.GetStringLength() || (key && std::strlen(key) != key_len))
        return 6;
    char name[HDR_NAME_MAX + 1];
    if (!key) {
        const char *colon = std::strchr(value, ':');
        if (!colon || static_cast<size_t>(colon - value) > HDR_NAME_MAX)
            return 6;
        std::memcpy(name, value, static_cast<size_t>(colon - value));
        name[colon - value] = '\0';
        key = name;
        value = colon + 1;
        while (*value == ' ')
            value++;
    }
    char line[HDR_LINE_MAX];
    if (tavrin_header_line(key, value, line, sizeof line) != 0)
        return 6;
    *out = lvsf_strdup(line);
    return *out ? 0 : 8;
}

} // namespace

char *lvsf_headers_to_json(const char *const *lines, size_t count)
{
    try {
        lvsf_jdoc doc;
        doc.SetObject();
        auto &a = doc.GetAllocator();
        for (size_t i = 0; lines && i < count; i++) {
            const char *line = lines[i];
            const char *colon = line ? std::strchr(line, ':') : nullptr;
            if (!colon)
                continue;
            const char *value = colon + 1;
            while (*value == ' ' || *value == '\t')
                value++;
            size_t name_len = static_cast<size_t>(colon - line);
            lvsf_owned shown(lvsf_redact(value, std::strlen(value)));
            bool auth = name_len == 13 && lvsf_ci_prefix(line, "Authorization");
            const char *text = auth ? (shown ? "***" : "") : (shown ? shown.get() : "");
            try {
                lvsf_jval name(line, static_cast<rapidjson::SizeType>(name_len), a);
                lvsf_jval val(text, a);
                doc.AddMember(name, val, a);
            } catch (const std::bad_alloc &) {
                // left out; the others may still fit
            }
        }
        return lvsf_json_write(doc);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

int lvsf_parse_headers_json(const char *headers_json, char ***out_lines, size_t *out_count)
{
    *out_lines = nullptr;
    *out_count = 0;
    if (!headers_json || !*headers_json)
        return LVSF_OK;
    try {
        lvsf_jdoc doc;
        if (!lvsf_json_parse(doc, headers_json, std::strlen(headers_json))) {
            lvsf_set_err("headers_json is not JSON");
            return LVSF_ERR_INVALID_ARG;
        }
        bool object_shape = doc.IsObject();
        if (!object_shape && !doc.IsArray()) {
            lvsf_set_err("headers_json must be an object or an array");
            return LVSF_ERR_INVALID_ARG;
        }
        size_t count = object_shape ? doc.MemberCount() : doc.Size();
        if (count > HDR_MAX) {
            lvsf_set_err("headers_json: more than 32 headers");
            return LVSF_ERR_INVALID_ARG;
        }
        std::unique_ptr<char *[], lines_deleter> lines(
            static_cast<char **>(std::calloc(count ? count : 1, sizeof(char *))),
            lines_deleter{count});
        if (!lines)
            return LVSF_ERR_OOM;
        for (size_t i = 0; i < count; i++) {
            int rc;
            if (object_shape) {
                const auto &m = doc.MemberBegin()[static_cast<rapidjson::SizeType>(i)];
                rc = header_line(m.name.GetString(), m.name.GetStringLength(), m.value, &lines[i]);
            } else {
                rc = header_line(nullptr, 0, doc[static_cast<rapidjson::SizeType>(i)], &lines[i]);
            }
            if (rc == 6)
                lvsf_set_err("headers_json: a header name/value is invalid (token name, string "
                             "value, no CR/LF)");
            if (rc != 0)
                return rc;
        }
        *out_lines = lines.release();
        *out_count = count;
        return LVSF_OK;
    } catch (const std::bad_alloc &) {
        return LVSF_ERR_OOM;
    }
}

void lvsf_free_lines(char **lines, size_t count)
{
    if (!lines)
        return;
    for (size_t i = 0; i < count; i++)
        std::free(lines[i]);
    std::free(lines);
}

// ---- Content-Range ----

int lvsf_content_range_total(const char *value, int64_t *out_first, int64_t *out_total)
{
    int64_t first, last, total;
    if (!value || tavrin_content_range(value, &first, &last, &total) != 0 || first < 0 ||
        total < 0)
        return -1;
    *out_first = first;
    *out_total = total;
    return 0;
}
