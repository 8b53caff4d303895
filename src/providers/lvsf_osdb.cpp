#include "providers/lvsf_osdb.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/lvsf_codec.h"
#include "base/lvsf_error.h"
#include "base/lvsf_lang.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "providers/lvsf_osdb_xmlrpc.h"
#include "providers/lvsf_provider.h"
#include "transport/lvsf_http.h"

namespace {

// Owned session token, null while logged out. login replaces it and lvsf_osdb_reset frees it, so
// no pointer to it may be kept across either call.
char *g_token;

// The short link to the VIP page and the domain-form name before " VIP".

constexpr int k_search_limit = 100;
// Download texts longer than this are read where they stand in the answer.
constexpr size_t k_span_min = 65536;

// Anonymous login: empty user, password and language, then the client's
// user-agent identifier.
constexpr char k_login_body[] =
    "<?xml version=\"1.0\"?><methodCall><methodName>LogIn</methodName><params>"
    "<param><value><string></string></value></param>"
    "<param><value><string></string></value></param>"
    "<param><value><string></string></value></param>"
    "<param><value><string>qelmorap</string></value></param>"
    "</params></methodCall>";

// Releases the whole answer tree on every return path. Strings obtained with lvsf_xv_str point
// into that tree, so a parser must copy what it keeps before its root goes out of scope.
struct xv_deleter {
    void operator()(lvsf_xv *v) const { lvsf_xv_free(v); }
};
using xv_ptr = std::unique_ptr<lvsf_xv, xv_deleter>;

// The status number: up to three leading decimal digits.
int status_number(const char *status)
{
    // "200 OK" gives 200 and a text without leading digits gives 0, which no caller takes for
    // success. The limit of three digits also keeps the sum from overflowing.
    int n = 0;
    for (int i = 0; i < 3 && status[i] >= '0' && status[i] <= '9'; i++)
        n = n * 10 + (status[i] - '0');
    return n;
}

// Parses the answer of method into its top struct and status text; 0, or 3
// with the message set.
lvsf_found open_answer(const char *method, const char *body, size_t len, xv_ptr &root,
                const char **status, size_t copy_max = SIZE_MAX)
{
    int fault = 0;
    root.reset(lvsf_xmlrpc_parse(body, len, &fault, copy_max));
    if (!root) {
        lvsf_set_err("osdb %s: response is not XML-RPC", method);
        return lvsf_found::unreadable;
    }
    if (fault || root->type != LVSF_XV_STRUCT) {
        lvsf_set_err("osdb %s: fault", method);
        return lvsf_found::unreadable;
    }
    *status = lvsf_xv_str(root.get(), "status");
    if (!*status) {
        lvsf_set_err("osdb %s: status '%s'", method, "(none)");
        return lvsf_found::unreadable;
    }
    return lvsf_found::ok;
}

// Keeps the service's own status text in the message. The caller decides which numbers count as
// restricted, since the set differs between login, search and download.
lvsf_found status_fail(const char *method, const char *status, bool restricted)
{
    lvsf_set_err("osdb %s: status '%s'", method, status);
    return restricted ? lvsf_found::refused : lvsf_found::unreadable;
}

// One call: POST body to the XML-RPC endpoint; *out is the answer on success.
// A download's answer has its content encoding decoded.
int rpc(const char *body, bool download, char **out, size_t *out_len)
{
    *out = nullptr;
    *out_len = 0;
    lvsf_req req = lvsf_plain_req(lvsf_host(LVSF_P_OSDB), body, "text/xml");
    req.decode_body = download;
    lvsf_resp resp;
    int rc = lvsf_fetch_answer({LVSF_P_OSDB, "osdb"}, req, &resp);
    if (rc != 0)
        return rc;
    *out = lvsf_resp_take_body(&resp, out_len);
    return 0;
}

// What one call to the service came to: the code of an exchange that
// failed, else what the reader found in the answer.
struct call_outcome {
    // When this is not LVSF_OK no answer was read, and found is only a filler that must not be
    // looked at.
    int code;
    lvsf_found found;
};

// Fetches a new token into g_token. The provider status is set here for a refused or unreadable
// login, while a failed exchange returns its code before any parsing.
call_outcome login()
{
    char *resp = nullptr;
    size_t len = 0;
    if (int rc = rpc(k_login_body, false, &resp, &len))
        return {rc, lvsf_found::ok};
    char *token = nullptr;
    lvsf_found found = lvsf_osdb_parse_login(resp, len, &token);
    std::free(resp);
    // The old token is freed only once a new one is in hand, so a failed login leaves g_token as
    // it was.
    if (found == lvsf_found::ok) {
        std::free(g_token);
        g_token = token;
    } else if (found == lvsf_found::unreadable) {
        lvsf_set_status(LVSF_P_OSDB, LVSF_ST_PARSED_NOTHING);
    } else if (found == lvsf_found::refused) {
        lvsf_set_status(LVSF_P_OSDB, LVSF_ST_RESTRICTED);
    }
    return {LVSF_OK, found};
}

// Writes the opening of a call with the token as its first parameter and leaves the params element
// open. The caller must append the remaining parameters and the closing tags.
void call_start(lvsf_sb *sb, const char *method)
{
    lvsf_sb_puts(sb, "<?xml version=\"1.0\"?><methodCall><methodName>");
    lvsf_sb_puts(sb, method);
    lvsf_sb_puts(sb, "</methodName><params><param><value><string>");
    lvsf_sb_xml_escape(sb, g_token);
    lvsf_sb_puts(sb, "</string></value></param>");
}

// Only the value is escaped. The name goes in as it is, so it has to be a plain literal without
// markup characters.
void string_member(lvsf_sb *sb, const char *name, const char *value)
{
    lvsf_sb_puts(sb, "<member><name>");
    lvsf_sb_puts(sb, name);
    lvsf_sb_puts(sb, "</name><value><string>");
    lvsf_sb_xml_escape(sb, value);
    lvsf_sb_puts(sb, "</string></value></member>");
}

// A number above 0 as a string member, like every other search member;
// nothing for 0 or less.
void positive_member(lvsf_sb *sb, const char *name, int value)
{
    if (value <= 0)
        return;
    // The largest 32-bit value, 2147483647, needs ten digits and a terminator, so 16 bytes are
    // enough.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    string_member(sb, name, text);
}

// Builds the search request as an owned string, which the caller must check for null and free. The
// language member is left out when lvsf_osdb_lang yields an empty text.
char *search_body(const char *hash, int64_t file_size, const char *query, int season, int episode,
                  const char *langs)
{
    lvsf_sb sb{};
    call_start(&sb, "SearchSubtitles");
    lvsf_sb_puts(&sb, "<param><value><array><data><value><struct>");
    const char *codes = lvsf_osdb_lang(langs);
    if (*codes)
        string_member(&sb, "sublanguageid", codes);
    // Hash and size are used only as a pair. If either is unusable the search falls back to text,
    // and the two kinds of criteria are never mixed in one request.
    if (hash && *hash && file_size > 0) {
        string_member(&sb, "moviehash", hash);
        // The size travels as a double because an XML-RPC int has 32 bits: a file of 5000000000
        // bytes would not fit. It is still printed as whole digits.
        lvsf_sb_printf(&sb,
                       "<member><name>moviebytesize</name><value><double>%lld</double></value>"
                       "</member>",
                       static_cast<long long>(file_size));
    } else {
        string_member(&sb, "query", query ? query : "");
        positive_member(&sb, "season", season);
        positive_member(&sb, "episode", episode);
    }
    // Closes the criteria list and adds a second parameter, a struct that caps the number of
    // entries asked for.
    lvsf_sb_printf(&sb,
                   "</struct></value></data></array></value></param><param><value><struct>"
                   "<member><name>limit</name><value><int>%d</int></value></member></struct>"
                   "</value></param></params></methodCall>",
                   k_search_limit);
    return lvsf_sb_take(&sb);
}

// Asks for a single file, which is why lvsf_osdb_parse_download looks only at the first item of
// the answer.
char *download_body(const char *id)
{
    lvsf_sb sb{};
    call_start(&sb, "DownloadSubtitles");
    lvsf_sb_puts(&sb, "<param><value><array><data><value><string>");
    lvsf_sb_xml_escape(&sb, id);
    lvsf_sb_puts(&sb, "</string></value></data></array></value></param></params></methodCall>");
    return lvsf_sb_take(&sb);
}

bool nonempty(const char *s)
{
    return s && *s;
}

// Copies s, or "" when s is none; false when the copy fails.
bool copy_text(char **dst, const char *s)
{
    *dst = lvsf_strdup(s ? s : "");
    return *dst != nullptr;
}

// Only a missing text is unknown. Anything present other than the two exact names counts as a
// full-text match.
int match_method(const char *matched_by)
{
    if (!matched_by)
        return LVSF_MATCH_UNKNOWN;
    if (std::strcmp(matched_by, "moviehash") == 0)
        return LVSF_MATCH_HASH;
    if (std::strcmp(matched_by, "imdbid") == 0)
        return LVSF_MATCH_IMDB;
    return LVSF_MATCH_FULLTEXT;
}

// The service's record of the subtitle's video; false when memory runs out.
bool read_facts(lvsf_facts &f, const lvsf_xv *e)
{
    const char *release = lvsf_xv_str(e, "MovieReleaseName");
    const char *title = lvsf_xv_str(e, "MovieName");
    f.year = lvsf_fact_number(lvsf_xv_str(e, "MovieYear"));
    f.imdb = lvsf_fact_imdb(lvsf_xv_str(e, "IDMovieImdb"));
    f.imdb_parent = lvsf_fact_imdb(lvsf_xv_str(e, "SeriesIMDBParent"));
    f.season = lvsf_fact_number(lvsf_xv_str(e, "SeriesSeason"));
    f.episode = lvsf_fact_number(lvsf_xv_str(e, "SeriesEpisode"));
    return lvsf_fact_text(&f.release, release, release ? std::strlen(release) : 0) &&
           lvsf_fact_text(&f.title, title, title ? std::strlen(title) : 0);
}

// Fills r from one SearchSubtitles entry; false when a copy fails.
bool fill_result(lvsf_result *r, const lvsf_xv *e)
{
    const char *iso = lvsf_xv_str(e, "ISO639");
    const char *lang = nonempty(iso) ? iso : lvsf_xv_str(e, "SubLanguageID");
    const char *format = lvsf_xv_str(e, "SubFormat");
    size_t format_len = format ? std::strlen(format) : 0;
    bool ok = copy_text(&r->filename, lvsf_xv_str(e, "SubFileName")) && copy_text(&r->language, lang);
    if (ok && format_len >= 1 && format_len <= 15) {
        lvsf_sb sb{};
        lvsf_sb_putc(&sb, '.');
        lvsf_sb_puts(&sb, format);
        ok = (r->ext = lvsf_sb_take(&sb)) != nullptr;
    } else if (ok) {
        ok = copy_text(&r->ext, "");
    }
    ok = ok && copy_text(&r->id, lvsf_xv_str(e, "IDSubtitleFile")) &&
         copy_text(&r->uploader, lvsf_xv_str(e, "UserNickName"));

    const char *count = lvsf_xv_str(e, "SubDownloadsCnt");
    if (nonempty(count)) {
        long long n = std::strtoll(count, nullptr, 10);
        r->download_count = n < 0 ? -1 : n > INT_MAX ? INT_MAX : static_cast<int>(n);
    }
    const char *rating = lvsf_xv_str(e, "SubRating");
    if (nonempty(rating)) {
        double p = lvsf_read_double(rating) * 100.0;
        if (p > 1000.0)
            r->rating_permille = 1000;
        else if (p > 0.0)
            r->rating_permille = static_cast<int>(p + 0.5);
    }
    const char *hi = lvsf_xv_str(e, "SubHearingImpaired");
    if (nonempty(hi))
        r->hearing_impaired = hi[0] == '1' ? 1 : 0;
    r->match_method = match_method(lvsf_xv_str(e, "MatchedBy"));
    return ok && read_facts(r->facts, e);
}

// Logs in when there is no token, sends the call and parses the answer
// (parse also yields the status number); on a first 401 status the token is
// renewed and the call sent once more.
template <class Body, class Parse>
call_outcome call_with_renewal(Body make_body, Parse parse, bool download)
{
    // Runs at most twice. If the second answer is also a 401 it is returned as the outcome, so a
    // token that keeps being rejected cannot cause an endless loop.
    for (int attempt = 0;; attempt++) {
        if (!g_token) {
            call_outcome logged_in = login();
            if (logged_in.code != LVSF_OK || logged_in.found != lvsf_found::ok)
                return logged_in;
        }
        // The body is built anew on each pass because it contains the token, which has changed
        // after a renewal.
        char *body = make_body();
        if (!body)
            return {LVSF_ERR_OOM, lvsf_found::ok};
        char *resp = nullptr;
        size_t len = 0;
        int rc = rpc(body, download, &resp, &len);
        std::free(body);
        if (rc)
            return {rc, lvsf_found::ok};
        // The parsers leave this at 0 when they cannot read the answer, so an unreadable answer is
        // never sent again.
        int status = 0;
        lvsf_found found = parse(resp, len, &status);
        std::free(resp);
        // A 401 makes the parsers return before they add results or hand out data, so the repeat
        // starts from an unchanged state and cannot produce duplicates.
        if (status != 401 || attempt > 0)
            return {LVSF_OK, found};
        // Clearing the token is what makes the next pass log in.
        lvsf_osdb_reset();
    }
}

} // namespace

