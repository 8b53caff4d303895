/*
 * Finds the lyric of a song by title and artist and adds it to the result table as an LRC file.
 * The title and artist are first cleaned of track numbers, brackets and guest names, then one
 * request searches for songs and a second fetches the lyric of the song chosen. The two parse
 * functions only read an answer body and hand back malloc'd copies, so they work without a
 * network. The provider row at the end connects the search to requests that carry a title.
 */
#include "providers/lvsf_netease.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/lvsf_error.h"
#include "base/lvsf_json.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_utf8.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"
#include "transport/lvsf_http.h"

namespace {

constexpr size_t CLEAN_MAX = 256;     // cleaned title or artist, with the terminator
constexpr size_t FILENAME_LEN = 599; // result file name, terminator excluded
// Longest lyric, in bytes, that may still be taken for a placeholder.
constexpr size_t PLACEHOLDER_MAX = 63;
// Written as UTF-8 bytes, so the match does not depend on the encoding of the source file.
constexpr std::string_view k_placeholder = "\xE6\x9A\x82\xE6\x97\xA0\xE6\xAD\x8C\xE8\xAF\x8D";

bool letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Copies the bytes without surrounding whitespace, cut short of size at a
// character boundary.
void trim_into(const char *s, size_t n, char *dst, size_t size)
{
    // Without this check size - 1 below would wrap round to a huge limit.
    if (size == 0)
        return;
    while (n && lvsf_blank(*s)) {
        s++;
        n--;
    }
    while (n && lvsf_blank(s[n - 1]))
        n--;
    // The cut looks at the byte at size - 1, which lies inside the text because n is larger than
    // that.
    if (n > size - 1)
        n = lvsf_utf8_cut(s, size - 1);
    std::memcpy(dst, s, n);
    dst[n] = '\0';
}

// A word ft or feat at p (already known to start the text or follow
// whitespace) that ends there or goes on with '.', whitespace, or featuring.
bool featuring_at(const char *p)
{
    size_t n;
    if (lvsf_ci_prefix(p, "feat"))
        n = 4;
    else if (lvsf_ci_prefix(p, "ft"))
        n = 2;
    else
        return false;
    // The prefix matched, so p[n] is at worst the terminator. "ft. X" passes on the '.', while
    // "feather" fails on the 'h'.
    char next = p[n];
    return next == '\0' || next == '.' || lvsf_blank(next) ||
           (n == 4 && (next == 'u' || next == 'U'));
}

// After '[': digits ':' digits, one separator, digits, ']'.
bool time_tag(const char *p)
{
    // Accepts "00:12.34]". "00:12] la" fails: the ']' is taken as the separator, and the blank
    // after it is no digit.
    if (!lvsf_digit(*p))
        return false;
    while (lvsf_digit(*p))
        p++;
    // At the end of the text the first test already fails, so the byte past the terminator is not
    // read.
    if (*p++ != ':' || !lvsf_digit(*p))
        return false;
    while (lvsf_digit(*p))
        p++;
    // Any other byte may be the separator, but stepping over a terminator would leave the text.
    if (*p == '\0' || *p == '\n')
        return false;
    p++;
    if (!lvsf_digit(*p))
        return false;
    while (lvsf_digit(*p))
        p++;
    return *p == ']';
}

// After '[': letters ':' then letters or whitespace, ']'.
bool id_tag(const char *p)
{
    // Accepts "ar:Some Band]" and refuses "ti:]", which has no value, and "by:user1]", whose digit
    // ends the run before the ']'.
    if (!letter(*p))
        return false;
    while (letter(*p))
        p++;
    if (*p++ != ':' || !(letter(*p) || lvsf_blank(*p)))
        return false;
    while (letter(*p) || lvsf_blank(*p))
        p++;
    return *p == ']';
}

// Formats a JSON number as the song id text.
void id_text(const lvsf_jval &id, char *out, size_t size)
{
    // Unsigned comes first and covers every non-negative integer. A number written as 1e3 is a
    // double and becomes "1000".
    if (id.IsUint64())
        std::snprintf(out, size, "%llu", static_cast<unsigned long long>(id.GetUint64()));
    else if (id.IsInt64())
        std::snprintf(out, size, "%lld", static_cast<long long>(id.GetInt64()));
    else
        std::snprintf(out, size, "%.0f", id.GetDouble());
}

// The first song that is a non-empty object with a string name containing
// the title and a numeric id, or nullptr.
const lvsf_jval *choose_song(const lvsf_jval &songs, const char *title)
{
    // Keeps the service's own order, so the earliest match wins. Case is ignored: the title
    // "hello" matches "Hello (Live)".
    for (const lvsf_jval &song : songs.GetArray()) {
        if (!song.IsObject() || song.MemberCount() == 0)
            continue;
        const char *name = lvsf_jstr(&song, "name");
        const lvsf_jval *id = lvsf_jget(&song, "id");
        if (name && id && id->IsNumber() && lvsf_ci_contains(name, title))
            return &song;
    }
    return nullptr;
}

// Sends one request; 0 with the body of a 2xx answer, else the error code.
int fetch(const char *url, const char *body, const char *what, lvsf_owned &answer, size_t &len)
{
    // A null body, as for the lyric request, goes without a content type.
    lvsf_req req =
        lvsf_plain_req(url, body, body ? "application/x-www-form-urlencoded" : nullptr);
    lvsf_resp resp;
    int rc = lvsf_fetch_answer({LVSF_P_NETEASE, what}, req, &resp);
    if (rc != 0)
        return rc;
    // Frees the body held from an earlier request. After a failure, answer and len keep their old
    // values.
    answer.reset(lvsf_resp_take_body(&resp, &len));
    return 0;
}

} // namespace

