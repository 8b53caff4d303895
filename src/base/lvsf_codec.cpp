#include "base/lvsf_codec.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "base/lvsf_util.h"

// ---- base64 ----

namespace {

// The marker values lie above the alphabet's 0 to 63, so one comparison with 64 tells letters from
// everything else.
constexpr unsigned char B64_SPACE = 64;
constexpr unsigned char B64_PAD = 65;
constexpr unsigned char B64_BAD = 255;
constexpr char k_b64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct b64_table {
    unsigned char v[256];
    // A constexpr constructor has to initialise v before C++20, hence the v() ahead of the loops
    // that fill it.
    constexpr b64_table() : v()
    {
        // Every byte starts as bad, so the later assignments only name what is accepted; the table
        // covers all 256 values and needs no range check on lookup.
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

namespace {

// Decodes the len bytes at p into o, which may be p itself (the output never
// passes the input): the output's length, or -1 for invalid text.
ptrdiff_t b64_decode_into(const unsigned char *p, size_t len, unsigned char *o)
{
    unsigned char *const start = o;
    const unsigned char *end = p + len;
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
                return -1;
            continue;
        }
        if (v == B64_BAD || pad)
            return -1;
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
        return -1;
    case 2:
        if (pad != 0 && pad != 2)
            return -1;
        *o++ = static_cast<unsigned char>(acc >> 4);
        break;
    case 3:
        if (pad > 1)
            return -1;
        *o++ = static_cast<unsigned char>(acc >> 10);
        *o++ = static_cast<unsigned char>(acc >> 2);
        break;
    default:
        if (pad)
            return -1;
    }
    return o - start;
}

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
    ptrdiff_t n = b64_decode_into(reinterpret_cast<const unsigned char *>(text), len, buf);
    if (n < 0) {
        std::free(buf);
        return -1;
    }
    buf[n] = '\0';
    *out = reinterpret_cast<char *>(buf);
    *out_len = static_cast<size_t>(n);
    return 0;
}

int lvsf_base64_decode_in_place(char *text, size_t len, size_t *out_len)
{
    *out_len = 0;
    if (!text)
        return -1;
    auto *p = reinterpret_cast<unsigned char *>(text);
    ptrdiff_t n = b64_decode_into(p, len, p);
    if (n < 0)
        return -1;
    *out_len = static_cast<size_t>(n);
    return 0;
}

// Returns a NUL-terminated text the caller releases with free, or NULL when memory runs out or
// data is null with a non-zero len. Empty input gives an empty text.
char *lvsf_base64_encode(const void *data, size_t len)
{
    // The upper bound on len keeps the size computed next, about four thirds of len, from wrapping
    // around.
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
    // The last one or two bytes are filled up with zero bits and "=". A single 'M' (77) gives 77
    // >> 2 = 19, 'T', and (77 & 3) << 4 = 16, 'Q', so "TQ==".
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
constexpr size_t GZ_STEP = 1048576;    // inflate output per call
constexpr size_t GZ_MIN_MEMBER = 18;  // a 10-byte header and the 8-byte trailer
constexpr size_t GZ_TRAILER = 8;      // CRC-32 and ISIZE

// Bits of the gzip header's flag byte, each announcing an optional field that has to be skipped to
// reach the deflate data.
enum : unsigned char { GZ_FHCRC = 2, GZ_FEXTRA = 4, GZ_FNAME = 8, GZ_FCOMMENT = 16 };

// Reading byte by byte works at unaligned offsets and on hosts of either byte order.
uint16_t le16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The CRC-32 of n bytes (the one of gzip and zip).
uint32_t crc32_of(const void *data, size_t n)
{
    return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef *>(data), n));
}

// Inflated output of one lvsf_gunzip or lvsf_inflate call.
struct gz_collector {
    // The collector owns data, which may be null while cap is 0. len stays at or below GZ_MAX_OUT,
    // and over and oom record why gz_put stopped.
    char *data;
    size_t len;
    size_t cap;
    int over;
    int oom;
};

// Room after the collected output for at least one more byte and the NUL:
// false (oom set) when it cannot grow.
bool gz_reserve(gz_collector *col)
{
    size_t need = col->len + 2;
    if (col->cap >= need)
        return true;
    size_t cap = col->cap > 2048 ? col->cap * 2 : 4096;
    if (cap > GZ_MAX_OUT + 1)
        cap = GZ_MAX_OUT + 1;
    char *grown = static_cast<char *>(std::realloc(col->data, cap));
    if (!grown) {
        col->oom = 1;
        return false;
    }
    col->data = grown;
    col->cap = cap;
    return true;
}

