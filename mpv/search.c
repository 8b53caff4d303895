#include "search.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "lvsubfetch.h"
#include "progress.h"
#include "text.h"

/* Downloads tried per language before giving up on it. */
#define TRIES_PER_LANGUAGE 3

static mpv_handle *g_mpv;
static char *g_folder;
static pthread_t g_thread;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_wake = PTHREAD_COND_INITIALIZER;
static lvsf_mpv_job *g_waiting;
static int g_running, g_stopping;
static lvsf_mpv_outcome **g_outcomes;
static int g_noutcomes;
static atomic_uint g_live;
static atomic_uint g_job_generation; /* of the job running, read by cancelled() on any thread */

/* Worker-only state: what the library was set up with, and whose results it holds. */
static lvsf_mpv_config g_applied;
static int g_set_up;
static unsigned g_results_generation;

static int cancelled(void)
{
    return atomic_load(&g_live) != atomic_load(&g_job_generation);
}

/* Raised by the outcome callback when a provider of a first pass found
 * something: that pass stops waiting for the others, whose bits the
 * callback then gathers in g_cut. Only a search that asks its providers at
 * once has a first pass: one after another, those not yet asked would go
 * untold. */
static atomic_int g_first_pass, g_satisfied, g_cut;

static void on_outcome(void *unused, int provider, int status, int result_count)
{
    (void)unused;
    if (result_count > 0 && atomic_load(&g_first_pass) && !atomic_exchange(&g_satisfied, 1))
        lvsubfetch_cancel(); /* at once, rather than at the interrupt's next poll */
    if (status == LVSF_ST_NOT_QUERIED)
        atomic_fetch_or(&g_cut, provider);
}

/* The library's interrupt: polled during every call, on the call's threads. */
static int interrupted(void *unused)
{
    (void)unused;
    return cancelled() || atomic_load(&g_satisfied);
}

void lvsf_mpv_job_free(lvsf_mpv_job *job)
{
    if (!job)
        return;
    free(job->path);
    free(job->filename);
    free(job->track_languages);
    free(job->subtitle);
    lvsf_mpv_config_free(&job->config);
    free(job);
}

void lvsf_mpv_candidates_free(lvsf_mpv_candidate *c, int n)
{
    for (int i = 0; i < n; i++) {
        free(c[i].path);
        free(c[i].title);
    }
    free(c);
}

void lvsf_mpv_outcome_free(lvsf_mpv_outcome *o)
{
    if (!o)
        return;
    for (int i = 0; i < o->ncandidates; i++)
        if (o->candidates[i].path && !o->candidates[i].kept)
            unlink(o->candidates[i].path);
    lvsf_mpv_candidates_free(o->candidates, o->ncandidates);
    if (o->path)
        unlink(o->path);
    free(o->path);
    free(o->subtitle);
    free(o->added);
    free(o->message);
    free(o);
}

static void copy_setup(lvsf_mpv_config *to, const lvsf_mpv_config *from)
{
    lvsf_mpv_config_free(to);
    memset(to, 0, sizeof *to);
    char **dst[] = {&to->rest_key, &to->subdl_key, &to->rest_user, &to->rest_password, &to->offline};
    char *const src[] = {from->rest_key, from->subdl_key, from->rest_user, from->rest_password, from->offline};
    for (size_t i = 0; i < sizeof dst / sizeof dst[0]; i++)
        *dst[i] = src[i] ? lvsf_mpv_strdup(src[i]) : NULL;
    for (int i = 0; i < from->nhosts; i++)
        to->hosts[i] = (lvsf_mpv_host){from->hosts[i].provider, lvsf_mpv_strdup(from->hosts[i].url)};
    to->nhosts = from->nhosts;
}

/* Installs the transport, keys and base URLs of c unless they are set up
 * already; 0, or non-zero without a transport. Each setting refused goes to
 * message. */