lvsf_found lvsf_osdb_parse_login(const char *body, size_t len, char **token)
{
    *token = nullptr;
    xv_ptr root;
    const char *status = nullptr;
    if (open_answer("LogIn", body, len, root, &status) != lvsf_found::ok)
        return lvsf_found::unreadable;
    int n = status_number(status);
    const char *tok = lvsf_xv_str(root.get(), "token");
    // A 200 without a usable token is not a login. It drops to status_fail, where 200 is not a
    // restricted number, and so counts as unreadable.
    if (n == 200 && nonempty(tok)) {
        *token = lvsf_strdup(tok);
        return *token ? lvsf_found::ok : lvsf_found::out_of_memory;
    }
    return status_fail("LogIn", status, n == 401 || n == 403 || n == 414 || n == 415);
}

lvsf_found lvsf_osdb_parse_search(const char *body, size_t len, int *status_out)
{
    *status_out = 0;
    xv_ptr root;
    const char *status = nullptr;
    if (open_answer("SearchSubtitles", body, len, root, &status) != lvsf_found::ok)
        return lvsf_found::unreadable;
    int n = status_number(status);
    *status_out = n;
    if (n != 200)
        return status_fail("SearchSubtitles", status, n == 401);
    const lvsf_xv *data = lvsf_xv_get(root.get(), "data");
    // -1 stands for a missing member, so the tests below need no separate null check.
    int type = data ? data->type : -1;
    // An empty search can arrive as an empty array or as a plain boolean, string or nil in place
    // of the array. These mean no match rather than a broken answer.
    if ((type == LVSF_XV_ARRAY && data->count == 0) || type == LVSF_XV_BOOL ||
        type == LVSF_XV_STRING || type == LVSF_XV_NIL) {
        lvsf_set_err("osdb: no subtitles for this query");
        return lvsf_found::nothing;
    }
    if (type != LVSF_XV_ARRAY) {
        lvsf_set_err("osdb SearchSubtitles: 'data' missing or not an array");
        return lvsf_found::unreadable;
    }
    int added = 0;
    for (size_t i = 0; i < data->count; i++) {
        const lvsf_xv *e = data->items[i];
        // An entry without a file id could be listed but never downloaded, since the id is what
        // download_body sends.
        if (e->type != LVSF_XV_STRUCT || !nonempty(lvsf_xv_str(e, "IDSubtitleFile")))
            continue;
        lvsf_result *r = lvsf_add_result(LVSF_P_OSDB);
        // When no further record can be had, the loop ends and the entries added so far remain the
        // result.
        if (!r)
            break;
        added++;
        if (!fill_result(r, e)) {
            lvsf_set_err("osdb: out of memory");
            return lvsf_found::out_of_memory;
        }
    }
    if (added == 0) {
        lvsf_set_err("osdb: no subtitles for this query");
        return lvsf_found::nothing;
    }
    return lvsf_found::ok;
}

