#include "lvsf_json.h"

#include <cstring>

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

// Deepest nesting of arrays and objects, counted outside strings. The text
// need not be valid: the parser judges that.
static int nesting_depth(const char *text, size_t len)
{
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < len; i++) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest)
                deepest = depth;
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return deepest;
}

static bool json_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool lvsf_json_parse(lvsf_jdoc &doc, const char *text, size_t len)
{
    if (!text || nesting_depth(text, len) > LVSF_JSON_MAX_DEPTH)
        return false;
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseIterativeFlag |
                               rapidjson::kParseStopWhenDoneFlag;
    rapidjson::MemoryStream ms(text, len);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(ms);
    doc.ParseStream<flags, rapidjson::UTF8<>>(in);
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