static int set_up_library(const lvsf_mpv_config *c, char **message)
{
    if (g_set_up && lvsf_mpv_config_same_setup(c, &g_applied))
        return 0;
    int rc;
    if (c->offline) {
        rc = lvsubfetch_set_fake_http(c->offline);
    } else {
        const tavrin_http *backend = lvsf_mpv_progress_backend();
        rc = backend ? lvsubfetch_set_http_backend(backend) : LVSF_ERR_NO_IO;
    }
    if (rc) {
        lvsf_mpv_appendf(message, "lvsubfetch: no transport: %s\n", lvsubfetch_last_error());
        g_set_up = 0;
        return rc;
    }
    const struct {
        const char *what;
        int rc;
    } keys[] = {
        {"rest-key", lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, c->rest_key)},
        {"subdl-key", lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, c->subdl_key)},
        {"rest-user", lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, c->rest_user, c->rest_password)},
    };
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; i++)
        if (keys[i].rc)
            lvsf_mpv_appendf(message, "lvsubfetch: %s: %s\n", keys[i].what, lvsubfetch_last_error());
    for (int bit = 1; bit < 1 << LVSF_MPV_PROVIDER_SLOTS; bit <<= 1)
        lvsubfetch_set_host(bit, NULL);
    for (int i = 0; i < c->nhosts; i++)
        if (lvsubfetch_set_host(c->hosts[i].provider, c->hosts[i].url))
            lvsf_mpv_appendf(message, "lvsubfetch: host-%s: %s\n", lvsf_mpv_provider_name(c->hosts[i].provider),
                             lvsubfetch_last_error());
    copy_setup(&g_applied, c);
    g_set_up = 1;
    return 0;
}

static int is_url(const char *path)
{
    return !strncmp(path, "http://", 7) || !strncmp(path, "https://", 8);
}

/* The search request, open for more members: the file's name, its hashes
 * when they can be had, the languages, the providers. */
static char *search_request(const lvsf_mpv_job *job, const char *languages)
{
    char *json = lvsf_mpv_strdup("{\"filename\":");
    lvsf_mpv_append_json(&json, job->filename);
    lvsf_mpv_appendf(&json, ",\"lang\":");
    lvsf_mpv_append_json(&json, languages);
    const char *path = job->path;
    if (is_url(path)) {
        char hashes[512];
        char osdb[32], shooter[160];
        const char *size;
        /* {"osdb":"...","shooter":"...","file_size":N,...}, compact and in this order. */
        if (lvsubfetch_hash_http_url(path, NULL, 3, hashes, sizeof hashes) == 0 &&
            sscanf(hashes, "{\"osdb\":\"%31[0-9a-f]\",\"shooter\":\"%159[^\"]", osdb, shooter) >= 1 &&
            (size = strstr(hashes, "\"file_size\":"))) {
            lvsf_mpv_appendf(&json, ",\"hash_osdb\":\"%s\",\"file_size\":%lld", osdb,
                             strtoll(size + 12, NULL, 10));
            if (strstr(hashes, "\"shooter\":\"\"") == NULL)
                lvsf_mpv_appendf(&json, ",\"hash_shooter\":\"%s\"", shooter);
        }
    } else if (path[0] && !strstr(path, "://")) {
        const char *osdb = lvsubfetch_hash_opensubtitles(path);
        int64_t size = lvsubfetch_file_size(path);
        if (osdb && size > 0) {
            lvsf_mpv_appendf(&json, ",\"hash_osdb\":\"%s\",\"file_size\":%lld", osdb, (long long)size);
            const char *shooter = lvsubfetch_hash_shooter(path);
            if (shooter)
                lvsf_mpv_appendf(&json, ",\"hash_shooter\":\"%s\"", shooter);
        }
    }
    if (job->config.providers)
        lvsf_mpv_appendf(&json, ",\"providers\":%d", job->config.providers);
    return json;
}

/* The request of a search that may take deadline_ms (0: no bound). */
static char *with_deadline(const char *request, long long deadline_ms)
{
    char *json = lvsf_mpv_strdup(request);
    if (deadline_ms > 0)
        lvsf_mpv_appendf(&json, ",\"deadline_ms\":%lld", deadline_ms);
    lvsf_mpv_appendf(&json, "}");
    return json;
}

/* The wanted languages' tags, comma-joined, and their number: the user's
 * (English when none) less those the file has a track in, unless forced. */
