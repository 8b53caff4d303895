/*
 * Reads a release name into title, country, year, episode, quality tags and group. The name is
 * stripped to its stem and split into lower-case words; one pass from left to right then tries
 * each word as an episode, a tag or a year and marks what it recognizes. The first marked word
 * ends the title, and the group is looked for behind it. For
 * "The.Office.US.S01E03.720p.x264-fov.mkv" that gives title "the office", country "us", season 1,
 * episode 3, 720 lines, H.264 and group "fov". The words are views into the scratch buffer, so
 * that buffer must stay unchanged while they are in use.
 */
#include "base/lvsf_release.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "base/lvsf_lang.h"
#include "base/lvsf_util.h"

namespace {

using token = lvsf_release_word;

// The dash separates words like the rest, but tokenize notes it in the word that follows, because
// the group is recognized by it.
bool is_sep(char c)
{
    return c == '.' || c == '_' || c == ' ' || c == '-' || c == ',' || c == '+' || c == '&' || c == '\t';
}

bool opens(char c)
{
    return c == '[' || c == '(' || c == '{';
}

bool closes(char c)
{
    return c == ']' || c == ')' || c == '}';
}

bool one_of(std::string_view s, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (s == w)
            return true;
    return false;
}

bool all_digits(std::string_view s)
{
    // Empty text does not count as a number, so callers need no test of their own before number().
    if (s.empty())
        return false;
    for (char c : s)
        if (!lvsf_digit(c))
            return false;
    return true;
}

// Expects digits only. The callers pass at most four of them, so the sum cannot overflow.
int number(std::string_view s)
{
    int n = 0;
    for (char c : s)
        n = n * 10 + (c - '0');
    return n;
}

// The name without its directories and without a video or subtitle extension.
std::string_view stem(std::string_view name)
{
    // Scans from the end, so the first slash met is the last one in the name; both kinds count.
    for (size_t i = name.size(); i > 0; i--)
        if (name[i - 1] == '/' || name[i - 1] == '\\') {
            name.remove_prefix(i);
            break;
        }
    size_t dot = name.rfind('.');
    // Counts the dot, so an extension has at most five characters. In "movie.x264-fov" the part
    // from the dot has nine, and the name is kept whole.
    if (dot == std::string_view::npos || name.size() - dot > 6)
        return name;
    std::string ext;
    for (char c : name.substr(dot + 1))
        ext += lvsf_lower(c);
    // Only listed extensions are removed; in "movie.2010" the last part stays, to be read as the
    // year.
    if (one_of(ext, {"mkv", "avi", "mp4", "m4v", "mov", "wmv", "mpg", "mpeg", "webm", "ogm", "ogv", "flv",
                     "divx", "m2ts", "srt", "sub", "ssa", "ass", "smi", "sami", "vtt", "txt", "idx"}))
        name.remove_suffix(name.size() - dot);
    return name;
}

// Splits s into words; buf receives s in lower case without apostrophes
// ("Ender's" reads as "enders"), which the words point into.
void tokenize(std::string_view s, std::string &buf, std::vector<token> &out)
{
    buf.clear();
    // The words are views into buf, so buf is filled completely before the first of them is made.
    buf.reserve(s.size());
    for (char c : s)
        if (c != '\'')
            buf += lvsf_lower(c);
    out.clear();
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= buf.size(); i++) {
        // A space is assumed behind the last character, so the last word is closed by the same
        // code as the others.
        const char c = i < buf.size() ? buf[i] : ' ';
        if (!is_sep(c) && !opens(c) && !closes(c))
            continue;
        // A word right after '-' ("x264-fov"); " - " between parts is no dash.
        if (i > start)
            out.push_back({std::string_view(buf).substr(start, i - start), depth > 0,
                           start > 0 && buf[start - 1] == '-',
                           start > 0 && opens(buf[start - 1]) && closes(c)});
        start = i + 1;
        // The depth changes only after the word was stored, so in "[fgt]" the word that the
        // bracket ends still counts as bracketed. A closing bracket without an opening one leaves
        // the depth at 0.
        if (opens(c))
            depth++;
        else if (closes(c) && depth > 0)
            depth--;
    }
}

