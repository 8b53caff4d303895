#include "encoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <optional>

#include <uchardet.h>

#include "text.h"

namespace {

// Valid UTF-8 without control characters that no subtitle holds: a decoding
// that yields them (C1 controls from a wrong single-byte table, NULs from a
// wrong width) is wrong.
bool reads_as_text(std::string_view utf8)
{
    if (!is_utf8(utf8))
        return false; // iconv's own UTF-8 decoder lets code points past U+10FFFF through
    for (size_t i = 0; i < utf8.size(); i++) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)
            return false;
    }
    return true;
}

struct iconv_closer {
    void operator()(void *cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// raw decoded from charset into UTF-8, or nothing when it does not decode as text.
std::optional<std::string> decoded(std::string_view raw, const std::string &charset)
{
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::unique_ptr<void, iconv_closer> owner(cd);
    std::string out(raw.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(raw.data());
    size_t in_left = raw.size(), used = 0;
    while (in_left) {
        char *at = out.data() + used;
        size_t out_left = out.size() - used;
        size_t rc = iconv(cd, &in, &in_left, &at, &out_left);
        used = out.size() - out_left;
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno != E2BIG)
            return std::nullopt; // an invalid or cut sequence
        out.resize(out.size() * 2);
    }
    out.resize(used);
    if (!reads_as_text(out))
        return std::nullopt;
    return out;
}

struct detector_deleter {
    void operator()(uchardet *ud) const { uchardet_delete(ud); }
};

// uchardet's iconv name for the bytes, "" when it recognises none.
std::string detected_charset(std::string_view raw)
{
    std::unique_ptr<uchardet, detector_deleter> ud(uchardet_new());
    if (!ud || uchardet_handle_data(ud.get(), raw.data(), raw.size()) != 0)
        return "";
    uchardet_data_end(ud.get());
    return uchardet_get_charset(ud.get());
}

// The Windows code page that puts printable characters (…“”–) where an
// ISO-8859 table has its C1 controls, for the tables the detector names.
const char *windows_twin(const std::string &charset)
{
    static const struct {
        const char *iso, *windows;
    } k_twins[] = {{"iso-8859-1", "windows-1252"}, {"iso-8859-15", "windows-1252"}, {"iso-8859-2", "windows-1250"},
                   {"iso-8859-7", "windows-1253"}, {"iso-8859-9", "windows-1254"}, {"iso-8859-4", "windows-1257"},
                   {"iso-8859-13", "windows-1257"}};
    for (const auto &twin : k_twins)
        if (ascii_lower(charset) == twin.iso)
            return twin.windows;
    return nullptr;
}

bool has_c1_bytes(std::string_view raw)
{
    return std::any_of(raw.begin(), raw.end(), [](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return b >= 0x80 && b <= 0x9F;
    });
}

utf8_outcome converted(std::string_view raw, std::string_view body, const std::string &charset)
{
    if (std::optional<std::string> text = decoded(body, charset))
        return {std::move(*text), "converted from " + ascii_lower(charset), false};
    if (const char *twin = windows_twin(charset); twin && has_c1_bytes(body))
        if (std::optional<std::string> text = decoded(body, twin))
            return {std::move(*text), std::string("converted from ") + twin + " (detected as " + ascii_lower(charset) + ")",
                    false};
    return {std::string(raw), "does not decode as " + ascii_lower(charset) + "; written as received", true};
}

// UTF-16 without a byte order mark, which passes for UTF-8 (its NULs are
// valid): NUL bytes in at least a quarter of the byte pairs, nearly all at one
// parity of position, as a subtitle's digits, arrows and line breaks put them.
// The byte order it has, or nullptr.
const char *utf16_without_mark(std::string_view raw)
{
    if (raw.size() < 4 || raw.size() % 2)
        return nullptr;
    size_t nul_at[2] = {0, 0};
    for (size_t i = 0; i < raw.size(); i++)
        if (raw[i] == '\0')
            nul_at[i % 2]++;
    size_t pairs = raw.size() / 2;
    for (int high = 0; high < 2; high++)
        if (nul_at[high] * 4 >= pairs && nul_at[1 - high] * 8 <= nul_at[high])
            return high ? "UTF-16LE" : "UTF-16BE";
    return nullptr;
}

} // namespace

utf8_outcome subtitle_to_utf8(std::string_view raw)
{
    static const struct {
        std::string_view mark;
        const char *charset;
    } k_utf16_marks[] = {{"\xFF\xFE", "UTF-16LE"}, {"\xFE\xFF", "UTF-16BE"}};
    for (const auto &bom : k_utf16_marks)
        if (raw.starts_with(bom.mark))
            return converted(raw, raw.substr(bom.mark.size()), bom.charset);
    if (const char *charset = utf16_without_mark(raw))
        return converted(raw, raw, charset);
    // A UTF-8 byte order mark is itself valid UTF-8 and stays.
    bool utf8_mark = raw.starts_with("\xEF\xBB\xBF");
    if (is_utf8(raw))
        return {std::string(raw), "", false};
    if (utf8_mark)
        return {std::string(raw), "not valid UTF-8 after its byte order mark; written as received", true};
    std::string charset = detected_charset(raw);
    if (charset.empty())
        return {std::string(raw), "encoding not recognised; written as received", true};
    return converted(raw, raw, charset);
}
