#include "search/lvsf_search.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/lvsf_error.h"
#include "base/lvsf_guard.h"
#include "base/lvsf_json.h"
#include "base/lvsf_keys.h"
#include "base/lvsf_lang.h"
#include "base/lvsf_outcome.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "providers/lvsf_providers.h"
#include "search/lvsf_announce.h"
#include "search/lvsf_fit.h"
#include "transport/lvsf_cancel.h"
#include "transport/lvsf_http.h"

namespace {

// Owned here and released with std::free. It is the pointer lvsf_results_json hands out, so each
// new call invalidates the earlier one.
char *g_results_json;

// Hash, then IMDb id, then text, then anything else.
int match_rank(int method)
{
    // A lower rank is better. Both the sort and merge_into compare these ranks, so the numeric
    // order of the LVSF_MATCH_ constants does not matter.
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
    // Only 0 and 1 are definite answers; every other value counts as unknown and lands in the
    // middle.
    return hearing_impaired == 0 ? 0 : hearing_impaired == 1 ? 2 : 1;
}

int cmp_res(const void *pa, const void *pb)
{
    const lvsf_result *a = static_cast<const lvsf_result *>(pa);
    const lvsf_result *b = static_cast<const lvsf_result *>(pb);
    if (int d = match_rank(a->match_method) - match_rank(b->match_method))
        return d;
    if (int d = a->fit_rank - b->fit_rank)
        return d;
    if (a->download_count != b->download_count)
        return a->download_count > b->download_count ? -1 : 1;
    if (int d = hi_rank(a->hearing_impaired) - hi_rank(b->hearing_impaired))
        return d;
    return a->index < b->index ? -1 : a->index > b->index ? 1 : 0;
}

// What a duplicate r adds to the kept k: a better match method, a higher count.
void merge_into(lvsf_result &k, const lvsf_result &r)
{
    // Each field improves on its own: a kept full-text hit with 10 downloads and a duplicate hash
    // hit with 7 become a hash hit with 10. The other fields of k stay as they were.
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
        w.key("fit");
        w.text(lvsf_fit_name(r->fit));
        w.end_object();
    }
    w.end_array();
    return w.take();
}

} // namespace

void lvsf_search_shutdown()
{
    // Also called at the start of lvsf_results_json. Clearing the pointer makes a repeated call
    // harmless.
    std::free(g_results_json);
    g_results_json = nullptr;
}

void lvsf_rank_results(const lvsf_fit_request *video, bool by_fit)
{
    int n = lvsf_result_count_internal();
    if (n <= 0) {
        lvsf_set_result_count(0);
        return;
    }
    lvsf_result *res = lvsf_results_base();
    // Each result's provider and id looked up once, not against every kept one.
    std::map<std::pair<int, std::string_view>, int> first_of; // provider and id: kept position
    int kept = 0;
    for (int i = 0; i < n; i++) {
        if (res[i].id) {
            auto [at, fresh] = first_of.try_emplace({res[i].provider, res[i].id}, kept);
            if (!fresh) {
                merge_into(res[at->second], res[i]);
                lvsf_free_result(&res[i]);
                continue;
            }
        }
        if (i != kept) {
            res[kept] = res[i];
            res[i] = lvsf_result{};
        }
        kept++;
    }
    lvsf_set_result_count(kept);
    if (video)
        lvsf_fit_results(*video, by_fit, res, kept);
    std::qsort(res, static_cast<size_t>(kept), sizeof *res, cmp_res);
}

// ---- search request and the frame of the four searches ----

namespace {

constexpr int k_allowed_providers = LVSF_P_SHOOTER | LVSF_P_OSDB | LVSF_P_SUBHUB | LVSF_P_OSDB_REST |
                                    LVSF_P_STREMIO_OSDB | LVSF_P_SUBDL;
// Unsigned to match the cast in lvsf_parse_query, where a negative deadline turns into a huge
// value and fails the same comparison.
constexpr unsigned long long k_max_deadline_ms = 3600000;

// An owned copy of a non-empty string member, or nullptr.
char *jstr(const lvsf_jval *obj, const char *name)
{
    if (!obj || !obj->IsObject() || obj->MemberCount() == 0)
        return nullptr;
    const lvsf_jval *v = lvsf_jget(obj, name);
    // A member of another type counts as absent and raises no error: "query": 5 is simply ignored.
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
        // The limits lie inside the range of long long, so the cast is defined; 1.9 gives 1. An
        // unsigned integer too large for 63 bits is about 9.22e18 or more and fails here.
        double d = v->GetDouble();
        if (d > -9e18 && d < 9e18)
            return static_cast<long long>(d);
    } else if (v->IsString() && v->GetStringLength() > 0) {
        const char *s = v->GetString();
        char *end = nullptr;
        long long n = std::strtoll(s, &end, 10);
        // The end must match the JSON length, so "12" passes while "12x" or a text with an
        // embedded NUL is refused.
        if (end == s + v->GetStringLength())
            return n;
    }
    *bad = 1;
    // The flag is set but never cleared here, so the caller can share one flag across several
    // members and test it once.
    return 0;
}

