/*
 * Wraps the built-in HTTP table so that each request raises its provider's counter before the
 * inner call and lowers it after. Reading the progress turns counters above zero into a bit mask
 * and the start time into elapsed seconds. One mutex guards counters, flag and start time.
 */
#include "progress.h"

#include <pthread.h>
#include <time.h>

#include "config.h"
#include "lvsubfetch.h"

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
/* Counts, not flags: when one of two overlapping requests to a provider ends, 1 remains and its
   bit stays set. */
static int g_asking[LVSF_MPV_PROVIDER_SLOTS];
static int g_running;
static double g_started;
static tavrin_http g_table;

static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The slot of a provider bit, -1 for none. */
static int provider_slot(uint32_t provider)
{
    /* Provider 4 gives slot 2; a combined mask such as 6 matches no slot, so note() ignores it. */
    for (int i = 0; i < LVSF_MPV_PROVIDER_SLOTS; i++)
        if (provider == 1u << i)
            return i;
    return -1;
}

static void note(int slot, int delta)
{
    if (slot < 0)
        return;
    pthread_mutex_lock(&g_lock);
    g_asking[slot] += delta;
    pthread_mutex_unlock(&g_lock);
}

static int request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    const tavrin_http *inner = ctx;
    int slot = provider_slot(req->provider);
    note(slot, 1);
    int rc = inner->request(inner->ctx, req, status_out, err_out);
    note(slot, -1);
    return rc;
}

static void free_buf(void *ctx, char *buf)
{
    const tavrin_http *inner = ctx;
    if (inner->free_buf)
        inner->free_buf(inner->ctx, buf);
}

const tavrin_http *lvsf_mpv_progress_backend(void)
{
    const tavrin_http *builtin = lvsubfetch_builtin_http();
    if (!builtin)
        return NULL;
    /* The built-in table travels as ctx, which both callbacks cast back; of its capabilities only
       concurrency is passed on. */
    g_table = (tavrin_http){sizeof(tavrin_http), TAVRIN_HTTP_ABI, (void *)builtin, request, free_buf,
                            builtin->caps & TAVRIN_HTTP_CAP_CONCURRENT};
    return &g_table;
}

void lvsf_mpv_progress_search(int running)
{
    pthread_mutex_lock(&g_lock);
    g_running = running;
    g_started = now_seconds();
    pthread_mutex_unlock(&g_lock);
}

int lvsf_mpv_progress_now(int *asking, double *seconds)
{
    pthread_mutex_lock(&g_lock);
    *asking = 0;
    for (int i = 0; i < LVSF_MPV_PROVIDER_SLOTS; i++)
        if (g_asking[i] > 0)
            *asking |= 1 << i;
    *seconds = g_running ? now_seconds() - g_started : 0;
    int running = g_running;
    pthread_mutex_unlock(&g_lock);
    return running;
}
