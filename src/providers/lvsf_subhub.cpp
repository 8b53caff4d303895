/*
 * Searches one hub address by hash, name or IMDb digits, and downloads by sending a chosen element
 * back to that same address. A result's link therefore holds JSON text rather than a web address,
 * and a download depends on the search having filled it. Both answers are JSON arrays whose
 * members may be spelled with a small or a capital first letter, so they are read through oget and
 * ostr. row_search runs either one search for the whole request or one per language, and folds the
 * partial outcomes in language order.
 */
#include "providers/lvsf_subhub.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/lvsf_codec.h"
#include "base/lvsf_error.h"
#include "base/lvsf_json.h"
#include "base/lvsf_lang.h"
#include "base/lvsf_outcome.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"
#include "transport/lvsf_http.h"

namespace {

constexpr int k_imdb_digits_max = 31;
constexpr size_t k_ext_max = 19;

// The member named first, else the member named second, of a non-empty object.
const lvsf_jval *oget(const lvsf_jval *v, const char *first, const char *second)
{
    if (!v || !v->IsObject() || v->MemberCount() == 0)
        return nullptr;
    const lvsf_jval *m = lvsf_jget(v, first);
    return m ? m : lvsf_jget(v, second);
}

// The text of the member oget picks. oget may return nullptr, which lvsf_jtext has to accept.
const char *ostr(const lvsf_jval *v, const char *first, const char *second)
{
    return lvsf_jtext(oget(v, first, second));
}

// A member that is missing or of another type leaves its field as the new result had it.
void read_counts(const lvsf_jval *sel, lvsf_result *r)
{
    const lvsf_jval *count = oget(sel, "downloadCount", "DownloadCount");
    if (count && count->IsNumber()) {
        double d = count->GetDouble();
        // The limits are applied before the cast, because converting a double outside int's range
        // is undefined. 3000000000 becomes 2147483647, 12.9 becomes 12, and anything negative
        // becomes -1.
        if (d < 0)
            r->download_count = -1;
        else if (d > 2147483647.0)
            r->download_count = 2147483647;
        else
            r->download_count = static_cast<int>(d);
    }
    const lvsf_jval *rating = oget(sel, "rating", "Rating");
    if (rating && rating->IsNumber() && rating->GetDouble() > 0) {
        // A rating is scaled by 100, rounded and capped: 7.256 gives 726, and both 10 and 12 give
        // 1000. Zero or less is treated as no rating.
        double p = rating->GetDouble() * 100.0;
        r->rating_permille = p > 1000.0 ? 1000 : static_cast<int>(p + 0.5);
    }
    const lvsf_jval *hi = oget(sel, "isHearingImpaired", "IsHearingImpaired");
    if (hi && hi->IsBool())
        r->hearing_impaired = hi->GetBool() ? 1 : 0;
}

// Adds one result per usable selection.
lvsf_found add_selections(const lvsf_jval &root)
{
    int usable = 0;
    for (const lvsf_jval &el : root.GetArray()) {
        const lvsf_jval *sel = oget(&el, "selection", "Selection");
        if (!sel || !sel->IsObject())
            continue;
        const char *id = ostr(sel, "id", "Id");
        // A selection without an id is passed over before a slot is taken, so it leaves no
        // half-filled result behind.
        if (!id || !*id)
            continue;
        const char *name = ostr(sel, "fileName", "FileName");
        const char *lang = ostr(sel, "language", "Language");
        lvsf_result *r = lvsf_add_result(LVSF_P_SUBHUB);
        if (!r)
            break;
        r->filename = lvsf_strdup(name ? name : "");
        r->language = lvsf_strdup(lang ? lang : "");
        r->ext = lvsf_strdup("");
        r->id = lvsf_strdup(id);
        // The whole element is kept, not just its selection, because lvsf_subhub_download sends
        // this text back. Members that are not read here travel with it.
        r->link = lvsf_json_write(el);
        read_counts(sel, r);
        const char *uploader = ostr(sel, "uploaderName", "UploaderName");
        r->uploader = lvsf_strdup(uploader ? uploader : "");
        r->match_method = LVSF_MATCH_FULLTEXT;
        if (!r->filename || !r->language || !r->ext || !r->id || !r->link || !r->uploader)
            return lvsf_found::out_of_memory;
        usable++;
    }
    if (usable == 0) {
        lvsf_set_err("subhub: no usable selections in response");
        return lvsf_found::nothing;
    }
    return lvsf_found::ok;
}

// Reads the first file of a parsed download answer into r.
lvsf_found take_file(const lvsf_jval &root, lvsf_result *r)
{
    if (!root.IsArray()) {
        lvsf_set_err("subhub: download response is not an array");
        return lvsf_found::unreadable;
    }
    if (root.Empty()) {
        lvsf_set_err("subhub: download returned no files");
        return lvsf_found::nothing;
    }
    const lvsf_jval &file = root[0];
    if (!file.IsObject()) {
        lvsf_set_err("subhub: download element is not an object");
        return lvsf_found::unreadable;
    }
    const lvsf_jval *b64 = oget(&file, "base64String", "Base64String");
    if (!b64 || !b64->IsString()) {
        lvsf_set_err("subhub: download has no base64String");
        return lvsf_found::unreadable;
    }
    // From the decode on, data belongs to this function: each failing path frees it, and
    // lvsf_attach takes it at the end. r is not touched until the decoded bytes have passed both
    // size checks.
    char *data = nullptr;
    size_t len = 0;
    int rc = lvsf_base64_decode(b64->GetString(), b64->GetStringLength(), &data, &len);
    if (rc == -2)
        return lvsf_found::out_of_memory;
    if (rc != 0) {
        lvsf_set_err("subhub: base64String is not valid base64");
        return lvsf_found::unreadable;
    }
    if (len == 0) {
        std::free(data);
        lvsf_set_err("subhub: empty subtitle");
        return lvsf_found::nothing;
    }
    if (len > LVSF_16MIB) {
        std::free(data);
        lvsf_set_err("subhub: subtitle over 16 MiB");
        return lvsf_found::unreadable;
    }
    const char *ext = ostr(&file, "extension", "Extension");
    if (ext && *ext && std::strlen(ext) <= k_ext_max) {
        // Up to 19 characters, an added dot and the NUL need 21 bytes. "srt" becomes ".srt",
        // ".srt" stays as it is, and a text of 20 characters is ignored.
        char text[k_ext_max + 2];
        std::snprintf(text, sizeof text, "%s%s", ext[0] == '.' ? "" : ".", ext);
        lvsf_replace_texts({{&r->ext, text}}); // out of memory keeps the search's text
    }
    const char *lang = ostr(&file, "language", "Language");
    // The file's language fills a gap and does not override what the search stored.
    if (lang && *lang && (!r->language || !*r->language))
        lvsf_replace_texts({{&r->language, lang}});
    lvsf_attach(r, data, len);
    return lvsf_found::ok;
}

// The search URL for one method, or nullptr with *rc set.
char *search_url(int method, const char *query, int64_t file_size, const char *languages, int *rc)
{
    lvsf_sb sb{};
    lvsf_sb_puts(&sb, lvsf_host(LVSF_P_SUBHUB));
    lvsf_sb_printf(&sb, "?method=%d", method);
    // Method 4 sends IMDb digits and method 1 a hash with the file size; any other number becomes
    // a search by name.
    if (method == 4) {
        char digits[k_imdb_digits_max + 1];
        int n = 0;
        // Non-digits are dropped and leading zeros kept, so "tt0111161" gives "0111161". Digits
        // past the 31st are ignored. A null query gives none and ends as an invalid argument.
        for (const char *p = query; p && *p && n < k_imdb_digits_max; p++)
            if (*p >= '0' && *p <= '9')
                digits[n++] = *p;
        digits[n] = '\0';
        if (n == 0) {
            // lvsf_sb_take is not reached on this path, so the buffer has to be freed by hand.
            std::free(sb.buf);
            lvsf_set_err("search_subhub: imdb id has no digits");
            *rc = LVSF_ERR_INVALID_ARG;
            return nullptr;
        }
        lvsf_sb_puts(&sb, "&imdbId=");
        lvsf_sb_puts(&sb, digits);
    } else if (method == 1) {
        lvsf_sb_puts(&sb, "&fileHash=");
        lvsf_sb_urlenc(&sb, query);
        lvsf_sb_printf(&sb, "&fileSize=%lld", static_cast<long long>(file_size));
    } else {
        lvsf_sb_puts(&sb, "&name=");
        lvsf_sb_urlenc(&sb, query);
    }
    const char *lang = lvsf_osdb_lang(languages);
    lvsf_sb_puts(&sb, "&lang=");
    lvsf_sb_urlenc(&sb, *lang ? lang : "eng");
    char *url = lvsf_sb_take(&sb);
    if (!url)
        *rc = LVSF_ERR_OOM;
    return url;
}

} // namespace

