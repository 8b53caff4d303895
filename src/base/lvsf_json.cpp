#include "base/lvsf_json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/lvsf_utf8.h"
#include "base/lvsf_util.h"
#include "tavrin/tavrin_http_util.h"

namespace {

// Room in front of a block for its size, keeping the alignment of malloc.
constexpr size_t k_block_head = 16;

size_t block_size(void *p)
{
    size_t n;
    std::memcpy(&n, static_cast<char *>(p) - k_block_head, sizeof n);
    return n;
}

} // namespace

void *lvsf_json_alloc::Malloc(size_t size)
{
    if (size == 0)
        return nullptr;
    char *block = size <= SIZE_MAX - k_block_head ? static_cast<char *>(std::malloc(k_block_head + size))
                                                  : nullptr;
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    return block + k_block_head;
}

void *lvsf_json_alloc::Realloc(void *old, size_t, size_t size)
{
    if (size == 0) {
        Free(old);
        return nullptr;
    }
    void *grown = Malloc(size);
    if (old) {
        size_t n = block_size(old);
        std::memcpy(grown, old, n < size ? n : size);
        Free(old);
    }
    return grown;
}

void lvsf_json_alloc::Free(void *p)
{
    if (!p)
        return;
    char *block = static_cast<char *>(p) - k_block_head;
    tavrin_wipe(block, k_block_head + block_size(p));
    std::free(block);
}