// Drops "www", the site's name and its top-level domain, in one pass.
void drop_sites(std::vector<token> &t)
{
    // Kept words are moved down within the vector; kept never passes i, so no unread word is
    // overwritten.
    size_t kept = 0;
    for (size_t i = 0; i < t.size();) {
        if (t[i].text != "www") {
            t[kept++] = t[i++];
            continue;
        }
        // If no known domain ending is among the next three words, only "www" itself is dropped.
        // With "www site com title" the match is at the third word, and reading goes on at
        // "title".
        size_t end = i + 1;
        for (size_t j = i + 1; j < t.size() && j <= i + 3; j++)
            if (one_of(t[j].text, {"com", "net", "org", "info", "to", "tv", "me", "cc", "ru", "io", "co", "uk"})) {
                end = j + 1;
                break;
            }
        i = end;
    }
    t.resize(kept);
}

// "s01e03", "s01e03e04", "s01", "1x03", "1x3", "e05": digits of each part, or false.
bool episode_form(std::string_view s, int &season, int &episode, int &last)
{
    season = episode = last = 0;
    size_t i = 0;
    // Reads up to max digits from position i and moves i behind them; -1 means that there was
    // none, which keeps a missing number apart from a real 0.
    auto digits = [&](size_t max) {
        size_t from = i;
        while (i < s.size() && lvsf_digit(s[i]) && i - from < max)
            i++;
        return i > from ? number(s.substr(from, i - from)) : -1;
    };
    if (s[0] == 's') {
        i = 1;
        season = digits(3);
        if (season < 0)
            return false;
        // The first number after an "e" is the episode and a further one the last episode:
        // "s01e03e04" gives 3 and 4. Without any "e" the word names a whole season and episode
        // stays 0.
        while (i < s.size() && s[i] == 'e') {
            i++;
            int e = digits(3);
            if (e < 0)
                return false;
            (episode ? last : episode) = e;
        }
    } else if (s[0] == 'e') {
        i = 1;
        episode = digits(3);
        if (episode < 0)
            return false;
    } else {
        // At most two digits may stand before the "x", so "1920x1080" fails here: after "19" comes
        // a "2", and the picture size is not taken for an episode.
        season = digits(2);
        if (season < 0 || i >= s.size() || s[i] != 'x')
            return false;
        i++;
        episode = digits(3);
        if (episode < 0)
            return false;
    }
    // The whole word has to be used up; anything left over means that it is some other word.
    if (i != s.size())
        return false;
    if (last < episode) // none, or "s03e03e01"
        last = episode;
    return true;
}

// Reads the episode at t[i] (with "s06 e12", "s05e01-e02", "1x03-1x04" and
// "season 1 episode 3" forms) into r; the tokens it spans, or 0.
size_t read_episode(const std::vector<token> &t, size_t i, lvsf_release &r)
{
    int season, episode, last;
    size_t used = 0;
    const std::string_view s = t[i].text;
    // The number must be the next word and have at most three digits, so in "series 2010" the year
    // is left for the year test.
    if ((s == "season" || s == "series") && i + 1 < t.size() && all_digits(t[i + 1].text) &&
        t[i + 1].text.size() <= 3) {
        season = number(t[i + 1].text);
        episode = last = 0;
        used = 2;
    } else if ((s == "episode" || s == "ep") && i + 1 < t.size() && all_digits(t[i + 1].text) &&
               t[i + 1].text.size() <= 3) {
        season = 0;
        episode = last = number(t[i + 1].text);
        used = 2;
    } else if (episode_form(s, season, episode, last)) {
        used = 1;
    } else {
        return 0;
    }
    // With "s06 e12" the first call stores season 6 and episode 0; the second reads season 0 and
    // episode 12, keeps the 6 and fills in the 12.
    if (r.season || r.episode) { // a second episode part: "s06 e12", "season 1 episode 3"
        if (!r.episode && episode) { // "season 2 s02e07" too: its season wins
            if (season)
                r.season = season;
            r.episode = episode;
            r.episode_last = last;
            return used;
        }
        // Nothing is stored, but the words still count as recognized, so that they do not end up
        // in the group.
        return used; // a later mention counts as a tag
    }
    r.season = season;
    r.episode = episode;
    r.episode_last = last;
    // A second episode after it: "-e02", "-02", "-1x04".
    size_t n = i + used;
    // A range is looked for only behind a real episode, not behind a season alone.
    if (n < t.size() && r.episode) {
        int s2, e2, l2;
        const std::string_view next = t[n].text;
        // For "s05e01-e02" the next word gives 2, which is above 1, so last becomes 2 and two
        // words are used. A number that is not higher is no range and is left to the caller.
        if (next[0] == 'e' && episode_form(next, s2, e2, l2) && e2 > r.episode) {
            r.episode_last = l2;
            // A bare number needs the dash, as in "s01e01-02"; without it the number may be
            // anything.
            used++;
        } else if (t[n].dash_before && all_digits(next) && next.size() <= 3 && number(next) > r.episode) {
            r.episode_last = number(next);
            // The season has to be the same, because the result holds one season for the whole
            // range.
            used++;
        } else if (t[n].dash_before && episode_form(next, s2, e2, l2) && s2 == r.season && e2 > r.episode) {
            r.episode_last = l2;
            used++;
        }
    }
    return used;
}

