/*
 * Builds one lvsf_mpv_config out of several layers of settings, and frees or compares such
 * configs. A load runs the readers in turn over the same struct, so a value from a later source
 * replaces that of an earlier one, and mpv's slang fills in the languages only if they are still
 * unset. The settings file has its own keys, while mpv's options file and its script-opts share
 * apply_script_opt. A bad entry does not stop a load: it leaves its setting alone and adds a line
 * to warnings. Providers are resolved by name through a static table, so lvsf_mpv_providers_init
 * must run before the first load.
 */
#include "config.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "lvsubfetch.h"
#include "text.h"

/* The settings file's keys the plugin reads, with the program's meaning.
 * The program's reader is C++; this one is kept to what the plugin needs. */
static char **settings_field(lvsf_mpv_config *c, const char *key)
{
    if (!strcmp(key, "rest-key"))
        return &c->rest_key;
    if (!strcmp(key, "subdl-key"))
        return &c->subdl_key;
    if (!strcmp(key, "rest-user"))
        return &c->rest_user;
    if (!strcmp(key, "rest-password"))
        return &c->rest_password;
    if (!strcmp(key, "lang"))
        return &c->languages;
    /* NULL lets the caller try "providers", which is a mask and not a text, before it warns of an
       unknown key. */
    return NULL;
}

/* XDG_CONFIG_HOME counts only when it is absolute; a relative one falls through to HOME. With
   HOME=/home/u the result is /home/u/.config/lvsubfetch/config. The empty result makes
   read_settings_file open nothing. */
void lvsf_mpv_settings_path(char *out, size_t cap)
{
    const char *xdg = getenv("XDG_CONFIG_HOME"), *home = getenv("HOME");
    if (xdg && xdg[0] == '/')
        snprintf(out, cap, "%s/lvsubfetch/config", xdg);
    else if (home && *home)
        snprintf(out, cap, "%s/.config/lvsubfetch/config", home);
    else if (cap)
        out[0] = '\0';
}

/* Entry i names the bit 1 << i, cut to 31 characters. Until lvsf_mpv_providers_init runs the
   entries are empty, and each lookup gives "". */
static char g_provider_names[LVSF_MPV_PROVIDER_SLOTS][32];

void lvsf_mpv_providers_init(void)
{
    for (int i = 0; i < LVSF_MPV_PROVIDER_SLOTS; i++)
        snprintf(g_provider_names[i], sizeof g_provider_names[i], "%s", lvsubfetch_provider_name(1 << i));
}

/* Matches a single bit only: 0, a mask of two bits or a bit past the last slot gives "". The
   result points into the static table and is not to be freed. */
const char *lvsf_mpv_provider_name(int bit)
{
    for (int i = 0; i < LVSF_MPV_PROVIDER_SLOTS; i++)
        if (bit == 1 << i)
            return g_provider_names[i];
    return "";
}

/* A provider mask from a comma list of names; -1 for a name that is none. */
static int provider_mask(const char *list)
{
    int mask = 0;
    /* strtok_r writes into the string it splits, so it works on a copy. */
    char *copy = lvsf_mpv_strdup(list), *save = NULL;
    for (char *item = strtok_r(copy, ",", &save); item; item = strtok_r(NULL, ",", &save)) {
        char *name = lvsf_mpv_trim(item);
        /* An item of blanks, as in "a, ,b", is skipped and not taken for an unknown name. */
        if (!*name)
            continue;
        /* Doubles the bit until its name matches or is empty. A name in slot 2 is found after 1
           and 2, at bit 4. The walk ends at 1 << LVSF_MPV_PROVIDER_SLOTS at the latest, which has
           no name; an empty slot before that ends it too, so names are found only up to the first
           gap. */
        int bit = 1;
        while (*lvsf_mpv_provider_name(bit) && strcmp(lvsf_mpv_provider_name(bit), name))
            bit <<= 1;
        if (!*lvsf_mpv_provider_name(bit)) {
            mask = -1;
            break;
        }
        mask |= bit;
    }
    free(copy);
    return mask;
}

/* An empty value unsets the field. The old text is freed first, so value must not point into it. */
static void set_text(char **field, const char *value)
{
    free(*field);
    *field = *value ? lvsf_mpv_strdup(value) : NULL;
}

static void set_providers(lvsf_mpv_config *c, const char *value, const char *where)
{
    /* An unknown name rejects the whole list and keeps the mask set before. An empty list gives 0,
       which brings the library's default back. */
    int mask = provider_mask(value);
    if (mask < 0)
        lvsf_mpv_appendf(&c->warnings, "%s: unknown provider in '%s'\n", where, value);
    else
        c->providers = mask;
}

