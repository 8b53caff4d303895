/*
 * Builds one search URL from a query, reads the JSON answer into result slots, and later turns a
 * chosen result's zip archive into a single subtitle. A search needs an API key and passes from
 * search_url to lvsf_fetch_and_read, which is handed lvsf_subdl_parse for the body. The parser
 * stores a download URL in each result and leaves ext empty. lvsf_subdl_download works from that
 * URL and replaces filename and ext with those of the unpacked member, so the names set by a
 * search are provisional.
 */
#include "providers/lvsf_subdl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <zlib.h>

#include "base/lvsf_codec.h"
#include "base/lvsf_error.h"
#include "base/lvsf_json.h"
#include "base/lvsf_keys.h"
#include "base/lvsf_lang.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_utf8.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"
#include "transport/lvsf_http.h"

namespace {

constexpr char k_subdl_download_origin[] = "https://dl.subdl.com";

constexpr size_t k_max_url = 300;

// A member that is a whole number, or 0.
int whole(const lvsf_jval *obj, const char *name)
{
    // 0 stands for missing, not whole, negative and too large alike. The range is tested before
    // the cast, so the narrowing cannot overflow: 99999 is kept, 100000 gives 0.
    const lvsf_jval *v = lvsf_jget(obj, name);
    return lvsf_jis_int(v) && v->GetInt64() > 0 && v->GetInt64() <= 99999 ? static_cast<int>(v->GetInt64()) : 0;
}

// What the answer says of a subtitle's video: its release names (the first),
// season and episode, and the film's title, year and IMDb id when the answer
// names one film; false when memory runs out.
bool read_facts(lvsf_facts &f, const lvsf_jval &subtitle, const lvsf_jval *film)
{
    const char *release = lvsf_jstr(&subtitle, "release_name");
    const lvsf_jval *releases = lvsf_jarr(&subtitle, "releases");
    // An empty release_name counts as missing. The type test must come before GetString, which is
    // valid on string values alone.
    if ((!release || !*release) && releases && !releases->Empty() && (*releases)[0].IsString())
        release = (*releases)[0].GetString();
    f.season = whole(&subtitle, "season");
    f.episode = whole(&subtitle, "episode");
    // film may be nullptr here, so the lookups have to accept a null object.
    const char *title = lvsf_jstr(film, "name");
    f.year = whole(film, "year");
    f.imdb = lvsf_fact_imdb(lvsf_jstr(film, "imdb_id"));
    return lvsf_fact_text(&f.release, release, release ? std::strlen(release) : 0) &&
           lvsf_fact_text(&f.title, title, title ? std::strlen(title) : 0);
}

// Adds the results of one answer's subtitles list; film: the answer's one
// film, or nullptr.
lvsf_found add_subtitles(const lvsf_jval &list, const lvsf_jval *film)
{
    int added = 0;
    for (const lvsf_jval &el : list.GetArray()) {
        const char *path = lvsf_jstr(&el, "url");
        // The path is glued to the origin, so it must begin with a slash or its text would run on
        // into the host name. Two dots anywhere drop the entry, even within a file name such as
        // "/a..b.zip".
        if (!path || path[0] != '/' || std::strstr(path, "..") || std::strlen(path) > k_max_url)
            continue;
        lvsf_result *r = lvsf_add_result(LVSF_P_SUBDL);
        // Without a free slot the loop ends, and results already added are kept.
        if (!r)
            break;
        added++;
        const char *release = lvsf_jstr(&el, "release_name");
        const char *name = lvsf_jstr(&el, "name");
        const char *language = lvsf_jstr(&el, "language");
        const char *author = lvsf_jstr(&el, "author");

        const char *slash = std::strrchr(path, '/');
        char archive[320];
        // "/x/12-34.zip" becomes "12-34", which serves as the id and as the last choice for a file
        // name. A path has at most 300 bytes, so it fits.
        std::snprintf(archive, sizeof archive, "%s", slash ? slash + 1 : path);
        if (char *zip = std::strstr(archive, ".zip"))
            *zip = '\0';

        const char *base = release && *release ? release : name && *name ? name : archive;
        char filename[600];
        // 500 bytes of base, ".srt" and the NUL make 505, within the 600. The ending is a
        // placeholder until the download supplies the member's own name.
        std::snprintf(filename, sizeof filename, "%.*s.srt",
                      static_cast<int>(lvsf_utf8_cut(base, 500)), base);
        const std::string url = std::string(k_subdl_download_origin) + path;

        char lang[8] = "";
        if (language) {
            int row = lvsf_lang_find(language);
            if (row >= 0) {
                std::snprintf(lang, sizeof lang, "%s", lvsf_lang_table[row].iso6391);
            } else {
                // A code the table doesn't know is kept in lower case. The limit of 7 leaves the
                // eighth byte for the NUL, so an unknown "ABCDEFGHI" is stored as "abcdefg".
                size_t n = lvsf_utf8_cut(language, 7);
                for (size_t i = 0; i < n; i++)
                    lang[i] = lvsf_lower(language[i]);
                lang[n] = '\0';
            }
        }

        r->id = lvsf_strdup(archive);
        r->filename = lvsf_strdup(filename);
        r->language = lvsf_strdup(lang);
        r->ext = lvsf_strdup("");
        r->url = lvsf_strdup(url.c_str());
        r->uploader = lvsf_strdup(author ? author : "");
        r->match_method = LVSF_MATCH_IMDB;
        const lvsf_jval *hi = lvsf_jget(&el, "hi");
        // A missing or non-boolean hi leaves the value the new result came with.
        if (hi && hi->IsBool())
            r->hearing_impaired = hi->GetBool() ? 1 : 0;
        if (!r->id || !r->filename || !r->language || !r->ext || !r->url || !r->uploader ||
            !read_facts(r->facts, el, film))
            return lvsf_found::out_of_memory;
    }
    if (added == 0) {
        lvsf_set_err("subdl: no subtitles");
        return lvsf_found::nothing;
    }
    return lvsf_found::ok;
}

// The search URL, or nullptr with *rc set.
char *search_url(const lvsf_query *q, const char *key, int *rc)
{
    lvsf_sb sb{};
    // The text contains the API key, so the error path below and lvsf_subdl_search both release it
    // with lvsf_wipe_free instead of a plain free.
    sb.wipe = 1;
    lvsf_sb_puts(&sb, lvsf_host(LVSF_P_SUBDL));
    lvsf_sb_puts(&sb, "/subtitles?api_key=");
    lvsf_sb_urlenc(&sb, key);
    char digits[16];
    if (q->imdb_id && lvsf_imdb_digits(q->imdb_id, digits, sizeof digits)) {
        // The number is padded to at least seven digits: "1234" is sent as tt0001234, while
        // 12345678 keeps its eight digits.
        lvsf_sb_printf(&sb, "&imdb_id=tt%07lld", std::strtoll(digits, nullptr, 10));
    } else {
        const char *text = q->query && *q->query       ? q->query
                           : q->filename && *q->filename ? q->filename
                                                         : nullptr;
        if (!text) {
            lvsf_wipe_free(sb.buf);
            lvsf_set_err("subdl: needs imdb_id or query");
            *rc = LVSF_ERR_INVALID_ARG;
            return nullptr;
        }
        lvsf_sb_puts(&sb, "&film_name=");
        lvsf_sb_urlenc(&sb, text);
    }
    // Either number alone makes it a series: season 0 with episode 5 sends type=tv and
    // episode_number=5, without a season_number.
    lvsf_sb_printf(&sb, "&type=%s", q->season > 0 || q->episode > 0 ? "tv" : "movie");
    if (q->season > 0)
        lvsf_sb_printf(&sb, "&season_number=%d", q->season);
    if (q->episode > 0)
        lvsf_sb_printf(&sb, "&episode_number=%d", q->episode);
    char langs[200];
    lvsf_lang_list(q->lang, LVSF_LANG_SUBDL, langs, sizeof langs);
    if (langs[0]) {
        lvsf_sb_puts(&sb, "&languages=");
        lvsf_sb_puts(&sb, langs);
    }
    lvsf_sb_puts(&sb, "&subs_per_page=30&hi=1");
    // The appends above are unchecked; lack of memory shows up here, as a null result.
    char *url = lvsf_sb_take(&sb);
    if (!url)
        *rc = LVSF_ERR_OOM;
    return url;
}

} // namespace

