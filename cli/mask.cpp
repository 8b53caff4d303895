/*
 * Replaces secrets in a text by "***", looking for each one as given and then percent-encoded, the
 * form it takes inside a URL.
 */
#include "mask.h"

#include <cctype>

namespace {

// "a+b" becomes "a%2Bb". The unsigned char keeps both hex indexes within 0 to 15 for bytes above
// 0x7F.
std::string percent_encoded(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool word_byte(const std::string &text, size_t at)
{
    unsigned char c = static_cast<unsigned char>(text[at]);
    return std::isalnum(c) || c == '_' || c == '-';
}

void mask_whole(std::string &text, const std::string &secret)
{
    // An empty secret would match at every position.
    if (secret.empty())
        return;
    for (size_t at = text.find(secret); at != std::string::npos;) {
        size_t end = at + secret.size();
        bool whole = (at == 0 || !word_byte(text, at - 1)) && (end == text.size() || !word_byte(text, end));
        if (whole)
            text.replace(at, secret.size(), "***");
        // Continues behind the inserted asterisks, or one byte further after a rejected match, so
        // that an overlapping occurrence is still found.
        at = text.find(secret, whole ? at + 3 : at + 1);
    }
}

} // namespace

std::string mask_secrets(const std::string &text, const std::vector<std::string> &secrets)
{
    std::string out = text;
    for (const auto &s : secrets) {
        mask_whole(out, s);
        mask_whole(out, percent_encoded(s));
    }
    return out;
}
