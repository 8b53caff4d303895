// Exports: installing a transport, the built-in backend's table, the
// User-Agent, the keys and the login, and the offline backend.
#include "base/lvsf_error.h"
#include "base/lvsf_guard.h"
#include "base/lvsf_keys.h"
#include "lvsubfetch.h"
#include "providers/lvsf_providers.h"
#include "transport/lvsf_fake.h"
#include "transport/lvsf_http.h"

namespace {

// A newly installed transport starts without the sessions of the old one.
int new_session(int installed)
{
    if (installed != LVSF_OK)
        return installed;
    lvsf_reset_sessions();
    lvsf_clear_err();
    return LVSF_OK;
}

// A key or login that was taken (or refused for lack of memory) ends the
// provider's session.
int rest_login_changed(int provider, int rc)
{
    if (rc != LVSF_ERR_INVALID_ARG)
        lvsf_reset_session(static_cast<unsigned>(provider));
    return rc;
}

} // namespace

extern "C" {

LVSUBFETCH_API int lvsubfetch_set_http_backend(const tavrin_http *table) noexcept
{
    return lvsf_guard(LVSF_ERR_OOM, [&] { return new_session(lvsf_use_backend(table)); });
}

LVSUBFETCH_API const tavrin_http *lvsubfetch_builtin_http(void) noexcept
{
    return lvsf_default_http();
}

LVSUBFETCH_API int lvsubfetch_set_io(const tavrin_io *face) noexcept
{
    return lvsf_guard(LVSF_ERR_OOM, [&] { return lvsf_install_io(face); });
}

LVSUBFETCH_API int lvsubfetch_set_user_agent(const char *user_agent) noexcept
{
    return lvsf_guard(LVSF_ERR_OOM, [&] { return lvsf_set_ua(user_agent); });
}

LVSUBFETCH_API int lvsubfetch_set_provider_api_key(int provider, const char *key) noexcept
{
    return rest_login_changed(provider, lvsf_set_api_key(provider, key));
}

LVSUBFETCH_API int lvsubfetch_set_provider_credentials(int provider, const char *user,
                                                       const char *password) noexcept
{
    return rest_login_changed(provider, lvsf_set_creds(provider, user, password));
}

LVSUBFETCH_API int lvsubfetch_set_fake_http(const char *dir) noexcept
{
    return lvsf_guard(LVSF_ERR_OOM, [&] { return new_session(lvsf_fake_install(dir)); });
}

LVSUBFETCH_API int lvsubfetch_set_fake_io(const char *dir) noexcept
{
    return lvsf_guard(LVSF_ERR_OOM, [&] { return new_session(lvsf_fake_install(dir)); });
}

LVSUBFETCH_API const char *lvsubfetch_fake_last_url(void) noexcept
{
    return lvsf_fake_last_url();
}

LVSUBFETCH_API const char *lvsubfetch_fake_last_body(void) noexcept
{
    return lvsf_fake_last_body();
}

LVSUBFETCH_API const char *lvsubfetch_fake_last_headers_json(void) noexcept
{
    return lvsf_fake_last_headers();
}

LVSUBFETCH_API int lvsubfetch_fake_request_count(void) noexcept
{
    return lvsf_fake_request_count();
}

} // extern "C"
