#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include <sys/stat.h>

#include "base/lvsf_error.h"
#include "base/lvsf_guard.h"
#include "base/lvsf_keys.h"
#include "base/lvsf_results.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_slots.h"
#include "base/lvsf_util.h"
#include "hash/lvmhash.h"
#include "lvsubfetch.h"
#include "providers/lvsf_osdb.h"
#include "providers/lvsf_provider.h"
#include "providers/lvsf_rest.h"
#include "providers/lvsf_shooter.h"
#include "providers/lvsf_stremio.h"
#include "providers/lvsf_subdl.h"
#include "providers/lvsf_subhub.h"
#include "search/lvsf_cloud.h"
#include "search/lvsf_search.h"
#include "transport/lvsf_http.h"

namespace {

const char *const k_error_names[] = {
    "OK", "ERR_TRANSPORT", "ERR_HTTP", "ERR_PARSE", "ERR_EMPTY", "ERR_NOT_FOUND",
    "ERR_INVALID_ARG", "ERR_NO_IO", "ERR_OOM", "ERR_RESTRICTED", "ERR_NOT_ARMED",
};

const char *const k_status_names[] = {
    "not-queried", "working", "reachable-but-empty", "reachable-but-parsed-nothing",
    "down", "restricted",
};

char g_hashbuf[256];

// Copies a local hash into g_hashbuf, or reports the unit's failure.
const char *local_hash(const char *what, int status)
{
    if (status != LVMHASH_OK) {
        lvsf_set_err("%s: %s", what, lvmhash_last_error());
        return nullptr;
    }
    std::snprintf(g_hashbuf, sizeof g_hashbuf, "%s", lvmhash_result());
    return g_hashbuf;
}

} // namespace

// ---- legacy search and download dispatch ----

namespace {

constexpr int k_hub_fulltext = 2; // the hub's search method by file name

bool given(const char *s)
{
    return s && *s;
}

int search(const char *hash_shooter, const char *hash_osdb, int64_t file_size, const char *filename,
           const char *lang, int providers)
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
    const bool hs = given(hash_shooter), ho = given(hash_osdb), s = file_size > 0, f = given(filename);
    if (!hs && !ho && !f) {
        lvsf_set_err("search: need at least one of hash_shooter, hash_osdb, filename");
        return LVSF_ERR_INVALID_ARG;
    }
    if (!lvsf_have_transport()) {
        lvsf_set_err("%s", LVSF_NO_TRANSPORT_MSG);
        return LVSF_ERR_NO_IO;
    }
    unsigned called = 0;
    if ((providers & LVSF_P_SHOOTER) && hs)
        called |= LVSF_P_SHOOTER;
    if ((providers & LVSF_P_OSDB) && ((ho && s) || f))
        called |= LVSF_P_OSDB;
    if ((providers & LVSF_P_SUBHUB) && f)
        called |= LVSF_P_SUBHUB;
    if ((providers & LVSF_P_OSDB_REST) && ((ho && s) || f))
        called |= LVSF_P_OSDB_REST;
    if (!called) {
        lvsf_set_err("search: no requested provider can use the given identifiers");
        return LVSF_ERR_INVALID_ARG;
    }
    int folded = 0;
    auto fold = [&folded](int rc) {
        if (!folded && rc != LVSF_OK && rc != LVSF_ERR_NOT_FOUND)
            folded = rc;
    };
    if (called & LVSF_P_SHOOTER)
        fold(lvsf_shooter_search(hash_shooter, lang));
    if (called & LVSF_P_OSDB)
        fold(lvsf_osdb_search(ho ? hash_osdb : nullptr, file_size, filename, 0, 0, lang));
    if (called & LVSF_P_SUBHUB)
        fold(lvsf_subhub_search(k_hub_fulltext, filename, 0, lang));
    if (called & LVSF_P_OSDB_REST) {
        lvsf_query q{};
        q.filename = f ? filename : nullptr;
        q.hash_osdb = ho ? hash_osdb : nullptr;
        q.lang = lang;
        q.file_size = file_size;
        fold(lvsf_rest_search(&q));
    }
    lvsf_pop_incomplete();
    if (lvsf_result_count_internal() > 0)
        return LVSF_OK;
    return lvsf_combine(folded, called);
}

int download(int index)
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
    switch (r->provider) {
    case LVSF_P_SHOOTER:
        return lvsf_shooter_download(r);
    case LVSF_P_OSDB:
        return lvsf_osdb_download(r);
    case LVSF_P_SUBHUB:
        return lvsf_subhub_download(r);
    case LVSF_P_OSDB_REST:
        return lvsf_rest_download(r);
    case LVSF_P_STREMIO_OSDB:
        return lvsf_url_download(LVSF_P_STREMIO_OSDB, r);
    case LVSF_P_SUBDL:
        return lvsf_subdl_download(r);
    default:
        lvsf_set_err("download: lyric result has no data");
        return LVSF_ERR_EMPTY;
    }
}

} // namespace