static void read_settings_file(lvsf_mpv_config *c, const char *path)
{
    FILE *f = *path ? fopen(path, "r") : NULL;
    if (!f)
        return;
    char line[4096];
    int number = 0, secrets = 0;
    while (fgets(line, sizeof line, f)) {
        number++;
        /* The split is at the first '=', so a value may hold more of them: "rest-key=ab=c" gives
           the value "ab=c". */
        char *text = lvsf_mpv_trim(line), *eq = strchr(text, '=');
        if (!*text || *text == '#')
            continue;
        if (!eq) {
            lvsf_mpv_appendf(&c->warnings, "%s:%d: expected key = value\n", path, number);
            continue;
        }
        *eq = '\0';
        char *key = lvsf_mpv_trim(text), *value = lvsf_mpv_trim(eq + 1);
        char **field = settings_field(c, key);
        if (field) {
            /* An empty value here leaves the setting as it was, whereas in the script-opts it
               clears a text. */
            if (*value)
                set_text(field, value);
            /* Of the text fields only the languages and the user name may be read by others
               without a warning. */
            secrets |= *value && field != &c->languages && field != &c->rest_user;
        } else if (!strcmp(key, "providers")) {
            if (*value)
                set_providers(c, value, path);
        } else {
            lvsf_mpv_appendf(&c->warnings, "%s:%d: unknown key '%s'\n", path, number, key);
        }
    }
    struct stat st;
    /* 077 covers the permissions of group and others: mode 0644 leaves 044 and warns, 0600 leaves
       0. fstat looks at the open file, so the mode is that of the file just read. */
    if (secrets && fstat(fileno(f), &st) == 0 && (st.st_mode & 077))
        lvsf_mpv_appendf(&c->warnings, "%s holds keys or a password but its mode %04o opens it to other users; "
                         "chmod 600 %s\n", path, (unsigned)(st.st_mode & 07777), path);
    fclose(f);
}

/* Returns 0 and leaves *out alone for any other word, so a mistyped option keeps its earlier
   value. */
static int yes_no(const char *value, int *out)
{
    if (!strcmp(value, "yes") || !strcmp(value, "true") || !strcmp(value, "1"))
        *out = 1;
    else if (!strcmp(value, "no") || !strcmp(value, "false") || !strcmp(value, "0"))
        *out = 0;
    else
        return 0;
    return 1;
}

static void set_host(lvsf_mpv_config *c, const char *name, const char *url)
{
    int bit = provider_mask(name);
    /* Accepts exactly one bit. bit & (bit - 1) drops the lowest set bit: 4 gives 0 and passes, 6
       gives 4 and is refused. An empty name (0) and an unknown one (-1) fail the first test. */
    if (bit <= 0 || (bit & (bit - 1))) {
        lvsf_mpv_appendf(&c->warnings, "script-opts: host-%s names no provider\n", name);
        return;
    }
    /* A provider named again, by a later source for instance, gets its URL replaced in place, so
       each provider has one entry. */
    for (int i = 0; i < c->nhosts; i++)
        if (c->hosts[i].provider == bit) {
            set_text(&c->hosts[i].url, url);
            return;
        }
    if (c->nhosts < LVSF_MPV_MAX_HOSTS && *url) {
        c->hosts[c->nhosts].provider = bit;
        c->hosts[c->nhosts++].url = lvsf_mpv_strdup(url);
    }
}

static void apply_script_opt(lvsf_mpv_config *c, const char *key, const char *value)
{
    if (!strcmp(key, "languages")) {
        set_text(&c->languages, value);
    } else if (!strcmp(key, "providers")) {
        set_providers(c, value, "script-opts");
    } else if (!strcmp(key, "timeout")) {
        char *end;
        long s = strtol(value, &end, 10);
        /* Needs at least one character and no rest after the number: "90" is taken, "90s" and ""
           are not. A number too large for long is clamped by strtol and then fails the range. */
        if (*value && !*end && s >= 0 && s <= 3600)
            c->timeout_s = (int)s;
        else
            lvsf_mpv_appendf(&c->warnings, "script-opts: timeout must be 0 to 3600 seconds\n");
    } else if (!strcmp(key, "auto")) {
        if (!yes_no(value, &c->automatic))
            lvsf_mpv_appendf(&c->warnings, "script-opts: auto must be yes or no\n");
    } else if (!strcmp(key, "sync")) {
        if (!yes_no(value, &c->sync))
            lvsf_mpv_appendf(&c->warnings, "script-opts: sync must be yes or no\n");
    } else if (!strcmp(key, "offline")) {
        set_text(&c->offline, value);
    } else if (!strncmp(key, "host-", 5)) {
        set_host(c, key + 5, value);
    } else {
        lvsf_mpv_appendf(&c->warnings, "script-opts: unknown option lvsubfetch-%s\n", key);
    }
}

