/*
 * Holds the results of a search in one fixed table, which is filled either directly or through
 * sinks. While a thread has a sink set, the records it adds, drops and counts are the sink's own;
 * folding then moves them to the table, and lookups by index read only the table. Records own
 * their malloc'd texts, so moving one means emptying its source. Texts replaced in a live result
 * are kept aside until the table is freed, which keeps pointers already handed out valid.
 */
#include "base/lvsf_results.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "base/lvsf_error.h"
#include "base/lvsf_query.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"

namespace {

lvsf_result g_res[LVSF_MAX_RESULTS];
int g_nres;
std::vector<lvsf_owned> g_retired; // texts of live results that a download replaced
thread_local lvsf_result_sink *t_sink;

// A fresh record of provider at table position index.
lvsf_result fresh(int provider, int index)
{
    lvsf_result r{};
    r.provider = provider;
    r.download_count = -1;
    r.rating_permille = -1;
    r.hearing_impaired = -1;
    r.index = index;
    return r;
}

bool complete(const lvsf_result &r)
{
    return r.filename && r.language && r.ext && r.id;
}

} // namespace

lvsf_result *lvsf_add_result(int provider)
{
    // The sink's list never outgrows the capacity its constructor reserved, so the pointers
    // returned here stay good while more records are added.
    if (t_sink) {
        std::vector<lvsf_result> &list = t_sink->results;
        if (list.size() >= LVSF_MAX_RESULTS)
            return nullptr;
        list.push_back(fresh(provider, static_cast<int>(list.size()))); // room reserved
        return &list.back();
    }
    if (g_nres >= LVSF_MAX_RESULTS)
        return nullptr;
    g_res[g_nres] = fresh(provider, g_nres);
    return &g_res[g_nres++];
}

lvsf_result_sink::lvsf_result_sink()
{
    results.reserve(LVSF_MAX_RESULTS);
}

lvsf_result_sink::~lvsf_result_sink()
{
    for (lvsf_result &r : results)
        lvsf_free_result(&r);
}

lvsf_result_sink *lvsf_results_redirect(lvsf_result_sink *sink)
{
    lvsf_result_sink *previous = t_sink;
    t_sink = sink;
    return previous;
}

// Call it once the redirect no longer points at this sink, or the loop would append to the list it
// is walking.
void lvsf_results_fold(lvsf_result_sink &sink)
{
    for (lvsf_result &r : sink.results) {
        lvsf_result *kept = lvsf_add_result(r.provider);
        // What did not fit stays in the sink, whose destructor frees it.
        if (!kept)
            break;
        // The copy overwrites the whole record, so the position in the target is saved first: a
        // sink's record 0 folded into a table of 12 keeps index 12.
        const int index = kept->index;
        *kept = r;
        kept->index = index;
        // Both records now hold the same pointers; emptying this one keeps the sink's destructor
        // from freeing them.
        r = lvsf_result{};
    }
}

lvsf_result *lvsf_result_at(int index)
{
    return index < 0 || index >= g_nres ? nullptr : &g_res[index];
}

void lvsf_free_result(lvsf_result *r)
{
    if (!r)
        return;
    for (char *p : {r->filename, r->language, r->ext, r->id, r->link, r->data, r->uploader, r->url,
                    r->facts.release, r->facts.title})
        std::free(p);
    *r = lvsf_result{};
}

bool lvsf_replace_texts(std::initializer_list<lvsf_text_change> changes)
{
    try {
        std::vector<lvsf_owned> copies;
        copies.reserve(changes.size());
        for (const lvsf_text_change &c : changes) {
            copies.emplace_back(lvsf_strdup(c.text));
            if (!copies.back())
                return false;
        }
        // Reserved first, so that nothing below can fail half way.
        g_retired.reserve(g_retired.size() + changes.size());
        lvsf_owned *copy = copies.data();
        for (const lvsf_text_change &c : changes) {
            // The old text changes owner and is not freed; with the room reserved, this cannot
            // throw between two fields.
            if (*c.field)
                g_retired.emplace_back(*c.field);
            *c.field = (copy++)->release();
        }
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void lvsf_pop_incomplete()
{
    if (t_sink) {
        std::vector<lvsf_result> &list = t_sink->results;
        if (!list.empty() && !complete(list.back())) {
            lvsf_free_result(&list.back());
            list.pop_back();
        }
        return;
    }
    if (g_nres > 0 && !complete(g_res[g_nres - 1])) {
        lvsf_free_result(&g_res[g_nres - 1]);
        g_nres--;
    }
}

void lvsf_results_free()
{
    for (int i = 0; i < g_nres; i++)
        lvsf_free_result(&g_res[i]);
    g_nres = 0;
    g_retired = std::vector<lvsf_owned>(); // the list's own block goes too
}

void lvsf_reset_search()
{
    lvsf_results_free();
    lvsf_clear_err();
    lvsf_http_codes_reset();
    lvsf_statuses_reset();
}

lvsf_result *lvsf_results_base()
{
    return g_res;
}

int lvsf_result_count_internal()
{
    return t_sink ? static_cast<int>(t_sink->results.size()) : g_nres;
}

// Changes the count alone. Records cut off are not freed, and lvsf_results_free will no longer
// reach them.
void lvsf_set_result_count(int count)
{
    g_nres = count;
}

// Looks at the table, not at a sink, so sinks must be folded first. One result is enough for
// success, whatever code says; code counts only when some queried slot has a status other than
// empty.
int lvsf_combine(int code, unsigned mask)
{
    if (g_nres > 0)
        return LVSF_OK;
    bool all_empty = true;
    for (int i = 0; i < LVSF_NSLOTS; i++)
        if ((mask & (1u << i)) && lvsf_get_status(1u << i) != LVSF_ST_EMPTY)
            all_empty = false;
    if (!all_empty)
        return code ? code : LVSF_ERR_NOT_FOUND;
    // An error already recorded is kept, which is why lvsf_reset_search clears the last one before
    // a new search.
    if (!lvsf_last_err()[0])
        lvsf_set_err("no subtitles found");
    return LVSF_ERR_NOT_FOUND;
}

const char *lvsf_result_text(int index, char *lvsf_result::*field)
{
    const lvsf_result *r = lvsf_result_at(index);
    return r && r->*field ? r->*field : "";
}

const unsigned char *lvsf_result_data(int index, size_t *len)
{
    if (len)
        *len = 0;
    const lvsf_result *r = lvsf_result_at(index);
    if (!r || !r->downloaded)
        return nullptr;
    if (len)
        *len = r->data_len;
    return reinterpret_cast<const unsigned char *>(r->data);
}

// An empty text leaves the fact as it was. Otherwise the old value is freed before the copy, so
// text must not point into it.
bool lvsf_fact_text(char **fact, const char *text, size_t len)
{
    if (!text || len == 0)
        return true;
    std::free(*fact);
    *fact = lvsf_strndup(text, len);
    return *fact != nullptr;
}

int64_t lvsf_fact_imdb(const char *text)
{
    char digits[16];
    return text && lvsf_imdb_digits(text, digits, sizeof digits) ? std::strtoll(digits, nullptr, 10) : 0;
}

int lvsf_fact_number(const char *text)
{
    if (!text)
        return 0;
    int n = 0;
    for (const char *c = text; *c; c++) {
        // Tested before the multiplication, so n ends at 999999 at most: "2010" gives 2010, while
        // "1000000" and "12a" give 0.
        if (!lvsf_digit(*c) || n > 99999)
            return 0;
        n = n * 10 + (*c - '0');
    }
    return n;
}
