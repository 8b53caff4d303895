#include "base/lvsf_release.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "base/lvsf_lang.h"
#include "base/lvsf_util.h"

namespace {

struct token {
    std::string text; // lower case
    bool bracketed;
    bool dash_before;
};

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

bool one_of(const std::string &s, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (s == w)
            return true;
    return false;
}

bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!lvsf_digit(c))
            return false;
    return true;
}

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
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return name;
    std::string ext;
    for (char c : name.substr(dot + 1))
        ext += lvsf_lower(c);
    if (one_of(ext, {"mkv", "avi", "mp4", "m4v", "mov", "wmv", "mpg", "mpeg", "webm", "ogm", "ogv", "flv",
                     "divx", "m2ts", "srt", "sub", "ssa", "ass", "smi", "sami", "vtt", "txt", "idx"}))
        name.remove_suffix(name.size() - dot);
    return name;
}

std::vector<token> tokenize(std::string_view s)
{
    std::vector<token> out;
    std::string cur;
    int depth = 0;
    bool dash = false;
    auto flush = [&] {
        if (!cur.empty())
            out.push_back({cur, depth > 0, dash});
        cur.clear();
        dash = false;
    };
    for (char c : s) {
        if (c == '\'') // "Ender's" reads as "enders"
            continue;
        if (is_sep(c) || opens(c) || closes(c)) {
            flush();
            if (opens(c))
                depth++;
            else if (closes(c) && depth > 0)
                depth--;
            dash = dash || c == '-';
            continue;
        }
        cur += lvsf_lower(c);
    }
    flush();
    return out;
}

// Drops "www", the site's name and its top-level domain.
void drop_sites(std::vector<token> &t)
{
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i].text != "www")
            continue;
        size_t end = i + 1;
        for (size_t j = i + 1; j < t.size() && j <= i + 3; j++)
            if (one_of(t[j].text, {"com", "net", "org", "info", "to", "tv", "me", "cc", "ru", "io", "co", "uk"})) {
                end = j + 1;
                break;
            }
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(i), t.begin() + static_cast<std::ptrdiff_t>(end));
        i--;
    }
}

// "s01e03", "s01e03e04", "s01", "1x03", "e05": digits of each part, or false.
bool episode_form(const std::string &s, int &season, int &episode, int &last)
{
    season = episode = last = 0;
    size_t i = 0;
    auto digits = [&](size_t max) {
        size_t from = i;
        while (i < s.size() && lvsf_digit(s[i]) && i - from < max)
            i++;
        return i > from ? number(std::string_view(s).substr(from, i - from)) : -1;
    };
    if (s[0] == 's') {
        i = 1;
        season = digits(3);
        if (season < 0)
            return false;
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
        season = digits(2);
        if (season < 0 || i >= s.size() || s[i] != 'x')
            return false;
        i++;
        size_t from = i;
        episode = digits(3);
        if (episode < 0 || i - from < 2)
            return false;
    }
    if (i != s.size())
        return false;
    if (!last)
        last = episode;
    return true;
}

// Reads the episode at t[i] (with "s06 e12", "s05e01-e02", "1x03-1x04" and
// "season 1 episode 3" forms) into r; the tokens it spans, or 0.
size_t read_episode(const std::vector<token> &t, size_t i, lvsf_release &r)
{
    int season, episode, last;
    size_t used = 0;
    const std::string &s = t[i].text;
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
    if (r.season || r.episode) { // a second episode part: "s06 e12", "season 1 episode 3"
        if (!r.episode && !season && episode) {
            r.episode = episode;
            r.episode_last = last;
            return used;
        }
        return used; // a later mention counts as a tag
    }
    r.season = season;
    r.episode = episode;
    r.episode_last = last;
    // A second episode after it: "-e02", "-02", "-1x04".
    size_t n = i + used;
    if (n < t.size() && r.episode) {
        int s2, e2, l2;
        const std::string &next = t[n].text;
        if (next[0] == 'e' && episode_form(next, s2, e2, l2) && e2 > r.episode) {
            r.episode_last = l2;
            used++;
        } else if (t[n].dash_before && all_digits(next) && next.size() <= 3 && number(next) > r.episode) {
            r.episode_last = number(next);
            used++;
        } else if (t[n].dash_before && episode_form(next, s2, e2, l2) && s2 == r.season && e2 > r.episode) {
            r.episode_last = l2;
            used++;
        }
    }
    return used;
}