// Position just past the NUL that ends a header text starting at pos, or len
// and beyond when the data ends first.
size_t skip_text(const unsigned char *d, size_t len, size_t pos)
{
    while (pos < len && d[pos] != 0)
        pos++;
    // An unterminated text gives a position beyond len, which the caller's bounds check then
    // rejects.
    return pos + 1;
}

// One zlib inflater, for one stream or several in a row.
struct inflater {
    z_stream z{};
    bool open = false;
    inflater() = default;
    inflater(const inflater &) = delete;
    inflater &operator=(const inflater &) = delete;
    ~inflater()
    {
        if (open)
            inflateEnd(&z);
    }
};

// Opens inf for raw deflate data (window_bits -15) or a zlib stream (15):
// 0, -1 or -2.
int inflater_open(inflater &inf, int window_bits)
{
    int rc = inflateInit2(&inf.z, window_bits);
    if (rc != Z_OK)
        return rc == Z_MEM_ERROR ? -2 : -1;
    inf.open = true;
    return 0;
}

// Inflates one stream from the n bytes at in straight into the collector, at
// most GZ_STEP bytes a call; with crc, the CRC-32 of the stream's output is
// taken over each step while it is still in cache. True when the stream
// ended, with *used the bytes it took; else *code is -1 or -2.
bool inflate_stream(inflater &inf, const unsigned char *in, size_t n, gz_collector *col,
                    size_t *used, int *code, uint32_t *crc)
{
    z_stream &z = inf.z;
    z.next_in = const_cast<unsigned char *>(in);
    z.avail_in = 0;
    size_t left = n;
    bool ended = false;
    for (;;) {
        if (z.avail_in == 0 && left) {
            z.avail_in = static_cast<uInt>(left < UINT_MAX ? left : UINT_MAX);
            left -= z.avail_in;
        }
        // At the ceiling, one byte more in a spare place says the output is over it.
        unsigned char spare;
        unsigned char *dest = &spare;
        size_t room = 1;
        if (col->len < GZ_MAX_OUT) {
            if (!gz_reserve(col))
                break;
            dest = reinterpret_cast<unsigned char *>(col->data + col->len);
            room = col->cap - 1 - col->len;
            if (room > GZ_STEP)
                room = GZ_STEP;
        }
        z.next_out = dest;
        z.avail_out = static_cast<uInt>(room);
        int rc = inflate(&z, Z_NO_FLUSH);
        size_t got = room - z.avail_out;
        if (dest == &spare && got) {
            col->over = 1;
            break;
        }
        if (crc)
            *crc = static_cast<uint32_t>(crc32_z(*crc, dest, got));
        col->len += dest == &spare ? 0 : got;
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        // Z_BUF_ERROR: no progress possible, the data ended inside the stream.
        if (rc != Z_OK || (got == 0 && z.avail_in == 0 && left == 0))
            break;
    }
    *used = n - left - z.avail_in;
    if (!ended)
        *code = col->oom ? -2 : -1;
    return ended;
}

// The collector's output as a block of its own (plus a NUL) in *out: 0 or -2.
int take_output(gz_collector *col, char **out, size_t *out_len)
{
    char *block = static_cast<char *>(std::realloc(col->data, col->len + 1));
    if (!block) {
        std::free(col->data);
        return -2;
    }
    block[col->len] = '\0';
    *out = block;
    *out_len = col->len;
    return 0;
}

// A collector whose first block holds hint bytes (at most the ceiling).
gz_collector collector_for(size_t hint)
{
    gz_collector col{};
    if (hint > GZ_MAX_OUT)
        hint = GZ_MAX_OUT;
    col.data = static_cast<char *>(std::malloc(hint + 1));
    if (col.data)
        col.cap = hint + 1;
    return col;
}

// Inflates n bytes holding one deflate stream into *out (plus a NUL); the
// codes of lvsf_gunzip.
int inflate_block(const unsigned char *in, size_t n, int window_bits, char **out,
                  size_t *out_len)
{
    gz_collector col = collector_for(0);
    inflater inf;
    int code = inflater_open(inf, window_bits);
    size_t used;
    if (code == 0 && inflate_stream(inf, in, n, &col, &used, &code, nullptr))
        return take_output(&col, out, out_len);
    std::free(col.data);
    return col.over ? -3 : code;
}

// An RFC 1950 header: deflate method, a window of at most 32 KiB, no preset
// dictionary, and the check bits.
bool zlib_header(const unsigned char *d, size_t len)
{
    // For the common start 78 9C: the low half of 78 is 8, the high half 7, bit 0x20 of 9C is
    // clear, and 0x789C = 30876 = 31 * 996.
    return len >= 2 && (d[0] & 0x0F) == 8 && (d[0] >> 4) <= 7 && (d[1] & 0x20) == 0 &&
           (d[0] * 256 + d[1]) % 31 == 0;
}