// Drops a leading track number, then cuts at the first bracket, colon, " & " or guest mark. "01.
// Hello (Live)" skips "01. ", stops at the '(' and gives "Hello".
void lvsf_clean_title(const char *text, char *dst, size_t size)
{
    if (size == 0)
        return;
    if (!text) {
        dst[0] = '\0';
        return;
    }
    const char *p = text;
    if (lvsf_digit(*p)) {
        const char *q = p;
        while (lvsf_digit(*q))
            q++;
        if (*q == '.')
            q++;
        // Digits count as a track number only when a blank follows, so "7th Song" stays whole. For
        // "03 - Song" the blank, the dash and the next blank are skipped too.
        if (lvsf_blank(*q)) {
            q++;
            if (*q == '-' && lvsf_blank(q[1]))
                q += 2;
            p = q;
        }
    }
    const char *cut = p;
    for (; *cut; cut++) {
        if (*cut == '(' || *cut == ':' || *cut == '[')
            break;
        // The blanks on both sides are required, so "R&B" is not cut.
        if (cut[0] == ' ' && cut[1] == '&' && cut[2] == ' ')
            break;
        // Only the start of a word counts, so the "ft" in "left" does not cut.
        if ((cut == p || lvsf_blank(cut[-1])) && featuring_at(cut))
            break;
    }
    trim_into(p, static_cast<size_t>(cut - p), dst, size);
}

void lvsf_clean_artist(const char *text, char *dst, size_t size)
{
    if (size == 0)
        return;
    char title[512];
    lvsf_clean_title(text, title, sizeof title);
    // Keeps the first of several artists: "One, Two" gives "One".
    trim_into(title, std::strcspn(title, ",/"), dst, size);
    if (lvsf_ci_eq(dst, "Unknown Artist"))
        dst[0] = '\0';
}

int lvsf_is_lrc(const char *text)
{
    if (!text)
        return 0;
    // One tag anywhere is enough. A bracket such as "[Chorus]" is passed over and the scan goes on
    // to the next '['.
    for (const char *p = std::strchr(text, '['); p; p = std::strchr(p + 1, '['))
        if (time_tag(p + 1) || id_tag(p + 1))
            return 1;
    return 0;
}

// A "code" member holding an integer other than 200 is the service's refusal
// (such as -460, its anti-robot answer).
static bool refused(const lvsf_jval &doc, const char *what)
{
    // An answer without a code, or with one that is no integer, is not a refusal and is left to
    // the caller's checks.
    const lvsf_jval *code = lvsf_jget(&doc, "code");
    if (code && code->IsInt64() && code->GetInt64() != 200) {
        lvsf_set_err("netease: %s code %lld", what, static_cast<long long>(code->GetInt64()));
        return true;
    }
    // Catches values too large for int64_t, which the branch above cannot print.
    if (code && code->IsUint64() && !code->IsInt64()) {
        lvsf_set_err("netease: %s code %llu", what, static_cast<unsigned long long>(code->GetUint64()));
        return true;
    }
    return false;
}

// Parses a search or lyric answer (what): ok with doc an object that
// reports no failure, else what the reader found.
static lvsf_found read_answer(lvsf_jdoc &doc, const char *body, size_t len, const char *what)
{
    // The order matters: members can be looked up only once the document is known to be an object.
    if (!lvsf_json_parse(doc, body, len)) {
        lvsf_set_err("netease: %s response is not JSON", what);
        return lvsf_found::unreadable;
    }
    if (!doc.IsObject()) {
        lvsf_set_err("netease: %s response is not an object", what);
        return lvsf_found::unreadable;
    }
    return refused(doc, what) ? lvsf_found::failed : lvsf_found::ok;
}