bool year_form(const std::string &s)
{
    if (s.size() != 4 || !all_digits(s))
        return false;
    int y = number(s);
    return y >= 1900 && y <= 2099;
}

// Reads a resolution, source or codec at t[i] into r (the first of each
// kind counts); the tokens it spans, or 0.
size_t read_quality(const std::vector<token> &t, size_t i, lvsf_release &r)
{
    const std::string &s = t[i].text;
    const std::string next = i + 1 < t.size() ? t[i + 1].text : std::string();
    auto resolution = [&](int lines, size_t used) {
        if (!r.resolution)
            r.resolution = lines;
        return used;
    };
    auto source = [&](lvsf_source src, size_t used) {
        if (r.source == lvsf_source::none)
            r.source = src;
        return used;
    };
    auto codec = [&](lvsf_codec_kind c, size_t used) {
        if (r.codec == lvsf_codec_kind::none)
            r.codec = c;
        return used;
    };
    if (one_of(s, {"480p", "480i"}))
        return resolution(480, 1);
    if (one_of(s, {"576p", "576i"}))
        return resolution(576, 1);
    if (s == "720p")
        return resolution(720, 1);
    if (one_of(s, {"1080p", "1080i"}))
        return resolution(1080, 1);
    if (one_of(s, {"2160p", "4k", "uhd"}))
        return resolution(2160, 1);
    if (s == "blu" && next == "ray")
        return source(lvsf_source::bluray, 2);
    if (one_of(s, {"bluray", "bdrip", "brrip", "bdremux", "bdrmux", "bd25", "bd50"}))
        return source(lvsf_source::bluray, 1);
    if (s == "web" && next == "dl")
        return source(lvsf_source::web_dl, 2);
    if (one_of(s, {"webdl", "web"}))
        return source(lvsf_source::web_dl, 1);
    if (s == "web" && next == "rip")
        return source(lvsf_source::webrip, 2);
    if (s == "webrip")
        return source(lvsf_source::webrip, 1);
    if (one_of(s, {"hdtv", "pdtv", "hdtvrip", "tvrip", "dsr", "dsrip", "sdtv"}))
        return source(lvsf_source::hdtv, 1);
    if (one_of(s, {"dvdrip", "dvd", "dvdr", "dvd5", "dvd9", "dvdremux"}))
        return source(lvsf_source::dvd, 1);
    if (s == "r5")
        return source(lvsf_source::r5, 1);
    if (s == "r6")
        return source(lvsf_source::r6, 1);
    if (one_of(s, {"cam", "camrip", "hdcam"}))
        return source(lvsf_source::cam, 1);
    if (one_of(s, {"ts", "hdts", "telesync", "tsrip"}))
        return source(lvsf_source::telesync, 1);
    if (one_of(s, {"tc", "telecine", "hdtc"}))
        return source(lvsf_source::telecine, 1);
    if (one_of(s, {"scr", "screener", "dvdscr", "bdscr", "dvdscreener"}))
        return source(lvsf_source::screener, 1);
    if (s == "h" && (next == "264" || next == "265"))
        return codec(next == "264" ? lvsf_codec_kind::h264 : lvsf_codec_kind::h265, 2);
    if (one_of(s, {"x264", "h264", "avc"}))
        return codec(lvsf_codec_kind::h264, 1);
    if (one_of(s, {"x265", "h265", "hevc"}))
        return codec(lvsf_codec_kind::h265, 1);
    if (one_of(s, {"xvid", "divx"}))
        return codec(lvsf_codec_kind::xvid, 1);
    return 0;
}