// The length of the gzip member header at d (RFC 1952), or 0 when the len
// bytes hold no member header followed by room for a trailer.
size_t member_header(const unsigned char *d, size_t len)
{
    if (len < GZ_MIN_MEMBER || d[0] != 0x1F || d[1] != 0x8B || d[2] != 8)
        return 0;
    unsigned char flags = d[3];
    size_t pos = 10;
    if (flags & GZ_FEXTRA) {
        size_t xlen = le16(d + 10);
        if (xlen > len - 12)
            return 0;
        pos = 12 + xlen;
    }
    if (flags & GZ_FNAME)
        pos = skip_text(d, len, pos);
    if (flags & GZ_FCOMMENT)
        pos = skip_text(d, len, pos);
    if (flags & GZ_FHCRC)
        pos += 2; // the header checksum is not verified
    if (pos >= len || len - pos < GZ_TRAILER)
        return 0;
    return pos;
}

} // namespace

int lvsf_gunzip(const void *data, size_t len, char **out, size_t *out_len)
{
    *out = nullptr;
    *out_len = 0;
    const auto *d = static_cast<const unsigned char *>(data);
    if (!d || member_header(d, len) == 0)
        return -1;
    // The last trailer's size field sizes the first block, which saves the
    // copies of growing to a large output; a wrong value only costs the
    // growth that the collector does anyway.
    gz_collector col = collector_for(le32(d + len - 4));
    inflater inf;
    int code = inflater_open(inf, -15);
    // Every member in turn (gzip -c a b writes two), each checked against
    // its trailer; anything else after a member is refused.
    for (size_t pos = 0; code == 0 && pos < len;) {
        size_t head = member_header(d + pos, len - pos);
        if (head == 0 || (pos && inflateReset(&inf.z) != Z_OK)) {
            code = -1;
            break;
        }
        size_t start = pos + head, before = col.len, used;
        uint32_t crc = 0;
        if (!inflate_stream(inf, d + start, len - start, &col, &used, &code, &crc))
            break;
        const unsigned char *trailer = d + start + used;
        size_t member_len = col.len - before;
        if (len - start - used < GZ_TRAILER ||
            le32(trailer) != crc ||
            le32(trailer + 4) != static_cast<uint32_t>(member_len)) {
            code = -1;
            break;
        }
        pos = start + used + GZ_TRAILER;
    }
    if (code == 0)
        return take_output(&col, out, out_len);
    std::free(col.data);
    return col.over ? -3 : code;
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
        int rc = inflate_block(d, len, 15, out, out_len);
        if (rc != -1)
            return rc;
    }
    return inflate_block(d, len, -15, out, out_len);
}

// ---- zip ----

namespace {

struct member_kind {
    const char *ext;
    int score;
};

// A higher score wins. The endings must be in lower case, since only the member name is passed
// through lvsf_lower.
const member_kind k_member_kinds[] = {
    {".srt", 7}, {".ass", 6}, {".ssa", 5}, {".vtt", 4}, {".sub", 3}, {".smi", 2}, {".txt", 1},
};

constexpr uint32_t k_sig_eocd = 0x06054b50;
constexpr uint32_t k_sig_central = 0x02014b50;
constexpr uint32_t k_sig_local = 0x04034b50;
constexpr size_t k_eocd_size = 22;
constexpr size_t k_central_size = 46;
constexpr size_t k_local_size = 30;
constexpr size_t k_max_comment = 65535;
constexpr unsigned k_max_entries = 4096;

// Score of a member name by its ending; 0 for anything else.
int member_score(const unsigned char *name, size_t len)
{
    for (const member_kind &k : k_member_kinds) {
        size_t n = std::strlen(k.ext);
        // A name that consists of the ending alone, such as ".srt", does not count.
        if (len <= n)
            continue;
        const unsigned char *tail = name + len - n;
        size_t i = 0;
        while (i < n && lvsf_lower(static_cast<char>(tail[i])) == k.ext[i])
            i++;
        if (i == n)
            return k.score;
    }
    return 0;
}

// The offset of the end-of-central-directory record, or SIZE_MAX.
size_t find_eocd(const unsigned char *b, size_t n)
{
    // The record is 22 bytes plus a comment of up to 65535, which bounds the backward search. The
    // caller guarantees n >= 22. For n = 100 it runs from offset 78 down to 0.
    size_t lowest = n > k_eocd_size + k_max_comment ? n - k_eocd_size - k_max_comment : 0;
    for (size_t i = n - k_eocd_size;; i--) {
        if (le32(b + i) == k_sig_eocd)
            return i;
        // Tested after the comparison, so offset 0 is still examined and i never drops below zero.
        if (i == lowest)
            return SIZE_MAX;
    }
}

// Raw-inflates src into exactly out_len bytes of out: 0, -1 or -4.
int inflate_exact(const unsigned char *src, size_t src_len, char *out, size_t out_len)
{
    z_stream z{};
    int zr = inflateInit2(&z, -15);
    if (zr != Z_OK)
        return zr == Z_MEM_ERROR ? -4 : -1;
    z.next_in = const_cast<Bytef *>(src);
    z.avail_in = static_cast<uInt>(src_len);
    z.next_out = reinterpret_cast<Bytef *>(out);
    z.avail_out = static_cast<uInt>(out_len);
    // One call with Z_FINISH is enough because all input and the full output space are present. A
    // stream longer or shorter than out_len fails.
    zr = inflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    inflateEnd(&z);
    if (zr == Z_MEM_ERROR)
        return -4;
    return zr == Z_STREAM_END && produced == out_len ? 0 : -1;
}

} // namespace

