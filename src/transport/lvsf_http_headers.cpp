/*
 * Converts HTTP header lines to and from JSON, and reads the first byte and total out of a
 * Content-Range value. On the way out, a line is split at its first colon, its value goes through
 * lvsf_redact, and the pair becomes an object member. On the way in, an object or an array is
 * parsed, each entry is checked and rebuilt by header_line, and the finished array passes to the
 * caller, who frees it with lvsf_free_lines and the count returned beside it. The two JSON
 * functions catch std::bad_alloc, so running out of memory comes back as null or LVSF_ERR_OOM.
 */
#include "transport/lvsf_http_headers.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/lvsf_error.h"
#include "base/lvsf_json.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "tavrin/tavrin_http_util.h"

// ---- header-list JSON ----

namespace {

constexpr size_t HDR_MAX = 32;
// Limits the names split off array elements. The buffer in header_line has one more byte for the
// NUL, so 127 bytes fit and 128 are refused.
constexpr size_t HDR_NAME_MAX = 127;
constexpr size_t HDR_LINE_MAX = 2048;

// Carries the count because a unique_ptr to an array knows no length. Slots not yet filled are
// null from calloc, so a half-built list can be freed as well.
struct lines_deleter {
    size_t count;
    void operator()(char **lines) const { lvsf_free_lines(lines, count); }
};

// One member (key set) or element (key none) of headers_json as a header line
// of its own: 0, LVSF_ERR_INVALID_ARG when a rule is broken, or LVSF_ERR_OOM.
int header_line(const char *key, size_t key_len, const lvsf_jval &v, char **out)
{
    if (!v.IsString())
        return LVSF_ERR_INVALID_ARG;
    const char *value = v.GetString();
    // A NUL inside the name or the value is a control byte.
    if (std::strlen(value) != v.GetStringLength() || (key && std::strlen(key) != key_len))
        return LVSF_ERR_INVALID_ARG;
    char name[HDR_NAME_MAX + 1];
    // An array element holds the whole line: "Cookie: a=1" is split into the name "Cookie" and the
    // value "a=1". From here on both shapes take the same path through tavrin_header_line.
    if (!key) {
        const char *colon = std::strchr(value, ':');
        if (!colon || static_cast<size_t>(colon - value) > HDR_NAME_MAX)
            return LVSF_ERR_INVALID_ARG;
        std::memcpy(name, value, static_cast<size_t>(colon - value));
        name[colon - value] = '\0';
        key = name;
        value = colon + 1;
        while (*value == ' ')
            value++;
    }
    char line[HDR_LINE_MAX];
    if (tavrin_header_line(key, value, line, sizeof line) != 0)
        return LVSF_ERR_INVALID_ARG;
    *out = lvsf_strdup(line);
    return *out ? LVSF_OK : LVSF_ERR_OOM;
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
            // When lvsf_redact gives null, an empty value is shown; the raw value never stands in
            // for it.
            lvsf_owned shown(lvsf_redact(value, std::strlen(value)));
            // The length test turns the prefix match into a whole-name match, so a longer name
            // that merely begins with Authorization is not caught here.
            bool auth = name_len == 13 && lvsf_ci_prefix(line, "Authorization");
            const char *text = auth ? (shown ? "***" : "") : (shown ? shown.get() : "");
            try {
                // Name and text are copied into the document's allocator, because shown is freed
                // at the end of this pass.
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
    // Null or empty text means no headers: success, with a null array and a count of 0.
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
        // An empty object or array still gets one slot, since calloc may return null for a size of
        // zero and that would be taken for lack of memory.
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
            if (rc == LVSF_ERR_INVALID_ARG)
                lvsf_set_err("headers_json: a header name/value is invalid (token name, string "
                             "value, no CR/LF)");
            // Returning here lets lines free the entries built so far; the caller's outputs stay
            // null and 0.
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
    // A negative first or total counts as unknown, and both outputs are then left untouched. The
    // last byte is parsed but not passed on.
    if (!value || tavrin_content_range(value, &first, &last, &total) != 0 || first < 0 ||
        total < 0)
        return -1;
    *out_first = first;
    *out_total = total;
    return 0;
}
