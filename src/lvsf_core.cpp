/*
 * Implements exported C entry points of the subtitle library as thin shells over the internal
 * units. Search and download run inside lvsf_guard, so an exception becomes an error code rather
 * than crossing the C boundary. Result getters look a record up by index and hand out pointers
 * into it, with a neutral value when there is none. The hash calls share one static buffer, and
 * shutdown resets the process-wide state unit by unit.
 */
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
#include "hash/lvmhash.h"
#include "lvsubfetch.h"
#include "providers/lvsf_providers.h"
#include "search/lvsf_cloud.h"
#include "search/lvsf_search.h"
#include "transport/lvsf_http.h"

namespace {

// Indexed by error code, so the order must follow the LVSF_ERR_* values; a new last code also
// needs the bound in lvsubfetch_error_name moved.
const char *const k_error_names[] = {
    "OK", "ERR_TRANSPORT", "ERR_HTTP", "ERR_PARSE", "ERR_EMPTY", "ERR_NOT_FOUND",
    "ERR_INVALID_ARG", "ERR_NO_IO", "ERR_OOM", "ERR_RESTRICTED", "ERR_NOT_ARMED",
};

// Indexed by status under the same rule, with LVSF_ST_RESTRICTED as the bound.
const char *const k_status_names[] = {
    "not-queried", "working", "reachable-but-empty", "reachable-but-parsed-nothing",
    "down", "restricted",
};

// Shared by both hash exports, so a pointer returned earlier shows the newer hash after the next
// successful call.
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

// ---- exports ----

extern "C" {

LVSUBFETCH_API int lvsubfetch_search(const char *hash_shooter, const char *hash_osdb, int64_t file_size,
                                     const char *filename, const char *lang, int providers) noexcept
{
    // int{} makes the guard's return type int, matching the lambda, whatever type the constant
    // has.
    return lvsf_guard(int{LVSF_ERR_OOM}, [&] {
        return lvsf_legacy_search(hash_shooter, hash_osdb, file_size, filename, lang, providers);
    });
}

LVSUBFETCH_API int lvsubfetch_download(int index) noexcept
{
    return lvsf_guard(int{LVSF_ERR_OOM}, [&] { return lvsf_download(index); });
}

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
    // The unsigned parameter turns a negative code into a huge one, so this single test covers
    // both ends: -1 becomes 4294967295 and gives UNKNOWN.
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
    // The session is dropped only once the new base URL is accepted; a rejected one leaves the
    // session as it was.
    if (rc == LVSF_OK)
        lvsf_reset_session(static_cast<unsigned>(provider));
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
    // Cleared first, so that a null return also reports length 0.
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
    // With no fallback name, a file too small for this hash is reported as a failure.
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
    // Stays -1 if seeking fails; the 64-bit calls keep sizes above 2 GiB intact.
    int64_t size = -1;
    if (fseeko64(f, 0, SEEK_END) == 0)
        size = ftello64(f);
    std::fclose(f);
    return size;
}

LVSUBFETCH_API void lvsubfetch_shutdown(void) noexcept
{
    lvsf_results_free();
    lvsf_reset_sessions();
    lvsf_search_shutdown();
    lvsf_hosts_reset();
    lvsf_http_codes_reset();
    lvsf_statuses_reset();
    lvsf_transport_reset();
    // Also drops the API keys and the login, so the next call finds only null pointers, which it
    // accepts.
    lvsf_secrets_wipe();
    lvsf_creds_wipe();
    lvsf_cloud_disarm();
    // Comes last, so that no message set by an earlier step outlives the shutdown.
    lvsf_clear_err();
}

} // extern "C"
