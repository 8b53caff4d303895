/*
 * Keeps one stored copy of each API key and of the login in file-level pointers, and updates the
 * registration of secrets when a value is set or cleared. The setters check their input before
 * they touch what is stored, so a rejected call leaves the old value in use. The getters return
 * the stored pointers themselves, so a caller must not hold one across a later set or wipe.
 */
#include "base/lvsf_keys.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/lvsf_error.h"
#include "base/lvsf_secrets.h"
#include "base/lvsf_utf8.h"
#include "lvsubfetch.h"
#include "tavrin/tavrin_http_util.h"

namespace {

char *g_key[2]; // 0: OpenSubtitles REST, 1: SubDL
char *g_user;
char *g_pass;

const lvsf_secret_holder k_key_holder[2] = {LVSF_SECRET_REST_KEY, LVSF_SECRET_SUBDL_KEY};

int key_slot(int provider)
{
    return provider == LVSF_P_OSDB_REST ? 0 : provider == LVSF_P_SUBDL ? 1 : -1;
}

// Takes the pointer by reference so that it ends as nullptr, which the getters report as not set.
void wipe(char *&text)
{
    lvsf_wipe_free(text);
    text = nullptr;
}

// Replaces stored by a copy of value, registered as holder's secret; when
// memory runs out nothing is kept: stored is none and LVSF_ERR_OOM returned.
int store_secret(char *&stored, const char *value, lvsf_secret_holder holder)
{
    wipe(stored);
    stored = strdup(value);
    if (stored && lvsf_secret_add(value, holder) == LVSF_OK)
        return LVSF_OK;
    wipe(stored);
    lvsf_secret_release(holder);
    return LVSF_ERR_OOM;
}

bool valid_key(const char *key)
{
    char line[512];
    // The length test comes first, so an overlong key is not formatted into the line at all.
    bool valid = std::strlen(key) <= 256 && tavrin_header_line("Api-Key", key, line, sizeof line) == 0 &&
                 std::strchr(key, ' ') == nullptr;
    // The buffer may hold the key by now, so it is wiped whatever the outcome.
    tavrin_wipe(line, sizeof line);
    return valid;
}

} // namespace

int lvsf_set_api_key(int provider, const char *key)
{
    int slot = key_slot(provider);
    if (slot < 0) {
        lvsf_set_err("set_provider_api_key: provider must be LVSF_P_OSDB_REST or LVSF_P_SUBDL");
        return LVSF_ERR_INVALID_ARG;
    }
    int rc = LVSF_OK;
    if (!key || !*key) {
        wipe(g_key[slot]);
        lvsf_secret_release(k_key_holder[slot]);
    } else if (!valid_key(key)) {
        lvsf_set_err("set_provider_api_key: key is not a valid header token");
        return LVSF_ERR_INVALID_ARG;
    } else {
        rc = store_secret(g_key[slot], key, k_key_holder[slot]);
    }
    return rc;
}

int lvsf_set_creds(int provider, const char *user, const char *password)
{
    if (provider != LVSF_P_OSDB_REST) {
        lvsf_set_err("set_provider_credentials: only LVSF_P_OSDB_REST has a login");
        return LVSF_ERR_INVALID_ARG;
    }
    // Without a user there is no login: the password is then neither checked nor stored.
    bool clear = !user || !*user;
    // Both travel in the login's JSON, which holds UTF-8 only.
    for (auto [name, text] : {std::pair{"user", user}, std::pair{"password", password}}) {
        if (!clear && text && !lvsf_utf8_valid(text)) {
            lvsf_set_err("set_provider_credentials: %s is not valid UTF-8", name);
            return LVSF_ERR_INVALID_ARG;
        }
    }
    wipe(g_user);
    wipe(g_pass);
    lvsf_secret_release(LVSF_SECRET_PASSWORD);
    if (clear)
        return LVSF_OK;
    g_user = strdup(user);
    // A null password is stored as an empty text. If the password cannot be kept, the user goes
    // too, so the login is whole or absent.
    int rc = g_user ? store_secret(g_pass, password ? password : "", LVSF_SECRET_PASSWORD)
                    : LVSF_ERR_OOM;
    if (rc != LVSF_OK)
        wipe(g_user);
    return rc;
}

const char *lvsf_api_key(int provider)
{
    int slot = key_slot(provider);
    return slot < 0 ? nullptr : g_key[slot];
}

const char *lvsf_cred_user()
{
    return g_user;
}

const char *lvsf_cred_pass()
{
    return g_pass;
}

void lvsf_creds_wipe()
{
    wipe(g_key[0]);
    wipe(g_key[1]);
    wipe(g_user);
    wipe(g_pass);
}
