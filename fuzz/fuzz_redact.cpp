// Redaction of arbitrary bytes with registered secrets, some of them outside
// the unreserved set, one the start of another: no secret survives, raw,
// percent- or form-encoded or XML-escaped, and the output is never longer
// than the input.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_secrets.h"
#include "base/lvsf_util.h"
#include "transport/lvsf_http.h"

namespace {

// Without "*" or "." so that a survivor cannot be made up of the mask or of
// a NUL shown as ".".
const char *const k_secrets[] = {"K3y-abc_DEF~9", "p@ss w0rd/+&=", "tok%en\xC3\xA9!", "abab",
                                 "K3y-abc_DEF~9<\"x\">"};

// s as encode writes it.
std::string encoded(const char *s, void (*encode)(lvsf_sb *, const char *))
{
    lvsf_sb sb{};
    encode(&sb, s);
    lvsf_owned text(lvsf_sb_take(&sb));
    if (!text)
        __builtin_trap();
    return text.get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool registered = [] {
        for (const char *s : k_secrets)
            lvsf_secret_add(s);
        return true;
    }();
    (void)registered;
    char *out = lvsf_redact(reinterpret_cast<const char *>(data), size);
    if (!out)
        __builtin_trap();
    size_t n = std::strlen(out);
    if (n > size)
        __builtin_trap();
    for (const char *s : k_secrets) {
        if (std::strstr(out, s))
            __builtin_trap();
        for (auto encode : {lvsf_sb_urlenc, lvsf_sb_formenc, lvsf_sb_xml_escape})
            if (std::strstr(out, encoded(s, encode).c_str()))
                __builtin_trap();
    }
    std::free(out);
    return 0;
}
