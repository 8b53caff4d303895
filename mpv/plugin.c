/* lvsubfetch for mpv: searches subtitles for each file mpv loads, on a
 * worker thread, and adds the best one per wanted language as a track. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mpv/client.h>

#include "config.h"
#include "lvsubfetch.h"
#include "progress.h"
#include "search.h"
#include "text.h"

/* How long a message of the plugin stays on the OSD. */
#define MESSAGE_MS 5000
/* Lines of the result list on the OSD. */
#define LIST_LINES 10

/* The state of the event loop, kept on the stack of mpv_open_cplugin. Work leaves it as jobs for
   the worker and comes back as outcomes, which take_outcomes matches to it by generation. Jobs get
   their own copies of the texts they need, since the list and its paths can be replaced while a
   job runs. */
typedef struct plugin {
    mpv_handle *mpv;
    const char *name; /* the client's name, which script-message-to takes */
    char folder[256]; /* private, for the downloaded files */
    /* Raised by each cancel; an outcome that carries another number is dropped. */
    unsigned live;    /* the generation whose jobs are wanted */
    int loaded;       /* a file is loaded */
    lvsf_mpv_candidate *list; /* the last search's results for this file */
    /* The generation of the search that made the list. It falls behind live once a download
       starts: after a search at 3, pick raises live to 4 and sends generation 4 with list
       generation 3. */
    int nlist;
    unsigned list_generation;
    char **files; /* downloaded files of this file, removed when it ends */
    int nfiles;
    int list_shown, cursor;
    /* Kept here because the config goes away with the job, while measure needs the setting later. */
    int sync; /* sync=yes at the last search */
    char *first;       /* the message of a first pass, while its search goes on */
    double first_until; /* the search's time until which the OSD shows it with the progress */
} plugin;

/* args ends with NULL and starts with the command's name. A failure is only printed, and callers
   carry on. */
static void command(plugin *p, const char **args)
{
    if (mpv_command(p->mpv, args) < 0)
        fprintf(stderr, "lvsubfetch: %s failed\n", args[0]);
}

static void show(plugin *p, const char *text, int ms)
{
    char duration[16];
    snprintf(duration, sizeof duration, "%d", ms);
    command(p, (const char *[]){"show-text", text, duration, NULL});
}

/* A message of the plugin: on the OSD, and to every client as the script
 * message "lvsubfetch-message" (the progress line goes as "lvsubfetch-progress",
 * the result list as "lvsubfetch-list"). */
static void tell(plugin *p, const char *message)
{
    char *text = lvsf_mpv_strdup(message);
    /* trimmed may point past the start of the copy, so it is text that gets freed. A blank message
       shows and sends nothing. */
    char *trimmed = lvsf_mpv_trim(text);
    if (*trimmed) {
        show(p, trimmed, MESSAGE_MS);
        command(p, (const char *[]){"script-message", "lvsubfetch-message", trimmed, NULL});
    }
    free(text);
}

/* Drops the results and deletes the downloaded files from disk. The fields are reset because it
   runs again at shutdown, often after the end of a file has already emptied them. */
static void forget_file(plugin *p)
{
    lvsf_mpv_candidates_free(p->list, p->nlist);
    p->list = NULL;
    p->nlist = 0;
    for (int i = 0; i < p->nfiles; i++) {
        unlink(p->files[i]);
        free(p->files[i]);
    }
    free(p->files);
    p->files = NULL;
    p->nfiles = 0;
}

static void keep_file(plugin *p, char *path)
{
    /* The first call passes NULL, which realloc treats as a plain allocation. */
    char **grown = realloc(p->files, sizeof *p->files * (size_t)(p->nfiles + 1));
    if (!grown)
        abort();
    p->files = grown;
    /* A copy, because the candidate owns its path and a new search frees the list, while the file
       has to stay known until playback of this video ends. */
    p->files[p->nfiles++] = lvsf_mpv_strdup(path);
}

/* Stops the job in progress and every later outcome of it. */
static void cancel(plugin *p)
{
    /* Raised before the call, so the worker gets the new number, and outcomes of older jobs
       already waiting no longer match. */
    lvsf_mpv_worker_cancel(++p->live);
}

/* The member key of a map node when it has the format, else NULL. */
static const mpv_node *member(const mpv_node *map, const char *key, mpv_format format)
{
    /* The format is tested before u.list is read, as that member is valid only for a map or an
       array. The result points into the node and lasts until its contents are freed. */
    for (int k = 0; map->format == MPV_FORMAT_NODE_MAP && k < map->u.list->num; k++)
        if (!strcmp(map->u.list->keys[k], key))
            return map->u.list->values[k].format == format ? &map->u.list->values[k] : NULL;
    return NULL;
}

