#include "providers/lvsf_osdb_xmlrpc.h"

#include <cstdlib>
#include <cstring>

#include "base/lvsf_utf8.h"
#include "base/lvsf_util.h"

namespace {

struct reader {
    const char *p;
    const char *end;
    int depth;
    int err;         // 0 none, 1 malformed, 2 out of memory
    size_t copy_max; // longer texts without references stay spans
};

// The name is a slice of the input without a terminator, so it must be compared together with len.
// It excludes the slash of a closing tag and any attributes.
struct tag {
    const char *name;
    size_t len;
    bool closing;
    bool self_closing;
};

struct scalar_kind {
    const char *name;
    size_t len;
    int type;
};

// The three integer spellings share one type. The text is stored unconverted for all of these, so
// base64 content is still encoded when the caller reads it.
const scalar_kind k_scalars[] = {
    {"string", 6, LVSF_XV_STRING}, {"int", 3, LVSF_XV_INT},      {"i4", 2, LVSF_XV_INT},
    {"i8", 2, LVSF_XV_INT},        {"double", 6, LVSF_XV_DOUBLE}, {"boolean", 7, LVSF_XV_BOOL},
    {"base64", 6, LVSF_XV_STRING}, {"nil", 3, LVSF_XV_NIL},
};

constexpr size_t k_max_ref = 13; // "&" to ";" inclusive

// N includes the literal's terminator, hence N - 1. Comparing the length first rules out prefixes,
// so "val" does not match "value".
template <size_t N>
bool is(const tag &t, const char (&name)[N])
{
    return t.len == N - 1 && std::memcmp(t.name, name, N - 1) == 0;
}

// Keeps an error that is already set, so that lack of memory is not turned into malformed input.
// It returns false so that callers can fail and leave in one statement.
bool fail(reader &r)
{
    if (!r.err)
        r.err = 1;
    return false;
}

// Position of the first occurrence of pat (length n) in [p, end), or nullptr.
const char *find(const char *p, const char *end, const char *pat, size_t n)
{
    while (static_cast<size_t>(end - p) >= n) {
        // Only positions where the whole pattern still fits are searched: with 10 bytes left and n
        // = 3 that is the first 8. The comparison below therefore never reads past end.
        const char *c = static_cast<const char *>(std::memchr(p, pat[0], end - p - n + 1));
        if (!c)
            return nullptr;
        if (std::memcmp(c, pat, n) == 0)
            return c;
        p = c + 1;
    }
    return nullptr;
}

// The next tag; false at the end of the input, on text where a tag should
// be, or on a malformed tag (then err is set).
bool read_tag(reader &r, tag &t)
{
    for (;;) {
        while (r.p < r.end && lvsf_blank(*r.p))
            r.p++;
        if (r.p >= r.end)
            return false;
        size_t left = r.end - r.p;
        if (left >= 2 && r.p[0] == '<' && r.p[1] == '?') {
            // The shortest complete instruction, "<?" plus "?>", has four bytes. The search starts
            // after the opening so that its question mark cannot serve as the end too.
            const char *q = left < 4 ? nullptr : find(r.p + 2, r.end, "?>", 2);
            if (!q)
                return fail(r);
            r.p = q + 2;
            continue;
        }
        if (left >= 4 && std::memcmp(r.p, "<!--", 4) == 0) {
            // Likewise a comment needs at least the seven bytes of "<!---->".
            const char *q = left < 7 ? nullptr : find(r.p + 4, r.end, "-->", 3);
            if (!q)
                return fail(r);
            r.p = q + 3;
            continue;
        }
        break;
    }
    // An earlier error stops all further reading. Text in place of a tag returns false without
    // setting err, which leaves the caller to decide by calling fail.
    if (r.err || *r.p != '<')
        return false;
    const char *s = r.p + 1;
    t.closing = s < r.end && *s == '/';
    if (t.closing)
        s++;
    const char *n = s;
    // Stopping at a blank drops attributes from the name; the search for '>' then skips over them.
    while (n < r.end && !lvsf_blank(*n) && *n != '/' && *n != '>')
        n++;
    const char *gt = static_cast<const char *>(std::memchr(n, '>', r.end - n));
    if (!gt)
        return fail(r);
    t.name = s;
    t.len = n - s;
    // The second condition keeps the slash of "</>" from counting as a self-closing mark, since
    // there it lies before s.
    t.self_closing = gt[-1] == '/' && gt - 1 > s;
    r.p = gt + 1;
    return t.len > 0;
}

// Consumes the next tag and requires it to be the closing tag of the given name. Anything else,
// including the end of input, sets the error.
bool expect_close(reader &r, const char *name, size_t len)
{
    tag t;
    if (!read_tag(r, t) || !t.closing || t.len != len || std::memcmp(t.name, name, len) != 0)
        return fail(r);
    return true;
}

int digit(char c, int base)
{
    if (base == 16)
        return lvsf_hex_value(c);
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Decodes the reference at amp (an '&' before end) into out; the bytes it
// spans, or 0 when it is to stay literal text.
size_t reference(const char *amp, const char *end, char *out, size_t *out_len)
{
    // At least 1, because amp lies before end. The search covers the bytes after the '&' and is
    // cut so that the whole reference has at most k_max_ref bytes.
    size_t room = static_cast<size_t>(end - amp);
    const char *semi = static_cast<const char *>(
        std::memchr(amp + 1, ';', (room < k_max_ref ? room : k_max_ref) - 1));
    if (!semi)
        return 0;
    const char *b = amp + 1;
    size_t n = semi - b;
    struct named {
        const char *name;
        size_t len;
        char c;
    };
    static const named k_named[] = {
        {"lt", 2, '<'}, {"gt", 2, '>'}, {"amp", 3, '&'}, {"quot", 4, '"'}, {"apos", 4, '\''},
    };
    for (const named &e : k_named)
        if (n == e.len && std::memcmp(b, e.name, n) == 0) {
            out[0] = e.c;
            *out_len = 1;
            // n counts the bytes between '&' and ';', so two more give the full span: "&lt;" has n
            // = 2 and spans 4.
            return n + 2;
        }
    if (n < 2 || b[0] != '#')
        return 0;
    int base = 10;
    const char *d = b + 1;
    if (*d == 'x' || *d == 'X') {
        base = 16;
        d++;
    }
    // "&#;" and "&#x;" contain no digits and stay literal.
    if (d == semi)
        return 0;
    unsigned long cp = 0;
    for (; d < semi; d++) {
        int v = digit(*d, base);
        if (v < 0)
            return 0;
        cp = cp * base + v;
        // Holds the value just above the last Unicode code point, so ten digits cannot overflow
        // it. For an ordinary case, "&#65;" yields 65, the letter A, and a span of 5.
        if (cp > 0x110000)
            cp = 0x110000;
    }
    *out_len = lvsf_utf8_put(cp, out);
    return n + 2;
}

// Character data of [s, e) with references decoded, as an owned string.
char *decode(reader &r, const char *s, const char *e)
{
    // Text without any '&' is copied in one piece; the string builder is needed only when
    // something may have to be replaced.
    const char *amp = static_cast<const char *>(std::memchr(s, '&', e - s));
    char *out = nullptr;
    if (!amp) {
        out = lvsf_strndup(s, e - s);
    } else {
        lvsf_sb sb{};
        while (amp) {
            lvsf_sb_putn(&sb, s, amp - s);
            char buf[4];
            size_t blen = 0;
            size_t used = reference(amp, e, buf, &blen);
            if (used) {
                lvsf_sb_putn(&sb, buf, blen);
                // Scanning resumes after the reference, so decoded output is not decoded again:
                // "&amp;lt;" becomes "&lt;" and not "<".
                s = amp + used;
            } else {
                lvsf_sb_putc(&sb, '&');
                // Only the '&' itself is consumed, so the characters after it are still copied and
                // searched for further references.
                s = amp + 1;
            }
            amp = static_cast<const char *>(std::memchr(s, '&', e - s));
        }
        lvsf_sb_putn(&sb, s, e - s);
        out = lvsf_sb_take(&sb);
    }
    if (!out)
        r.err = 2;
    return out;
}

// Moves to the next '<' (or the end); the skipped range is the text.
const char *skip_text(reader &r)
{
    const char *lt = static_cast<const char *>(std::memchr(r.p, '<', r.end - r.p));
    // The '<' is left unread so that read_tag finds it next.
    r.p = lt ? lt : r.end;
    return r.p;
}

char *read_text(reader &r)
{
    const char *s = r.p;
    return decode(r, s, skip_text(r));
}

lvsf_xv *new_node(reader &r, int type)
{
    // Zeroed memory gives count 0 and null pointers, so a half-built node can be passed to
    // lvsf_xv_free at any time.
    lvsf_xv *v = static_cast<lvsf_xv *>(std::calloc(1, sizeof(lvsf_xv)));
    if (!v)
        r.err = 2;
    else
        v->type = type;
    return v;
}

// Gives empty elements an owned string, so that the text of a scalar node is never null.
char *empty_text(reader &r)
{
    char *s = static_cast<char *>(std::malloc(1));
    if (!s)
        r.err = 2;
    else
        s[0] = '\0';
    return s;
}

// A scalar node taking ownership of text; nullptr when either is missing.
lvsf_xv *scalar(reader &r, int type, char *text)
{
    if (!text)
        return nullptr;
    lvsf_xv *v = new_node(r, type);
    if (!v) {
        std::free(text);
        return nullptr;
    }
    v->text = text;
    return v;
}

// A scalar node of the character data [s, e): decoded into a text of its
// own, or, when longer than the copy limit and free of references, its span.
lvsf_xv *text_node(reader &r, int type, const char *s, const char *e)
{
    size_t n = static_cast<size_t>(e - s);
    if (n <= r.copy_max || std::memchr(s, '&', n))
        return scalar(r, type, decode(r, s, e));
    lvsf_xv *v = new_node(r, type);
    if (v) {
        v->span = s;
        v->span_len = n;
    }
    return v;
}

// Grows an array of count slots when it is full. The capacity is implied by
// the count (the next power of two), so no field records it.
template <class T>
bool grow(T **arr, size_t count)
{
    // Nonzero unless count is 0 or a power of two. Counts 0, 1, 2 and 4 grow the array to 1, 2, 4
    // and 8 slots, while 3 still fits in 4. This holds only if children are added one at a time.
    if (count & (count - 1))
        return true;
    T *bigger = static_cast<T *>(std::realloc(*arr, (count ? 2 * count : 1) * sizeof(T)));
    if (!bigger)
        return false;
    *arr = bigger;
    return true;
}

// Takes over name and child whether it succeeds or not, so the caller must not free them
// afterwards. The parent stays with the caller.
bool xv_push(reader &r, lvsf_xv *parent, char *name, lvsf_xv *child)
{
    bool is_struct = parent->type == LVSF_XV_STRUCT;
    // Reaching the child limit ends the parse through the same error as a failed allocation. The
    // names array is grown for structs only and stays null for arrays.
    if (parent->count >= LVSF_XV_MAX_CHILDREN || !grow(&parent->items, parent->count) ||
        (is_struct && !grow(&parent->names, parent->count))) {
        std::free(name);
        lvsf_xv_free(child);
        r.err = 2;
        return false;
    }
    if (is_struct)
        parent->names[parent->count] = name;
    // The count is raised last, after both slots at the old index are filled, so that a name and
    // its value share one index.
    parent->items[parent->count++] = child;
    return true;
}

lvsf_xv *parse_value(reader &r);

// Returns -1 for any other tag. value_body then tries array and struct before it rejects the
// element.
int scalar_type(const tag &t)
{
    for (const scalar_kind &k : k_scalars)
        if (t.len == k.len && std::memcmp(t.name, k.name, k.len) == 0)
            return k.type;
    return -1;
}

// A <value> child just opened: an empty string when self-closing.
lvsf_xv *child_value(reader &r, const tag &t)
{
    return t.self_closing ? scalar(r, LVSF_XV_STRING, empty_text(r)) : parse_value(r);
}

lvsf_xv *parse_scalar(reader &r, const tag &t, int type)
{
    if (t.self_closing)
        return scalar(r, type, empty_text(r));
    const char *text = r.p;
    lvsf_xv *v = text_node(r, type, text, skip_text(r));
    if (v && !expect_close(r, t.name, t.len)) {
        lvsf_xv_free(v);
        return nullptr;
    }
    return v;
}

// Reads from the data element through the closing array tag. Children read before an error stay in
// arr, which value_body frees as a whole.
bool array_items(reader &r, lvsf_xv *arr)
{
    tag t;
    if (!read_tag(r, t) || t.closing || !is(t, "data"))
        return fail(r);
    // A self-closing data element is an empty array, and only the closing array tag remains to be
    // read.
    if (t.self_closing)
        return expect_close(r, "array", 5);
    for (;;) {
        if (!read_tag(r, t))
            return fail(r);
        if (t.closing)
            return is(t, "data") ? expect_close(r, "array", 5) : fail(r);
        if (!is(t, "value"))
            return fail(r);
        lvsf_xv *child = child_value(r, t);
        if (!child || !xv_push(r, arr, nullptr, child))
            return false;
    }
}

// Accepts name and value in either order. If one is repeated, the later one replaces the earlier,
// which is freed.
bool member(reader &r, lvsf_xv *st, bool self_closing)
{
    char *name = nullptr;
    lvsf_xv *val = nullptr;
    bool ok = true;
    tag t;
    while (ok && !self_closing) {
        if (!read_tag(r, t) || (t.closing && !is(t, "member"))) {
            ok = fail(r);
        } else if (t.closing) {
            break;
        } else if (is(t, "name")) {
            char *n = t.self_closing ? empty_text(r) : read_text(r);
            ok = n && (t.self_closing || expect_close(r, "name", 4));
            // The new name is stored even when its closing tag was wrong, so that the cleanup at
            // the end frees it.
            std::free(name);
            name = n;
        } else if (is(t, "value")) {
            lvsf_xv *v = child_value(r, t);
            lvsf_xv_free(val);
            val = v;
            ok = v != nullptr;
        } else {
            ok = fail(r);
        }
    }
    // A missing name or value becomes an empty string. Every struct entry thus has a name, which
    // lvsf_xv_get relies on when it compares.
    if (ok && !name)
        ok = (name = empty_text(r)) != nullptr;
    if (ok && !val)
        ok = (val = scalar(r, LVSF_XV_STRING, empty_text(r))) != nullptr;
    if (!ok) {
        std::free(name);
        lvsf_xv_free(val);
        return false;
    }
    return xv_push(r, st, name, val);
}

bool struct_members(reader &r, lvsf_xv *st)
{
    tag t;
    for (;;) {
        if (!read_tag(r, t))
            return fail(r);
        if (t.closing)
            return is(t, "struct") || fail(r);
        if (!is(t, "member"))
            return fail(r);
        if (!member(r, st, t.self_closing))
            return false;
    }
}

// The content of a <value> element just opened, through its </value>.
lvsf_xv *value_body(reader &r)
{
    const char *text = r.p;
    const char *text_end = skip_text(r);
    tag t;
    if (!read_tag(r, t)) {
        fail(r);
        return nullptr;
    }
    if (t.closing) {
        if (!is(t, "value")) {
            fail(r);
            return nullptr;
        }
        return text_node(r, LVSF_XV_STRING, text, text_end);
    }
    lvsf_xv *v = nullptr;
    int type = scalar_type(t);
    if (type >= 0) {
        v = parse_scalar(r, t, type);
    } else if (is(t, "array") || is(t, "struct")) {
        bool array = is(t, "array");
        v = new_node(r, array ? LVSF_XV_ARRAY : LVSF_XV_STRUCT);
        bool ok = v && (t.self_closing || (array ? array_items(r, v) : struct_members(r, v)));
        if (!ok) {
            lvsf_xv_free(v);
            v = nullptr;
        }
    } else {
        fail(r);
    }
    if (v && !expect_close(r, "value", 5)) {
        lvsf_xv_free(v);
        v = nullptr;
    }
    return v;
}

lvsf_xv *parse_value(reader &r)
{
    lvsf_xv *v = nullptr;
    // Bounds the recursion, and with it the stack used by deeply nested input. The outermost value
    // has depth 1, and the count is taken back on failure as well.
    if (++r.depth > LVSF_XV_MAX_DEPTH)
        fail(r);
    else
        v = value_body(r);
    r.depth--;
    return v;
}

// Frees the node and its arrays, but neither the children nor the name strings in them, which must
// be gone already.
void free_shell(lvsf_xv *v)
{
    std::free(v->text);
    std::free(v->names);
    std::free(v->items);
    std::free(v);
}

} // namespace

lvsf_xv *lvsf_xmlrpc_parse(const char *data, size_t len, int *is_fault, size_t copy_max)
{
    if (is_fault)
        *is_fault = 0;
    if (!data || len == 0)
        return nullptr;
    reader r{data, data + len, 0, 0, copy_max};
    tag t;
    if (!read_tag(r, t) || t.closing || !is(t, "methodResponse"))
        return nullptr;
    if (!read_tag(r, t) || t.closing)
        return nullptr;
    int fault = 0;
    if (is(t, "fault")) {
        fault = 1;
    } else if (!is(t, "params") || !read_tag(r, t) || t.closing || !is(t, "param")) {
        return nullptr;
    }
    if (!read_tag(r, t) || t.closing || t.self_closing || !is(t, "value"))
        return nullptr;
    lvsf_xv *v = parse_value(r);
    if (!v || r.err) {
        lvsf_xv_free(v);
        return nullptr;
    }
    if (is_fault)
        *is_fault = fault;
    return v;
}

lvsf_xv *lvsf_xv_get(const lvsf_xv *node, const char *name)
{
    if (!node || node->type != LVSF_XV_STRUCT || !name || node->count == 0)
        return nullptr;
    // With duplicate names the first entry wins. The node returned still belongs to the tree and
    // must not be freed on its own.
    for (size_t i = 0; i < node->count; i++)
        if (std::strcmp(node->names[i], name) == 0)
            return node->items[i];
    return nullptr;
}

// Works for every scalar type and returns the text as it was written, so an int element with 5
// gives "5". The string belongs to the tree.
const char *lvsf_xv_str(const lvsf_xv *node, const char *name)
{
    const lvsf_xv *v = lvsf_xv_get(node, name);
    if (!v || v->type == LVSF_XV_STRUCT || v->type == LVSF_XV_ARRAY)
        return nullptr;
    return v->text;
}

bool lvsf_xv_chars(const lvsf_xv *node, const char *name, const char **chars, size_t *len)
{
    const lvsf_xv *v = lvsf_xv_get(node, name);
    if (!v || v->type == LVSF_XV_STRUCT || v->type == LVSF_XV_ARRAY)
        return false;
    *chars = v->text ? v->text : v->span;
    *len = v->text ? std::strlen(v->text) : v->span_len;
    return *chars != nullptr;
}

// Depth-first without a stack: while a child is being freed, its slot in the
// parent holds the link to the grandparent.
void lvsf_xv_free(lvsf_xv *node)
{
    lvsf_xv *parent = nullptr;
    lvsf_xv *cur = node;
    while (cur) {
        if (cur->count > 0) {
            lvsf_xv *child = cur->items[cur->count - 1];
            // An empty slot has nothing to descend into, so only its name is freed.
            if (!child) {
                cur->count--;
                if (cur->names)
                    std::free(cur->names[cur->count]);
                continue;
            }
            // For A holding B holding C, A's slot gets null and B's slot gets A. Once C is freed,
            // B's slot leads back to A, and the null in A's slot marks the root.
            cur->items[cur->count - 1] = parent;
            parent = cur;
            cur = child;
            continue;
        }
        free_shell(cur);
        if (!parent)
            break;
        cur = parent;
        // The link must be read before the count drops, as the count is what locates the slot. The
        // child's name is freed only now, when the child itself is gone.
        parent = cur->items[cur->count - 1];
        cur->count--;
        if (cur->names)
            std::free(cur->names[cur->count]);
    }
}