bool year_form(std::string_view s)
{
    if (s.size() != 4 || !all_digits(s))
        return false;
    int y = number(s);
    // The range also keeps the picture heights 1080 and 2160 from being read as years.
    return y >= 1900 && y <= 2099;
}

enum class word_kind { resolution, source, codec, plain, language };

struct known_word {
    std::string_view word;
    word_kind kind;
    int value; // lines, lvsf_source or lvsf_codec_kind
};

constexpr int S(lvsf_source s)
{
    return static_cast<int>(s);
}

constexpr int C(lvsf_codec_kind c)
{
    return static_cast<int>(c);
}

using K = word_kind;

// The words of release names that end a title: quality, plain tags
// (neither quality nor group) and common native language names; the English
// ones come from the language table.
constexpr known_word k_words[] = {
    {"1080i", K::resolution, 1080},
    {"1080p", K::resolution, 1080},
    {"10bit", K::plain, 0},
    {"2160p", K::resolution, 2160},
    {"480i", K::resolution, 480},
    {"480p", K::resolution, 480},
    {"4k", K::resolution, 2160},
    {"576i", K::resolution, 576},
    {"576p", K::resolution, 576},
    {"720p", K::resolution, 720},
    {"8bit", K::plain, 0},
    {"aac", K::plain, 0},
    {"aac2", K::plain, 0},
    {"ac3", K::plain, 0},
    {"atmos", K::plain, 0},
    {"avc", K::codec, C(lvsf_codec_kind::h264)},
    {"bd25", K::source, S(lvsf_source::bluray)},
    {"bd50", K::source, S(lvsf_source::bluray)},
    {"bdremux", K::source, S(lvsf_source::bluray)},
    {"bdrip", K::source, S(lvsf_source::bluray)},
    {"bdrmux", K::source, S(lvsf_source::bluray)},
    {"bdscr", K::source, S(lvsf_source::screener)},
    {"bluray", K::source, S(lvsf_source::bluray)},
    {"brazilian", K::language, 0},
    {"brrip", K::source, S(lvsf_source::bluray)},
    {"cam", K::source, S(lvsf_source::cam)},
    {"camrip", K::source, S(lvsf_source::cam)},
    {"castellano", K::language, 0},
    {"dd2", K::plain, 0},
    {"dd5", K::plain, 0},
    {"ddp5", K::plain, 0},
    {"deutsch", K::language, 0},
    {"directors", K::plain, 0},
    {"divx", K::codec, C(lvsf_codec_kind::xvid)},
    {"dl", K::plain, 0},
    {"dsr", K::source, S(lvsf_source::hdtv)},
    {"dsrip", K::source, S(lvsf_source::hdtv)},
    {"dts", K::plain, 0},
    {"dubbed", K::plain, 0},
    {"dvd", K::source, S(lvsf_source::dvd)},
    {"dvd5", K::source, S(lvsf_source::dvd)},
    {"dvd9", K::source, S(lvsf_source::dvd)},
    {"dvdr", K::source, S(lvsf_source::dvd)},
    {"dvdremux", K::source, S(lvsf_source::dvd)},
    {"dvdrip", K::source, S(lvsf_source::dvd)},
    {"dvdscr", K::source, S(lvsf_source::screener)},
    {"dvdscreener", K::source, S(lvsf_source::screener)},
    {"extended", K::plain, 0},
    {"flac", K::plain, 0},
    {"forced", K::plain, 0},
    {"francais", K::language, 0},
    {"full", K::plain, 0},
    {"h264", K::codec, C(lvsf_codec_kind::h264)},
    {"h265", K::codec, C(lvsf_codec_kind::h265)},
    {"hardsub", K::plain, 0},
    {"hc", K::plain, 0},
    {"hdcam", K::source, S(lvsf_source::cam)},
    {"hdr", K::plain, 0},
    {"hdr10", K::plain, 0},
    {"hdrip", K::plain, 0},
    {"hdtc", K::source, S(lvsf_source::telecine)},
    {"hdts", K::source, S(lvsf_source::telesync)},
    {"hdtv", K::source, S(lvsf_source::hdtv)},
    {"hdtvrip", K::source, S(lvsf_source::hdtv)},
    {"hevc", K::codec, C(lvsf_codec_kind::h265)},
    {"imax", K::plain, 0},
    {"internal", K::plain, 0},
    {"latino", K::language, 0},
    {"limited", K::plain, 0},
    {"mp3", K::plain, 0},
    {"multi", K::plain, 0},
    {"multisubs", K::plain, 0},
    {"nfofix", K::plain, 0},
    {"pdtv", K::source, S(lvsf_source::hdtv)},
    {"portugues", K::language, 0},
    {"proper", K::plain, 0},
    {"r5", K::source, S(lvsf_source::r5)},
    {"r6", K::source, S(lvsf_source::r6)},
    {"readnfo", K::plain, 0},
    {"remastered", K::plain, 0},
    {"remux", K::plain, 0},
    {"repack", K::plain, 0},
    {"rerip", K::plain, 0},
    {"retail", K::plain, 0},
    {"rip", K::plain, 0},
    {"scr", K::source, S(lvsf_source::screener)},
    {"screener", K::source, S(lvsf_source::screener)},
    {"sdtv", K::source, S(lvsf_source::hdtv)},
    {"sub", K::plain, 0},
    {"subbed", K::plain, 0},
    {"subs", K::plain, 0},
    {"tc", K::source, S(lvsf_source::telecine)},
    {"telecine", K::source, S(lvsf_source::telecine)},
    {"telesync", K::source, S(lvsf_source::telesync)},
    {"truefrench", K::plain, 0},
    {"truehd", K::plain, 0},
    {"ts", K::source, S(lvsf_source::telesync)},
    {"tsrip", K::source, S(lvsf_source::telesync)},
    {"tvrip", K::source, S(lvsf_source::hdtv)},
    {"uhd", K::resolution, 2160},
    {"uncut", K::plain, 0},
    {"unrated", K::plain, 0},
    {"vostfr", K::plain, 0},
    {"web", K::source, S(lvsf_source::web_dl)},
    {"webdl", K::source, S(lvsf_source::web_dl)},
    {"webrip", K::source, S(lvsf_source::webrip)},
    {"x264", K::codec, C(lvsf_codec_kind::h264)},
    {"x265", K::codec, C(lvsf_codec_kind::h265)},
    {"xvid", K::codec, C(lvsf_codec_kind::xvid)},
};