/* The languages of the file's subtitle tracks, comma-joined. */
static char *track_languages(plugin *p)
{
    /* Starts as "" so that the caller gets a string to free even when the track list cannot be
       read. Tracks without a language are left out and repeated languages stay: "en,fr,en" is
       possible. */
    char *langs = lvsf_mpv_strdup("");
    mpv_node tracks;
    if (mpv_get_property(p->mpv, "track-list", MPV_FORMAT_NODE, &tracks) < 0)
        return langs;
    for (int i = 0; tracks.format == MPV_FORMAT_NODE_ARRAY && i < tracks.u.list->num; i++) {
        const mpv_node *t = &tracks.u.list->values[i];
        const mpv_node *type = member(t, "type", MPV_FORMAT_STRING), *lang = member(t, "lang", MPV_FORMAT_STRING);
        if (type && lang && !strcmp(type->u.string, "sub"))
            lvsf_mpv_appendf(&langs, "%s%s", *langs ? "," : "", lang->u.string);
    }
    mpv_free_node_contents(&tracks);
    return langs;
}

/* The id of the track mpv loaded from path, 0 when none. */
static int64_t track_of(plugin *p, const char *path)
{
    int64_t id = 0;
    mpv_node tracks;
    if (mpv_get_property(p->mpv, "track-list", MPV_FORMAT_NODE, &tracks) < 0)
        return 0;
    for (int i = 0; tracks.format == MPV_FORMAT_NODE_ARRAY && i < tracks.u.list->num && !id; i++) {
        const mpv_node *t = &tracks.u.list->values[i];
        const mpv_node *file = member(t, "external-filename", MPV_FORMAT_STRING);
        const mpv_node *track_id = member(t, "id", MPV_FORMAT_INT64);
        if (file && !strcmp(file->u.string, path))
            id = track_id ? track_id->u.int64 : 0;
    }
    mpv_free_node_contents(&tracks);
    return id;
}

static int no_subtitle_selected(plugin *p)
{
    char *sid = mpv_get_property_string(p->mpv, "sid");
    /* A sid that cannot be read counts as no subtitle too. */
    int none = !sid || !strcmp(sid, "no");
    mpv_free(sid);
    return none;
}

/* Adds a downloaded candidate as a track, selected when select says so. */
static void add_track(plugin *p, lvsf_mpv_candidate *c, int select)
{
    /* "und" is the standard code for an undetermined language; mpv is given an empty one instead. */
    command(p, (const char *[]){"sub-add", c->path, select ? "select" : "auto", c->title,
                                strcmp(c->tag, "und") ? c->tag : "", NULL});
    /* The id is looked up by path after the add. If the add failed it is 0, and a later pick
       downloads the candidate again instead of selecting it. */
    c->track = track_of(p, c->path);
}

/* What mpv plays: the local path of a file:// URL, else its path as it is; malloc'd. */
static char *playing(plugin *p)
{
    char *path = mpv_get_property_string(p->mpv, "path");
    char *local = path ? lvsf_mpv_file_url_path(path) : NULL;
    /* local is already malloc'd and goes straight to the caller; the text from mpv needs mpv_free,
       so it is copied. */
    char *out = local ? local : lvsf_mpv_strdup(path ? path : "");
    mpv_free(path);
    return out;
}

/* Starts a new search for the loaded file; forced is set when the user asked for it and overrides
   auto=no. The settings are read anew each time, so edits to them take effect at the next search. */
static void search(plugin *p, int forced)
{
    /* Comes first so that an older job is stopped whichever way this call ends, and so that the
       job below gets the new generation. */
    cancel(p);
    if (!p->loaded)
        return;
    char settings[1024];
    lvsf_mpv_settings_path(settings, sizeof settings);
    lvsf_mpv_job *job = calloc(1, sizeof *job);
    if (!job)
        abort();
    lvsf_mpv_config_load(&job->config, p->mpv, settings);
    p->sync = job->config.sync;
    /* Told before the test for auto, so bad settings are reported even when no search follows. */
    if (*job->config.warnings)
        tell(p, job->config.warnings);
    if (!forced && !job->config.automatic) {
        lvsf_mpv_job_free(job);
        return;
    }
    job->kind = LVSF_MPV_SEARCH;
    job->generation = p->live;
    job->forced = forced;
    char *path = mpv_get_property_string(p->mpv, "path"), *name = mpv_get_property_string(p->mpv, "filename");
    job->path = playing(p);
    int local = path && strcmp(job->path, path) != 0; /* a file:// URL, decoded */
    /* For a decoded URL the name is what follows the last slash, so /v/My Film.mkv gives "My
       Film.mkv". This counts on a decoded path having a slash. */
    job->filename = lvsf_mpv_strdup(local ? strrchr(job->path, '/') + 1 : name ? name : "");
    mpv_free(path);
    mpv_free(name);
    job->track_languages = track_languages(p);
    /* The job belongs to the worker from here on and must not be touched again. */
    lvsf_mpv_worker_submit(job);
}

