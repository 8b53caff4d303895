#include "search/lvsf_search.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_guard.h"
#include "base/lvsf_json.h"
#include "base/lvsf_keys.h"
#include "base/lvsf_lang.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"
#include "providers/lvsf_providers.h"
#include "transport/lvsf_cancel.h"
#include "transport/lvsf_http.h"

namespace {

char *g_results_json;

// Hash, then IMDb id, then text, then anything else.
int match_rank(int method)
{
    switch (method) {
    case LVSF_MATCH_HASH:
        return 0;
    case LVSF_MATCH_IMDB:
        return 1;
    case LVSF_MATCH_FULLTEXT:
        return 2;
    default:
        return 3;
    }
}

const char *match_name(int method)
{
    switch (method) {
    case LVSF_MATCH_HASH:
        return "hash";
    case LVSF_MATCH_IMDB:
        return "imdb";
    case LVSF_MATCH_FULLTEXT:
        return "fulltext";
    default:
        return "unknown";
    }
}

// Not hearing-impaired first, then unknown, then hearing-impaired.
int hi_rank(int hearing_impaired)
{
    return hearing_impaired == 0 ? 0 : hearing_impaired == 1 ? 2 : 1;
}

int cmp_res(const void *pa, const void *pb)
{
    const lvsf_result *a = static_cast<const lvsf_result *>(pa);
    const lvsf_result *b = static_cast<const lvsf_result *>(pb);
    if (int d = match_rank(a->match_method) - match_rank(b->match_method))
        return d;
    if (a->download_count != b->download_count)
        return a->download_count > b->download_count ? -1 : 1;
    if (int d = hi_rank(a->hearing_impaired) - hi_rank(b->hearing_impaired))
        return d;
    return a->index < b->index ? -1 : a->index > b->index ? 1 : 0;
}

bool same_result(const lvsf_result &a, const lvsf_result &b)
{
    return a.provider == b.provider && a.id && b.id && std::strcmp(a.id, b.id) == 0;
}

// What a duplicate r adds to the kept k: a better match method, a higher count.
void merge_into(lvsf_result &k, const lvsf_result &r)
{
    if (match_rank(r.match_method) < match_rank(k.match_method))
        k.match_method = r.match_method;
    if (r.download_count > k.download_count)
        k.download_count = r.download_count;
}

// The result table as a compact JSON array; texts that are not valid UTF-8
// are shown with U+FFFD in place of the bad bytes.
char *results_document()
{
    lvsf_jwriter w;
    int n = lvsf_result_count_internal();
    w.reserve(static_cast<size_t>(n) * 400); // a typical record, so the text rarely grows
    w.begin_array();
    for (int i = 0; i < n; i++) {
        const lvsf_result *r = lvsf_result_at(i);
        w.begin_object();
        w.key("index");
        w.integer(i);
        w.key("provider");
        w.integer(r->provider);
        w.key("provider_name");
        w.text(lvsf_provider_name(static_cast<unsigned>(r->provider)));
        w.key("id");
        w.text(r->id);
        w.key("filename");
        w.text(r->filename);
        w.key("language");
        w.text(r->language);
        w.key("language_tag");
        w.text(lvsf_lang_tag(r->language));
        w.key("ext");
        w.text(r->ext);
        w.key("download_count");
        w.integer(r->download_count);
        w.key("rating_permille");
        w.integer(r->rating_permille);
        w.key("hearing_impaired");
        w.integer(r->hearing_impaired);
        w.key("uploader");
        w.text(r->uploader);
        w.key("match_method");
        w.integer(r->match_method);
        w.key("match");
        w.text(match_name(r->match_method));
        w.key("downloaded");
        w.boolean(r->downloaded != 0);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

} // namespace

void lvsf_search_shutdown()
{
    std::free(g_results_json);
    g_results_json = nullptr;
}

void lvsf_rank_results()
{
    int n = lvsf_result_count_internal();
    if (n <= 0) {
        lvsf_set_result_count(0);
        return;
    }
    lvsf_result *res = lvsf_results_base();
    int kept = 1;
    for (int i = 1; i < n; i++) {
        lvsf_result *k = nullptr;
        for (int j = 0; j < kept && !k; j++)
            if (same_result(res[j], res[i]))
                k = &res[j];
        if (k) {
            merge_into(*k, res[i]);
            lvsf_free_result(&res[i]);
            continue;
        }
        if (i != kept) {
            res[kept] = res[i];
            res[i] = lvsf_result{};
        }
        kept++;
    }
    lvsf_set_result_count(kept);
    std::qsort(res, static_cast<size_t>(kept), sizeof *res, cmp_res);
}

// ---- search request and provider fan-out ----

namespace {

constexpr int k_allowed_providers = LVSF_P_SHOOTER | LVSF_P_OSDB | LVSF_P_SUBHUB | LVSF_P_OSDB_REST |
                                    LVSF_P_STREMIO_OSDB | LVSF_P_SUBDL;
constexpr int k_max_hub_languages = 4;
constexpr unsigned long long k_max_deadline_ms = 3600000;

// An owned copy of a non-empty string member, or nullptr.
char *jstr(const lvsf_jval *obj, const char *name)
{
    if (!obj || !obj->IsObject() || obj->MemberCount() == 0)
        return nullptr;
    const lvsf_jval *v = lvsf_jget(obj, name);
    if (!v || !v->IsString() || v->GetStringLength() == 0)
        return nullptr;
    return lvsf_strndup(v->GetString(), v->GetStringLength());
}

// A number member: absent or null 0, an integer, a real truncated, or a string
// strtoll reads whole; anything else sets *bad.
long long jnum(const lvsf_jval *obj, const char *name, int *bad)
{
    if (!obj || !obj->IsObject() || obj->MemberCount() == 0)
        return 0;
    const lvsf_jval *v = lvsf_jget(obj, name);
    if (!v || v->IsNull())
        return 0;
    if (v->IsInt64())
        return v->GetInt64();
    if (v->IsDouble() || v->IsUint64()) {
        double d = v->GetDouble();
        if (d > -9e18 && d < 9e18)
            return static_cast<long long>(d);
    } else if (v->IsString() && v->GetStringLength() > 0) {
        const char *s = v->GetString();
        char *end = nullptr;
        long long n = std::strtoll(s, &end, 10);
        if (end == s + v->GetStringLength())
            return n;
    }
    *bad = 1;
    return 0;
}

bool hex16(const char *s)
{
    size_t n = 0;
    for (; s[n]; n++)
        if (!std::isxdigit(static_cast<unsigned char>(s[n])))
            return false;
    return n == 16;
}

int invalid(lvsf_query *q, const char *message)
{
    lvsf_query_free(q);
    lvsf_set_err("%s", message);
    return LVSF_ERR_INVALID_ARG;
}

// Keeps the first real failure (neither 0 nor LVSF_ERR_NOT_FOUND) in folded.
void fold(int &folded, int rc)
{
    if (!folded && rc != LVSF_OK && rc != LVSF_ERR_NOT_FOUND)
        folded = rc;
}

// The order in which the extended search asks the providers.
constexpr unsigned k_ex_order[] = {LVSF_P_STREMIO_OSDB, LVSF_P_OSDB_REST, LVSF_P_SUBDL,
                                   LVSF_P_SHOOTER, LVSF_P_OSDB};

// The providers that the request's mask and identifiers allow, in their fixed
// order; the first real failure is the folded result. Once the search
// deadline has passed, the rest are not asked: their slot names go to
// not_asked.
int fan_out(const lvsf_query &q, int providers, unsigned &queried, std::string &not_asked)
{
    int folded = 0;
    auto asked = [&](const lvsf_provider_desc &p) {
        if (!(providers & p.bit) || !p.can_search(q))
            return false;
        if (lvsf_deadline_left() != 0)
            return true;
        not_asked += not_asked.empty() ? "" : ", ";
        not_asked += lvsf_provider_name(p.bit);
        return false;
    };
    for (unsigned bit : k_ex_order) {
        const lvsf_provider_desc &p = *lvsf_provider(bit);
        if (!asked(p))
            continue;
        int rc = p.search(q);
        lvsf_pop_incomplete();
        queried |= bit;
        fold(folded, rc);
    }
    const lvsf_provider_desc &hub = *lvsf_provider(LVSF_P_SUBHUB);
    if (!asked(hub))
        return folded;

    // The hub takes one language per request: the first four of the list.
    char langs[256];
    lvsf_lang_list(q.lang ? q.lang : "eng", LVSF_LANG_ISO6392, langs, sizeof langs);
    if (!langs[0])
        std::strcpy(langs, "eng");
    queried |= LVSF_P_SUBHUB;
    bool found = false;
    int hub_failure = 0;
    char *save = nullptr;
    int n = 0;
    for (char *code = strtok_r(langs, ",", &save); code && n < k_max_hub_languages;
         code = strtok_r(nullptr, ",", &save), n++) {
        if (n > 0 && lvsf_deadline_left() == 0)
            break; // the hub was asked; its other languages are dropped
        lvsf_query one = q;
        one.lang = code;
        int rc = hub.search(one);
        lvsf_pop_incomplete();
        if (rc == LVSF_OK)
            found = true;
        else
            fold(hub_failure, rc);
    }
    if (found)
        lvsf_set_status(LVSF_P_SUBHUB, LVSF_ST_WORKING);
    else if (!folded)
        folded = hub_failure;
    return folded;
}

} // namespace

int lvsf_search_ex(const char *json)
{
    lvsf_reset_search();
    lvsf_query q{};
    if (lvsf_parse_query(json, json ? std::strlen(json) : 0, &q) != LVSF_OK)
        return LVSF_ERR_INVALID_ARG;
    // Freed on every path, also when a provider throws.
    std::unique_ptr<lvsf_query, void (*)(lvsf_query *)> hold(&q, lvsf_query_free);
    int providers = q.providers;
    if (providers == 0) {
        providers = LVSF_P_SHOOTER | LVSF_P_SUBHUB | LVSF_P_STREMIO_OSDB;
        if (lvsf_api_key(LVSF_P_OSDB_REST))
            providers |= LVSF_P_OSDB_REST;
        if (lvsf_api_key(LVSF_P_SUBDL))
            providers |= LVSF_P_SUBDL;
    }
    if (providers & ~k_allowed_providers)
        return invalid(&q, "search_ex: providers must be a mask of "
                           "SHOOTER|OSDB|SUBHUB|OSDB_REST|STREMIO_OSDB|SUBDL");
    if (!lvsf_have_transport()) {
        lvsf_set_err("%s", LVSF_NO_TRANSPORT_MSG);
        return LVSF_ERR_NO_IO;
    }
    unsigned queried = 0;
    std::string not_asked;
    const int deadline_ms = q.deadline_ms; // for the message, after the query is freed
    lvsf_deadline_scope bound(deadline_ms);
    int folded = fan_out(q, providers, queried, not_asked);
    hold.reset();
    if (!queried && not_asked.empty()) {
        lvsf_set_err("search_ex: no requested provider can use the given identifiers");
        return LVSF_ERR_INVALID_ARG;
    }
    lvsf_rank_results();
    if (!not_asked.empty() && lvsf_result_count_internal() == 0) {
        if (lvsf_cancelled())
            lvsf_set_err("search_ex: cancelled; not asked: %s", not_asked.c_str());
        else
            lvsf_set_err("search_ex: deadline of %d ms passed; not asked: %s", deadline_ms,
                         not_asked.c_str());
        return LVSF_ERR_TRANSPORT;
    }
    return lvsf_combine(folded, queried);
}

namespace {

// The order in which the search by hash and file name asks the providers.
constexpr unsigned k_legacy_order[] = {LVSF_P_SHOOTER, LVSF_P_OSDB, LVSF_P_SUBHUB,
                                       LVSF_P_OSDB_REST};

bool given(const char *s)
{
    return s && *s;
}

} // namespace

int lvsf_legacy_search(const char *hash_shooter, const char *hash_osdb, int64_t file_size,
                       const char *filename, const char *lang, int providers)
{
    lvsf_reset_search();
    if (providers == 0)
        providers = lvsf_api_key(LVSF_P_OSDB_REST) ? LVSF_P_SHOOTER | LVSF_P_SUBHUB | LVSF_P_OSDB_REST
                                                   : LVSF_P_SHOOTER | LVSF_P_SUBHUB;
    constexpr int allowed = LVSF_P_SHOOTER | LVSF_P_OSDB | LVSF_P_SUBHUB | LVSF_P_OSDB_REST;
    if (providers & ~allowed) {
        lvsf_set_err("search: providers must be a mask of SHOOTER|OSDB|SUBHUB|OSDB_REST "
                     "(IMDb/Stremio/subdl: search_ex; lyrics: search_by_title)");
        return LVSF_ERR_INVALID_ARG;
    }
    if (!given(hash_shooter) && !given(hash_osdb) && !given(filename)) {
        lvsf_set_err("search: need at least one of hash_shooter, hash_osdb, filename");
        return LVSF_ERR_INVALID_ARG;
    }
    if (!lvsf_have_transport()) {
        lvsf_set_err("%s", LVSF_NO_TRANSPORT_MSG);
        return LVSF_ERR_NO_IO;
    }
    lvsf_query q{};
    q.hash_shooter = given(hash_shooter) ? hash_shooter : nullptr;
    q.hash_osdb = given(hash_osdb) ? hash_osdb : nullptr;
    q.filename = given(filename) ? filename : nullptr;
    q.lang = lang;
    q.file_size = file_size;
    unsigned called = 0;
    for (unsigned bit : k_legacy_order)
        if ((providers & bit) && lvsf_provider(bit)->can_search(q))
            called |= bit;
    if (!called) {
        lvsf_set_err("search: no requested provider can use the given identifiers");
        return LVSF_ERR_INVALID_ARG;
    }
    int folded = 0;
    for (unsigned bit : k_legacy_order)
        if (called & bit)
            fold(folded, lvsf_provider(bit)->search(q));
    lvsf_pop_incomplete();
    if (lvsf_result_count_internal() > 0)
        return LVSF_OK;
    return lvsf_combine(folded, called);
}

void lvsf_query_free(lvsf_query *q)
{
    for (const char *s : {q->imdb_id, q->query, q->filename, q->hash_osdb, q->hash_shooter, q->lang})
        std::free(const_cast<char *>(s));
    *q = lvsf_query{};
}

int lvsf_parse_query(const char *text, size_t len, lvsf_query *q)
{
    *q = lvsf_query{};
    if (!text || len == 0) {
        lvsf_set_err("search_ex: request_json is empty");
        return LVSF_ERR_INVALID_ARG;
    }
    lvsf_jdoc doc;
    if (!lvsf_json_parse(doc, text, len)) {
        lvsf_set_err("search_ex: request_json is not JSON");
        return LVSF_ERR_INVALID_ARG;
    }
    if (!doc.IsObject()) {
        lvsf_set_err("search_ex: request_json must be an object");
        return LVSF_ERR_INVALID_ARG;
    }
    const lvsf_jval *imdb = lvsf_jget(&doc, "imdb_id");
    if (imdb && (imdb->IsInt64() || imdb->IsUint64())) {
        // Any JSON integer; one beyond 63 bits shows as negative and is refused below.
        long long id = imdb->IsInt64() ? imdb->GetInt64() : static_cast<long long>(imdb->GetUint64());
        char digits[32];
        std::snprintf(digits, sizeof digits, "%lld", id);
        q->imdb_id = lvsf_strdup(digits);
    } else {
        q->imdb_id = jstr(&doc, "imdb_id");
    }
    q->query = jstr(&doc, "query");
    q->filename = jstr(&doc, "filename");
    q->hash_osdb = jstr(&doc, "hash_osdb");
    q->hash_shooter = jstr(&doc, "hash_shooter");
    q->lang = jstr(&doc, "lang");
    int bad = 0;
    long long season = jnum(&doc, "season", &bad);
    long long episode = jnum(&doc, "episode", &bad);
    long long file_size = jnum(&doc, "file_size", &bad);
    long long providers = jnum(&doc, "providers", &bad);
    if (bad || static_cast<unsigned long long>(season) > 100000 ||
        static_cast<unsigned long long>(episode) > 100000 || file_size < 0 ||
        static_cast<unsigned long long>(providers) > 65535)
        return invalid(q, "search_ex: season/episode/file_size/providers must be non-negative integers");
    q->season = static_cast<int>(season);
    q->episode = static_cast<int>(episode);
    q->file_size = file_size;
    q->providers = static_cast<int>(providers);
    int bad_deadline = 0;
    long long deadline_ms = jnum(&doc, "deadline_ms", &bad_deadline);
    if (bad_deadline || static_cast<unsigned long long>(deadline_ms) > k_max_deadline_ms)
        return invalid(q, "search_ex: deadline_ms must be an integer from 0 to 3600000");
    q->deadline_ms = static_cast<int>(deadline_ms);
    char digits[16];
    if (q->imdb_id && !lvsf_imdb_digits(q->imdb_id, digits, sizeof digits))
        return invalid(q, "search_ex: imdb_id is not an IMDb id (tt0111161)");
    if (q->hash_osdb && !hex16(q->hash_osdb))
        return invalid(q, "search_ex: hash_osdb must be 16 hex digits");
    if (!q->imdb_id && !q->query && !q->filename && !q->hash_shooter &&
        !(q->hash_osdb && q->file_size != 0))
        return invalid(q, "search_ex: needs imdb_id, query, filename, hash_shooter or hash_osdb + file_size");
    return LVSF_OK;
}

const char *lvsf_results_json()
{
    lvsf_search_shutdown();
    g_results_json = lvsf_guard<char *>(nullptr, [] { return results_document(); });
    return g_results_json ? g_results_json : "[]";
}