// Whether text, up to its end or end_at, is s in lower case.
bool same_word(const char *text, std::string_view s, char end_at = '\0')
{
    size_t n = 0;
    while (n < s.size() && text[n] && lvsf_lower(text[n]) == s[n])
        n++;
    return n == s.size() && (!text[n] || text[n] == end_at);
}

// Rows of a table by the first character of a word ('a' to 'z', '0' to
// '9'); built once, in static storage.
template <size_t Rows>
struct by_first {
    uint8_t count[36] = {};
    // A row number takes one byte, so a table indexed this way can have at most 256 rows.
    uint8_t rows[36][Rows] = {};
    static int slot(char c)
    {
        // Any other first character gives -1; add() then stores nothing and the lookups find
        // nothing.
        return c >= 'a' && c <= 'z' ? c - 'a' : c >= '0' && c <= '9' ? 26 + (c - '0') : -1;
    }
    void add(char first, size_t row)
    {
        int at = slot(first);
        if (at >= 0 && count[at] < Rows)
            rows[at][count[at]++] = static_cast<uint8_t>(row);
    }
};

// Whether s is the first word of a language's English name ("german").
bool language_name(std::string_view s)
{
    static const by_first<lvsf_lang_rows> index = [] {
        by_first<lvsf_lang_rows> x;
        for (int i = 0; i < lvsf_lang_rows; i++)
            x.add(lvsf_lower(lvsf_lang_table[i].name[0]), static_cast<size_t>(i));
        return x;
    }();
    // The word must not be empty. Only the rows that share its first character are compared.
    const int at = index.slot(s[0]);
    for (int k = 0; at >= 0 && k < index.count[at]; k++)
        if (same_word(lvsf_lang_table[index.rows[at][k]].name, s, ' '))
            return true;
    return false;
}