// What RapidJSON lets through: nesting of arrays and objects deeper than the
// limit, and a \u escape of a low surrogate that does not follow a high one
// (it would become invalid UTF-8). Anything else is left to the parser.
static bool prescan_ok(const char *text, size_t len)
{
    int depth = 0;
    bool in_string = false, after_high = false;
    for (size_t i = 0; i < len; i++) {
        char c = text[i];
        if (in_string) {
            if (c == '\\' && i + 5 < len && text[i + 1] == 'u') {
                long cp = lvsf_hex4(text + i + 2); // -1: the parser rejects it
                if (cp >= 0xDC00 && cp <= 0xDFFF && !after_high)
                    return false;
                after_high = cp >= 0xD800 && cp <= 0xDBFF;
                i += 5;
                continue;
            }
            after_high = false;
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > LVSF_JSON_MAX_DEPTH)
                return false;
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return true;
}

namespace {

// The parser's events handed to the document, but a number that came out
// infinite: RapidJSON refuses a number beyond the double range by its digits
// or its exponent, yet lets a long mantissa times a small power of ten
// overflow (such a value could not be written back as JSON either).
struct finite_numbers {
    using Ch = char;
    lvsf_jdoc &doc;
    bool Null() { return doc.Null(); }
    bool Bool(bool b) { return doc.Bool(b); }
    bool Int(int i) { return doc.Int(i); }
    bool Uint(unsigned u) { return doc.Uint(u); }
    bool Int64(int64_t i) { return doc.Int64(i); }
    bool Uint64(uint64_t u) { return doc.Uint64(u); }
    bool Double(double d) { return std::isfinite(d) && doc.Double(d); }
    bool RawNumber(const Ch *s, rapidjson::SizeType n, bool copy) { return doc.RawNumber(s, n, copy); }
    bool String(const Ch *s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
    bool StartObject() { return doc.StartObject(); }
    bool Key(const Ch *s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
    bool EndObject(rapidjson::SizeType n) { return doc.EndObject(n); }
    bool StartArray() { return doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return doc.EndArray(n); }
};

constexpr unsigned k_parse_flags = rapidjson::kParseValidateEncodingFlag |
                                   rapidjson::kParseIterativeFlag |
                                   rapidjson::kParseStopWhenDoneFlag;

// Parses from the stream over text: true when one value was read and only
// blanks follow it (the parser stops at a NUL even inside the given length).
template <unsigned flags, class Stream>
bool parse_whole(lvsf_jdoc &doc, Stream &stream, const char *text, size_t len)
{
    bool parsed = false;
    auto parse = [&](lvsf_jdoc &target) {
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, lvsf_json_alloc> reader;
        finite_numbers events{target};
        parsed = !reader.Parse<k_parse_flags | flags>(stream, events).IsError();
        return parsed;
    };
    doc.Populate(parse);
    if (!parsed)
        return false;
    for (size_t i = stream.Tell(); i < len; i++)
        if (!lvsf_blank(text[i]))
            return false;
    return true;
}

} // namespace

bool lvsf_json_parse(lvsf_jdoc &doc, const char *text, size_t len)
{
    if (!text || !prescan_ok(text, len))
        return false;
    // A plain byte stream: RapidJSON's UTF-8 input stream would skip a BOM.
    rapidjson::MemoryStream ms(text, len);
    return parse_whole<0>(doc, ms, text, len);
}

bool lvsf_json_parse_in_place(lvsf_jdoc &doc, char *text, size_t len)
{
    if (!text || !prescan_ok(text, len))
        return false;
    // RapidJSON takes the bytes a lead byte announces whatever they are, and
    // in place nothing stops it at the end: only valid UTF-8 is parsed (any
    // other text is refused by the parse anyway).
    for (size_t i = 0, n; i < len; i += n)
        if ((n = lvsf_utf8_sequence(reinterpret_cast<const unsigned char *>(text) + i, len - i)) == 0)
            return false;
    rapidjson::InsituStringStream is(text);
    return parse_whole<rapidjson::kParseInsituFlag>(doc, is, text, len);
}

const lvsf_jval *lvsf_jget(const lvsf_jval *v, const char *name)
{
    if (!v || !v->IsObject() || !name)
        return nullptr;
    auto it = v->FindMember(name);
    return it == v->MemberEnd() ? nullptr : &it->value;
}

const char *lvsf_jtext(const lvsf_jval *v)
{
    if (!v || !v->IsString() || std::memchr(v->GetString(), '\0', v->GetStringLength()))
        return nullptr;
    return v->GetString();
}

const char *lvsf_jstr(const lvsf_jval *v, const char *name)
{
    return lvsf_jtext(lvsf_jget(v, name));
}

const lvsf_jval *lvsf_jobj(const lvsf_jval *v, const char *name)
{
    const lvsf_jval *m = lvsf_jget(v, name);
    return m && m->IsObject() ? m : nullptr;
}

const lvsf_jval *lvsf_jarr(const lvsf_jval *v, const char *name)
{
    const lvsf_jval *m = lvsf_jget(v, name);
    return m && m->IsArray() ? m : nullptr;
}

void lvsf_jwriter::grow(size_t n)
{
    if (cap_ - len_ >= n)
        return;
    size_t cap = cap_ ? cap_ : 256;
    while (cap - len_ < n) {
        if (cap > SIZE_MAX / 2)
            throw std::bad_alloc();
        cap *= 2;
    }
    char *grown = static_cast<char *>(std::realloc(buf_, cap));
    if (!grown)
        throw std::bad_alloc();
    buf_ = grown;
    cap_ = cap;
}

void lvsf_jwriter::value_start()
{
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (depth_ > 0 && need_comma_[depth_ - 1])
        put(',');
    if (depth_ > 0)
        need_comma_[depth_ - 1] = true;
}

void lvsf_jwriter::open(char c)
{
    value_start();
    put(c);
    need_comma_[depth_++] = false;
}

void lvsf_jwriter::close(char c)
{
    depth_--;
    put(c);
}

void lvsf_jwriter::integer(int64_t value)
{
    value_start();
    char digits[24];
    put(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

void lvsf_jwriter::boolean(bool value)
{
    value_start();
    if (value)
        put("true", 4);
    else
        put("false", 5);
}

// Bytes written as they stand inside a JSON string: printable ASCII but the
// quote and the backslash.
static const struct plain_table {
    bool plain[256];
    constexpr plain_table() : plain()
    {
        for (int c = 0x20; c < 0x80; c++)
            plain[c] = c != '"' && c != '\\';
    }
} k_plain;

// True when all 8 bytes at p are plain: no byte from 0x80 up, none below
// 0x20, no quote and no backslash (bit tricks on one 64-bit word).
static bool plain8(const unsigned char *p)
{
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    uint64_t x;
    std::memcpy(&x, p, 8);
    uint64_t quote = x ^ (ones * '"'), backslash = x ^ (ones * '\\');
    uint64_t special = x | ((x - ones * 0x20) & ~x) | ((quote - ones) & ~quote) |
                       ((backslash - ones) & ~backslash);
    return (special & highs) == 0;
}

// A quoted JSON string of n bytes: escapes as RapidJSON writes them, U+FFFD
// for each byte that does not start a valid UTF-8 sequence.
void lvsf_jwriter::string(const char *s, size_t n)
{
    static const char hex[] = "0123456789ABCDEF";
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    put('"');
    size_t run = 0; // start of the bytes not yet copied
    for (size_t i = 0; i < n;) {
        if (i + 8 <= n && plain8(u + i)) {
            i += 8;
            continue;
        }
        unsigned char c = u[i];
        if (k_plain.plain[c]) {
            i++;
            continue;
        }
        if (c >= 0x80) {
            size_t len = lvsf_utf8_sequence(u + i, n - i);
            if (len) {
                i += len;
                continue;
            }
            put(s + run, i - run);
            put("\xEF\xBF\xBD", 3);
            run = ++i;
            continue;
        }
        put(s + run, i - run);
        run = ++i;
        put('\\');
        switch (c) {
        case '"':
        case '\\':
            put(static_cast<char>(c));
            break;
        case '\b':
            put('b');
            break;
        case '\f':
            put('f');
            break;
        case '\n':
            put('n');
            break;
        case '\r':
            put('r');
            break;
        case '\t':
            put('t');
            break;
        default:
            put("u00", 3);
            put(hex[c >> 4]);
            put(hex[c & 15]);
        }
    }
    put(s + run, n - run);
    put('"');
}

void lvsf_jwriter::text(const char *text)
{
    value_start();
    if (!text)
        text = "";
    string(text, std::strlen(text));
}

char *lvsf_jwriter::take()
{
    put('\0');
    char *text = buf_;
    buf_ = nullptr;
    len_ = cap_ = 0;
    return text;
}

bool lvsf_jis_int(const lvsf_jval *v)
{
    return v && v->IsInt64();
}

char *lvsf_json_write(const lvsf_jval &v)
{
    using buffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, lvsf_json_alloc>;
    buffer out;
    rapidjson::Writer<buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, lvsf_json_alloc,
                      rapidjson::kWriteValidateEncodingFlag>
        writer(out);
    if (!v.Accept(writer))
        return nullptr;
    size_t n = out.GetSize();
    char *text = static_cast<char *>(std::malloc(n + 1));
    if (!text)
        throw std::bad_alloc();
    std::memcpy(text, out.GetString(), n);
    text[n] = '\0';
    return text;
}