lvsf_found lvsf_osdb_parse_download(char *body, size_t len, char **data_out, size_t *len_out,
                             int *status_out)
{
    *data_out = nullptr;
    *len_out = 0;
    *status_out = 0;
    xv_ptr root;
    const char *status = nullptr;
    // The file's base64 text is left where it stands in the answer.
    if (open_answer("DownloadSubtitles", body, len, root, &status, k_span_min) != lvsf_found::ok)
        return lvsf_found::unreadable;
    int n = status_number(status);
    *status_out = n;
    if (n != 200)
        return status_fail("DownloadSubtitles", status, n == 401 || n == 407);
    const lvsf_xv *data = lvsf_xv_get(root.get(), "data");
    if (!data || data->type != LVSF_XV_ARRAY || data->count == 0) {
        lvsf_set_err("osdb DownloadSubtitles: no data");
        return data && data->type == LVSF_XV_ARRAY ? lvsf_found::nothing : lvsf_found::unreadable;
    }
    const char *chars = nullptr;
    size_t b64_len = 0;
    if (!lvsf_xv_chars(data->items[0], "data", &chars, &b64_len) || b64_len == 0) {
        lvsf_set_err("osdb DownloadSubtitles: no data");
        return lvsf_found::unreadable;
    }
    // Decoded where it stands: in the tree's own copy, or in the answer.
    const lvsf_xv *file = lvsf_xv_get(data->items[0], "data");
    char *b64 = file->text ? file->text : body + (file->span - body);
    size_t packed_len = 0;
    if (lvsf_base64_decode_in_place(b64, b64_len, &packed_len) != 0) {
        lvsf_set_err("osdb DownloadSubtitles: bad base64");
        return lvsf_found::unreadable;
    }
    char *text = nullptr;
    size_t text_len = 0;
    int rc = lvsf_gunzip(b64, packed_len, &text, &text_len);
    if (rc == -2)
        return lvsf_found::out_of_memory;
    if (rc == -3) {
        lvsf_set_err("osdb DownloadSubtitles: inflated size over 16 MiB");
        return lvsf_found::unreadable;
    }
    if (rc) {
        lvsf_set_err("osdb DownloadSubtitles: bad gzip");
        return lvsf_found::unreadable;
    }
    if (lvsf_is_vip_nag(text, text_len)) {
        std::free(text);
        lvsf_set_err("osdb DownloadSubtitles: server returned the VIP-membership placeholder, "
                     "not the subtitle");
        return lvsf_found::refused;
    }
    *data_out = text;
    *len_out = text_len;
    return lvsf_found::ok;
}