// The word's entry in k_words, else one shared entry for a language name of the table, else
// nullptr. The shared entry has an empty word, so callers may rely on its kind only.
const known_word *known(std::string_view s)
{
    constexpr size_t n = std::size(k_words);
    static const by_first<n> index = [] {
        by_first<n> x;
        for (size_t i = 0; i < n; i++)
            x.add(k_words[i].word[0], i);
        return x;
    }();
    const int at = index.slot(s[0]);
    for (int k = 0; at >= 0 && k < index.count[at]; k++)
        if (k_words[index.rows[at][k]].word == s)
            return &k_words[index.rows[at][k]];
    static constexpr known_word language{"", K::language, 0};
    // Words under four characters are not tried as names.
    return s.size() >= 4 && language_name(s) ? &language : nullptr;
}

// "cd1", "cd 2", "disc1", "disk 2", "part 1", "pt2": the part of a split
// release into r (the first counts); the tokens it spans, or 0.
size_t read_part(const std::vector<token> &t, size_t i, lvsf_release &r)
{
    const std::string_view s = t[i].text;
    size_t letters = 0;
    // Splits a word such as "cd1" into "cd" and "1"; the number may also be the whole next word.
    while (letters < s.size() && !lvsf_digit(s[letters]))
        letters++;
    const std::string_view word = s.substr(0, letters), digits = s.substr(letters);
    if (!one_of(word, {"cd", "disc", "disk", "part", "pt"}))
        return 0;
    size_t used = 1;
    std::string_view n = digits;
    if (n.empty() && i + 1 < t.size()) {
        n = t[i + 1].text;
        used = 2;
    }
    // Refuses a missing number, one of three or more digits, and 0, because 0 in r.part means that
    // no part was read yet.
    if (!all_digits(n) || n.size() > 2 || number(n) == 0)
        return 0;
    if (!r.part)
        r.part = number(n);
    return used;
}

// Reads a known word at t[i]: a resolution, source or codec into r (the
// first of each kind counts), a plain tag, or a language name or a part
// where languages counts (not as a name's first word); the tokens it
// spans, or 0.
size_t read_tag(const std::vector<token> &t, size_t i, bool languages, lvsf_release &r)
{
    const std::string_view s = t[i].text;
    const bool has_next = i + 1 < t.size();
    // The fallback to s only keeps the index in range; the pair tests below ask for has_next
    // first.
    const std::string_view next = has_next ? t[i + 1].text : s;
    known_word w{};
    size_t used = 1;
    // Pairs are tried before single words because tokenize has split them at the separator.
    // Otherwise "web-rip" would match "web" alone and be stored as web_dl instead of webrip.
    if (has_next && s == "blu" && next == "ray") {
        w = {"", K::source, S(lvsf_source::bluray)};
        used = 2;
    } else if (has_next && s == "web" && (next == "dl" || next == "rip")) {
        w = {"", K::source, S(next == "dl" ? lvsf_source::web_dl : lvsf_source::webrip)};
        used = 2;
    } else if (has_next && s == "h" && (next == "264" || next == "265")) {
        w = {"", K::codec, C(next == "264" ? lvsf_codec_kind::h264 : lvsf_codec_kind::h265)};
        used = 2;
    } else if (has_next && ((s == "dts" && one_of(next, {"hd", "x", "es", "ma"})) ||
                            (s == "hd" && next == "dvd") || (s == "dolby" && next == "vision") ||
                            (s == "hearing" && next == "impaired"))) {
        w = {"", K::plain, 0}; // "dts-hd", "hearing impaired": no group, no title
        used = 2;
    } else if (size_t part = languages ? read_part(t, i, r) : 0) {
        return part;
    } else if (const known_word *k = known(s)) {
        w = *k;
    } else {
        return 0;
    }
    // A repeated kind keeps the first value but still returns the words as used, so they are
    // marked as tags all the same.
    switch (w.kind) {
    case word_kind::resolution:
        if (!r.resolution)
            r.resolution = w.value;
        return used;
    case word_kind::source:
        if (r.source == lvsf_source::none)
            r.source = static_cast<lvsf_source>(w.value);
        return used;
    case word_kind::codec:
        if (r.codec == lvsf_codec_kind::none)
            r.codec = static_cast<lvsf_codec_kind>(w.value);
        return used;
    case word_kind::plain:
        return used;
    case word_kind::language:
        // Returning 0 leaves the word unmarked, so a name that begins with a language, such as
        // "german", keeps that word in its title.
        return languages ? used : 0;
    }
    return 0;
}