static int wanted_tags(const lvsf_mpv_job *job, char tags[][16], int cap, char **skipped)
{
    char *have = lvsf_mpv_strdup(","), *save = NULL;
    char *tracks = lvsf_mpv_strdup(job->track_languages ? job->track_languages : "");
    for (char *item = strtok_r(tracks, ",", &save); item; item = strtok_r(NULL, ",", &save)) {
        const char *tag = lvsubfetch_lang_tag(item);
        if (strcmp(tag, "und"))
            lvsf_mpv_appendf(&have, "%s,", tag);
    }
    free(tracks);
    int n = 0;
    char *list = lvsf_mpv_strdup(job->config.languages ? job->config.languages : "en");
    for (char *item = strtok_r(list, ",", &save); item && n < cap; item = strtok_r(NULL, ",", &save)) {
        const char *tag = lvsubfetch_lang_tag(item);
        char quoted[20];
        snprintf(quoted, sizeof quoted, ",%s,", tag);
        int repeat = 0;
        for (int i = 0; i < n; i++)
            repeat = repeat || !strcmp(tags[i], tag);
        if (!strcmp(tag, "und") || repeat)
            continue;
        if (!job->forced && strstr(have, quoted))
            lvsf_mpv_appendf(skipped, "%s%s", **skipped ? ", " : "", tag);
        else
            snprintf(tags[n++], 16, "%s", tag);
    }
    free(list);
    free(have);
    return n;
}