// The three outputs are set to null before the first return, so a caller may take ownership of
// them whatever the outcome. On ok all three are set, the artist perhaps as "".
lvsf_found lvsf_netease_parse_search(const char *body, size_t len, const char *title, char **out_id,
                                     char **out_name, char **out_artist)
{
    *out_id = *out_name = *out_artist = nullptr;
    if (!body)
        return lvsf_found::unreadable;
    lvsf_jdoc doc;
    lvsf_found read = read_answer(doc, body, len, "search");
    if (read != lvsf_found::ok)
        return read;
    const lvsf_jval *result = lvsf_jobj(&doc, "result");
    if (!result) {
        lvsf_set_err("netease: search has no 'result'");
        return lvsf_found::unreadable;
    }
    const lvsf_jval *songs = lvsf_jget(result, "songs");
    // Missing or null songs mean that nothing was found, while songs of another type below mean an
    // answer that cannot be read.
    if (!songs || result->MemberCount() == 0 || songs->IsNull()) {
        lvsf_set_err("netease: no songs");
        return lvsf_found::nothing;
    }
    if (!songs->IsArray()) {
        lvsf_set_err("netease: 'songs' is not an array");
        return lvsf_found::unreadable;
    }
    const lvsf_jval *song = choose_song(*songs, title);
    if (!song) {
        lvsf_set_err("netease: no song name contains the title");
        return lvsf_found::nothing;
    }
    char id[32];
    // choose_song has already checked that id is a number and name a string, so neither is tested
    // again.
    id_text(*lvsf_jget(song, "id"), id, sizeof id);
    const char *artist = nullptr;
    const lvsf_jval *artists = lvsf_jarr(song, "artists");
    if (artists && !artists->Empty())
        artist = lvsf_jstr(&(*artists)[0], "name");
    // The copies stay in owners until all three exist, so one failed allocation frees the others
    // and leaves the outputs null.
    lvsf_owned id_copy(lvsf_strdup(id));
    lvsf_owned name_copy(lvsf_strdup(lvsf_jstr(song, "name")));
    lvsf_owned artist_copy(lvsf_strdup(artist ? artist : ""));
    if (!id_copy || !name_copy || !artist_copy)
        return lvsf_found::out_of_memory;
    *out_id = id_copy.release();
    *out_name = name_copy.release();
    *out_artist = artist_copy.release();
    return lvsf_found::ok;
}

lvsf_found lvsf_netease_parse_lyric(const char *body, size_t len, char **out_lyric)
{
    *out_lyric = nullptr;
    if (!body)
        return lvsf_found::unreadable;
    lvsf_jdoc doc;
    lvsf_found read = read_answer(doc, body, len, "lyric");
    if (read != lvsf_found::ok)
        return read;
    // Both instrumental flags are tested before the lyric, because the one-line text sent with
    // such a track can pass as valid LRC.
    const lvsf_jval *nolyric = lvsf_jget(&doc, "nolyric");
    if (nolyric && nolyric->IsTrue()) {
        lvsf_set_err("netease: instrumental (nolyric)");
        return lvsf_found::nothing;
    }
    // An instrumental track may be marked this way instead, with a one-line
    // "pure music, please enjoy" LRC in place of a lyric.
    const lvsf_jval *pure_music = lvsf_jget(&doc, "pureMusic");
    if (pure_music && pure_music->IsTrue()) {
        lvsf_set_err("netease: instrumental (pureMusic)");
        return lvsf_found::nothing;
    }
    const lvsf_jval *lrc = lvsf_jobj(&doc, "lrc");
    const lvsf_jval *lyric = lrc ? lvsf_jget(lrc, "lyric") : nullptr;
    if (!lyric || !lyric->IsString() || lyric->GetStringLength() == 0) {
        lvsf_set_err("netease: no lrc.lyric");
        return lvsf_found::nothing;
    }
    if (!lvsf_is_lrc(lyric->GetString())) {
        lvsf_set_err("netease: lyric is not LRC");
        return lvsf_found::nothing;
    }
    std::string_view text(lyric->GetString(), lyric->GetStringLength());
    // Only a short text is refused, so a full lyric that happens to contain the phrase is kept.
    if (text.size() <= PLACEHOLDER_MAX && text.find(k_placeholder) != std::string_view::npos) {
        lvsf_set_err("netease: placeholder lyric (no lyrics yet)");
        return lvsf_found::nothing;
    }
    *out_lyric = lvsf_strndup(text.data(), text.size());
    return *out_lyric ? lvsf_found::ok : lvsf_found::out_of_memory;
}