int lvsf_subdl_search(const lvsf_query *q)
{
    const char *key = lvsf_api_key(LVSF_P_SUBDL);
    if (!key) {
        lvsf_set_status(LVSF_P_SUBDL, LVSF_ST_RESTRICTED);
        lvsf_set_err("subdl: no Api-Key (lvsubfetch_set_provider_api_key)");
        return LVSF_ERR_RESTRICTED;
    }
    int rc = 0;
    char *url = search_url(q, key, &rc);
    if (!url)
        return rc;
    lvsf_req req{};
    // The request borrows url, which must therefore outlive the fetch and is freed after it on
    // success and failure alike.
    req.url = url;
    req.needs_headers = 1;
    req.max_body = LVSF_8MIB;
    req.secret = 1; // the URL holds the key
    rc = lvsf_fetch_and_read({LVSF_P_SUBDL, "subdl"}, req, lvsf_subdl_parse);
    lvsf_wipe_free(url);
    return rc;
}

lvsf_found lvsf_subdl_parse(const char *body, size_t len)
{
    lvsf_found rc = lvsf_reader_guard(LVSF_P_SUBDL, [&] {
        lvsf_jdoc doc;
        if (!body || !lvsf_json_parse(doc, body, len)) {
            lvsf_set_err("subdl: response is not JSON");
            return lvsf_found::unreadable;
        }
        const lvsf_jval *status = lvsf_jget(&doc, "status");
        // This comes before the array test so that a refusal reports its own error text even when
        // it has no subtitles member. A missing or non-boolean status is not a refusal.
        if (status && status->IsBool() && !status->GetBool()) {
            const char *error = lvsf_jstr(&doc, "error");
            lvsf_set_err("subdl: %s", error ? error : "status false");
            return lvsf_found::nothing;
        }
        const lvsf_jval *list = lvsf_jarr(&doc, "subtitles");
        if (!list) {
            lvsf_set_err("subdl: no subtitles array");
            return lvsf_found::unreadable;
        }
        if (list->Empty()) {
            lvsf_set_err("subdl: no subtitles");
            return lvsf_found::nothing;
        }
        const lvsf_jval *films = lvsf_jarr(&doc, "results");
        // With two or more films nothing here tells which one a subtitle belongs to, so none is
        // used.
        const lvsf_jval *film = films && films->Size() == 1 && (*films)[0].IsObject() ? &(*films)[0] : nullptr;
        return add_subtitles(*list, film);
    });
    return rc == lvsf_found::out_of_memory ? lvsf_reader_oom(LVSF_P_SUBDL) : rc;
}