bool hex16(const char *s)
{
    size_t n = 0;
    for (; s[n]; n++)
        if (lvsf_hex_value(s[n]) < 0)
            return false;
    return n == 16;
}

int invalid(lvsf_query *q, const char *message)
{
    // Leaves q zeroed, so an owner that frees it again, as hold does in lvsf_search_ex, does no
    // harm.
    lvsf_query_free(q);
    lvsf_set_err("%s", message);
    return LVSF_ERR_INVALID_ARG;
}

// What the providers of one search came to: the first real failure, the
// providers asked, and those a cancel or the search deadline cut off before
// they answered and those it left unasked, named in that order.
struct search_run {
    const char *search;   // the search's name in its messages
    int deadline_ms = 0;  // the search deadline, for the message
    lvsf_first_failure failure;
    unsigned asked = 0;
    std::string cut;
    std::string skipped;
};

// The search's code; when it is the first failure's, the last error is that
// provider's message again.
int search_code(int rc, const lvsf_first_failure &failure)
{
    if (rc != LVSF_OK && rc == failure.code)
        lvsf_put_err(failure.message);
    return rc;
}

// A search a cancel or its deadline stopped before every provider answered,
// with nothing found: LVSF_ERR_TRANSPORT naming who was cut off and who was
// not asked, never the "nothing there" of the providers that did answer.
int cut_short(const search_run &run)
{
    const std::string why = lvsf_cancelled() || run.deadline_ms == 0
                                ? "cancelled"
                                : "deadline of " + std::to_string(run.deadline_ms) + " ms passed";
    lvsf_set_err("%s: %s; %s%s%s%s%s", run.search, why.c_str(),
                 run.cut.empty() ? "" : "no answer from: ", run.cut.c_str(),
                 run.cut.empty() || run.skipped.empty() ? "" : "; ",
                 run.skipped.empty() ? "" : "not asked: ", run.skipped.c_str());
    return LVSF_ERR_TRANSPORT;
}

// The frame of every search: the last search's table, last error, HTTP
// codes and statuses emptied; check() (0, or its code with the message set);
// no transport refused; ask(run) asks the providers (0, or the search's code
// with the message set). Then 0 when any result was found, else the cut-off
// failure when a provider was cut off or not asked, else the code combined
// from the providers' outcomes.
template <class Check, class Ask>
int run_search(const char *search, Check &&check, Ask &&ask)
{
    lvsf_reset_search();
    if (int rc = check())
        return rc;
    if (!lvsf_have_transport()) {
        lvsf_set_err("%s", LVSF_NO_TRANSPORT_MSG);
        return LVSF_ERR_NO_IO;
    }
    search_run run;
    run.search = search;
    if (int rc = ask(run))
        return rc;
    if (lvsf_result_count_internal() > 0)
        return LVSF_OK;
    if (!run.cut.empty() || !run.skipped.empty())
        return cut_short(run);
    return search_code(lvsf_combine(run.failure.code, run.asked), run.failure);
}

// The providers of bits that the mask and the request allow, in that order.
std::vector<const lvsf_provider_desc *> rows_for(std::initializer_list<unsigned> bits, int mask,
                                                 const lvsf_query &q)
{
    std::vector<const lvsf_provider_desc *> rows;
    for (unsigned bit : bits) {
        const lvsf_provider_desc *p = lvsf_provider(bit);
        if ((mask & static_cast<int>(bit)) && p->can_search(q))
            rows.push_back(p);
    }
    return rows;
}

void name_in(std::string &list, unsigned bit)
{
    list += list.empty() ? "" : ", ";
    list += lvsf_provider_name(bit);
}