int lvsf_subhub_search(int method, const char *query, int64_t file_size, const char *languages)
{
    int rc = 0;
    char *url = search_url(method, query, file_size, languages, &rc);
    if (!url)
        return rc;
    rc = lvsf_fetch_and_read({LVSF_P_SUBHUB, "subhub"}, lvsf_plain_req(url, nullptr, nullptr),
                             lvsf_subhub_parse_search);
    std::free(url);
    return rc;
}

lvsf_found lvsf_subhub_parse_search(const char *body, size_t len)
{
    if (!body)
        return lvsf_found::unreadable;
    lvsf_found rc = lvsf_reader_guard(LVSF_P_SUBHUB, [&] {
        lvsf_jdoc doc;
        if (!lvsf_json_parse(doc, body, len)) {
            lvsf_set_err("subhub: search response is not JSON");
            return lvsf_found::unreadable;
        }
        // A JSON null and an empty array both mean that nothing was found, while any other
        // non-array counts as unreadable.
        if (doc.IsNull()) {
            lvsf_set_err("subhub: null result");
            return lvsf_found::nothing;
        }
        if (!doc.IsArray()) {
            lvsf_set_err("subhub: search response is not an array");
            return lvsf_found::unreadable;
        }
        if (doc.Empty()) {
            lvsf_set_err("subhub: no usable selections in response");
            return lvsf_found::nothing;
        }
        return add_selections(doc);
    });
    return rc == lvsf_found::out_of_memory ? lvsf_reader_oom(LVSF_P_SUBHUB) : rc;
}