// A two- or three-letter code of the language table.
bool language_code(std::string_view s)
{
    if (s.size() < 2 || s.size() > 3)
        return false;
    static const by_first<2 * lvsf_lang_rows> index = [] {
        by_first<2 * lvsf_lang_rows> x;
        for (int i = 0; i < lvsf_lang_rows; i++) {
            x.add(lvsf_lower(lvsf_lang_table[i].iso6392[0]), static_cast<size_t>(i));
            // A row is entered a second time only when its two codes begin differently: "ger" and
            // "de" go under g and d, "eng" and "en" only under e. Two entries per row are the
            // most, hence the size of the index.
            if (lvsf_lower(lvsf_lang_table[i].iso6391[0]) != lvsf_lower(lvsf_lang_table[i].iso6392[0]))
                x.add(lvsf_lower(lvsf_lang_table[i].iso6391[0]), static_cast<size_t>(i));
        }
        return x;
    }();
    const int at = index.slot(s[0]);
    for (int k = 0; at >= 0 && k < index.count[at]; k++) {
        const lvsf_lang &row = lvsf_lang_table[index.rows[at][k]];
        if (same_word(row.iso6392, s) || same_word(row.iso6391, s))
            return true;
    }
    return false;
}

bool language_word(std::string_view s)
{
    const known_word *k = known(s);
    return k && k->kind == word_kind::language;
}

// A subtitle's hearing-impaired or forced mark.
bool subtitle_mark(std::string_view s)
{
    return one_of(s, {"forced", "sdh", "cc", "hi"});
}

// Subtitle suffixes: a bracketed tag, a language code or name, a
// hearing-impaired or forced mark.
bool suffix(const token &t)
{
    if (t.bracketed || subtitle_mark(t.text) || language_word(t.text))
        return true;
    return !t.dash_before && language_code(t.text);
}

// A word can be a group only if nothing else claims it: neither a marked tag nor bracketed, a
// number or a language.
bool group_word(const std::vector<token> &t, size_t g, const std::vector<bool> &tag)
{
    return !tag[g] && !t[g].bracketed && !all_digits(t[g].text) && !language_code(t[g].text) &&
           !language_word(t[g].text);
}

// Site names that stand in brackets at the end of a name like a group.
bool site_word(std::string_view s)
{
    return one_of(s, {"eztv", "ettv", "rarbg", "tgx", "publichd", "ethd", "torrentgalaxy"});
}

// The group: the last word after '-' right behind a tag or channel count
// ("x264-felony", "dts-hd.ma.7.1-grp"), else the last word after '-' when
// only suffixes follow it, else a word right after a codec that ends the
// name ("x264.yify"), else a word alone in the last brackets ("[fgt]").
std::string read_group(const std::vector<token> &t, const std::vector<bool> &tag, size_t title_end)
{
    // 0 can stand for none, as the search starts at title_end + 1. It runs to the end, so the last
    // match wins.
    size_t behind_tag = 0;
    for (size_t g = title_end + 1; g < t.size(); g++)
        if (t[g].dash_before && (tag[g - 1] || all_digits(t[g - 1].text)) && group_word(t, g, tag))
            behind_tag = g;
    if (behind_tag)
        return std::string(t[behind_tag].text);
    size_t end = t.size();
    // Stops one word behind the title's end, so end - 1 is a valid index even when suffixes are
    // all that follows.
    while (end > title_end + 1 && suffix(t[end - 1]))
        end--;
    for (size_t g = end - 1; g > title_end; g--)
        if (t[g].dash_before) {
            if (group_word(t, g, tag))
                return std::string(t[g].text);
            // Only the last word with a dash is considered; if it cannot be a group, an earlier
            // one is not tried.
            break;
        }
    const size_t g = end - 1;
    // A throwaway result: the word before is read again just to learn whether it is a codec,
    // without changing the real release.
    lvsf_release codec;
    if (g > title_end && group_word(t, g, tag) && tag[g - 1] && read_tag(t, g - 1, false, codec) &&
        codec.codec != lvsf_codec_kind::none)
        return std::string(t[g].text);
    // The last resort takes a word that fills its brackets alone, so one word out of a longer
    // bracketed phrase is not used.
    const token &last = t.back();
    if (t.size() - 1 > title_end && last.alone && !tag[t.size() - 1] && !all_digits(last.text) &&
        !subtitle_mark(last.text) && !language_code(last.text) &&
        !language_word(last.text) && !site_word(last.text))
        return std::string(last.text);
    return std::string();
}