// Words of a release that end its title and are neither quality nor group.
bool plain_tag(const std::string &s)
{
    return one_of(s, {"proper", "repack", "rerip", "internal", "limited", "extended", "unrated", "uncut",
                      "remastered", "directors", "imax", "multi", "multisubs", "subbed", "dubbed", "hardsub",
                      "hc", "ac3", "aac", "aac2", "dts", "dd5", "ddp5", "dd2", "truehd", "atmos", "flac",
                      "mp3", "10bit", "8bit", "hdr", "hdr10", "remux", "vostfr", "truefrench", "hdrip",
                      "readnfo", "nfofix", "dl", "rip", "sub", "subs", "full", "forced", "retail"});
}

bool language_code(const std::string &s)
{
    return s.size() >= 2 && s.size() <= 3 && lvsf_lang_find(s.c_str()) >= 0;
}

// A language's English name ("german") or a common native one.
bool language_word(const std::string &s)
{
    if (one_of(s, {"deutsch", "francais", "castellano", "latino", "brazilian", "portugues"}))
        return true;
    for (int i = 0; i < lvsf_lang_rows; i++) {
        const char *name = lvsf_lang_table[i].name;
        size_t n = 0;
        while (name[n] && name[n] != ' ' && n < s.size() && lvsf_lower(name[n]) == s[n])
            n++;
        if (n == s.size() && (!name[n] || name[n] == ' '))
            return true;
    }
    return false;
}

// Subtitle suffixes: a bracketed tag, a language code, "forced", "sdh".
bool suffix(const token &t)
{
    if (t.bracketed || one_of(t.text, {"forced", "sdh", "cc", "hi"}))
        return true;
    return !t.dash_before && language_code(t.text);
}

bool group_word(const std::vector<token> &t, size_t g, const std::vector<bool> &tag)
{
    return !tag[g] && !t[g].bracketed && !language_code(t[g].text) && !language_word(t[g].text);
}

// The group: a word after '-' right behind a tag ("x264-felony"), else the
// last word after '-' when only suffixes follow it, else a word right after
// a codec that ends the name ("x264.yify").
std::string read_group(const std::vector<token> &t, const std::vector<bool> &tag, size_t title_end)
{
    for (size_t g = title_end + 1; g < t.size(); g++)
        if (t[g].dash_before && tag[g - 1] && group_word(t, g, tag))
            return t[g].text;
    size_t end = t.size();
    while (end > title_end + 1 && suffix(t[end - 1]) && !tag[end - 1])
        end--;
    const size_t g = end - 1;
    if (g <= title_end || !group_word(t, g, tag))
        return std::string();
    if (t[g].dash_before)
        return t[g].text;
    lvsf_release codec;
    if (tag[g - 1] && read_quality(t, g - 1, codec) && codec.codec != lvsf_codec_kind::none)
        return t[g].text;
    return std::string();
}

} // namespace

bool lvsf_prerelease(lvsf_source source)
{
    return source >= lvsf_source::r5;
}

lvsf_release lvsf_read_release(std::string_view name)
{
    lvsf_release r;
    std::vector<token> t = tokenize(stem(name));
    drop_sites(t);
    std::vector<bool> tag(t.size(), false);
    size_t title_end = t.size();
    size_t title_begin = 0;
    while (title_begin < t.size() && t[title_begin].bracketed)
        title_begin++; // a leading site or group tag
    for (size_t i = title_begin; i < t.size();) {
        size_t used = read_episode(t, i, r);
        if (!used)
            used = read_quality(t, i, r);
        if (!used && plain_tag(t[i].text))
            used = 1;
        if (!used && i > title_begin && language_word(t[i].text))
            used = 1;
        if (!used && year_form(t[i].text) && i > title_begin) {
            if (!r.year)
                r.year = number(t[i].text);
            used = 1;
        }
        if (used) {
            if (title_end == t.size())
                title_end = i;
            for (size_t k = i; k < i + used; k++)
                tag[k] = true;
            i += used;
        } else {
            i++;
        }
    }
    for (size_t i = title_begin; i < title_end; i++) {
        if (t[i].bracketed)
            continue;
        if (!r.title.empty())
            r.title += ' ';
        r.title += t[i].text;
    }
    if (title_end < t.size())
        r.group = read_group(t, tag, title_end);
    return r;
}