// lang does not narrow the search; it is only stored as the language of the result.
int lvsf_netease_search(const char *title, const char *artist, const char *lang)
{
    char clean_title[CLEAN_MAX], clean_artist[CLEAN_MAX];
    lvsf_clean_title(title, clean_title, sizeof clean_title);
    if (!clean_title[0]) {
        lvsf_set_err("search_by_title: title is empty after cleaning");
        return LVSF_ERR_INVALID_ARG;
    }
    lvsf_clean_artist(artist ? artist : "", clean_artist, sizeof clean_artist);

    lvsf_sb sb{};
    lvsf_sb_puts(&sb, clean_title);
    if (clean_artist[0]) {
        lvsf_sb_putc(&sb, ' ');
        lvsf_sb_puts(&sb, clean_artist);
    }
    // The one builder serves every text in this function, which relies on lvsf_sb_take leaving it
    // empty for the next.
    lvsf_owned text(lvsf_sb_take(&sb));
    lvsf_sb_puts(&sb, "s=");
    lvsf_sb_urlenc(&sb, text.get());
    lvsf_sb_puts(&sb, "&type=1&limit=10&offset=0");
    lvsf_owned form(lvsf_sb_take(&sb));
    lvsf_sb_puts(&sb, lvsf_host(LVSF_P_NETEASE));
    lvsf_sb_puts(&sb, "/api/search/get/");
    lvsf_owned url(lvsf_sb_take(&sb));
    if (!text || !form || !url)
        return LVSF_ERR_OOM;

    lvsf_owned answer;
    size_t len = 0;
    int rc = fetch(url.get(), form.get(), "netease search", answer, len);
    if (rc != 0)
        return rc;
    char *id_raw, *name_raw, *artist_raw;
    lvsf_found found = lvsf_netease_parse_search(answer.get(), len, clean_title, &id_raw,
                                                 &name_raw, &artist_raw);
    // Wrapped before found is tested, which is sound because the parser sets all three pointers on
    // each path.
    lvsf_owned id(id_raw), name(name_raw), song_artist(artist_raw);
    if (found != lvsf_found::ok)
        return lvsf_reader_outcome(LVSF_P_NETEASE, found);

    lvsf_sb_puts(&sb, lvsf_host(LVSF_P_NETEASE));
    // The id was formatted from a number, so it needs no URL escaping.
    lvsf_sb_printf(&sb, "/api/song/lyric?os=osx&id=%s&lv=-1&kv=-1&tv=-1", id.get());
    url.reset(lvsf_sb_take(&sb));
    if (!url)
        return LVSF_ERR_OOM;
    // Replaces the search body in answer; id, name and song_artist are copies and stay valid.
    rc = fetch(url.get(), nullptr, "netease lyric", answer, len);
    if (rc != 0)
        return rc;
    char *lyric_raw;
    found = lvsf_netease_parse_lyric(answer.get(), len, &lyric_raw);
    lvsf_owned lyric(lyric_raw);
    if (found != lvsf_found::ok)
        return lvsf_reader_outcome(LVSF_P_NETEASE, found);

    // Added only once a usable lyric is in hand, so a failed request or an unreadable answer adds
    // no record.
    lvsf_result *r = lvsf_add_result(LVSF_P_NETEASE);
    if (!r)
        return LVSF_ERR_OOM;
    if (song_artist.get()[0])
        lvsf_sb_printf(&sb, "%s - %s.lrc", name.get(), song_artist.get());
    else
        lvsf_sb_printf(&sb, "%s.lrc", name.get());
    r->filename = lvsf_sb_take(&sb);
    if (r->filename) // at most 599 bytes, never half a character
        r->filename[lvsf_utf8_cut(r->filename, FILENAME_LEN)] = '\0';
    // The cut above may take the ".lrc" off a very long name; the extension is also kept in a
    // field of its own.
    r->language = lvsf_strdup(lang ? lang : "");
    r->ext = lvsf_strdup(".lrc");
    r->id = id.release();
    // Measured before the call, since release empties the owner and the order in which arguments
    // are evaluated is not fixed.
    const size_t lyric_len = std::strlen(lyric.get());
    lvsf_attach(r, lyric.release(), lyric_len);
    if (!r->filename || !r->language || !r->ext)
        return LVSF_ERR_OOM;
    // Reached only with a complete record, so the provider is not reported as working after a
    // failed copy.
    lvsf_set_status(LVSF_P_NETEASE, LVSF_ST_WORKING);
    return LVSF_OK;
}

namespace {

int search_by_request(const lvsf_query &q)
{
    // Fits the search to the one-argument form that the row's lvsf_reported template takes.
    return lvsf_netease_search(q.title, q.artist, q.lang);
}

} // namespace

// Its results come with their data: no download.
const lvsf_provider_desc lvsf_netease_row = {
    LVSF_P_NETEASE, [](const lvsf_query &q) { return q.title != nullptr; },
    lvsf_reported<search_by_request>, nullptr, nullptr};
