#include "providers/lvsf_providers.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/lvsf_error.h"
#include "base/lvsf_lang.h"
#include "base/lvsf_outcome.h"
#include "base/lvsf_query.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "lvsubfetch.h"
#include "providers/lvsf_osdb.h"
#include "providers/lvsf_provider.h"
#include "providers/lvsf_rest.h"
#include "providers/lvsf_shooter.h"
#include "providers/lvsf_stremio.h"
#include "providers/lvsf_subdl.h"
#include "providers/lvsf_subhub.h"
#include "transport/lvsf_http.h"

namespace {

constexpr int k_hub_fulltext = 2; // the hub's search method by file name
constexpr int k_max_hub_languages = 4;

// The text a request is searched by: the query, else the file name.
const char *text_of(const lvsf_query &q)
{
    return q.query ? q.query : q.filename;
}

bool hash_and_size(const lvsf_query &q)
{
    return q.hash_osdb && q.file_size > 0;
}

// A row's search: the provider's search by request, reported into out.
template <int (*Search)(const lvsf_query &)>
void reported(const lvsf_query &q, lvsf_outcome &out)
{
    lvsf_report(out, [&] { return Search(q); });
}

int shooter_search(const lvsf_query &q)
{
    return lvsf_shooter_search(q.hash_shooter, q.lang);
}

int osdb_search(const lvsf_query &q)
{
    // The episode narrows a text search only; with an IMDb id the request stays as it was.
    const bool imdb = q.imdb_id != nullptr;
    return lvsf_osdb_search(q.hash_osdb, q.file_size, text_of(q), imdb ? 0 : q.season,
                            imdb ? 0 : q.episode, q.lang);
}

int hub_search(const lvsf_query &q)
{
    return lvsf_subhub_search(k_hub_fulltext, text_of(q), 0, q.lang);
}

int rest_search(const lvsf_query &q)
{
    return lvsf_rest_search(&q);
}

int stremio_search(const lvsf_query &q)
{
    return lvsf_stremio_search(&q);
}

int subdl_search(const lvsf_query &q)
{
    return lvsf_subdl_search(&q);
}

// The hub's row. With each_language it takes one language per request, the
// first four of the list (all at once when concurrent): the languages
// folded in order, working when any found something, else the first real
// failure with its message. Once the search deadline has passed, no further
// language is asked.
void hub_row(const lvsf_query &q, lvsf_outcome &out)
{
    if (!q.each_language) {
        reported<hub_search>(q, out);
        return;
    }
    lvsf_first_failure failure;
    lvsf_report(out, [&] {
        char list[256];
        lvsf_lang_list(q.lang ? q.lang : "eng", LVSF_LANG_ISO6392, list, sizeof list);
        std::vector<std::string> langs;
        for (const char *p = list; *p && langs.size() < k_max_hub_languages;) {
            const char *comma = std::strchr(p, ',');
            const size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
            if (n)
                langs.emplace_back(p, n);
            p += comma ? n + 1 : n;
        }
        if (langs.empty())
            langs.emplace_back("eng");
        std::vector<lvsf_outcome> parts(langs.size());
        std::vector<char> asked(langs.size(), 0);
        lvsf_run_all(langs.size(), q.concurrent, [&](size_t i) {
            if (i > 0 && lvsf_deadline_left() == 0)
                return;
            asked[i] = 1;
            lvsf_query one = q;
            one.lang = langs[i].c_str();
            lvsf_report(parts[i], [&] {
                int rc = hub_search(one);
                lvsf_pop_incomplete();
                return rc;
            });
        });
        bool found = false;
        for (size_t i = 0; i < parts.size() && asked[i]; i++) {
            lvsf_fold(parts[i]);
            if (parts[i].code == LVSF_OK)
                found = true;
            else
                failure.take(parts[i].code, parts[i].code_message);
        }
        if (found)
            lvsf_set_status(LVSF_P_SUBHUB, LVSF_ST_WORKING);
        return found ? LVSF_OK : failure.code;
    });
    if (out.code == failure.code)
        out.code_message = std::move(failure.message); // cannot throw on the row's thread
}

const lvsf_provider_desc k_providers[] = {
    {LVSF_P_SHOOTER, [](const lvsf_query &q) { return q.hash_shooter != nullptr; },
     reported<shooter_search>, lvsf_shooter_download, nullptr},
    {LVSF_P_OSDB, [](const lvsf_query &q) { return hash_and_size(q) || text_of(q); },
     reported<osdb_search>, lvsf_osdb_download, lvsf_osdb_reset},
    {LVSF_P_SUBHUB, [](const lvsf_query &q) { return text_of(q) != nullptr; }, hub_row,
     lvsf_subhub_download, nullptr},
    {LVSF_P_NETEASE, nullptr, nullptr, nullptr, nullptr},
    {LVSF_P_OSDB_REST,
     [](const lvsf_query &q) { return text_of(q) || q.imdb_id || hash_and_size(q); },
     reported<rest_search>, lvsf_rest_download, lvsf_rest_reset},
    {LVSF_P_STREMIO_OSDB, [](const lvsf_query &q) { return q.imdb_id != nullptr; },
     reported<stremio_search>,
     [](lvsf_result *r) { return lvsf_url_download(LVSF_P_STREMIO_OSDB, r); }, nullptr},
    {LVSF_P_SUBDL, [](const lvsf_query &q) { return text_of(q) || q.imdb_id; },
     reported<subdl_search>, lvsf_subdl_download, nullptr},
    {LVSF_P_CLOUD, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

const lvsf_provider_desc *lvsf_provider(unsigned bit)
{
    for (const lvsf_provider_desc &p : k_providers)
        if (p.bit == bit)
            return &p;
    return nullptr;
}

void lvsf_reset_session(unsigned bit)
{
    const lvsf_provider_desc *p = lvsf_provider(bit);
    if (p && p->reset)
        p->reset();
}

void lvsf_reset_sessions()
{
    for (const lvsf_provider_desc &p : k_providers)
        if (p.reset)
            p.reset();
}

int lvsf_download(int index)
{
    lvsf_clear_err();
    lvsf_result *r = lvsf_result_at(index);
    if (!r) {
        lvsf_set_err("download: index %d out of range (count %d)", index, lvsf_result_count_internal());
        return LVSF_ERR_INVALID_ARG;
    }
    if (r->downloaded)
        return LVSF_OK;
    if (!lvsf_have_transport()) {
        lvsf_set_err("%s", LVSF_NO_TRANSPORT_MSG);
        return LVSF_ERR_NO_IO;
    }
    const lvsf_provider_desc *p = lvsf_provider(static_cast<unsigned>(r->provider));
    if (!p || !p->download) {
        lvsf_set_err("download: lyric result has no data");
        return LVSF_ERR_EMPTY;
    }
    const int rc = p->download(r);
    lvsf_note_provider_code(p->bit, rc, lvsf_last_err(), false);
    return rc;
}