/* Writes a downloaded result to the private folder; its path, or NULL. */
static char *write_result(int index, unsigned generation)
{
    size_t len;
    const unsigned char *data = lvsubfetch_data(index, &len);
    char ext[16];
    snprintf(ext, sizeof ext, "%s", lvsubfetch_result_ext(index));
    if (ext[0] != '.' || strspn(ext + 1, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") !=
                             strlen(ext + 1))
        snprintf(ext, sizeof ext, ".srt");
    char *path = NULL;
    lvsf_mpv_appendf(&path, "%s/%u-%d%s", g_folder, generation, index, ext);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    size_t done = 0;
    while (fd >= 0 && done < len) {
        ssize_t n = write(fd, data + done, len - done);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    if (fd < 0 || done < len || close(fd) != 0) {
        if (fd >= 0)
            unlink(path);
        free(path);
        return NULL;
    }
    return path;
}

/* Downloads candidate index to a file; its path, or NULL with the failure in message. */
static char *download(int index, unsigned generation, char **message)
{
    int rc = lvsubfetch_download(index);
    char *path = rc ? NULL : write_result(index, generation);
    if (rc)
        lvsf_mpv_appendf(message, "lvsubfetch: %s\n", lvsubfetch_last_error());
    else if (!path)
        lvsf_mpv_appendf(message, "lvsubfetch: cannot write to %s\n", g_folder);
    return path;
}

/* Each failing provider's own message, named by its provider; how many. */
static int add_provider_messages(char **message)
{
    int count = 0;
    for (int bit = 1; bit < 1 << LVSF_MPV_PROVIDER_SLOTS; bit <<= 1) {
        const char *text = lvsubfetch_provider_message(bit), *name = lvsf_mpv_provider_name(bit);
        if (!*text)
            continue;
        size_t n = strlen(name);
        if (!strncmp(text, name, n) && text[n] == ':')
            lvsf_mpv_appendf(message, "%s\n", text);
        else
            lvsf_mpv_appendf(message, "%s: %s\n", name, text);
        count++;
    }
    return count;
}

static void list_candidates(lvsf_mpv_outcome *o)
{
    int n = lvsubfetch_result_count();
    o->candidates = calloc((size_t)n + 1, sizeof *o->candidates);
    o->added = calloc((size_t)n + 1, sizeof *o->added);
    if (!o->candidates || !o->added)
        abort();
    for (int i = 0; i < n; i++) {
        lvsf_mpv_candidate *c = &o->candidates[i];
        c->provider = lvsubfetch_result_provider(i);
        lvsf_mpv_appendf(&c->title, "%s: %s", lvsf_mpv_provider_name(c->provider), lvsubfetch_result_filename(i));
        snprintf(c->tag, sizeof c->tag, "%s", lvsubfetch_result_language_tag(i));
    }
    o->ncandidates = n;
}

static void hand_back(lvsf_mpv_outcome *o)
{
    pthread_mutex_lock(&g_lock);
    lvsf_mpv_outcome **grown = realloc(g_outcomes, sizeof *g_outcomes * (size_t)(g_noutcomes + 1));
    if (!grown)
        abort();
    g_outcomes = grown;
    g_outcomes[g_noutcomes++] = o;
    pthread_mutex_unlock(&g_lock);
    mpv_wakeup(g_mpv);
}

/* A subtitle a first pass added, found again in the whole list. */
typedef struct first_subtitle {
    int provider;
    char *id, *path;
} first_subtitle;

/* The candidates of the search that just returned, the best of each wanted
 * language not yet covered downloaded into o, and its messages: the
 * subtitles added, then each failure not in said. Subtitles of an earlier
 * pass (first, nfirst) are marked kept. A pass that is not final leaves
 * languages without a subtitle unsaid. */
static void take_results(const lvsf_mpv_job *job, lvsf_mpv_outcome *o, int rc, char tags[][16], int ntags,
                         int covered[], first_subtitle *first, int nfirst, const char *said, int final)
{
    list_candidates(o);
    for (int i = 0; i < o->ncandidates; i++)
        for (int k = 0; k < nfirst; k++)
            if (o->candidates[i].provider == first[k].provider && !o->candidates[i].path &&
                !strcmp(lvsubfetch_result_id(i), first[k].id)) {
                o->candidates[i].path = lvsf_mpv_strdup(first[k].path);
                o->candidates[i].kept = 1;
            }
    char *failures = lvsf_mpv_strdup("");
    int failing = add_provider_messages(&failures);
    if (rc && final && !cancelled() && !nfirst)
        lvsf_mpv_appendf(&o->message, rc == LVSF_ERR_NOT_FOUND || failing ? "lvsubfetch: nothing found\n"
                                                                         : "lvsubfetch: %s\n",
                         lvsubfetch_last_error());
    for (int t = 0; t < ntags && !cancelled(); t++) {
        for (int i = 0, tries = 0; i < o->ncandidates && !covered[t] && tries < TRIES_PER_LANGUAGE && !cancelled();
             i++) {
            lvsf_mpv_candidate *c = &o->candidates[i];
            if (strcmp(c->tag, tags[t]) || c->path)
                continue;
            tries++;
            if ((c->path = download(i, job->generation, &failures))) {
                o->added[o->nadded++] = i;
                lvsf_mpv_appendf(&o->message, "lvsubfetch: %s (%s)\n", c->title, c->tag);
                covered[t] = 1;
            }
        }
        if (!covered[t] && final && rc == 0)
            lvsf_mpv_appendf(&o->message, "lvsubfetch: nothing in %s\n", tags[t]);
    }
    char *save = NULL;
    for (char *line = strtok_r(failures, "\n", &save); line; line = strtok_r(NULL, "\n", &save))
        if (!strstr(said, line))
            lvsf_mpv_appendf(&o->message, "%s\n", line);
    free(failures);
}

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000 + (double)t.tv_nsec / 1e6;
}

/* Searches, downloads the best subtitle of each wanted language and returns
 * the outcome. Once a provider has found something the first pass stops
 * waiting for the others: its subtitles are handed back at once, and a
 * second pass, over every provider again, gives the whole list and the
 * languages the first lacked. */
static lvsf_mpv_outcome *run_search(const lvsf_mpv_job *job, lvsf_mpv_outcome *o)
{
    char tags[8][16];
    int covered[8] = {0};
    char *skipped = lvsf_mpv_strdup("");
    int ntags = wanted_tags(job, tags, 8, &skipped);
    if (!ntags)
        lvsf_mpv_appendf(&o->message, "lvsubfetch: the file has subtitles in %s\n", skipped);
    free(skipped);
    if (!ntags || set_up_library(&job->config, &o->message))
        return o;
    char *languages = lvsf_mpv_strdup(tags[0]);
    for (int i = 1; i < ntags; i++)
        lvsf_mpv_appendf(&languages, ",%s", tags[i]);
    lvsf_mpv_progress_search(1);
    double started = now_ms();
    long long deadline_ms = job->config.timeout_s * 1000LL;
    char *request = search_request(job, languages), *first_request = with_deadline(request, deadline_ms);
    free(languages);
    atomic_store(&g_satisfied, 0);
    atomic_store(&g_cut, 0);
    atomic_store(&g_first_pass, !job->config.offline); /* the offline transport asks one after another */
    int rc = cancelled() ? LVSF_ERR_TRANSPORT : lvsubfetch_search_ex(first_request);
    atomic_store(&g_first_pass, 0);
    int early = atomic_load(&g_satisfied) && atomic_load(&g_cut) && !cancelled();
    atomic_store(&g_satisfied, 0);
    free(first_request);
    g_results_generation = job->generation;
    take_results(job, o, rc, tags, ntags, covered, NULL, 0, "", !early);
    long long left_ms = deadline_ms ? deadline_ms - (long long)(now_ms() - started) : 0;
    if (early && !cancelled() && (!deadline_ms || left_ms > 0)) {
        first_subtitle first[8];
        int nfirst = 0;
        for (int i = 0; i < o->nadded; i++) {
            int index = o->added[i];
            first[nfirst++] = (first_subtitle){o->candidates[index].provider,
                                               lvsf_mpv_strdup(lvsubfetch_result_id(index)),
                                               lvsf_mpv_strdup(o->candidates[index].path)};
        }
        lvsf_mpv_outcome *whole = calloc(1, sizeof *whole);
        if (!whole)
            abort();
        *whole = (lvsf_mpv_outcome){.kind = o->kind, .generation = o->generation,
                                    .message = lvsf_mpv_strdup("")};
        char *said = lvsf_mpv_strdup(o->message);
        o->early = 1;
        hand_back(o); /* the first pass's files are the plugin's from here */
        char *second_request = with_deadline(request, left_ms);
        rc = cancelled() ? LVSF_ERR_TRANSPORT : lvsubfetch_search_ex(second_request);
        free(second_request);
        take_results(job, whole, rc, tags, ntags, covered, first, nfirst, said, 1);
        for (int i = 0; i < nfirst; i++) {
            free(first[i].id);
            free(first[i].path);
        }
        free(said);
        o = whole;
    }
    free(request);
    lvsf_mpv_progress_search(0);
    return o;
}

static void run_download(const lvsf_mpv_job *job, lvsf_mpv_outcome *o)
{
    o->result = job->result;
    if (job->list_generation != g_results_generation || job->result >= lvsubfetch_result_count()) {
        lvsf_mpv_appendf(&o->message, "lvsubfetch: the list is out of date; search again\n");
        return;
    }
    if ((o->path = download(job->result, job->generation, &o->message)))
        lvsf_mpv_appendf(&o->message, "lvsubfetch: %s: %s (%s)\n", lvsf_mpv_provider_name(
                             lvsubfetch_result_provider(job->result)), lvsubfetch_result_filename(job->result),
                         lvsubfetch_result_language_tag(job->result));
}

/* The bytes of a file, NULL when it cannot be read. */
static unsigned char *read_file(const char *path, size_t *len)
{
    FILE *f = fopen(path, "rb");
    unsigned char *data = NULL;
    size_t cap = 0;
    *len = 0;
    while (f) {
        if (*len == cap) {
            unsigned char *grown = realloc(data, cap = cap ? cap * 2 : 65536);
            if (!grown)
                abort();
            data = grown;
        }
        size_t n = fread(data + *len, 1, cap - *len, f);
        *len += n;
        if (n == 0)
            break;
    }
    if (!f || ferror(f)) {
        free(data);
        data = NULL;
    }
    if (f)
        fclose(f);
    return data;
}

/* Measures a downloaded subtitle against the speech of the file mpv plays;
 * the library keeps the speech of one video, so a second subtitle of the
 * same file is measured at once. */
static void run_sync(const lvsf_mpv_job *job, lvsf_mpv_outcome *o)
{
    o->subtitle = lvsf_mpv_strdup(job->subtitle);
    struct stat st;
    /* A pipe or device would block the reading past any cancel. */
    if (!is_url(job->path) && (stat(job->path, &st) != 0 || !S_ISREG(st.st_mode))) {
        lvsf_mpv_appendf(&o->message, "lvsubfetch: cannot measure the speech: %s is no regular file\n", job->path);
        return;
    }
    int rc = lvsubfetch_sync_video(job->path);
    if (rc) {
        if (!cancelled())
            lvsf_mpv_appendf(&o->message, "lvsubfetch: cannot measure the speech: %s\n", lvsubfetch_last_error());
        return;
    }
    size_t len;
    unsigned char *data = read_file(job->subtitle, &len);
    if (!data) {
        lvsf_mpv_appendf(&o->message, "lvsubfetch: cannot read %s\n", job->subtitle);
        return;
    }
    rc = lvsubfetch_sync_fit_bytes(data, len, &o->fit.offset_ms, &o->fit.ratio, &o->fit.score);
    free(data);
    if (rc && !cancelled())
        lvsf_mpv_appendf(&o->message, "lvsubfetch: cannot measure the subtitle: %s\n", lvsubfetch_last_error());
    o->fit.measured = rc == 0;
}

static void *worker(void *unused)
{
    (void)unused;
    lvsubfetch_set_interrupt(interrupted, NULL);
    lvsubfetch_set_outcome_callback(on_outcome, NULL);
    pthread_mutex_lock(&g_lock);
    for (;;) {
        while (!g_waiting && !g_stopping)
            pthread_cond_wait(&g_wake, &g_lock);
        if (g_stopping)
            break;
        lvsf_mpv_job *job = g_waiting;
        g_waiting = NULL;
        g_running = 1;
        atomic_store(&g_job_generation, job->generation);
        pthread_mutex_unlock(&g_lock);

        lvsf_mpv_outcome *o = calloc(1, sizeof *o);
        if (!o)
            abort();
        o->kind = job->kind;
        o->generation = job->generation;
        o->message = lvsf_mpv_strdup("");
        if (!cancelled()) {
            if (job->kind == LVSF_MPV_SEARCH)
                o = run_search(job, o);
            else if (job->kind == LVSF_MPV_DOWNLOAD)
                run_download(job, o);
            else
                run_sync(job, o);
        }
        lvsf_mpv_progress_search(0);
        lvsf_mpv_job_free(job);
        hand_back(o);

        pthread_mutex_lock(&g_lock);
        g_running = 0;
    }
    pthread_mutex_unlock(&g_lock);
    lvsubfetch_shutdown();
    lvsf_mpv_config_free(&g_applied);
    return NULL;
}

int lvsf_mpv_worker_start(mpv_handle *mpv, const char *folder)
{
    g_mpv = mpv;
    g_folder = lvsf_mpv_strdup(folder);
    g_stopping = 0;
    return pthread_create(&g_thread, NULL, worker, NULL);
}

void lvsf_mpv_worker_cancel(unsigned live)
{
    atomic_store(&g_live, live);
    /* The interrupt would see it within 25 ms; this stops the call at once. */
    lvsubfetch_cancel();
}

void lvsf_mpv_worker_submit(lvsf_mpv_job *job)
{
    pthread_mutex_lock(&g_lock);
    lvsf_mpv_job_free(g_waiting);
    g_waiting = job;
    pthread_cond_signal(&g_wake);
    pthread_mutex_unlock(&g_lock);
}

lvsf_mpv_outcome *lvsf_mpv_worker_outcome(void)
{
    pthread_mutex_lock(&g_lock);
    lvsf_mpv_outcome *o = NULL;
    if (g_noutcomes) {
        o = g_outcomes[0];
        memmove(g_outcomes, g_outcomes + 1, sizeof *g_outcomes * (size_t)--g_noutcomes);
    }
    pthread_mutex_unlock(&g_lock);
    return o;
}

int lvsf_mpv_worker_busy(void)
{
    pthread_mutex_lock(&g_lock);
    int busy = g_running || g_waiting;
    pthread_mutex_unlock(&g_lock);
    return busy;
}

void lvsf_mpv_worker_stop(void)
{
    pthread_mutex_lock(&g_lock);
    g_stopping = 1;
    pthread_cond_signal(&g_wake);
    pthread_mutex_unlock(&g_lock);
    lvsf_mpv_worker_cancel(atomic_load(&g_live) + 1);
    pthread_join(g_thread, NULL);
    lvsf_mpv_job_free(g_waiting);
    g_waiting = NULL;
    lvsf_mpv_outcome *o;
    while ((o = lvsf_mpv_worker_outcome()))
        lvsf_mpv_outcome_free(o);
    free(g_outcomes);
    g_outcomes = NULL;
    free(g_folder);
}