int lvsf_subhub_download(lvsf_result *r)
{
    if (!r || !r->link) {
        lvsf_set_err("subhub: result has no selection");
        return LVSF_ERR_INVALID_ARG;
    }
    // The stored element goes out as the request body, to the address the searches use.
    lvsf_req req = lvsf_plain_req(lvsf_host(LVSF_P_SUBHUB), r->link, "application/json");
    req.decode_body = 1;
    lvsf_resp resp;
    int rc = lvsf_fetch_answer({LVSF_P_SUBHUB, "subhub download"}, req, &resp);
    if (rc != 0)
        return rc;
    // The parser decodes strings inside resp.body, so the answer must stay alive until it returns;
    // hold frees it afterwards.
    lvsf_resp_hold hold(&resp, lvsf_resp_free);
    return lvsf_found_code(lvsf_subhub_parse_download(resp.body, resp.body_len, r), false);
}

lvsf_found lvsf_subhub_parse_download(char *body, size_t len, lvsf_result *r)
{
    if (!body)
        return lvsf_found::unreadable;
    try {
        lvsf_jdoc doc;
        // The document's strings now lie in body, so whatever take_file keeps in r must be a copy.
        if (!lvsf_json_parse_in_place(doc, body, len)) {
            lvsf_set_err("subhub: download response is not JSON");
            return lvsf_found::unreadable;
        }
        return take_file(doc, r);
    } catch (const std::bad_alloc &) {
        return lvsf_found::out_of_memory;
    }
}

