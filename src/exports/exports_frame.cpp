// Exports: the version, the last error and HTTP codes, names of codes and
// statuses, provider statuses and names, base URLs, shutdown and cancel.
#include "base/lvsf_error.h"
#include "base/lvsf_keys.h"
#include "base/lvsf_results.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_slots.h"
#include "lvsubfetch.h"
#include "providers/lvsf_providers.h"
#include "search/lvsf_announce.h"
#include "search/lvsf_cloud.h"
#include "search/lvsf_search.h"
#include "search/lvsf_sync.h"
#ifdef LVSF_WITH_CURL
#include "tavrin/tavrin_http_curl.h"
#endif
#include "transport/lvsf_cancel.h"
#include "transport/lvsf_http.h"

extern "C" {

LVSUBFETCH_API const char *lvsubfetch_version(void) noexcept
{
    // A string literal, valid for the life of the library and not to be freed by the caller.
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
    return lvsf_error_name(code);
}

LVSUBFETCH_API const char *lvsubfetch_status_name(unsigned int status) noexcept
{
    return lvsf_status_name(status);
}

LVSUBFETCH_API int lvsubfetch_provider_status(int provider) noexcept
{
    return lvsf_get_status(static_cast<unsigned>(provider));
}

LVSUBFETCH_API const char *lvsubfetch_provider_name(int provider) noexcept
{
    unsigned bit = static_cast<unsigned>(provider);
    // The slot is checked first because lvsf_provider_name answers an unknown value with a generic
    // word. Here a value that is no single provider bit, such as 0 or 3, gives "" instead.
    return lvsf_pidx(bit) < 0 ? "" : lvsf_provider_name(bit);
}

LVSUBFETCH_API int64_t lvsubfetch_provider_http_code(int provider) noexcept
{
    return lvsf_slot_http(static_cast<unsigned>(provider));
}

LVSUBFETCH_API const char *lvsubfetch_provider_message(int provider) noexcept
{
    return lvsf_provider_message(static_cast<unsigned>(provider));
}

LVSUBFETCH_API int lvsubfetch_set_host(int provider, const char *base_url) noexcept
{
    int rc = lvsf_set_host(static_cast<unsigned>(provider), base_url);
    // A session belongs to the host it was opened on, so an accepted change drops it. A refused
    // URL leaves the session as it was, and the caller gets the refusal code either way.
    if (rc == LVSF_OK)
        lvsf_reset_session(static_cast<unsigned>(provider));
    return rc;
}

LVSUBFETCH_API const char *lvsubfetch_host(int provider) noexcept
{
    return lvsf_host(static_cast<unsigned>(provider));
}

// Returns the process-wide state to its start, part by part. The result table goes first, so text
// and data pointers the accessors gave out must not be used afterwards.
LVSUBFETCH_API void lvsubfetch_shutdown(void) noexcept
{
    lvsf_results_free();
    lvsf_reset_sessions();
    lvsf_search_shutdown();
    lvsf_sync_shutdown();
    lvsf_hosts_reset();
    lvsf_http_codes_reset();
    lvsf_statuses_reset();
    lvsf_transport_reset();
#ifdef LVSF_WITH_CURL
    // Comes after lvsf_transport_reset, so the transport layer has been reset before the curl
    // backend's own resources are released.
    tavrin_http_curl_release();
#endif
    lvsf_secrets_wipe();
    lvsf_creds_wipe();
    lvsf_cloud_disarm();
    lvsf_cancel_reset();
    // Drops both the callback and its opaque pointer, so the shell may free what the pointer
    // refers to once shutdown returns.
    lvsf_set_outcome_cb(nullptr, nullptr);
    // Stays last, so that a message set by one of the steps above does not outlive the shutdown.
    lvsf_clear_err();
}

LVSUBFETCH_API int lvsubfetch_cancel(void) noexcept
{
    // Opens no lvsf_call_scope, unlike the searches and downloads that a cancel is meant for.
    return lvsf_cancel();
}

LVSUBFETCH_API void lvsubfetch_set_interrupt(int (*cb)(void *), void *opaque) noexcept
{
    lvsf_set_interrupt(cb, opaque);
}

LVSUBFETCH_API int lvsubfetch_was_cancelled(void) noexcept
{
    return lvsf_was_cancelled();
}

} // extern "C"