// Asks the rows, all at once when the request says so, each into an outcome
// of its own, and folds the outcomes in the rows' order: results, statuses,
// HTTP codes and last error as if they had been asked one after another
// (with pop_each, each provider's last result dropped when incomplete).
// A row not yet started once the search deadline has passed (or the call is
// cancelled) is not asked: not-queried and named in run.skipped. One whose
// exchange it cut off or refused before the provider found anything is
// not-queried too, with no message of its own, and named in run.cut.
void ask_rows(const std::vector<const lvsf_provider_desc *> &rows, const lvsf_query &q,
              bool pop_each, search_run &run)
{
    std::vector<lvsf_outcome> outcomes(rows.size());
    std::vector<char> asked(rows.size(), 0);
    lvsf_run_all(rows.size(), q.concurrent, [&](size_t i) {
        if (lvsf_deadline_left() == 0)
            return;
        asked[i] = 1;
        rows[i]->search(q, outcomes[i]);
        lvsf_announce(rows[i]->bit, outcomes[i]);
    });
    for (size_t i = 0; i < rows.size(); i++) {
        const unsigned bit = rows[i]->bit;
        if (!asked[i]) {
            name_in(run.skipped, bit);
            continue;
        }
        lvsf_fold(outcomes[i]);
        if (pop_each)
            lvsf_pop_incomplete();
        run.asked |= bit;
        run.failure.take(outcomes[i].code, outcomes[i].code_message, outcomes[i].code_shown);
        if (lvsf_cut_off(bit) && lvsf_get_status(bit) != LVSF_ST_WORKING) {
            lvsf_set_status(bit, LVSF_ST_NOT_QUERIED);
            lvsf_note_provider_code(bit, LVSF_OK, std::string(), std::string(), true);
            name_in(run.cut, bit);
        } else {
            lvsf_note_provider_code(bit, outcomes[i].code, outcomes[i].code_message,
                                    outcomes[i].code_shown, true);
        }
    }
}

bool given(const char *s)
{
    return s && *s;
}

} // namespace

int lvsf_search_ex(const char *json)
{
    lvsf_query q{};
    // Freed on every path, also when a provider throws.
    std::unique_ptr<lvsf_query, void (*)(lvsf_query *)> hold(&q, lvsf_query_free);
    int providers = 0;
    auto check = [&] {
        if (lvsf_parse_query(json, json ? std::strlen(json) : 0, &q) != LVSF_OK)
            return LVSF_ERR_INVALID_ARG;
        providers = q.providers;
        if (providers == 0) {
            providers = LVSF_P_DEFAULT;
            for (int keyed : {LVSF_P_OSDB_REST, LVSF_P_SUBDL})
                if (lvsf_api_key(keyed))
                    providers |= keyed;
        }
        if (providers & ~k_allowed_providers)
            return invalid(&q, "search_ex: providers must be a mask of "
                               "SHOOTER|OSDB|SUBHUB|OSDB_REST|STREMIO_OSDB|SUBDL");
        return LVSF_OK;
    };
    auto ask = [&](search_run &run) {
        q.concurrent = q.concurrent && lvsf_transport_concurrent();
        q.each_language = true;
        const auto rows = rows_for({LVSF_P_STREMIO_OSDB, LVSF_P_OSDB_REST, LVSF_P_SUBDL,
                                    LVSF_P_SHOOTER, LVSF_P_OSDB, LVSF_P_SUBHUB},
                                   providers, q);
        if (rows.empty()) {
            lvsf_set_err("search_ex: no requested provider can use the given identifiers");
            return LVSF_ERR_INVALID_ARG;
        }
        run.deadline_ms = q.deadline_ms;
        {
            // The fit reads every name: the deadline and a cancel reach it too.
            lvsf_deadline_scope bound(q.deadline_ms);
            ask_rows(rows, q, true, run);
            lvsf_fit_request video;
            const bool fits = lvsf_fit_video(q, &video);
            lvsf_rank_results(fits ? &video : nullptr, !q.rank_downloads);
        }
        return LVSF_OK;
    };
    return run_search("search_ex", check, ask);
}