/* Sets sub-delay (and sub-speed, for another frame rate) by the fit of the
 * selected candidate c when it fits; says what it did. */
static void apply_fit(plugin *p, const lvsf_mpv_candidate *c)
{
    char *text = NULL;
    if (c->fit.score < LVSF_SYNC_FITS) {
        lvsf_mpv_appendf(&text, "lvsubfetch: %s does not fit the speech (score %.2f); sub-delay left alone",
                         c->title, c->fit.score);
    } else {
        /* Milliseconds to seconds, divided as double to keep the fraction: 1500 gives +1.500 s.
           The speed is set even when it is 1, which undoes the speed of an earlier fit. */
        double delay = (double)c->fit.offset_ms / 1000, speed = c->fit.ratio;
        if (mpv_set_property(p->mpv, "sub-speed", MPV_FORMAT_DOUBLE, &speed) < 0 ||
            mpv_set_property(p->mpv, "sub-delay", MPV_FORMAT_DOUBLE, &delay) < 0)
            fprintf(stderr, "lvsubfetch: setting sub-delay failed\n");
        lvsf_mpv_appendf(&text, "lvsubfetch: in sync: sub-delay %+.3f s", delay);
        if (speed != 1)
            lvsf_mpv_appendf(&text, ", sub-speed %.5f", speed);
        lvsf_mpv_appendf(&text, " (score %.2f)", c->fit.score);
    }
    tell(p, text);
    free(text);
}

/* With sync=yes: the fit of candidate index, just selected, applied; the
 * worker measures it first when it was not yet. A job running goes on: a
 * measurement of another candidate analyses the same speech. */
static void measure(plugin *p, int index)
{
    lvsf_mpv_candidate *c = &p->list[index];
    if (!p->sync || !c->path)
        return;
    /* A fit measured before is applied at once, so switching back to a candidate needs no second
       job. */
    if (c->fit.measured) {
        apply_fit(p, c);
        return;
    }
    lvsf_mpv_job *job = calloc(1, sizeof *job);
    if (!job)
        abort();
    job->kind = LVSF_MPV_SYNC;
    /* Takes the current generation without a cancel, so outcomes of the running job are still
       accepted. */
    job->generation = p->live;
    job->path = playing(p);
    /* take_sync finds the candidate again by this path. */
    job->subtitle = lvsf_mpv_strdup(c->path);
    show(p, "lvsubfetch: measuring the sync…", MESSAGE_MS);
    lvsf_mpv_worker_submit(job);
}

/* The candidate whose track is selected, -1 when none is. */
static int selected_candidate(plugin *p)
{
    int64_t sid = 0;
    /* Fails when sid is "no", which is no number; that means no candidate. */
    if (mpv_get_property(p->mpv, "sid", MPV_FORMAT_INT64, &sid) < 0)
        return -1;
    for (int i = 0; i < p->nlist; i++)
        if (p->list[i].track && p->list[i].track == sid)
            return i;
    return -1;
}

/* Selects the result at index, counted from 0. A result that is already a track is switched to
   directly; any other is downloaded first, and take_download selects it later. */
static void pick(plugin *p, int index)
{
    if (index < 0 || index >= p->nlist) {
        tell(p, p->nlist ? "lvsubfetch: no such result" : "lvsubfetch: no results; search first");
        return;
    }
    lvsf_mpv_candidate *c = &p->list[index];
    if (c->track) {
        char id[24];
        snprintf(id, sizeof id, "%lld", (long long)c->track);
        command(p, (const char *[]){"set", "sid", id, NULL});
        show(p, c->title, MESSAGE_MS);
        measure(p, index);
        return;
    }
    /* Only a download displaces the running job; choosing a loaded track above leaves it running. */
    cancel(p);
    lvsf_mpv_job *job = calloc(1, sizeof *job);
    if (!job)
        abort();
    job->kind = LVSF_MPV_DOWNLOAD;
    job->generation = p->live;
    job->list_generation = p->list_generation;
    job->result = index;
    show(p, "lvsubfetch: downloading…", MESSAGE_MS);
    lvsf_mpv_worker_submit(job);
}