namespace {

constexpr int k_fulltext = 2; // the search method by file name
constexpr size_t k_max_languages = 4;

int search_by_request(const lvsf_query &q)
{
    // A request that names a method has its query and file size passed on as they stand. Otherwise
    // the search is by name, with a file size of 0.
    if (q.hub_method)
        return lvsf_subhub_search(q.hub_method, q.query, q.file_size, q.lang);
    return lvsf_subhub_search(k_fulltext, lvsf_query_text(q), 0, q.lang);
}

// The first four languages of the request, as the hub names them; English
// without any.
std::vector<std::string> languages_of(const lvsf_query &q)
{
    char list[256];
    lvsf_lang_list(q.lang ? q.lang : "eng", LVSF_LANG_ISO6392, list, sizeof list);
    std::vector<std::string> langs;
    // Empty entries are skipped: in "eng,,fre" the pointer moves on by 4, by 1, then by 3 to the
    // closing NUL, which yields two languages.
    for (const char *p = list; *p && langs.size() < k_max_languages;) {
        const char *comma = std::strchr(p, ',');
        const size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        if (n)
            langs.emplace_back(p, n);
        p += comma ? n + 1 : n;
    }
    if (langs.empty())
        langs.emplace_back("eng");
    return langs;
}

// With each_language, one language per request (all at once when
// concurrent): the languages folded in order, working when any found
// something, else the first real failure with its message. Once the search
// deadline has passed no further language is asked, and the hub counts as
// cut off.
void row_search(const lvsf_query &q, lvsf_outcome &out)
{
    if (!q.each_language) {
        lvsf_reported<search_by_request>(q, out);
        return;
    }
    // Declared outside the callback because its message is still needed once lvsf_report has
    // returned.
    lvsf_first_failure failure;
    lvsf_report(out, [&] {
        const std::vector<std::string> langs = languages_of(q);
        std::vector<lvsf_outcome> parts(langs.size());
        // The tasks may run at the same time, and each writes just its own index of these presized
        // vectors, so no lock is needed. vector<bool> would not do: it packs neighbouring flags
        // into shared storage, and concurrent writes to them would race.
        std::vector<char> asked(langs.size(), 0);
        lvsf_run_all(langs.size(), q.concurrent, [&](size_t i) {
            // The first language is asked even when no time is left, so at least one part holds a
            // real outcome.
            if (i > 0 && lvsf_deadline_left() == 0)
                return;
            asked[i] = 1;
            // Each task changes its own copy of the query. The copy's lang points into langs,
            // which must not change while the tasks run.
            lvsf_query one = q;
            one.lang = langs[i].c_str();
            lvsf_report(parts[i], [&] {
                int rc = search_by_request(one);
                lvsf_pop_incomplete();
                return rc;
            });
        });
        bool found = false;
        // Folding goes by index, so the order does not depend on which request finished first. A
        // part that was not asked holds no outcome, so it is neither folded nor counted as a
        // failure.
        for (size_t i = 0; i < parts.size(); i++) {
            if (!asked[i]) {
                lvsf_note_cut_off(LVSF_P_SUBHUB);
                continue;
            }
            lvsf_fold(parts[i]);
            if (parts[i].code == LVSF_OK)
                found = true;
            else
                failure.take(parts[i].code, parts[i].code_message, parts[i].code_shown);
        }
        // This comes after the folds, so one successful language settles the status even if
        // another failed.
        if (found)
            lvsf_set_status(LVSF_P_SUBHUB, LVSF_ST_WORKING);
        return found ? LVSF_OK : failure.code;
    });
    // The callback returns just a number; the first failure's texts are added here to match it.
    if (out.code == failure.code) {
        // Moves: they cannot throw on the row's thread.
        out.code_message = std::move(failure.message);
        out.code_shown = std::move(failure.shown);
    }
}

} // namespace

// The predicate looks at the query text alone, whereas SubDL's row also accepts a request that has
// just an IMDb id.
const lvsf_provider_desc lvsf_subhub_row = {
    LVSF_P_SUBHUB, [](const lvsf_query &q) { return lvsf_query_text(q) != nullptr; }, row_search,
    lvsf_subhub_download, nullptr};