int lvsf_legacy_search(const char *hash_shooter, const char *hash_osdb, int64_t file_size,
                       const char *filename, const char *lang, int providers)
{
    auto check = [&] {
        if (providers == 0)
            providers = lvsf_api_key(LVSF_P_OSDB_REST)
                            ? LVSF_P_SHOOTER | LVSF_P_SUBHUB | LVSF_P_OSDB_REST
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
        return LVSF_OK;
    };
    auto ask = [&](search_run &run) {
        lvsf_query q{};
        q.hash_shooter = given(hash_shooter) ? hash_shooter : nullptr;
        q.hash_osdb = given(hash_osdb) ? hash_osdb : nullptr;
        // A path's folders stay with the shell: the services get the name alone.
        const char *name = given(filename) ? lvsf_path_name(filename) : nullptr;
        q.filename = given(name) ? name : nullptr;
        q.lang = lang;
        q.file_size = file_size;
        q.concurrent = lvsf_transport_concurrent();
        const auto rows = rows_for({LVSF_P_SHOOTER, LVSF_P_OSDB, LVSF_P_SUBHUB, LVSF_P_OSDB_REST},
                                   providers, q);
        if (rows.empty()) {
            lvsf_set_err("search: no requested provider can use the given identifiers");
            return LVSF_ERR_INVALID_ARG;
        }
        ask_rows(rows, q, false, run);
        lvsf_pop_incomplete();
        return LVSF_OK;
    };
    return run_search("search", check, ask);
}

int lvsf_subhub_search_by(int method, const char *query, int64_t file_size, const char *languages)
{
    auto check = [&] {
        if (method != 1 && method != 2 && method != 4) {
            lvsf_set_err("search_subhub: method must be 1 (hash), 2 (fulltext) or 4 (imdb)");
            return LVSF_ERR_INVALID_ARG;
        }
        if (!query || !*query) {
            lvsf_set_err("search_subhub: query is empty");
            return LVSF_ERR_INVALID_ARG;
        }
        if (method == 1 && file_size <= 0) {
            lvsf_set_err("search_subhub: hash search needs file_size > 0 (HubController:63)");
            return LVSF_ERR_INVALID_ARG;
        }
        return LVSF_OK;
    };
    auto ask = [&](search_run &run) {
        lvsf_query q{};
        q.hub_method = method;
        q.query = query;
        q.file_size = file_size;
        q.lang = languages;
        ask_rows(rows_for({LVSF_P_SUBHUB}, LVSF_P_SUBHUB, q), q, true, run);
        return LVSF_OK;
    };
    return run_search("search_subhub", check, ask);
}

int lvsf_search_by_title(const char *title, const char *artist, const char *language)
{
    auto check = [&] {
        if (!title || !*title) {
            lvsf_set_err("search_by_title: title is empty");
            return LVSF_ERR_INVALID_ARG;
        }
        return LVSF_OK;
    };
    auto ask = [&](search_run &run) {
        lvsf_query q{};
        q.title = title;
        q.artist = artist;
        q.lang = language;
        ask_rows(rows_for({LVSF_P_NETEASE}, LVSF_P_NETEASE, q), q, true, run);
        // A title that cleaning leaves empty is the request's fault, not the service's.
        if (run.failure.code == LVSF_ERR_INVALID_ARG) {
            lvsf_put_err(run.failure.message);
            return LVSF_ERR_INVALID_ARG;
        }
        return LVSF_OK;
    };
    return run_search("search_by_title", check, ask);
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
    // A text is taken whole or refused: a NUL would cut it short.
    for (const char *name : {"imdb_id", "query", "filename", "hash_osdb", "hash_shooter", "lang", "rank"}) {
        const lvsf_jval *v = lvsf_jget(&doc, name);
        if (v && v->IsString() && !lvsf_jtext(v)) {
            lvsf_set_err("search_ex: %s holds a NUL character (\\u0000)", name);
            return LVSF_ERR_INVALID_ARG;
        }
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
    if (char *path = jstr(&doc, "filename")) {
        // A path's folders stay with the shell: the services get the name alone.
        const char *name = lvsf_path_name(path);
        std::memmove(path, name, std::strlen(name) + 1);
        if (*path)
            q->filename = path;
        else
            std::free(path);
    }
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
    if (const lvsf_owned rank{jstr(&doc, "rank")}) {
        q->rank_downloads = std::strcmp(rank.get(), "downloads") == 0;
        if (!q->rank_downloads && std::strcmp(rank.get(), "fit") != 0)
            return invalid(q, "search_ex: rank must be \"fit\" or \"downloads\"");
    }
    const lvsf_jval *concurrent = lvsf_jget(&doc, "concurrent");
    if (concurrent && !concurrent->IsBool())
        return invalid(q, "search_ex: concurrent must be true or false");
    q->concurrent = !concurrent || concurrent->GetBool();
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
    // On failure the guard yields nullptr and the literal "[]" is returned instead. The literal is
    // never stored in g_results_json, so it is never passed to std::free.
    g_results_json = lvsf_guard<char *>(nullptr, [] { return results_document(); });
    return g_results_json ? g_results_json : "[]";
}