int lvsf_osdb_search(const char *hash, int64_t file_size, const char *query, int season,
                     int episode, const char *langs)
{
    call_outcome o = call_with_renewal(
        [&] { return search_body(hash, file_size, query, season, episode, langs); },
        lvsf_osdb_parse_search, false);
    // A failed exchange returns its own code directly. Only an answer that was read is translated
    // through the provider's outcome.
    return o.code != LVSF_OK ? o.code : lvsf_reader_outcome(LVSF_P_OSDB, o.found);
}

int lvsf_osdb_download(lvsf_result *r)
{
    char *data = nullptr;
    size_t data_len = 0;
    call_outcome o = call_with_renewal(
        [&] { return download_body(r->id); },
        [&](char *body, size_t len, int *status) {
            return lvsf_osdb_parse_download(body, len, &data, &data_len, status);
        },
        true);
    if (o.code != LVSF_OK)
        return o.code;
    if (o.found == lvsf_found::refused)
        lvsf_set_status(LVSF_P_OSDB, LVSF_ST_RESTRICTED);
    if (o.found == lvsf_found::ok)
        return lvsf_attach(r, data, data_len);
    return lvsf_found_code(o.found, false);
}

// Freeing null does nothing, so this may be called while logged out or twice in a row. The next
// search or download logs in again.
void lvsf_osdb_reset()
{
    std::free(g_token);
    g_token = nullptr;
}

namespace {

int search_by_request(const lvsf_query &q)
{
    // The episode narrows a text search only; with an IMDb id the request stays as it was.
    const bool imdb = q.imdb_id != nullptr;
    return lvsf_osdb_search(q.hash_osdb, q.file_size, lvsf_query_text(q), imdb ? 0 : q.season,
                            imdb ? 0 : q.episode, q.lang);
}

} // namespace

const lvsf_provider_desc lvsf_osdb_row = {
    LVSF_P_OSDB,
    [](const lvsf_query &q) { return lvsf_query_hash_and_size(q) || lvsf_query_text(q); },
    lvsf_reported<search_by_request>, lvsf_osdb_download, lvsf_osdb_reset};
