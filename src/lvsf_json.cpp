/*
 * Wraps RapidJSON with stricter parsing, null-tolerant member lookup and writing to a heap string.
 * A parse makes one pass over the raw bytes, then runs the parser, then checks that only
 * whitespace is left. The typed getters all go through lvsf_jget, so lookups can be chained
 * without testing each step, and what they return still belongs to the document.
 */
#include "lvsf_json.h"

#include <cstring>

#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

// Needs four readable bytes at p. The 0 for a bad digit lies outside both surrogate ranges, so the
// scan simply goes on.
static unsigned hex4(const char *p)
{
    unsigned v = 0;
    for (int i = 0; i < 4; i++) {
        char c = p[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0)
            return 0; // the parser rejects the escape
        v = v << 4 | static_cast<unsigned>(d);
    }
    return v;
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
            // The digits sit at i + 2 to i + 5, so this bound keeps hex4 inside the text; a
            // shorter escape takes the ordinary path.
            if (c == '\\' && i + 5 < len && text[i + 1] == 'u') {
                unsigned cp = hex4(text + i + 2);
                if (cp >= 0xDC00 && cp <= 0xDFFF && !after_high)
                    return false;
                after_high = cp >= 0xD800 && cp <= 0xDBFF;
                i += 5;
                continue;
            }
            after_high = false;
            // Stepping over the escaped byte keeps \" from ending the string.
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

static bool json_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool lvsf_json_parse(lvsf_jdoc &doc, const char *text, size_t len)
{
    if (!text || !prescan_ok(text, len))
        return false;
    // The iterative parser does not recurse per nesting level, and stopping when done leaves
    // trailing bytes for the loop below.
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseIterativeFlag |
                               rapidjson::kParseStopWhenDoneFlag;
    // A plain byte stream: RapidJSON's UTF-8 input stream would skip a BOM.
    rapidjson::MemoryStream ms(text, len);
    doc.ParseStream<flags, rapidjson::UTF8<>>(ms);
    if (doc.HasParseError())
        return false;
    // The parser stops at a NUL even inside the given length.
    for (size_t i = ms.Tell(); i < len; i++)
        if (!json_space(text[i]))
            return false;
    return true;
}

const lvsf_jval *lvsf_jget(const lvsf_jval *v, const char *name)
{
    if (!v || !v->IsObject() || !name)
        return nullptr;
    auto it = v->FindMember(name);
    return it == v->MemberEnd() ? nullptr : &it->value;
}

const char *lvsf_jstr(const lvsf_jval *v, const char *name)
{
    const lvsf_jval *m = lvsf_jget(v, name);
    return m && m->IsString() ? m->GetString() : nullptr;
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

// False for a number written as 1.0 and for integers above the int64_t range.
bool lvsf_jis_int(const lvsf_jval *v)
{
    return v && v->IsInt64();
}

// The caller frees the result with free. It is nullptr when writing fails, for instance on a
// string that is not valid UTF-8, while a failed allocation throws.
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
