/* The plugin's settings: the program's settings file, then mpv's
 * script-opts/lvsubfetch.conf and script-opts (prefix "lvsubfetch-") over it. */
#ifndef LVSF_MPV_CONFIG_H
#define LVSF_MPV_CONFIG_H

#include <mpv/client.h>

#define LVSF_MPV_MAX_HOSTS 8

typedef struct lvsf_mpv_host {
    int provider; /* an LVSF_P_* bit */
    char *url;
} lvsf_mpv_host;

/* Every text is malloc'd or NULL (unset). */
typedef struct lvsf_mpv_config {
    char *rest_key, *subdl_key, *rest_user, *rest_password;
    char *languages; /* comma list, as the user wrote it */
    int providers;   /* LVSF_P_* mask; 0: the library's default */
    int timeout_s;   /* bound of one search; 0: none */
    int automatic;   /* search on file-loaded */
    int sync;        /* measure the chosen subtitle against the speech, and set sub-delay */
    char *offline;   /* a directory of the offline format */
    lvsf_mpv_host hosts[LVSF_MPV_MAX_HOSTS];
    int nhosts;
    char *warnings; /* lines for the log, "" when none */
} lvsf_mpv_config;

/* The settings file's path as the program finds it ("" when none is known). */
void lvsf_mpv_settings_path(char *out, size_t cap);
/* Reads the settings file at path (missing: nothing set), then mpv's
 * script-opts/lvsubfetch.conf, then the script-opts of mpv, then mpv's
 * slang when no languages are set. */
void lvsf_mpv_config_load(lvsf_mpv_config *c, mpv_handle *mpv, const char *path);
void lvsf_mpv_config_free(lvsf_mpv_config *c);
/* 1 when a and b would set the library up the same way. */
int lvsf_mpv_config_same_setup(const lvsf_mpv_config *a, const lvsf_mpv_config *b);
/* Provider bits the plugin knows: 1 << 0 to 1 << (LVSF_MPV_PROVIDER_SLOTS - 1). */
#define LVSF_MPV_PROVIDER_SLOTS 16

/* Copies the library's provider names, once before any other thread calls
 * the library, so that any thread can name providers. */
void lvsf_mpv_providers_init(void);
/* The provider's name ("subdl"), "" for a value that names none. */
const char *lvsf_mpv_provider_name(int bit);

#endif
