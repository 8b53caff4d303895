/*
 * Ties each provider bit to the functions that serve it, so that searching, downloading and
 * resetting need no switch over providers. A row's null entries mean the provider lacks that
 * operation, and callers must test them before calling. A download finds the stored result first
 * and then goes through the row of the provider that produced it.
 */
#include "providers/lvsf_providers.h"

#include "base/lvsf_error.h"
#include "base/lvsf_results.h"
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

// The text a request is searched by: the query, else the file name.
const char *text_of(const lvsf_query &q)
{
    // Tests the pointer alone: an empty but non-null query still takes precedence over the file
    // name.
    return q.query ? q.query : q.filename;
}

bool hash_and_size(const lvsf_query &q)
{
    // The hash is of use only together with a known size, so a size of 0 makes the pair unusable.
    return q.hash_osdb && q.file_size > 0;
}

const lvsf_provider_desc k_providers[] = {
    {LVSF_P_SHOOTER, [](const lvsf_query &q) { return q.hash_shooter != nullptr; },
     [](const lvsf_query &q) { return lvsf_shooter_search(q.hash_shooter, q.lang); },
     lvsf_shooter_download, nullptr},
    {LVSF_P_OSDB, [](const lvsf_query &q) { return hash_and_size(q) || text_of(q); },
     [](const lvsf_query &q) {
         // The episode narrows a text search only; with an IMDb id the request stays as it was.
         const bool imdb = q.imdb_id != nullptr;
         return lvsf_osdb_search(q.hash_osdb, q.file_size, text_of(q), imdb ? 0 : q.season,
                                 imdb ? 0 : q.episode, q.lang);
     },
     lvsf_osdb_download, lvsf_osdb_reset},
    {LVSF_P_SUBHUB, [](const lvsf_query &q) { return text_of(q) != nullptr; },
     [](const lvsf_query &q) { return lvsf_subhub_search(k_hub_fulltext, text_of(q), 0, q.lang); },
     lvsf_subhub_download, nullptr},
    {LVSF_P_NETEASE, nullptr, nullptr, nullptr, nullptr},
    {LVSF_P_OSDB_REST,
     [](const lvsf_query &q) { return text_of(q) || q.imdb_id || hash_and_size(q); },
     [](const lvsf_query &q) { return lvsf_rest_search(&q); }, lvsf_rest_download,
     lvsf_rest_reset},
    {LVSF_P_STREMIO_OSDB, [](const lvsf_query &q) { return q.imdb_id != nullptr; },
     [](const lvsf_query &q) { return lvsf_stremio_search(&q); },
     [](lvsf_result *r) { return lvsf_url_download(LVSF_P_STREMIO_OSDB, r); }, nullptr},
    {LVSF_P_SUBDL, [](const lvsf_query &q) { return text_of(q) || q.imdb_id; },
     [](const lvsf_query &q) { return lvsf_subdl_search(&q); }, lvsf_subdl_download, nullptr},
    {LVSF_P_CLOUD, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

const lvsf_provider_desc *lvsf_provider(unsigned bit)
{
    // Compares the whole value, so a mask that combines two providers finds no row. The pointer
    // refers to the static table and must not be freed.
    for (const lvsf_provider_desc &p : k_providers)
        if (p.bit == bit)
            return &p;
    return nullptr;
}

void lvsf_reset_session(unsigned bit)
{
    const lvsf_provider_desc *p = lvsf_provider(bit);
    // An unknown bit and a provider without a session are both silently ignored.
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
    // Cleared first, so that a successful call does not leave an earlier message behind.
    lvsf_clear_err();
    lvsf_result *r = lvsf_result_at(index);
    if (!r) {
        lvsf_set_err("download: index %d out of range (count %d)", index, lvsf_result_count_internal());
        return LVSF_ERR_INVALID_ARG;
    }
    // Tested before the transport, so asking again for an attached file succeeds even when no
    // transport is set.
    if (r->downloaded)
        return LVSF_OK;
    if (!lvsf_have_transport()) {
        lvsf_set_err("%s", LVSF_NO_TRANSPORT_MSG);
        return LVSF_ERR_NO_IO;
    }
    const lvsf_provider_desc *p = lvsf_provider(static_cast<unsigned>(r->provider));
    // Covers a bit without a row as well as rows such as LVSF_P_NETEASE, which have no download
    // function.
    if (!p || !p->download) {
        lvsf_set_err("download: lyric result has no data");
        return LVSF_ERR_EMPTY;
    }
    return p->download(r);
}
