/*
 * Looks up subtitles by IMDb id, optionally narrowed by season, episode and file hash, and turns
 * the JSON answer into results. The request address carries no language, so the search builds a
 * comma-delimited filter and the parser drops elements that do not match it. The inner parse runs
 * inside lvsf_reader_guard through the public wrapper. Each result stores its own address, so a
 * download goes straight to lvsf_url_download without another lookup.
 */
#include "providers/lvsf_stremio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_json.h"
#include "base/lvsf_lang.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_utf8.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"
#include "transport/lvsf_http.h"

namespace {

lvsf_found nothing_found()
{
    lvsf_set_err("stremio-osdb: no subtitles for this title/language");
    return lvsf_found::nothing;
}

// The element's id as text into buf, or nullptr when it has none usable.
const char *element_id(const lvsf_jval &el, char *buf, size_t size)
{
    // A string id is returned without using buf, while a number is printed into it, so the caller
    // must copy the text before the next element. The unsigned branch takes values above the
    // signed 64-bit range; fractions, booleans and other types give nullptr.
    const lvsf_jval *v = lvsf_jget(&el, "id");
    if (!v)
        return nullptr;
    if (v->IsString())
        return lvsf_jtext(v);
    if (v->IsInt64())
        std::snprintf(buf, size, "%lld", static_cast<long long>(v->GetInt64()));
    else if (v->IsUint64())
        std::snprintf(buf, size, "%llu", static_cast<unsigned long long>(v->GetUint64()));
    else
        return nullptr;
    return buf;
}

// Language row of the element when it passes the filter; -2 when it does not.
int element_lang(const char *lang, const char *filter)
{
    // Without a filter an unknown language is kept and its negative row is passed on; with one it
    // cannot match and is rejected. The caller tells the two apart by -2, so lvsf_lang_find must
    // not return that value for an unknown language.
    int row = lvsf_lang_find(lang);
    if (!filter)
        return row;
    if (row < 0)
        return -2;
    char item[16];
    // The commas on both sides force a whole-code match: ",eng," is found in ",fre,eng," but never
    // inside a longer item.
    std::snprintf(item, sizeof item, ",%s,", lvsf_lang_table[row].iso6392);
    return std::strstr(filter, item) ? row : -2;
}

lvsf_found parse(const char *body, size_t len, const char *filter)
{
    lvsf_jdoc doc;
    if (!body || !lvsf_json_parse(doc, body, len)) {
        lvsf_set_err("stremio-osdb: response is not JSON");
        return lvsf_found::unreadable;
    }
    const lvsf_jval *subs = lvsf_jarr(&doc, "subtitles");
    if (!subs) {
        lvsf_set_err("stremio-osdb: no subtitles array");
        return lvsf_found::unreadable;
    }
    int added = 0;
    for (const lvsf_jval &el : subs->GetArray()) {
        if (!el.IsObject() || el.ObjectEmpty())
            continue;
        char idbuf[32];
        const char *id = element_id(el, idbuf, sizeof idbuf);
        const char *url = lvsf_jstr(&el, "url");
        if (!id || !url || !lvsf_http_url(url) || !*id)
            continue;
        const char *lang = lvsf_jstr(&el, "lang");
        int row = element_lang(lang, filter);
        if (row == -2)
            continue;

        lvsf_result *r = lvsf_add_result(LVSF_P_STREMIO_OSDB);
        // When the list takes no more, results already added still make the answer a success.
        if (!r)
            return added ? lvsf_found::ok : nothing_found();
        added++;

        const char *n = lvsf_jstr(&el, "subtitleFileName");
        const char *m = lvsf_jstr(&el, "movieReleaseName");
        // The given file name is used without adding an extension; the release name or, failing
        // that, the id gets ".srt", so an element with only id 123 becomes "123.srt".
        const std::string name =
            n && *n ? lvsf_utf8_prefix(n, 590) : lvsf_utf8_prefix(m && *m ? m : id, 500) + ".srt";
        char ext[16];
        // A given file name may lack a subtitle extension, in which case ".srt" is assumed for the
        // ext field while the name stays unchanged.
        if (!lvsf_name_sub_ext(name.c_str(), ext, sizeof ext))
            std::strcpy(ext, ".srt");

        r->id = lvsf_strdup(id);
        r->filename = lvsf_strdup(name.c_str());
        // Known languages are stored by their table code, unknown ones as the answer spelled them,
        // and a missing one as empty text, since null would read as a failed copy below.
        r->language = lvsf_strdup(row >= 0 ? lvsf_lang_table[row].iso6391 : lang ? lang : "");
        r->ext = lvsf_strdup(ext);
        r->url = lvsf_strdup(url);
        r->uploader = lvsf_strdup("");
        const char *method = lvsf_jstr(&el, "m");
        // Anything but "h", a missing field included, counts as a match by IMDb id.
        r->match_method = method && std::strcmp(method, "h") == 0 ? LVSF_MATCH_HASH : LVSF_MATCH_IMDB;
        if (!r->id || !r->filename || !r->language || !r->ext || !r->url || !r->uploader) {
            lvsf_set_err("stremio-osdb: out of memory");
            return lvsf_found::out_of_memory;
        }
    }
    return added ? lvsf_found::ok : nothing_found();
}

} // namespace

