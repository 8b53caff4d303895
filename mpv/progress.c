#include "progress.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "lvsubfetch.h"

#define PROVIDER_SLOTS 16

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static char *g_hosts[PROVIDER_SLOTS];
static int g_asking[PROVIDER_SLOTS];
static int g_running;
static double g_started;
static tavrin_http g_table;

static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

void lvsf_mpv_progress_hosts(const char *const hosts[], int count)
{
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < PROVIDER_SLOTS; i++) {
        free(g_hosts[i]);
        g_hosts[i] = i < count && hosts[i] && *hosts[i] ? strdup(hosts[i]) : NULL;
    }
    pthread_mutex_unlock(&g_lock);
}

/* The last two labels of a URL's host ("subdl.com" of "https://dl.subdl.com/x"). */
static size_t domain(const char *url, const char **start)
{
    const char *host = strstr(url, "://");
    host = host ? host + 3 : url;
    size_t len = strcspn(host, ":/?#");
    const char *p = host + len;
    int dots = 0;
    while (p > host && dots < 2)
        if (*--p == '.')
            dots++;
    if (dots == 2)
        p++;
    *start = p;
    return (size_t)(host + len - p);
}

/* The slot of the provider whose base URL starts url, else whose domain url has; -1. */
static int provider_slot(const char *url)
{
    for (int i = 0; i < PROVIDER_SLOTS; i++)
        if (g_hosts[i] && !strncmp(url, g_hosts[i], strlen(g_hosts[i])))
            return i;
    const char *d;
    size_t n = domain(url, &d);
    for (int i = 0; i < PROVIDER_SLOTS; i++) {
        const char *hd;
        if (g_hosts[i] && domain(g_hosts[i], &hd) == n && n && !strncmp(d, hd, n) && strchr(hd, '.') &&
            strspn(hd, "0123456789.") != n)
            return i;
    }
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
    pthread_mutex_lock(&g_lock);
    int slot = provider_slot(req->url);
    pthread_mutex_unlock(&g_lock);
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
    for (int i = 0; i < PROVIDER_SLOTS; i++)
        if (g_asking[i] > 0)
            *asking |= 1 << i;
    *seconds = g_running ? now_seconds() - g_started : 0;
    int running = g_running;
    pthread_mutex_unlock(&g_lock);
    return running;
}
