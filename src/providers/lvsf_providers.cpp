/*
 * Dispatches downloads and session resets to the provider that owns them, by a linear search of a
 * fixed table of rows. A download goes from the result index to the result, from its provider bit
 * to the row, and the row's function attaches the data.
 */
#include "providers/lvsf_providers.h"

#include "base/lvsf_error.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "lvsubfetch.h"
#include "providers/lvsf_netease.h"
#include "providers/lvsf_osdb.h"
#include "providers/lvsf_rest.h"
#include "providers/lvsf_shooter.h"
#include "providers/lvsf_stremio.h"
#include "providers/lvsf_subdl.h"
#include "providers/lvsf_subhub.h"
#include "transport/lvsf_http.h"

namespace {

const lvsf_provider_desc *const k_providers[] = {
    &lvsf_shooter_row, &lvsf_osdb_row,    &lvsf_subhub_row, &lvsf_netease_row,
    &lvsf_rest_row,    &lvsf_stremio_row, &lvsf_subdl_row,
};

} // namespace

const lvsf_provider_desc *lvsf_provider(unsigned bit)
{
    for (const lvsf_provider_desc *p : k_providers)
        if (p->bit == bit)
            return p;
    return nullptr;
}

void lvsf_reset_session(unsigned bit)
{
    const lvsf_provider_desc *p = lvsf_provider(bit);
    // An unknown bit, or a provider without a session, is silently ignored.
    if (p && p->reset)
        p->reset();
}

void lvsf_reset_sessions()
{
    for (const lvsf_provider_desc *p : k_providers)
        if (p->reset)
            p->reset();
}

int lvsf_download(int index)
{
    lvsf_clear_err();
    lvsf_result *r = lvsf_result_at(index);
    if (!r) {
        lvsf_set_err("download: index %d out of range (count %d)", index, lvsf_result_count_internal());
        return LVSF_ERR_INVALID_ARG;
    }
    // Tested before the transport, so data already attached needs no connection.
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
    // Reads the error texts right after the download that set them, and records success as well as
    // failure. The early returns above record nothing for the provider.
    lvsf_note_provider_code(p->bit, rc, lvsf_last_err(), lvsf_err_shown(), false);
    return rc;
}
