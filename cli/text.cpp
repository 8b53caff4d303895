/*
 * Makes text from servers and files fit to print or to put into JSON, keeps track of failed writes
 * to standard output, and splits lists and suggests near names. sequence_length alone decides what
 * is valid UTF-8; checking, repairing, printing and JSON quoting all rest on it. Output errors are
 * kept in one variable that holds the first failure, so stdout_failure can be asked once at the
 * end.
 */
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const char k_replacement[] = "\xEF\xBF\xBD";

int g_stdout_errno = 0; // the first failure to write standard output

// The length of the well-formed UTF-8 sequence at text[at], 0 when it is not one.
size_t sequence_length(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = byte(at);
    if (c < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms, and F5 and above lie past U+10FFFF; these and
    // stray continuation bytes get length 0.
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (!n || at + n > text.size())
        return 0;
    for (size_t i = 1; i < n; i++)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    // The second byte is enough to tell these cases: ED A0 80 would be the surrogate U+D800 and is
    // refused.
    unsigned char second = byte(at + 1);
    // Overlong forms, UTF-16 surrogates and code points above U+10FFFF.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F))
        return 0;
    return n;
}

// text with each sequence passed through keep(sequence) or replaced by U+FFFD.
template <class Keep> std::string filtered(const std::string &text, Keep keep)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t n = sequence_length(text, at);
        // A bad byte is replaced alone and reading resumes at the next one, so E2 82 followed by
        // "A" gives two U+FFFD and then the "A".
        std::string sequence = text.substr(at, n ? n : 1);
        out += n ? keep(sequence) : k_replacement;
        at += sequence.size();
    }
    return out;
}

// The first run of text outside tags, trimmed.
std::string first_text(const std::string &html)
{
    bool in_tag = false;
    std::string run;
    for (char c : html) {
        if (c == '<') {
            in_tag = true;
            // A tag ends the search only once the run holds more than blanks: "<h1> <b>Busy</b>"
            // gives "Busy".
            if (run.find_first_not_of(" \t\r\n") != std::string::npos)
                break;
            run.clear();
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            run += c;
        }
    }
    size_t start = run.find_first_not_of(" \t\r\n");
    return start == std::string::npos ? "" : run.substr(start, run.find_last_not_of(" \t\r\n") - start + 1);
}

// The "message" member of a JSON answer, its escapes undone, with "…" when the
// answer was cut inside it; none when the answer has no such string member.
std::optional<std::string> json_message(const std::string &json)
{
    size_t key = json.find("\"message\"");
    if (key == std::string::npos)
        return std::nullopt;
    // 9 is the length of the quoted key. The first occurrence is the only one tried, at whatever
    // depth it stands.
    size_t at = json.find_first_not_of(" \t\r\n", key + 9);
    if (at == std::string::npos || json[at] != ':')
        return std::nullopt;
    at = json.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string::npos || json[at] != '"')
        return std::nullopt;
    std::string text;
    for (at++; at < json.size(); at++) {
        char c = json[at];
        if (c == '"')
            return text;
        if (c != '\\' || at + 1 >= json.size()) {
            text += c;
            continue;
        }
        char e = json[++at];
        if (e != 'u') {
            // Line breaks and tabs become spaces to keep the message on one line; an escaped
            // quote, backslash or slash stands for itself.
            text += e == 'n' || e == 'r' || e == 't' ? ' ' : e;
            continue;
        }
        // With fewer than four characters left the code point is 0, shown as "?", and at moves to
        // the last character so that the loop ends.
        unsigned long cp = at + 4 < json.size() ? std::strtoul(json.substr(at + 1, 4).c_str(), nullptr, 16) : 0;
        at = std::min(at + 4, json.size() - 1);
        // A pair of surrogate escapes is not joined; each half becomes its own U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD; // a surrogate half
        if (cp < 0x80) {
            text += static_cast<char>(cp ? cp : '?');
        } else if (cp < 0x800) {
            // Two-byte UTF-8: 0xE9 gives C3 A9.
            text += static_cast<char>(0xC0 | cp >> 6);
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | cp >> 12);
            text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Reached only when the closing quote is missing, that is, when the text was cut.
    return text + "\xE2\x80\xA6";
}

} // namespace

std::string ascii_lower(std::string text)
{
    // Changes bytes in place and leaves those of multi-byte characters alone. readable_message
    // relies on the length staying the same.
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_utf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        size_t n = sequence_length(text, at);
        if (!n)
            return false;
        at += n;
    }
    return true;
}

std::string valid_utf8(const std::string &text)
{
    return filtered(text, [](const std::string &sequence) { return sequence; });
}