extern "C" {

LVSUBFETCH_API int lvsubfetch_search(const char *hash_shooter, const char *hash_osdb, int64_t file_size,
                                     const char *filename, const char *lang, int providers) noexcept
{
    return lvsf_guard(int{LVSF_ERR_OOM}, [&] {
        return search(hash_shooter, hash_osdb, file_size, filename, lang, providers);
    });
}

LVSUBFETCH_API int lvsubfetch_download(int index) noexcept
{
    return lvsf_guard(int{LVSF_ERR_OOM}, [&] { return download(index); });
}

} // extern "C"

// ---- exports ----

extern "C" {

LVSUBFETCH_API const char *lvsubfetch_version(void) noexcept
{
    return "2.0.0";
}

LVSUBFETCH_API const char *lvsubfetch_last_error(void) noexcept
{
    return lvsf_last_err();
}

LVSUBFETCH_API int64_t lvsubfetch_last_http_code(void) noexcept
{
    return lvsf_last_http();
}

LVSUBFETCH_API const char *lvsubfetch_error_name(unsigned int code) noexcept
{
    return code <= LVSF_ERR_NOT_ARMED ? k_error_names[code] : "UNKNOWN";
}

LVSUBFETCH_API const char *lvsubfetch_status_name(unsigned int status) noexcept
{
    return status <= LVSF_ST_RESTRICTED ? k_status_names[status] : "unknown";
}

LVSUBFETCH_API int lvsubfetch_provider_status(int provider) noexcept
{
    return lvsf_get_status(static_cast<unsigned>(provider));
}

LVSUBFETCH_API int64_t lvsubfetch_provider_http_code(int provider) noexcept
{
    return lvsf_slot_http(static_cast<unsigned>(provider));
}

LVSUBFETCH_API int lvsubfetch_set_host(int provider, const char *base_url) noexcept
{
    int rc = lvsf_set_host(static_cast<unsigned>(provider), base_url);
    if (rc == LVSF_OK && provider == LVSF_P_OSDB)
        lvsf_osdb_reset();
    else if (rc == LVSF_OK && provider == LVSF_P_OSDB_REST)
        lvsf_rest_reset();
    return rc;
}

LVSUBFETCH_API const char *lvsubfetch_host(int provider) noexcept
{
    return lvsf_host(static_cast<unsigned>(provider));
}

LVSUBFETCH_API int lvsubfetch_result_count(void) noexcept
{
    return lvsf_result_count_internal();
}

LVSUBFETCH_API int lvsubfetch_result_provider(int index) noexcept
{
    const lvsf_result *r = lvsf_result_at(index);
    return r ? r->provider : 0;
}

// A text field of a result, "" out of range or when the field is none.
static const char *result_text(int index, char *lvsf_result::*field)
{
    const lvsf_result *r = lvsf_result_at(index);
    return r && r->*field ? r->*field : "";
}

LVSUBFETCH_API const char *lvsubfetch_result_filename(int index) noexcept
{
    return result_text(index, &lvsf_result::filename);
}

LVSUBFETCH_API const char *lvsubfetch_result_language(int index) noexcept
{
    return result_text(index, &lvsf_result::language);
}

LVSUBFETCH_API const char *lvsubfetch_result_ext(int index) noexcept
{
    return result_text(index, &lvsf_result::ext);
}

LVSUBFETCH_API const char *lvsubfetch_result_id(int index) noexcept
{
    return result_text(index, &lvsf_result::id);
}

LVSUBFETCH_API const unsigned char *lvsubfetch_data(int index, size_t *len) noexcept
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

LVSUBFETCH_API const char *lvsubfetch_hash_shooter(const char *path) noexcept
{
    if (!path || !*path) {
        lvsf_set_err("hash_shooter: path is empty");
        return nullptr;
    }
    return local_hash("hash_shooter", lvmhash_shooter_file(path, nullptr));
}

LVSUBFETCH_API const char *lvsubfetch_hash_opensubtitles(const char *path) noexcept
{
    if (!path || !*path) {
        lvsf_set_err("hash_opensubtitles: path is empty");
        return nullptr;
    }
    return local_hash("hash_opensubtitles", lvmhash_opensubtitles_file(path));
}

LVSUBFETCH_API int64_t lvsubfetch_file_size(const char *path) noexcept
{
    if (!path || !*path)
        return -1;
    FILE *f = fopen64(path, "rb");
    struct stat64 st;
    // A directory opens on Linux but has no size of its own.
    if (f && (fstat64(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(f);
        f = nullptr;
    }
    if (!f) {
        lvsf_set_err("file_size: cannot open");
        return -1;
    }
    int64_t size = -1;
    if (fseeko64(f, 0, SEEK_END) == 0)
        size = ftello64(f);
    std::fclose(f);
    return size;
}

LVSUBFETCH_API void lvsubfetch_shutdown(void) noexcept
{
    lvsf_results_free();
    lvsf_osdb_reset();
    lvsf_rest_reset();
    lvsf_search_shutdown();
    lvsf_hosts_reset();
    lvsf_http_codes_reset();
    lvsf_statuses_reset();
    lvsf_transport_reset();
    lvsf_secrets_wipe();
    lvsf_creds_wipe();
    lvsf_cloud_disarm();
    lvsf_clear_err();
}

} // extern "C"