int lvsf_subdl_download(lvsf_result *r)
{
    // The copy shares its pointers with *r, so nothing but the newly fetched data may be freed
    // through it. The archive lands in the copy, and *r stays unchanged until a subtitle has been
    // unpacked.
    lvsf_result scratch = *r;
    scratch.data = nullptr;
    scratch.data_len = 0;
    scratch.downloaded = 0;
    int rc = lvsf_url_download(LVSF_P_SUBDL, &scratch);
    if (rc != 0)
        return rc;
    char *data = nullptr, *member = nullptr;
    size_t len = 0;
    // A stored member takes over the archive's block.
    int z = lvsf_unzip_subtitle_take(&scratch.data, scratch.data_len, &data, &len, &member);
    std::free(scratch.data);
    if (z == -4)
        return LVSF_ERR_OOM;
    if (z == -2) {
        lvsf_set_err("subdl: zip has no subtitle file");
        return LVSF_ERR_EMPTY;
    }
    if (z != 0) {
        lvsf_set_err("subdl: not a readable zip (%d)", z);
        return LVSF_ERR_PARSE;
    }
    // Archives made on Windows may separate folders with "\" too.
    const char *base = member;
    // "Subs\en/Film.srt" leaves "Film.srt". base points into member, which must live until the
    // texts have been copied.
    for (const char *p = member; *p; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    const char *dot = std::strrchr(base, '.');
    char ext[16] = "";
    // Dot and suffix may take 15 bytes, plus the NUL. ".SRT" becomes ".srt"; a longer suffix
    // leaves ext empty.
    if (dot && std::strlen(dot) <= 15) {
        size_t i = 0;
        for (; dot[i]; i++)
            ext[i] = lvsf_lower(dot[i]);
        ext[i] = '\0';
    }
    bool renamed = lvsf_replace_texts({{&r->filename, base}, {&r->ext, ext}});
    std::free(member);
    // data has not been handed to lvsf_attach yet, so it is still freed here.
    if (!renamed) {
        std::free(data);
        return LVSF_ERR_OOM;
    }
    return lvsf_attach(r, data, len);
}

namespace {

int search_by_request(const lvsf_query &q)
{
    return lvsf_subdl_search(&q);
}

} // namespace

const lvsf_provider_desc lvsf_subdl_row = {
    LVSF_P_SUBDL, [](const lvsf_query &q) { return lvsf_query_text(q) || q.imdb_id; },
    lvsf_reported<search_by_request>, lvsf_subdl_download, nullptr};