static void show_list(plugin *p)
{
    if (!p->nlist) {
        tell(p, "lvsubfetch: no results; search first");
        return;
    }
    /* Centres a window of 10 lines on the cursor, then keeps it inside the list. With 25 results
       and the cursor at 23, first is 18 and is pulled back to 15, showing results 16 to 25. The
       clamp to 0 must come last: with 4 results the one before gives -6. */
    int first = p->cursor - LIST_LINES / 2;
    if (first > p->nlist - LIST_LINES)
        first = p->nlist - LIST_LINES;
    if (first < 0)
        first = 0;
    char *text = NULL;
    int chosen = selected_candidate(p);
    lvsf_mpv_appendf(&text, "lvsubfetch: %d results (↑↓ Enter, Esc)\n", p->nlist);
    for (int i = first; i < p->nlist && i < first + LIST_LINES; i++)
        lvsf_mpv_appendf(&text, "%s %2d. [%s] %s%s\n", i == p->cursor ? "▶" : "  ", i + 1, p->list[i].tag,
                         p->list[i].title, i == chosen ? " ✓" : "");
    /* A minute, since the list should stay while the user chooses; each move of the cursor shows
       it anew. */
    show(p, text, 60000);
    command(p, (const char *[]){"script-message", "lvsubfetch-list", text, NULL});
    free(text);
}

static void close_list(plugin *p)
{
    /* Without this test the end of each file would blank the OSD even with no list on it. */
    if (!p->list_shown)
        return;
    p->list_shown = 0;
    command(p, (const char *[]){"disable-section", "lvsubfetch-list", NULL});
    /* An empty text for one millisecond replaces the list, which would otherwise stay for the rest
       of its minute. */
    show(p, "", 1);
}

static void open_list(plugin *p)
{
    /* Here show_list only says that there are no results. The list's keys are not enabled, so they
       keep their usual meaning. */
    if (!p->nlist) {
        show_list(p);
        return;
    }
    int chosen = selected_candidate(p);
    p->cursor = chosen >= 0 ? chosen : 0;
    p->list_shown = 1;
    command(p, (const char *[]){"enable-section", "lvsubfetch-list", "allow-hide-cursor", NULL});
    show_list(p);
}

/* The keys are bound to script messages addressed to this client, so a key press comes back
   through on_message just like a message from another script. */
static void define_keys(plugin *p)
{
    static const struct {
        const char *key, *message;
    } defaults[] = {{"Alt+s", "search"}, {"Alt+l", "list"}, {"Alt+n", "next"}, {"Alt+x", "cancel"}},
      list[] = {{"UP", "list-up"}, {"DOWN", "list-down"}, {"ENTER", "list-pick"}, {"ESC", "list-close"}};
    char *weak = NULL, *forced = NULL;
    for (size_t i = 0; i < sizeof defaults / sizeof defaults[0]; i++)
        lvsf_mpv_appendf(&weak, "%s script-message-to %s %s\n", defaults[i].key, p->name, defaults[i].message);
    for (size_t i = 0; i < sizeof list / sizeof list[0]; i++)
        lvsf_mpv_appendf(&forced, "%s script-message-to %s %s\n", list[i].key, p->name, list[i].message);
    /* A "default" section gives way to the user's own bindings, while the "force" section below
       overrides them. That one is only defined here; open_list enables it for as long as the list
       is shown. */
    command(p, (const char *[]){"define-section", "lvsubfetch", weak, "default", NULL});
    command(p, (const char *[]){"enable-section", "lvsubfetch", NULL});
    command(p, (const char *[]){"define-section", "lvsubfetch-list", forced, "force", NULL});
    free(weak);
    free(forced);
}

