#include "lvsf_http.h"

#include <cstdlib>
#include <cstring>

#include "lvsf_core.h"
#include "lvsf_rest.h"
#include "lvsf_util.h"
#include "tavrin/tavrin_http_util.h"

// ---- secret registry ----

namespace {

constexpr int k_nsecrets = 8;
char *g_secret[k_nsecrets];

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// The percent-encoded form of s into out (3 * strlen + 1 bytes), its length.
size_t percent_encode(const char *s, char *out)
{
    static const char hex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        if (unreserved(*p)) {
            out[n++] = static_cast<char>(*p);
        } else {
            out[n++] = '%';
            out[n++] = hex[*p >> 4];
            out[n++] = hex[*p & 15];
        }
    }
    out[n] = '\0';
    return n;
}

} // namespace

void lvsf_wipe_free(char *text)
{
    if (!text)
        return;
    volatile char *p = text;
    while (*p)
        *p++ = '\0';
    std::free(text);
}

void lvsf_secret_add(const char *secret)
{
    if (!secret || std::strlen(secret) < 4)
        return;
    int free_slot = -1;
    for (int i = 0; i < k_nsecrets; i++) {
        if (!g_secret[i]) {
            if (free_slot < 0)
                free_slot = i;
        } else if (std::strcmp(g_secret[i], secret) == 0) {
            return;
        }
    }
    char *copy = strdup(secret);
    if (!copy)
        return;
    if (free_slot < 0) {
        lvsf_wipe_free(g_secret[0]);
        std::memmove(g_secret, g_secret + 1, sizeof(char *) * (k_nsecrets - 1));
        free_slot = k_nsecrets - 1;
    }
    g_secret[free_slot] = copy;
}

void lvsf_secrets_wipe()
{
    for (char *&s : g_secret) {
        lvsf_wipe_free(s);
        s = nullptr;
    }
    lvsf_creds_wipe();
}

char *lvsf_redact(const char *text, size_t len)
{
    if (!text)
        len = 0;
    // Encoded forms, built once per call.
    char *encoded[k_nsecrets] = {};
    size_t enc_len[k_nsecrets] = {};
    size_t raw_len[k_nsecrets] = {};
    char *out = static_cast<char *>(std::malloc(len + 1));
    bool ok = out != nullptr;
    for (int i = 0; ok && i < k_nsecrets; i++) {
        if (!g_secret[i])
            continue;
        raw_len[i] = std::strlen(g_secret[i]);
        encoded[i] = static_cast<char *>(std::malloc(3 * raw_len[i] + 1));
        if (!encoded[i]) {
            ok = false;
            break;
        }
        enc_len[i] = percent_encode(g_secret[i], encoded[i]);
        if (enc_len[i] == raw_len[i]) { // same as the raw form
            std::free(encoded[i]);
            encoded[i] = nullptr;
        }
    }
    size_t n = 0;
    for (size_t p = 0; ok && p < len;) {
        size_t matched = 0;
        for (int i = 0; i < k_nsecrets && !matched; i++) {
            if (!g_secret[i])
                continue;
            if (raw_len[i] <= len - p && std::memcmp(text + p, g_secret[i], raw_len[i]) == 0)
                matched = raw_len[i];
            else if (encoded[i] && enc_len[i] <= len - p &&
                     std::memcmp(text + p, encoded[i], enc_len[i]) == 0)
                matched = enc_len[i];
        }
        if (matched) {
            std::memcpy(out + n, "***", 3);
            n += 3;
            p += matched;
        } else {
            out[n++] = text[p] ? text[p] : '.';
            p++;
        }
    }
    for (char *e : encoded)
        std::free(e);
    if (!ok) {
        std::free(out);
        return nullptr;
    }
    out[n] = '\0';
    return out;
}

// ---- API keys and the REST login ----

namespace {

char *g_key[2]; // 0: OpenSubtitles REST, 1: SubDL
char *g_user;
char *g_pass;

int key_slot(int provider)
{
    return provider == LVSF_P_OSDB_REST ? 0 : provider == LVSF_P_SUBDL ? 1 : -1;
}

void wipe(char *&text)
{
    lvsf_wipe_free(text);
    text = nullptr;
}

bool valid_key(const char *key)
{
    char line[512];
    return std::strlen(key) <= 256 && tavrin_header_line("Api-Key", key, line, sizeof line) == 0 &&
           std::strchr(key, ' ') == nullptr;
}

} // namespace

int lvsf_set_api_key(int provider, const char *key)
{
    int slot = key_slot(provider);
    if (slot < 0) {
        lvsf_set_err("set_provider_api_key: provider must be LVSF_P_OSDB_REST or LVSF_P_SUBDL");
        return LVSF_ERR_INVALID_ARG;
    }
    if (!key || !*key) {
        wipe(g_key[slot]);
        if (provider == LVSF_P_OSDB_REST)
            lvsf_rest_reset();
        return LVSF_OK;
    }
    if (!valid_key(key)) {
        lvsf_set_err("set_provider_api_key: key is not a valid header token");
        return LVSF_ERR_INVALID_ARG;
    }
    wipe(g_key[slot]);
    g_key[slot] = strdup(key);
    if (!g_key[slot])
        return LVSF_ERR_OOM;
    lvsf_secret_add(key);
    if (provider == LVSF_P_OSDB_REST)
        lvsf_rest_reset();
    return LVSF_OK;
}

int lvsf_set_creds(int provider, const char *user, const char *password)
{
    if (provider != LVSF_P_OSDB_REST) {
        lvsf_set_err("set_provider_credentials: only LVSF_P_OSDB_REST has a login");
        return LVSF_ERR_INVALID_ARG;
    }
    wipe(g_user);
    wipe(g_pass);
    lvsf_rest_reset();
    if (!user || !*user)
        return LVSF_OK;
    g_user = strdup(user);
    g_pass = strdup(password ? password : "");
    if (!g_user || !g_pass) {
        wipe(g_user);
        wipe(g_pass);
        return LVSF_ERR_OOM;
    }
    lvsf_secret_add(g_pass);
    return LVSF_OK;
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

extern "C" {

LVSUBFETCH_API int lvsubfetch_set_provider_api_key(int provider, const char *key) noexcept
{
    return lvsf_set_api_key(provider, key);
}

LVSUBFETCH_API int lvsubfetch_set_provider_credentials(int provider, const char *user,
                                                       const char *password) noexcept
{
    return lvsf_set_creds(provider, user, password);
}

} // extern "C"

// ---- transport frame ----

void lvsf_transport_reset() {}