int lvsf_stremio_search(const lvsf_query *q)
{
    char digits[16];
    if (!q->imdb_id || !lvsf_imdb_digits(q->imdb_id, digits, sizeof digits)) {
        lvsf_set_err("stremio-osdb: needs an imdb_id");
        return LVSF_ERR_INVALID_ARG;
    }
    char id[32];
    // Pads to at least seven digits: 133093 gives "tt0133093", while an eight-digit id stays as it
    // is. The digits buffer holds 15 at most, so the conversion cannot overflow.
    std::snprintf(id, sizeof id, "tt%07lld", std::strtoll(digits, nullptr, 10));

    lvsf_sb sb{};
    lvsf_sb_puts(&sb, lvsf_host(LVSF_P_STREMIO_OSDB));
    // One positive number is enough to ask for a series, and the other then defaults to 1: season
    // 2 with episode 0 asks for ":2:1".
    if (q->season > 0 || q->episode > 0)
        lvsf_sb_printf(&sb, "/subtitles/series/%s:%d:%d", id, q->season > 0 ? q->season : 1,
                       q->episode > 0 ? q->episode : 1);
    else
        lvsf_sb_printf(&sb, "/subtitles/movie/%s", id);
    // Hash and size are sent together or not at all; a hash of another length is left out and the
    // search goes by id alone.
    if (q->hash_osdb && std::strlen(q->hash_osdb) == 16 && q->file_size > 0) {
        lvsf_sb_puts(&sb, "/videoHash=");
        lvsf_sb_urlenc(&sb, q->hash_osdb);
        lvsf_sb_printf(&sb, "&videoSize=%lld", static_cast<long long>(q->file_size));
    }
    lvsf_sb_puts(&sb, ".json");
    char *url = lvsf_sb_take(&sb);
    if (!url)
        return LVSF_ERR_OOM;

    char filter[300] = "";
    if (q->lang && *q->lang) {
        char codes[256];
        lvsf_lang_list(q->lang, LVSF_LANG_ISO6392, codes, sizeof codes);
        // If no code comes out of the language list, the filter stays empty and is passed as
        // nullptr below, which keeps elements of any language.
        if (*codes)
            std::snprintf(filter, sizeof filter, ",%s,", codes);
    }

    lvsf_req req{};
    req.url = url;
    req.max_body = LVSF_8MIB;
    req.follow_redirects = 1;
    int rc = lvsf_fetch_and_read({LVSF_P_STREMIO_OSDB, "stremio-osdb"}, req,
                                 [&](const char *body, size_t len) {
                                     return lvsf_stremio_parse(body, len, *filter ? filter : nullptr);
                                 });
    // req.url points to this string, so it can be released only after the fetch has returned.
    std::free(url);
    return rc;
}

lvsf_found lvsf_stremio_parse(const char *body, size_t len, const char *filter)
{
    return lvsf_reader_guard(LVSF_P_STREMIO_OSDB, [&] { return parse(body, len, filter); });
}

namespace {

int search_by_request(const lvsf_query &q)
{
    return lvsf_stremio_search(&q);
}

} // namespace

// The condition checks just that an id is present; lvsf_stremio_search still rejects one without
// usable digits.
const lvsf_provider_desc lvsf_stremio_row = {
    LVSF_P_STREMIO_OSDB, [](const lvsf_query &q) { return q.imdb_id != nullptr; },
    lvsf_reported<search_by_request>,
    [](lvsf_result *r) { return lvsf_url_download(LVSF_P_STREMIO_OSDB, r); }, nullptr};