static void on_message(plugin *p, const mpv_event_client_message *m)
{
    if (m->num_args < 1)
        return;
    const char *what = m->args[0];
    if (!strcmp(what, "search")) {
        search(p, 1);
    } else if (!strcmp(what, "cancel")) {
        /* Read before the cancel, which may itself leave the worker idle. */
        int busy = lvsf_mpv_worker_busy();
        cancel(p);
        lvsf_mpv_progress_search(0);
        tell(p, busy ? "lvsubfetch: cancelled" : "lvsubfetch: nothing to cancel");
    } else if (!strcmp(what, "next")) {
        int chosen = selected_candidate(p);
        /* With nothing selected chosen is -1 and the first result is picked; after the last it
           wraps, so with 4 results 3 gives 0. An empty list must not reach the division, and
           pick(0) then reports it. */
        pick(p, p->nlist ? (chosen + 1) % p->nlist : 0);
    } else if (!strcmp(what, "pick") && m->num_args > 1) {
        /* Users count from 1. atoi gives 0 for a text that is no number, and pick refuses the
           resulting -1. */
        pick(p, atoi(m->args[1]) - 1);
    } else if (!strcmp(what, "list")) {
        open_list(p);
    } else if (p->list_shown && !strcmp(what, "list-up")) {
        p->cursor = p->cursor > 0 ? p->cursor - 1 : p->nlist - 1;
        show_list(p);
    } else if (p->list_shown && !strcmp(what, "list-down")) {
        p->cursor = p->cursor + 1 < p->nlist ? p->cursor + 1 : 0;
        show_list(p);
    } else if (p->list_shown && !strcmp(what, "list-pick")) {
        /* Closed before the pick, as the blank text that clears the list would otherwise wipe out
           the message of pick. */
        close_list(p);
        pick(p, p->cursor);
    } else if (!strcmp(what, "list-close")) {
        close_list(p);
    }
}

static void take_search(plugin *p, lvsf_mpv_outcome *o)
{
    lvsf_mpv_candidates_free(p->list, p->nlist);
    p->list = o->candidates;
    p->nlist = o->ncandidates;
    p->list_generation = o->generation;
    /* The list has moved to the plugin; clearing these keeps lvsf_mpv_outcome_free from freeing it
       as well. */
    o->candidates = NULL;
    o->ncandidates = 0;
    /* Track ids belong to this side, so for kept candidates they are looked up again by path. */
    for (int i = 0; i < p->nlist; i++)
        if (p->list[i].kept)
            p->list[i].track = track_of(p, p->list[i].path);
    int selected = -1;
    for (int i = 0; i < o->nadded; i++) {
        lvsf_mpv_candidate *c = &p->list[o->added[i]];
        keep_file(p, c->path);
        /* Only the first added file can be selected, and only when no subtitle is. The test has to
           come before add_track, which may change the selection. */
        if (i == 0 && no_subtitle_selected(p))
            selected = o->added[i];
        add_track(p, c, selected == o->added[i]);
    }
    /* While the search goes on, the progress line shows what came first. */
    free(p->first);
    p->first = o->early ? lvsf_mpv_strdup(lvsf_mpv_trim(o->message)) : NULL;
    int asking;
    /* Reads the search's clock, so the limit is five seconds from now on it: at 2.3 s it becomes
       7.3. asking is not used here. */
    lvsf_mpv_progress_now(&asking, &p->first_until);
    p->first_until += MESSAGE_MS / 1000.0;
    if (selected >= 0)
        measure(p, selected);
}

static void take_download(plugin *p, lvsf_mpv_outcome *o)
{
    /* No path means nothing was downloaded; the message of the outcome is still told by
       take_outcomes. */
    if (!o->path || o->result >= p->nlist)
        return;
    lvsf_mpv_candidate *c = &p->list[o->result];
    free(c->path);
    /* The path changes owner, and the cleared field keeps the outcome from freeing it. */
    c->path = o->path;
    o->path = NULL;
    keep_file(p, c->path);
    add_track(p, c, 1);
    measure(p, o->result);
}

static void take_sync(plugin *p, lvsf_mpv_outcome *o)
{
    /* Matched by path and not by index, because another pass of a search can replace the list
       within the same generation. */
    for (int i = 0; o->fit.measured && i < p->nlist; i++)
        if (p->list[i].path && !strcmp(p->list[i].path, o->subtitle)) {
            p->list[i].fit = o->fit;
            /* The fit is stored in either case, but applied only if the user has not switched to
               another track meanwhile. */
            if (selected_candidate(p) == i)
                apply_fit(p, &p->list[i]);
        }
}

static void take_outcomes(plugin *p)
{
    lvsf_mpv_outcome *o;
    while ((o = lvsf_mpv_worker_outcome())) {
        /* Outcomes of a cancelled job, or ones that arrive after the file ended, are only freed. */
        if (o->generation == p->live && p->loaded) {
            if (o->kind == LVSF_MPV_SEARCH)
                take_search(p, o);
            else if (o->kind == LVSF_MPV_DOWNLOAD)
                take_download(p, o);
            else
                take_sync(p, o);
            tell(p, o->message);
        }
        /* Frees what the take functions did not move out. */
        lvsf_mpv_outcome_free(o);
    }
}