namespace {

// lvsf_unzip_subtitle; with block (the malloc'd block holding the archive) a
// stored member is moved to the block's start and the block, cut to it,
// becomes the data (*block is then nullptr).
int unzip(const char *bytes, size_t n, char **block, char **out_data, size_t *out_len,
          char **out_name)
{
    *out_data = nullptr;
    *out_len = 0;
    *out_name = nullptr;
    if (!bytes || n < k_eocd_size)
        return -1;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
    size_t eocd = find_eocd(b, n);
    if (eocd == SIZE_MAX)
        return -1;
    unsigned count = le16(b + eocd + 10);
    size_t dir_size = le32(b + eocd + 12);
    size_t dir_off = le32(b + eocd + 16);
    if (dir_off > n || n - dir_off < dir_size || count > k_max_entries)
        return -1;
    if (count == 0)
        return -2;

    int best = 0;
    const unsigned char *name = nullptr;
    size_t name_len = 0, csize = 0, usize = 0, local = 0;
    unsigned method = 0;
    uint32_t crc = 0;
    size_t e = dir_off;
    for (unsigned i = 0; i < count; i++) {
        if (e > n || n - e < k_central_size || le32(b + e) != k_sig_central)
            return -1;
        size_t nlen = le16(b + e + 28);
        size_t rest = nlen + le16(b + e + 30) + le16(b + e + 32);
        if (n - e - k_central_size < rest)
            return -1;
        unsigned flags = le16(b + e + 8);
        unsigned m = le16(b + e + 10);
        const unsigned char *nm = b + e + k_central_size;
        int score = member_score(nm, nlen);
        if (!(flags & 1) && (m == 0 || m == 8) && score > best && nlen > 0 && nm[nlen - 1] != '/') {
            best = score;
            name = nm;
            name_len = nlen;
            method = m;
            crc = le32(b + e + 16);
            csize = le32(b + e + 20);
            usize = le32(b + e + 24);
            local = le32(b + e + 42);
        }
        e += k_central_size + rest;
    }
    if (!name)
        return -2;

    if (local > n || n - local < k_local_size || le32(b + local) != k_sig_local)
        return -1;
    size_t start = local + k_local_size + le16(b + local + 26) + le16(b + local + 28);
    if (start > n || n - start < csize)
        return -1;
    if (usize > LVSF_16MIB)
        return -3;

    size_t len = method == 8 ? usize : csize;
    char *copy = lvsf_strndup(reinterpret_cast<const char *>(name), name_len);
    if (!copy)
        return -4;
    char *data = nullptr;
    if (method == 0 && block) {
        if (crc32_of(b + start, csize) != crc) {
            std::free(copy);
            return -1;
        }
        std::memmove(*block, b + start, csize);
        data = static_cast<char *>(std::realloc(*block, csize + 1));
        if (!data) {
            std::free(copy);
            return -4;
        }
        *block = nullptr;
    } else {
        data = static_cast<char *>(std::malloc(len + 1));
        int rc = !data ? -4 : method == 8 ? inflate_exact(b + start, csize, data, usize) : 0;
        if (rc == 0 && method == 0)
            std::memcpy(data, b + start, csize);
        if (rc == 0 && crc32_of(data, len) != crc)
            rc = -1;
        if (rc != 0) {
            std::free(data);
            std::free(copy);
            return rc;
        }
    }
    data[len] = '\0';
    *out_data = data;
    *out_len = len;
    *out_name = copy;
    return 0;
}

} // namespace

int lvsf_unzip_subtitle(const char *bytes, size_t n, char **out_data, size_t *out_len,
                        char **out_name)
{
    return unzip(bytes, n, nullptr, out_data, out_len, out_name);
}

int lvsf_unzip_subtitle_take(char **archive, size_t n, char **out_data, size_t *out_len,
                             char **out_name)
{
    return unzip(*archive, n, archive, out_data, out_len, out_name);
}
