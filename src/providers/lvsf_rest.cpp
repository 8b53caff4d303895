/*
 * Searches a REST subtitle service and downloads from it, with an API key and, when an account is
 * set, a login session. A search builds a sorted parameter list from the query, and parse_search
 * adds a result for each usable element of the answer. A download logs in when it can and must,
 * trades the result's numeric id for a temporary link and hands that link to lvsf_url_download.
 * Searches send the key alone; the token and download base are used only by downloads, set
 * together by login and dropped together by forget_session.
 */
#include "providers/lvsf_rest.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <new>

#include "base/lvsf_error.h"
#include "base/lvsf_guard.h"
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
#include "tavrin/tavrin_http_util.h"
#include "transport/lvsf_http.h"

namespace {

// Null while there is no session. Owned here, wiped before it is freed, and registered for
// redaction while held.
char *g_token; // session token of the last login
// Null also within a session, when the login named no acceptable host.
char *g_base;  // download base named by the last login answer

// One search parameter.
struct kv {
    const char *key;
    // Holds the longest text stored here, 299 characters of a query, and its terminator.
    char value[300];
};

int kv_cmp(const void *a, const void *b)
{
    return std::strcmp(static_cast<const kv *>(a)->key, static_cast<const kv *>(b)->key);
}

int str_cmp(const void *a, const void *b)
{
    // The array holds char pointers, so qsort passes pointers to those pointers.
    return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// At most max characters of s, ASCII letters lowered, into p->value.
void put_lowered(kv *p, const char *s, size_t max)
{
    // The caller keeps max at 299 or less, so that the terminator fits in value.
    size_t n = 0;
    for (; n < max && s[n]; n++)
        p->value[n] = lvsf_lower(s[n]);
    p->value[n] = '\0';
}

// The season and the episode of q that are above 0, as parameters from
// params[n] on.
void put_episode(kv *params, size_t &n, const lvsf_query *q)
{
    if (q->season > 0) {
        params[n].key = "season_number";
        // n moves on here, so the key must be stored before the value.
        std::snprintf(params[n++].value, sizeof params[0].value, "%d", q->season);
    }
    if (q->episode > 0) {
        params[n].key = "episode_number";
        std::snprintf(params[n++].value, sizeof params[0].value, "%d", q->episode);
    }
}

// The REST codes of lang, at most 32, sorted and comma-joined into out (256 bytes).
void sorted_languages(const char *lang, char *out)
{
    // strtok_r writes terminators into the list and codes points into it, so it must stay in place
    // until the join is done.
    char list[256];
    lvsf_lang_list(lang, LVSF_LANG_REST, list, sizeof list);
    // With no codes out stays empty, and the search then leaves the parameter out.
    out[0] = '\0';
    char *codes[32];
    size_t n = 0;
    char *save = nullptr;
    for (char *t = strtok_r(list, ",", &save); t && n < 32; t = strtok_r(nullptr, ",", &save))
        codes[n++] = t;
    std::qsort(codes, n, sizeof *codes, str_cmp);
    size_t used = 0;
    // "fr,en" becomes "en,fr". The join is never longer than list was, so used stays below 256 and
    // the room left never reaches 0.
    for (size_t i = 0; i < n; i++)
        used += std::snprintf(out + used, 256 - used, "%s%s", i ? "," : "", codes[i]);
}

// The key's header line (the key was checked when it was set).
void api_key_line(lvsf_secret_string &line)
{
    line.append("Api-Key: ").append(lvsf_api_key(LVSF_P_OSDB_REST));
}

// The limit of the session token's header line, which the login checks.
constexpr size_t k_auth_line = 2200;
constexpr size_t k_name_max = 599; // a result's file name, in bytes

// "Authorization: Bearer " and the token into line; 0 when the token is a
// valid header value and the whole line fits in k_auth_line bytes.
int bearer_line(const char *token, lvsf_secret_string &line)
{
    constexpr char scheme[] = "Bearer ";
    // Checked as "Authorization: <token>" in the room that the scheme leaves.
    line.assign(k_auth_line, '\0');
    // The scheme takes 7 of the 2200 bytes, so the token's line is offered 2193.
    if (tavrin_header_line("Authorization", token, line.data(), k_auth_line - (sizeof scheme - 1)) != 0)
        return -1;
    // Drops the NUL padding behind the text; without this the line would keep its full 2200 bytes.
    line.resize(std::strlen(line.data()));
    // Inserted at offset 15, just before the token: "Authorization: abc" becomes "Authorization:
    // Bearer abc".
    line.insert(std::strlen("Authorization: "), scheme);
    return 0;
}

void forget_session()
{
    lvsf_wipe_free(g_token);
    // Set to null so that the next login or reset does not free the old token again, and so that
    // lvsf_rest_download sees that a login is needed.
    g_token = nullptr;
    // Undoes the lvsf_secret_add of login.
    lvsf_secret_release(LVSF_SECRET_TOKEN);
    std::free(g_base);
    g_base = nullptr;
}

// The login body, or nullptr. Redaction masks the password in its escaped
// form there too.
char *login_body(const char *user, const char *pass)
{
    lvsf_jdoc doc;
    doc.SetObject();
    auto &a = doc.GetAllocator();
    doc.AddMember("username", lvsf_jval(user, a), a);
    doc.AddMember("password", lvsf_jval(pass, a), a);
    return lvsf_json_write(doc);
}

// JSON text of {"file_id": n}, or nullptr.
char *download_body(long long file_id)
{
    lvsf_jdoc doc;
    doc.SetObject();
    doc.AddMember("file_id", static_cast<int64_t>(file_id), doc.GetAllocator());
    return lvsf_json_write(doc);
}

// POSTs a JSON body as exchange f with the key (and the token when given); a
// zero result leaves the answer in resp.
int post_json(const lvsf_fetch &f, const char *url, const char *body, const char *token,
              lvsf_resp *resp)
{
    // headers points into these strings, so they must outlive the exchange below.
    lvsf_secret_string keyline, authline;
    api_key_line(keyline);
    const char *headers[3] = {keyline.c_str(), "Accept: application/json", nullptr};
    // Counts the lines in use; the third slot is filled only when a token goes along.
    size_t nheaders = 2;
    // The login keeps only tokens whose line fits.
    if (token && bearer_line(token, authline) == 0)
        headers[nheaders++] = authline.c_str();
    lvsf_req req{};
    req.url = url;
    req.headers = headers;
    req.nheaders = nheaders;
    req.body = body;
    req.body_len = std::strlen(body);
    req.content_type = "application/json";
    req.needs_headers = 1;
    req.max_body = LVSF_1MIB;
    // The key goes with each of these requests, and the password with a login.
    req.secret = 1;
    return lvsf_fetch_answer(f, req, resp);
}

int login()
{
    const char *pass = lvsf_cred_pass();
    // A missing password is sent as an empty one. The guard turns a failed allocation into a null
    // body.
    lvsf_wiped body(
        lvsf_guard<char *>(nullptr, [&] { return login_body(lvsf_cred_user(), pass ? pass : ""); }));
    if (!body)
        return LVSF_ERR_OOM;
    const std::string url = std::string(lvsf_host(LVSF_P_OSDB_REST)) + "/login";
    lvsf_resp resp{};
    // No token is passed, so a login never carries the one it replaces.
    int rc = post_json({LVSF_P_OSDB_REST, "osdb-rest login", true}, url.c_str(), body.get(),
                       nullptr, &resp);
    // The body holds the password, so it goes as soon as it has been sent, before the answer is
    // even looked at.
    body.reset();
    if (rc)
        return rc;
    lvsf_resp_hold hold(&resp, lvsf_resp_free);
    char *token = nullptr, *base = nullptr;
    lvsf_found found = lvsf_rest_parse_login(resp.body, resp.body_len, &token, &base);
    if (found != lvsf_found::ok)
        return lvsf_found_code(found, false);
    // The token is registered for redaction before it is stored for use. If that fails, neither
    // string has an owner yet, so both are freed here.
    if (lvsf_secret_add(token, LVSF_SECRET_TOKEN) != LVSF_OK) {
        lvsf_wipe_free(token);
        std::free(base);
        return LVSF_ERR_OOM;
    }
    // g_token and g_base change only once the new session is complete; a login that fails earlier
    // leaves them as they were.
    lvsf_wipe_free(g_token);
    g_token = token;
    std::free(g_base);
    g_base = base;
    return LVSF_OK;
}

// Asks for the temporary link of file_id; 401 to a request that carried a
// token starts a new session and is tried once more.
int request_link(long long file_id, char **link)
{
    lvsf_owned body(lvsf_guard<char *>(nullptr, [&] { return download_body(file_id); }));
    if (!body)
        return LVSF_ERR_OOM;
    int rc = LVSF_OK;
    for (int attempt = 0; attempt < 2; attempt++) {
        // Worked out anew for each attempt, because forget_session frees g_base and login may set
        // another.
        const char *host = lvsf_host(LVSF_P_OSDB_REST);
        // The base named by the login counts only while the built-in host is in use; a host set by
        // the user wins over it.
        const char *base =
            g_base && std::strcmp(host, lvsf_default_host(LVSF_P_OSDB_REST)) == 0 ? g_base : host;
        const std::string url = std::string(base) + "/download";
        bool sent_token = g_token != nullptr;
        lvsf_resp resp{};
        // Only a first attempt that carried a token gets a 401 back as an answer. Without a token,
        // or on the second attempt, 401 is an ordinary refusal and ends as LVSF_ERR_RESTRICTED.
        const bool renews = attempt == 0 && sent_token;
        rc = post_json({LVSF_P_OSDB_REST, "osdb-rest download", true, renews ? 401 : 0},
                       url.c_str(), body.get(), g_token, &resp);
        if (rc)
            break;
        lvsf_resp_hold hold(&resp, lvsf_resp_free);
        // Reached on the first attempt alone, so the continue below always leads to the second.
        if (resp.status == 401) {
            // Frees the refused answer before login starts an exchange of its own.
            hold.reset();
            forget_session();
            // If the login fails, g_token stays null and the second attempt goes out with the key
            // alone.
            if (lvsf_cred_user())
                login();
            continue;
        }
        rc = lvsf_found_code(lvsf_rest_parse_download(resp.body, resp.body_len, link), false);
        break;
    }
    return rc;
}

int count_of(const lvsf_jval &v)
{
    // The caller has checked that v is a number. Negative counts become -1 and large ones INT_MAX,
    // compared before the cast to int.
    if (v.IsInt64()) {
        int64_t n = v.GetInt64();
        return n < 0 ? -1 : n > INT_MAX ? INT_MAX : static_cast<int>(n);
    }
    // A whole number that fits int64_t was handled above, so this one is far beyond INT_MAX.
    if (v.IsUint64())
        return INT_MAX;
    double d = v.GetDouble();
    // The fraction is cut off: 12.9 gives 12.
    return d < 0 ? -1 : d > INT_MAX ? INT_MAX : static_cast<int>(d);
}

int permille_of(const lvsf_jval &v)
{
    // Maps a rating of 0 to 10 onto 0 to 1000, rounded to the nearest: 7.256 gives 725.6 and then
    // 726. Values outside are clamped.
    double d = v.GetDouble() * 100;
    return d < 0 ? 0 : d > 1000 ? 1000 : static_cast<int>(d + 0.5);
}

lvsf_found no_results()
{
    lvsf_set_err("osdb-rest: no subtitles for this query");
    return lvsf_found::nothing;
}

// The first file of a data element when the element qualifies, else nullptr.
const lvsf_jval *first_file(const lvsf_jval &el, const lvsf_jval **attrs)
{
    const lvsf_jval *a = lvsf_jobj(&el, "attributes");
    if (!a || a->ObjectEmpty())
        return nullptr;
    const lvsf_jval *files = lvsf_jarr(a, "files");
    if (!files || files->Empty())
        return nullptr;
    // Only the first file counts; an element whose first file is unusable is skipped even if it
    // lists more.
    const lvsf_jval &f = (*files)[0];
    if (!f.IsObject() || f.ObjectEmpty())
        return nullptr;
    const lvsf_jval *id = lvsf_jget(&f, "file_id");
    // The id is what a download asks for later, so an element without a positive one is of no use.
    // attrs is written only after this last check.
    if (!lvsf_jis_int(id) || id->GetInt64() <= 0)
        return nullptr;
    *attrs = a;
    return &f;
}

// A member that is a whole number, or 0.
int64_t whole(const lvsf_jval *obj, const char *name)
{
    const lvsf_jval *v = lvsf_jget(obj, name);
    // Negative numbers give 0 as well, which stands for unknown.
    return lvsf_jis_int(v) && v->GetInt64() > 0 ? v->GetInt64() : 0;
}

// The service's record of the subtitle's video (its release and
// feature_details); false when memory runs out.
bool read_facts(lvsf_facts &f, const lvsf_jval *attrs)
{
    const lvsf_jval *feature = lvsf_jobj(attrs, "feature_details");
    const char *release = lvsf_jstr(attrs, "release");
    const char *title = lvsf_jstr(feature, "parent_title");
    // The parent's title is preferred, and the feature's own serves when that is missing or empty.
    if (!title || !*title)
        title = lvsf_jstr(feature, "title");
    const int64_t year = whole(feature, "year");
    // Compared as 64 bits before the cast, so that a huge number becomes 0 and not some other
    // year.
    f.year = year <= 9999 ? static_cast<int>(year) : 0;
    f.imdb = whole(feature, "imdb_id");
    f.imdb_parent = whole(feature, "parent_imdb_id");
    const int64_t season = whole(feature, "season_number"), episode = whole(feature, "episode_number");
    f.season = season <= 9999 ? static_cast<int>(season) : 0;
    f.episode = episode <= 9999 ? static_cast<int>(episode) : 0;
    return lvsf_fact_text(&f.release, release, release ? std::strlen(release) : 0) &&
           lvsf_fact_text(&f.title, title, title ? std::strlen(title) : 0);
}

lvsf_found parse_search(const char *body, size_t len, int default_method)
{
    lvsf_jdoc doc;
    if (!body || !lvsf_json_parse(doc, body, len)) {
        lvsf_set_err("osdb-rest: search response is not JSON");
        return lvsf_found::unreadable;
    }
    const lvsf_jval *data = lvsf_jarr(&doc, "data");
    if (!data) {
        lvsf_set_err("osdb-rest: response has no data array");
        return lvsf_found::unreadable;
    }
    int added = 0;
    for (const lvsf_jval &el : data->GetArray()) {
        const lvsf_jval *attrs = nullptr;
        const lvsf_jval *file = first_file(el, &attrs);
        // An unusable element is passed over without a message; only an answer with none usable is
        // reported as nothing.
        if (!file)
            continue;
        lvsf_result *r = lvsf_add_result(LVSF_P_OSDB_REST);
        // No further result could be added. Those already in the list are kept and count as
        // success.
        if (!r)
            return added ? lvsf_found::ok : no_results();
        added++;

        char id[24];
        std::snprintf(id, sizeof id, "%lld",
                      static_cast<long long>(lvsf_jget(file, "file_id")->GetInt64()));
        const char *f = lvsf_jstr(file, "file_name");
        const char *rel = lvsf_jstr(attrs, "release");
        std::string name;
        char ext[16];
        // The name always gets a source: "A.SRT" stays, with ext ".srt"; "A" becomes "A.srt";
        // without a file name the release "Rel" gives "Rel.srt"; with neither, id 42 gives
        // "opensubtitles-42.srt".
        if (f && lvsf_name_sub_ext(f, ext, sizeof ext)) {
            name = lvsf_utf8_prefix(f, k_name_max);
        } else {
            std::strcpy(ext, ".srt");
            if (f && *f)
                name = lvsf_utf8_prefix((std::string(f) + ".srt").c_str(), k_name_max);
            else if (rel && *rel)
                name = lvsf_utf8_prefix(rel, 500) + ".srt";
            else
                name = std::string("opensubtitles-") + id + ".srt";
        }
        const char *lang = lvsf_jstr(attrs, "language");

        const lvsf_jval *v = lvsf_jget(attrs, "download_count");
        if (v && v->IsNumber())
            r->download_count = count_of(*v);
        v = lvsf_jget(attrs, "ratings");
        if (v && v->IsNumber())
            r->rating_permille = permille_of(*v);
        v = lvsf_jget(attrs, "hearing_impaired");
        if (v && v->IsBool())
            r->hearing_impaired = v->GetBool() ? 1 : 0;
        const char *uploader = lvsf_jstr(lvsf_jobj(attrs, "uploader"), "name");
        v = lvsf_jget(attrs, "moviehash_match");
        // A hash match is taken from the service's word for each element; the others get the
        // method the query was made by.
        r->match_method = v && v->IsTrue() ? LVSF_MATCH_HASH : default_method;

        // The result needs copies of its own, since the strings read above belong to doc and end
        // with it.
        r->id = lvsf_strdup(id);
        r->filename = lvsf_strdup(name.c_str());
        r->language = lvsf_strdup(lang ? lang : "");
        r->ext = lvsf_strdup(ext);
        r->uploader = lvsf_strdup(uploader ? uploader : "");
        if (!r->id || !r->filename || !r->language || !r->ext || !r->uploader || !read_facts(r->facts, attrs)) {
            lvsf_set_err("osdb-rest: out of memory");
            return lvsf_found::out_of_memory;
        }
    }
    return added ? lvsf_found::ok : no_results();
}

// True for a host name within the domain of the built-in REST host, the only
// hosts the key and the session token may be sent to ("vip-api." for VIP
// accounts, say).
bool service_host(const char *host)
{
    // Allows only letters, digits, dots and hyphens, so no port, path or user part can slip into
    // the URL that parse_login builds.
    for (const char *p = host; *p; p++)
        if (!lvsf_alnum(*p) && *p != '.' && *p != '-')
            return false;
    const char *def = lvsf_default_host(LVSF_P_OSDB_REST) + std::strlen("https://");
    const char *domain = std::strchr(def, '.'); // drop the first label: ".opensubtitles.com/api/v1"
    if (!domain)
        return false;
    // For ".opensubtitles.com/api/v1" this is 18: the leading dot counts, the path does not.
    size_t domain_len = std::strcspn(domain, "/");
    size_t n = std::strlen(host);
    // Accepts the bare domain, here 17 characters, or a longer name ending in the domain with its
    // dot. "vip-api.opensubtitles.com" passes, while "myopensubtitles.com" fails because a "y"
    // stands where the dot must be.
    return (n == domain_len - 1 && std::strncmp(host, domain + 1, n) == 0) ||
           (n > domain_len && std::strncmp(host + n - domain_len, domain, domain_len) == 0);
}

lvsf_found parse_login(const char *body, size_t len, char **token, char **base)
{
    lvsf_jdoc doc;
    if (!body || !lvsf_json_parse(doc, body, len)) {
        lvsf_set_err("osdb-rest: login response is not JSON");
        return lvsf_found::unreadable;
    }
    const char *t = lvsf_jstr(&doc, "token");
    if (!t || !*t) {
        lvsf_set_err("osdb-rest: login returned no token");
        return lvsf_found::unreadable;
    }
    // Built only as a test: post_json would silently leave out a token whose line does not fit.
    lvsf_secret_string line;
    if (bearer_line(t, line) != 0) {
        lvsf_set_err("osdb-rest: login returned a token that cannot travel in a header");
        return lvsf_found::unreadable;
    }
    const char *host = lvsf_jstr(&doc, "base_url");
    char url[256] = "";
    // A host that fails these checks is no error: the login still succeeds, with a null base. At
    // 199 characters the URL takes 214, well within url.
    if (host && *host && std::strlen(host) <= 199 && service_host(host))
        std::snprintf(url, sizeof url, "https://%s/api/v1", host);
    *token = lvsf_strdup(t);
    *base = *url ? lvsf_strdup(url) : nullptr;
    // A null base is a failure only when there was a URL to copy.
    if (!*token || (*url && !*base)) {
        lvsf_wipe_free(*token);
        std::free(*base);
        *token = *base = nullptr;
        return lvsf_found::out_of_memory;
    }
    return lvsf_found::ok;
}

lvsf_found parse_download(const char *body, size_t len, char **link)
{
    lvsf_jdoc doc;
    if (!body || !lvsf_json_parse(doc, body, len)) {
        lvsf_set_err("osdb-rest: download response is not JSON");
        return lvsf_found::unreadable;
    }
    const char *l = lvsf_jstr(&doc, "link");
    // Only a link that lvsf_http_url accepts is taken; otherwise the answer's message, if it has
    // one, goes into the error.
    if (l && lvsf_http_url(l)) {
        *link = lvsf_strdup(l);
        return *link ? lvsf_found::ok : lvsf_found::out_of_memory;
    }
    const char *msg = lvsf_jstr(&doc, "message");
    lvsf_set_err("osdb-rest: download has no link%s%s", msg ? ": " : "", msg ? msg : "");
    return lvsf_found::unreadable;
}

} // namespace

void lvsf_rest_reset()
{
    forget_session();
}

int lvsf_rest_search(const lvsf_query *q)
{
    if (!lvsf_api_key(LVSF_P_OSDB_REST)) {
        lvsf_set_status(LVSF_P_OSDB_REST, LVSF_ST_RESTRICTED);
        lvsf_set_err("osdb-rest: no Api-Key (lvsubfetch_set_provider_api_key); the service "
                     "answers 403 without one");
        return LVSF_ERR_RESTRICTED;
    }
    // Five is the most that can be filled: the id, season, episode, hash and languages. A text
    // search uses four at most.
    kv params[5];
    size_t n = 0;
    char digits[16];
    // An imdb_id that yields no digits counts as absent, and the hash or text is used in its
    // place.
    bool have_id = q->imdb_id && lvsf_imdb_digits(q->imdb_id, digits, sizeof digits);
    int method = have_id ? LVSF_MATCH_IMDB : LVSF_MATCH_FULLTEXT;
    if (have_id) {
        // With a season or episode given, the id is taken as that of the series: season 2, episode
        // 5 sends parent_imdb_id, season_number=2 and episode_number=5.
        if (q->season <= 0 && q->episode <= 0) {
            params[n].key = "imdb_id";
            std::snprintf(params[n++].value, sizeof params[0].value, "%s", digits);
        } else {
            params[n].key = "parent_imdb_id";
            std::snprintf(params[n++].value, sizeof params[0].value, "%s", digits);
            put_episode(params, n, q);
        }
    }
    bool have_hash = q->hash_osdb && *q->hash_osdb;
    // The hash is sent beside an id when both are given; the text is used only when there is
    // neither.
    if (have_hash) {
        params[n].key = "moviehash";
        put_lowered(&params[n++], q->hash_osdb, 16);
    }
    if (!have_id && !have_hash) {
        const char *text = q->query && *q->query ? q->query
                           : q->filename && *q->filename ? q->filename
                                                         : nullptr;
        if (!text) {
            lvsf_set_err("osdb-rest: needs imdb_id, hash_osdb or query/filename");
            return LVSF_ERR_INVALID_ARG;
        }
        params[n].key = "query";
        put_lowered(&params[n++], text, 299);
        put_episode(params, n, q);
    }
    char langs[256];
    sorted_languages(q->lang, langs);
    if (*langs) {
        params[n].key = "languages";
        std::snprintf(params[n++].value, sizeof params[0].value, "%s", langs);
    }
    // Sorting by key gives the URL one fixed order, however the parameters were collected: an
    // episode search runs episode_number, languages, parent_imdb_id, season_number.
    std::qsort(params, n, sizeof *params, kv_cmp);

    lvsf_sb sb{};
    lvsf_sb_puts(&sb, lvsf_host(LVSF_P_OSDB_REST));
    lvsf_sb_puts(&sb, "/subtitles");
    for (size_t i = 0; i < n; i++) {
        lvsf_sb_putc(&sb, i ? '&' : '?');
        lvsf_sb_puts(&sb, params[i].key);
        lvsf_sb_putc(&sb, '=');
        // The commas between the codes must stay as they are; form encoding would turn them into
        // %2C.
        if (std::strcmp(params[i].key, "languages") == 0)
            lvsf_sb_puts(&sb, params[i].value);
        else
            lvsf_sb_formenc(&sb, params[i].value);
    }
    lvsf_owned url(lvsf_sb_take(&sb));
    if (!url)
        return LVSF_ERR_OOM;

    lvsf_secret_string keyline;
    api_key_line(keyline);
    const char *headers[] = {keyline.c_str(), "Accept: application/json"};
    lvsf_req req{};
    req.method = "GET";
    req.url = url.get();
    req.headers = headers;
    req.nheaders = 2;
    req.needs_headers = 1;
    req.max_body = LVSF_8MIB;
    req.secret = 1; // the key goes with it
    return lvsf_fetch_and_read({LVSF_P_OSDB_REST, "osdb-rest", true}, req,
                               [&](const char *body, size_t len) {
                                   return lvsf_rest_parse_search(body, len, method);
                               });
}

int lvsf_rest_download(lvsf_result *r)
{
    if (!lvsf_api_key(LVSF_P_OSDB_REST)) {
        lvsf_set_err("osdb-rest: no Api-Key");
        return LVSF_ERR_RESTRICTED;
    }
    // A token from an earlier login is used again; whether it has expired shows only when
    // request_link gets a 401.
    if (!g_token && lvsf_cred_user()) {
        int rc = login();
        // A refused login is not the end: the link is then asked for with the key alone. Any other
        // failure stops here.
        if (rc != LVSF_OK && rc != LVSF_ERR_RESTRICTED)
            return rc;
    }
    char *link = nullptr;
    // parse_search wrote the id as a decimal number. link is set only when rc is 0.
    int rc = request_link(r->id ? std::strtoll(r->id, nullptr, 10) : 0, &link);
    if (rc)
        return rc;
    std::free(r->url);
    // r owns the link from here on, and lvsf_url_download reads it from there.
    r->url = link;
    return lvsf_url_download(LVSF_P_OSDB_REST, r);
}

lvsf_found lvsf_rest_parse_search(const char *body, size_t len, int default_method)
{
    return lvsf_reader_guard(LVSF_P_OSDB_REST,
                             [&] { return parse_search(body, len, default_method); });
}

lvsf_found lvsf_rest_parse_login(const char *body, size_t len, char **token, char **base)
{
    *token = *base = nullptr;
    // Both outputs are cleared first, so the caller finds null pointers after any failure, a
    // thrown one included.
    return lvsf_guard(lvsf_found::out_of_memory, [&] { return parse_login(body, len, token, base); });
}

lvsf_found lvsf_rest_parse_download(const char *body, size_t len, char **link)
{
    *link = nullptr;
    return lvsf_guard(lvsf_found::out_of_memory, [&] { return parse_download(body, len, link); });
}

namespace {

int search_by_request(const lvsf_query &q)
{
    // Adapts the reference that lvsf_reported passes to the pointer that lvsf_rest_search takes.
    return lvsf_rest_search(&q);
}

} // namespace

const lvsf_provider_desc lvsf_rest_row = {
    LVSF_P_OSDB_REST,
    [](const lvsf_query &q) {
        return lvsf_query_text(q) || q.imdb_id || lvsf_query_hash_and_size(q);
    },
    lvsf_reported<search_by_request>, lvsf_rest_download, lvsf_rest_reset};