static void show_progress(plugin *p)
{
    int asking;
    double seconds;
    /* No search is running, so the message of its first pass is no longer needed. */
    if (!lvsf_mpv_progress_now(&asking, &seconds)) {
        free(p->first);
        p->first = NULL;
        return;
    }
    char *text = NULL;
    lvsf_mpv_appendf(&text, "%s%slvsubfetch: ", p->first ? p->first : "", p->first ? "\n" : "");
    /* Remote hashing of a URL goes as the cloud's exchanges. */
    if (asking & LVSF_P_CLOUD) {
        lvsf_mpv_appendf(&text, "hashing the video");
    } else if (asking) {
        lvsf_mpv_appendf(&text, "asking ");
        const char *sep = "";
        /* Goes from the lowest bit up: an asking of 5 names the providers of bits 1 and 4. sep is
           empty before the first name only. */
        for (int bit = 1; bit <= asking; bit <<= 1)
            if (asking & bit) {
                lvsf_mpv_appendf(&text, "%s%s", sep, lvsf_mpv_provider_name(bit));
                sep = ", ";
            }
    } else {
        lvsf_mpv_appendf(&text, "searching");
    }
    lvsf_mpv_appendf(&text, "… %.1f s", seconds);
    /* After a first subtitle the OSD leaves the rest of a long wait alone. */
    if (!p->first || seconds < p->first_until)
        show(p, text, 1000);
    /* Sent even when the OSD is left alone, so other clients can follow the whole search. */
    command(p, (const char *[]){"script-message", "lvsubfetch-progress", text, NULL});
    free(text);
}

/* Handles a flat folder only: unlink does not remove directories, and rmdir fails if anything is
   left. If the folder cannot be opened, the loop is skipped and rmdir is still tried. */
static void remove_folder(const char *folder)
{
    DIR *d = opendir(folder);
    struct dirent *e;
    while (d && (e = readdir(d))) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        char path[512];
        snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
        unlink(path);
    }
    if (d)
        closedir(d);
    rmdir(folder);
}

/* Called by mpv on a thread of the plugin's own; returning from it ends the plugin. */
__attribute__((visibility("default"))) int mpv_open_cplugin(mpv_handle *mpv)
{
    plugin p = {.mpv = mpv, .name = mpv_client_name(mpv)};
    const char *tmp = getenv("TMPDIR");
    /* A relative TMPDIR is ignored, as a candidate's path should not depend on the working
       directory. */
    snprintf(p.folder, sizeof p.folder, "%s/lvsubfetch-mpv-XXXXXX", tmp && *tmp == '/' ? tmp : "/tmp");
    lvsf_mpv_providers_init();
    /* mkdtemp fills in the X's in place and creates the folder open to this user only, so it has
       to run before the worker gets the name. */
    if (!mkdtemp(p.folder) || lvsf_mpv_worker_start(mpv, p.folder) != 0) {
        fprintf(stderr, "lvsubfetch: cannot start: no private folder or thread\n");
        return -1;
    }
    define_keys(&p);
    for (;;) {
        /* While the worker is busy the wait ends after a tenth of a second, so the progress line
           keeps moving; otherwise it lasts until an event comes. */
        mpv_event *e = mpv_wait_event(mpv, lvsf_mpv_worker_busy() ? 0.1 : -1);
        if (e->event_id == MPV_EVENT_SHUTDOWN)
            break;
        switch (e->event_id) {
        case MPV_EVENT_FILE_LOADED:
            p.loaded = 1;
            search(&p, 0);
            break;
        case MPV_EVENT_END_FILE:
            /* Cancelled first, so that no outcome of the old file can fill the list again after it
               is emptied. */
            p.loaded = 0;
            cancel(&p);
            close_list(&p);
            forget_file(&p);
            break;
        case MPV_EVENT_CLIENT_MESSAGE:
            on_message(&p, e->data);
            break;
        default:
            break;
        }
        /* Runs after each event and also after a timeout, which arrives as an event of no interest
           to the switch. */
        take_outcomes(&p);
        show_progress(&p);
    }
    /* The worker must have stopped before the files and the folder go, or it could still write
       into them. */
    lvsf_mpv_worker_stop();
    forget_file(&p);
    remove_folder(p.folder);
    return 0;
}