std::string printable(const std::string &text)
{
    return filtered(text, [](const std::string &sequence) -> std::string {
        // filtered passes whole valid sequences only, so the first byte exists, and a C2 is
        // followed by its second byte.
        unsigned char c = static_cast<unsigned char>(sequence[0]);
        if (c == '\t' || c == '\r' || c == '\n')
            return " ";
        // C0 controls, DEL, and the C1 controls U+0080..U+009F.
        bool control = c < 0x20 || c == 0x7F ||
                       (c == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0);
        return control ? k_replacement : sequence;
    });
}

void append_json_string(std::string &out, const std::string &text)
{
    out += '"';
    // The bytes must be unsigned: as signed values, those from 0x80 up would be negative and be
    // escaped as controls.
    for (unsigned char c : valid_utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

std::string readable_message(const std::string &message)
{
    std::string folded = ascii_lower(message);
    // npos is the largest size_t, so the minimum is the earlier marker found, or npos when there
    // is neither.
    size_t page = std::min(folded.find("<!doctype"), folded.find("<html"));
    if (page == std::string::npos) {
        // The text up to and including ": " is kept, so 'Refused: {"message":"Quota reached"}'
        // becomes "Refused: Quota reached".
        size_t json = message.find(": {");
        std::optional<std::string> text = json == std::string::npos ? std::nullopt : json_message(message.substr(json));
        return printable(text ? message.substr(0, json + 2) + *text : message);
    }
    std::string shown;
    // Tags are searched for in the lowercased copy, but the text is cut from message at the same
    // positions to keep its case.
    if (size_t title = folded.find("<title", page); title != std::string::npos) {
        size_t start = folded.find('>', title);
        if (start != std::string::npos)
            shown = first_text(message.substr(start + 1));
    }
    // Without a usable title, the first text anywhere in the page is shown.
    if (shown.empty())
        shown = first_text(message.substr(page));
    return printable(message.substr(0, page) + (shown.empty() ? "" : shown + " ") + "(an HTML page)");
}

void flush_stdout()
{
    if (std::fflush(stdout) != 0 && !g_stdout_errno)
        g_stdout_errno = errno ? errno : EIO;
}

void write_stdout(std::string_view bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() && !g_stdout_errno)
        g_stdout_errno = errno ? errno : EIO;
    flush_stdout();
}

int stdout_failure()
{
    flush_stdout();
    // ferror catches a failure in a plain printf that these helpers did not see, whose errno was
    // not kept.
    return g_stdout_errno ? g_stdout_errno : std::ferror(stdout) ? EIO : 0;
}

std::vector<std::string> comma_items(const std::string &list)
{
    return split_items(list, ',');
}

std::vector<std::string> split_items(const std::string &list, char sep)
{
    std::vector<std::string> items;
    for (size_t start = 0;;) {
        size_t comma = list.find(sep, start);
        // There is one item more than separators: "a," gives "a" and "", and an empty list gives
        // one empty item.
        items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

namespace {

// The edits that turn a into b: insertions, deletions, replacements and
// swaps of two neighbours.
size_t edit_distance(const std::string &a, const std::string &b)
{
    // d[i][j] is the distance between the first i bytes of a and the first j bytes of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); j++)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); i++)
        for (size_t j = 1; j <= b.size(); j++) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // A swap costs one edit on top of the distance before both bytes, so "hte" is 1 from
            // "the" and not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::string without_dashes(const std::string &word)
{
    // A word of dashes alone finds npos, which min turns into the size, giving "".
    return word.substr(std::min(word.find_first_not_of('-'), word.size()));
}

} // namespace

std::string near_miss(const std::string &word, const std::vector<std::string> &choices)
{
    std::string typed = ascii_lower(without_dashes(word));
    if (typed.empty())
        return "";
    size_t bound = typed.size() <= 4 ? 1 : 2;
    std::string best;
    // Starting one above the bound means that only a choice within the bound can become best.
    size_t best_distance = bound + 1;
    bool tied = false;
    for (const std::string &choice : choices) {
        // Only the typed word is lowercased, so a capital letter in a choice counts as a
        // difference.
        std::string name = without_dashes(choice);
        // A word that starts a longer name counts as one edit away.
        size_t distance = typed.size() >= 3 && name.size() > typed.size() && name.rfind(typed, 0) == 0
                              ? 1
                              : edit_distance(typed, name);
        if (distance < best_distance) {
            best = choice;
            best_distance = distance;
            tied = false;
        } else if (distance == best_distance && choice != best) {
            // Two different choices equally near leave no answer unless a nearer one follows and
            // clears the tie. The same choice listed twice is no tie.
            tied = true;
        }
    }
    return tied ? "" : best;
}