// A country after a title ("the office us", "the office (us)").
bool country_word(std::string_view s)
{
    return one_of(s, {"us", "uk", "au", "nz", "ca"});
}

} // namespace

bool lvsf_prerelease(lvsf_source source)
{
    // Relies on the order of the enum: r5 and the sources declared after it count, so the place of
    // a new source decides its answer.
    return source >= lvsf_source::r5;
}

std::string_view lvsf_release_stem(std::string_view name)
{
    // The cut to the maximum length comes after the directories and the extension are gone, so a
    // long path does not use up the length. The result still points into the caller's text.
    name = stem(name).substr(0, lvsf_release_name_max);
    while (!name.empty() && name.front() == ' ')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return name;
}

lvsf_release lvsf_read_release(std::string_view name)
{
    // The scratch may end with this call, because the title, country and group are copied out of
    // the words that point into it.
    lvsf_release_scratch scratch;
    return lvsf_read_release(name, scratch);
}

// A scratch can be used for one name after another: its words, text and marks are reset each time,
// and the memory is reused. Its words then belong to the latest name.
lvsf_release lvsf_read_release(std::string_view name, lvsf_release_scratch &scratch)
{
    lvsf_release r;
    std::vector<token> &t = scratch.words;
    std::vector<bool> &tag = scratch.tags;
    tokenize(lvsf_release_stem(name), scratch.lowered, t);
    drop_sites(t);
    // One mark per word, at the same index, so it is sized only after the site words have been
    // dropped.
    tag.assign(t.size(), false);
    // A value equal to the number of words means that no tag was found yet, and the whole name is
    // title.
    size_t title_end = t.size();
    size_t title_begin = 0;
    while (title_begin < t.size() && t[title_begin].bracketed)
        title_begin++; // a leading site or group tag
    for (size_t i = title_begin; i < t.size();) {
        // The order of the tests matters: a word is offered as an episode first, then as a tag,
        // and as a year only when both decline.
        size_t used = read_episode(t, i, r);
        if (!used)
            used = read_tag(t, i, i > title_begin, r);
        // A year as the first word belongs to the title: "2012.2009.1080p" gives title "2012" and
        // year 2009.
        if (!used && year_form(t[i].text) && i > title_begin) {
            if (!r.year)
                r.year = number(t[i].text);
            used = 1;
        }
        if (used) {
            // Only the first recognized word sets the end of the title; the later ones are just
            // marked.
            if (title_end == t.size())
                title_end = i;
            for (size_t k = i; k < i + used; k++)
                tag[k] = true;
            i += used;
        } else {
            i++;
        }
    }
    size_t words_end = title_end; // the title's words, a country after them left out
    // Goes back from the title's end over bracketed words until it meets a country or an ordinary
    // word. In "the office us s01e03" the title ends at 3, word 2 is "us", and words_end becomes
    // 2. The first word is never tested, so a title that is just "us" remains a title.
    for (size_t i = title_end; i > title_begin + 1; i--) {
        if (t[i - 1].bracketed && !country_word(t[i - 1].text))
            continue;
        if (country_word(t[i - 1].text)) {
            r.country = std::string(t[i - 1].text);
            words_end = i - 1;
        }
        break;
    }
    // Bracketed words inside the title's range are left out, and the rest is joined by single
    // spaces whatever separated them before.
    for (size_t i = title_begin; i < words_end; i++) {
        if (t[i].bracketed)
            continue;
        if (!r.title.empty())
            r.title += ' ';
        r.title += t[i].text;
    }
    // Without a recognized word there is nothing to tell a group from the title, so the group
    // stays empty.
    if (title_end < t.size())
        r.group = read_group(t, tag, title_end);
    return r;
}

// Names that differ only in case, separators or a known extension get the same key:
// "The.Office-US.mkv" and "the office us" both give "theofficeus". A name without letters or
// digits gives an empty key.
std::string lvsf_release_key(std::string_view name)
{
    std::string key;
    for (char c : lvsf_release_stem(name))
        if (lvsf_alnum(c))
            key += lvsf_lower(c);
    return key;
}