static void read_script_opts(lvsf_mpv_config *c, mpv_handle *mpv)
{
    mpv_node opts;
    /* On failure opts was not filled, so it must be neither read nor freed. */
    if (mpv_get_property(mpv, "options/script-opts", MPV_FORMAT_NODE, &opts) < 0)
        return;
    if (opts.format == MPV_FORMAT_NODE_MAP) {
        static const char prefix[] = "lvsubfetch-";
        for (int i = 0; i < opts.u.list->num; i++) {
            const char *key = opts.u.list->keys[i];
            const mpv_node *value = &opts.u.list->values[i];
            /* The map holds the options of all scripts, hence the prefix test. sizeof counts the
               terminator, so 11 characters are compared and skipped: "lvsubfetch-timeout" becomes
               "timeout". */
            if (!strncmp(key, prefix, sizeof prefix - 1) && value->format == MPV_FORMAT_STRING)
                apply_script_opt(c, key + sizeof prefix - 1, value->u.string);
        }
    }
    /* Frees the keys and values too, which is why the setters store copies. */
    mpv_free_node_contents(&opts);
}

/* mpv's script-opts/lvsubfetch.conf, as mpv's Lua scripts read theirs: one
 * option a line without the prefix ("languages=en,fr"); not with --no-config. */
static void read_options_file(lvsf_mpv_config *c, mpv_handle *mpv)
{
    /* Stays 0 when the property cannot be read, and then no file is opened. */
    int use_config = 0;
    mpv_get_property(mpv, "options/config", MPV_FORMAT_FLAG, &use_config);
    mpv_node path;
    const char *args[] = {"expand-path", "~~/script-opts/lvsubfetch.conf", NULL};
    if (!use_config || mpv_command_ret(mpv, args, &path) < 0)
        return;
    FILE *f = path.format == MPV_FORMAT_STRING ? fopen(path.u.string, "r") : NULL;
    mpv_free_node_contents(&path);
    char line[4096];
    while (f && fgets(line, sizeof line, f)) {
        char *text = lvsf_mpv_trim(line), *eq = strchr(text, '=');
        /* Lines without '=' are passed over without a warning, unlike in the settings file. */
        if (*text && *text != '#' && eq) {
            *eq = '\0';
            apply_script_opt(c, lvsf_mpv_trim(text), lvsf_mpv_trim(eq + 1));
        }
    }
    if (f)
        fclose(f);
}

void lvsf_mpv_config_load(lvsf_mpv_config *c, mpv_handle *mpv, const char *path)
{
    /* Overwrites the struct without freeing, so a config loaded before must go through
       lvsf_mpv_config_free first. */
    memset(c, 0, sizeof *c);
    c->automatic = 1;
    /* The readers append to this text, and it has to be a string even when nothing is wrong. */
    c->warnings = lvsf_mpv_strdup("");
    read_settings_file(c, path);
    read_options_file(c, mpv);
    read_script_opts(c, mpv);
    /* Also reached when a script-opt cleared the languages with an empty value. */
    if (!c->languages) {
        char *slang = mpv_get_property_string(mpv, "slang");
        if (slang && *slang)
            c->languages = lvsf_mpv_strdup(slang);
        mpv_free(slang);
    }
}

/* Frees what the struct points to, not the struct. The pointers and nhosts are reset, so a second
   call finds nothing left to free. */
void lvsf_mpv_config_free(lvsf_mpv_config *c)
{
    char **texts[] = {&c->rest_key, &c->subdl_key, &c->rest_user, &c->rest_password,
                      &c->languages, &c->offline, &c->warnings};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; i++) {
        free(*texts[i]);
        *texts[i] = NULL;
    }
    for (int i = 0; i < c->nhosts; i++)
        free(c->hosts[i].url);
    c->nhosts = 0;
}

/* Two unset texts are equal; an unset and a set one differ. */
static int same_text(const char *a, const char *b)
{
    return (!a && !b) || (a && b && !strcmp(a, b));
}

/* Languages, providers, timeout, automatic and sync are left out, so configs that differ only in
   these count as the same. Hosts are compared by position: the same hosts in another order count
   as different. */
int lvsf_mpv_config_same_setup(const lvsf_mpv_config *a, const lvsf_mpv_config *b)
{
    if (!same_text(a->rest_key, b->rest_key) || !same_text(a->subdl_key, b->subdl_key) ||
        !same_text(a->rest_user, b->rest_user) || !same_text(a->rest_password, b->rest_password) ||
        !same_text(a->offline, b->offline) || a->nhosts != b->nhosts)
        return 0;
    for (int i = 0; i < a->nhosts; i++)
        if (a->hosts[i].provider != b->hosts[i].provider || strcmp(a->hosts[i].url, b->hosts[i].url))
            return 0;
    return 1;
}
