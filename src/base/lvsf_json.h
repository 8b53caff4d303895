// JSON on RapidJSON with strict reading: RFC 8259 only, valid UTF-8, every
// number within the range of a double, the whole text one value, nesting at
// most 1000 levels. The first member with a name wins; a member of another
// type counts as absent. Allocation failure throws std::bad_alloc (caught at
// the export boundary by lvsf_guard).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <string>

#include <rapidjson/document.h>

// The allocator of every JSON document and writer. Documents hold logins and
// session tokens, so each block is wiped before it is freed; it carries its
// size in front of it for that.
class lvsf_json_alloc {
public:
    static const bool kNeedFree = true;
    void *Malloc(size_t size);
    void *Realloc(void *old, size_t old_size, size_t size);
    static void Free(void *p);
    bool operator==(const lvsf_json_alloc &) const { return true; }
    bool operator!=(const lvsf_json_alloc &) const { return false; }
};

// RapidJSON's pool in chunks of 4 KiB rather than its 64: a chunk is wiped
// whole when freed, and most documents (a request's headers, a login) fill
// little of a large one.
class lvsf_jpool : public rapidjson::MemoryPoolAllocator<lvsf_json_alloc> {
public:
    static constexpr size_t k_chunk = 4096;
    explicit lvsf_jpool(size_t chunk = k_chunk, lvsf_json_alloc *base = nullptr)
        : MemoryPoolAllocator(chunk, base)
    {
    }
};
using lvsf_jdoc = rapidjson::GenericDocument<rapidjson::UTF8<>, lvsf_jpool, lvsf_json_alloc>;
using lvsf_jval = rapidjson::GenericValue<rapidjson::UTF8<>, lvsf_jpool>;

constexpr int LVSF_JSON_MAX_DEPTH = 1000;

// Parses len bytes; false when the text is not one strict JSON value.
bool lvsf_json_parse(lvsf_jdoc &doc, const char *text, size_t len);
// The same in place: text holds len bytes and a NUL after them, its strings
// are decoded where they stand and the document's strings point into it, so
// text must outlive doc.
bool lvsf_json_parse_in_place(lvsf_jdoc &doc, char *text, size_t len);

// The first member named name of an object, or nullptr (also when v is not an object).
const lvsf_jval *lvsf_jget(const lvsf_jval *v, const char *name);
// The string of v, or nullptr when v is none or not a string, or holds a NUL
// (an escaped \u0000): as a C text it would be cut, so it counts as invalid.
const char *lvsf_jtext(const lvsf_jval *v);
// The member's string (as lvsf_jtext), or nullptr.
const char *lvsf_jstr(const lvsf_jval *v, const char *name);
// The member as an object / array, or nullptr.
const lvsf_jval *lvsf_jobj(const lvsf_jval *v, const char *name);
const lvsf_jval *lvsf_jarr(const lvsf_jval *v, const char *name);
// True when v is a JSON integer (not a real) that fits in 64 signed bits.
bool lvsf_jis_int(const lvsf_jval *v);

// Compact JSON written as it is produced, for flat documents that need no
// tree (at most 32 levels of nesting). Strings are escaped as RapidJSON's
// writer escapes them; a text that is not valid UTF-8 is written with U+FFFD
// for each byte that does not start a valid sequence.
class lvsf_jwriter {
public:
    lvsf_jwriter() = default;
    lvsf_jwriter(const lvsf_jwriter &) = delete;
    lvsf_jwriter &operator=(const lvsf_jwriter &) = delete;
    ~lvsf_jwriter() { std::free(buf_); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    // A member name given as a literal that needs no escaping.
    template <size_t N>
    void key(const char (&name)[N])
    {
        value_start();
        put('"');
        put(name, N - 1);
        put("\":", 2);
        after_key_ = true;
    }
    void text(const char *text); // "" for nullptr
    void integer(int64_t value);
    void boolean(bool value);
    // The text written so far (malloc'd, handed over; the writer is then empty).
    char *take();
    // Room for n more bytes without growing.
    void reserve(size_t n) { grow(n); }

private:
    void value_start();
    void open(char c);
    void close(char c);
    void string(const char *s, size_t n);
    void grow(size_t n);
    void put(char c)
    {
        if (len_ == cap_)
            grow(1);
        buf_[len_++] = c;
    }
    void put(const char *s, size_t n)
    {
        if (cap_ - len_ < n)
            grow(n);
        std::memcpy(buf_ + len_, s, n);
        len_ += n;
    }
    char *buf_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
    int depth_ = 0;
    bool after_key_ = false;
    bool need_comma_[32] = {};
};

// Compact text of a value (malloc'd), or nullptr when a string is not valid UTF-8.
char *lvsf_json_write(const lvsf_jval &v);
