/*
 * Ranks the shared result table, extracts IMDb numbers from text and exposes the results through C
 * getters and a JSON document. Ranking merges duplicates in place and then sorts, which changes
 * the positions that the getters take as index. The JSON is a snapshot of the table, held in one
 * cached string that the next request or the shutdown frees.
 */
#include "lvsf_search.h"

#include <cstdlib>
#include <cstring>

#include "lvsf_core.h"
#include "lvsf_json.h"

namespace {

// Owned here and allocated by lvsf_json_write; freeing it invalidates the pointer last handed out
// by lvsubfetch_results_json.
char *g_results_json;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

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
    // Unlisted methods share the worst rank, so merge_into never lets one replace a listed method.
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
    // Any value other than 0 and 1, such as -1, counts as unknown.
    return hearing_impaired == 0 ? 0 : hearing_impaired == 1 ? 2 : 1;
}

// A hash match with 5 downloads sorts before a text match with 9000, because the count only
// decides between equal match ranks.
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
    // qsort is not stable, so the index settles the remaining ties.
    return a->index < b->index ? -1 : a->index > b->index ? 1 : 0;
}

bool same_result(const lvsf_result &a, const lvsf_result &b)
{
    // Results without an id never count as duplicates, even of each other.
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

void add_text(lvsf_jval &obj, const char *name, const char *text, lvsf_jpool &pool)
{
    // StringRef does not copy the name, so it must outlive the document; the callers pass
    // literals.
    obj.AddMember(lvsf_jval(rapidjson::StringRef(name)), lvsf_jtext(text, pool), pool);
}

void add_int(lvsf_jval &obj, const char *name, int value, lvsf_jpool &pool)
{
    obj.AddMember(lvsf_jval(rapidjson::StringRef(name)), lvsf_jval(value), pool);
}

// The result table as a compact JSON array; texts that are not valid UTF-8
// are shown with U+FFFD in place of the bad bytes.
char *results_document()
{
    lvsf_jdoc doc;
    doc.SetArray();
    lvsf_jpool &pool = doc.GetAllocator();
    int n = lvsf_result_count_internal();
    for (int i = 0; i < n; i++) {
        const lvsf_result *r = lvsf_result_at(i);
        lvsf_jval o(rapidjson::kObjectType);
        // Writes the current table position, which is what the getters accept, not the r->index
        // used for sorting.
        add_int(o, "index", i, pool);
        add_int(o, "provider", r->provider, pool);
        add_text(o, "provider_name", lvsf_provider_name(static_cast<unsigned>(r->provider)), pool);
        add_text(o, "id", r->id, pool);
        add_text(o, "filename", r->filename, pool);
        add_text(o, "language", r->language, pool);
        add_text(o, "ext", r->ext, pool);
        add_int(o, "download_count", r->download_count, pool);
        add_int(o, "rating_permille", r->rating_permille, pool);
        add_int(o, "hearing_impaired", r->hearing_impaired, pool);
        add_text(o, "uploader", r->uploader, pool);
        add_int(o, "match_method", r->match_method, pool);
        add_text(o, "match", match_name(r->match_method), pool);
        o.AddMember("downloaded", lvsf_jval(r->downloaded != 0), pool);
        doc.PushBack(o, pool);
    }
    return lvsf_json_write(doc);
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
    // The first kept slots hold distinct results. With ids A, B, A, C from one provider, the
    // second A merges into slot 0 and C moves from slot 3 to slot 2.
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
            // The struct copy moved the string pointers, so the old slot is cleared to leave them
            // a single owner.
            res[i] = lvsf_result{};
        }
        kept++;
    }
    lvsf_set_result_count(kept);
    std::qsort(res, static_cast<size_t>(kept), sizeof *res, cmp_res);
}

// Turns "tt0012345" into "12345". The contents of out count only when 1 is returned, since some
// failures leave it untouched or without a terminator.
int lvsf_imdb_digits(const char *text, char *out, size_t size)
{
    if (!text || size <= 1)
        return 0;
    const char *p = nullptr;
    // Skips a "tt" with no digit after it: in "attic tt0133093" the first hit is passed over.
    // Restarting at t + 1 also finds the id in "ttt123".
    for (const char *t = std::strstr(text, "tt"); t; t = std::strstr(t + 1, "tt")) {
        if (is_digit(t[2])) {
            p = t + 2;
            break;
        }
    }
    if (!p) {
        // Without a tt id only digits and spaces are accepted, so "12 Monkeys" is not taken for an
        // id.
        for (const char *t = text; *t; t++)
            if (!is_digit(*t) && *t != ' ')
                return 0;
        p = text;
    }
    while (*p == ' ')
        p++;
    while (*p == '0')
        p++;
    if (!is_digit(*p)) {
        out[0] = '\0';
        return 0;
    }
    size_t n = 0;
    for (; is_digit(p[n]); n++) {
        // Ten digits are accepted and an eleventh fails; the second test keeps room for the
        // terminator.
        if (n == 10 || n + 1 >= size)
            return 0;
        out[n] = p[n];
    }
    out[n] = '\0';
    return 1;
}

extern "C" {

LVSUBFETCH_API int lvsubfetch_result_download_count(int index) noexcept
{
    const lvsf_result *r = lvsf_result_at(index);
    return r ? r->download_count : -1;
}

LVSUBFETCH_API int lvsubfetch_result_rating_permille(int index) noexcept
{
    const lvsf_result *r = lvsf_result_at(index);
    return r ? r->rating_permille : -1;
}

LVSUBFETCH_API int lvsubfetch_result_hearing_impaired(int index) noexcept
{
    const lvsf_result *r = lvsf_result_at(index);
    return r ? r->hearing_impaired : -1;
}

LVSUBFETCH_API int lvsubfetch_result_match_method(int index) noexcept
{
    const lvsf_result *r = lvsf_result_at(index);
    return r ? r->match_method : LVSF_MATCH_UNKNOWN;
}

LVSUBFETCH_API const char *lvsubfetch_result_uploader(int index) noexcept
{
    const lvsf_result *r = lvsf_result_at(index);
    return r && r->uploader ? r->uploader : "";
}

// The string stays valid until the next call or the shutdown, and the caller must not free it. The
// table is rendered anew each time, and a null document is replaced by the literal "[]".
LVSUBFETCH_API const char *lvsubfetch_results_json(void) noexcept
{
    lvsf_search_shutdown();
    g_results_json = lvsf_guard<char *>(nullptr, [] { return results_document(); });
    return g_results_json ? g_results_json : "[]";
}

} // extern "C"
