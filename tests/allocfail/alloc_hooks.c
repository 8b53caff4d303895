// The malloc family over glibc's own allocator (__libc_*). glibc's memalign
// serves aligned_alloc and posix_memalign too. C++ operator new reaches
// malloc through libstdc++.
#define _GNU_SOURCE
#include "alloc_hooks.h"

#include <errno.h>
#include <malloc.h>
#include <stdint.h>
#include <string.h>

// Each allocating entry point first asks fail_now whether this call must fail, and otherwise takes
// a block from glibc and passes it through note, which enters it in the live count and the byte
// totals. free takes the block out of both again, and realloc exchanges the old size for the new
// one. While texts are watched, free and realloc also search a block before glibc gets it back.
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *ptr, size_t size);
extern void __libc_free(void *ptr);
extern void *__libc_memalign(size_t alignment, size_t size);

static int g_armed;
static long g_fail_at;
static long g_count;
static int g_failed;
static long g_live;
static size_t g_bytes;
static size_t g_peak;

enum { k_watch_max = 8 };
static const char *const *g_watched;
static size_t g_nwatched;
static long g_hits[k_watch_max];

void alloc_arm(long fail_at)
{
    g_fail_at = fail_at;
    g_count = 0;
    g_failed = 0;
    g_armed = 1;
}

long alloc_disarm(void)
{
    g_armed = 0;
    return g_count;
}

int alloc_failed(void)
{
    return g_failed;
}

long alloc_live(void)
{
    return g_live;
}

size_t alloc_bytes_live(void)
{
    return g_bytes;
}

size_t alloc_bytes_peak(void)
{
    return g_peak;
}

void alloc_peak_reset(void)
{
    g_peak = g_bytes;
}

static void add_bytes(void *p)
{
    // The usable size can exceed the size asked for; free and realloc subtract the same measure,
    // so the total balances.
    g_bytes += malloc_usable_size(p);
    if (g_bytes > g_peak)
        g_peak = g_bytes;
}

void alloc_watch(const char *const *texts, size_t count)
{
    g_watched = texts;
    // Texts past the eighth are ignored, since g_hits has a fixed size.
    g_nwatched = count < k_watch_max ? count : k_watch_max;
    // Ending a watch with count 0 keeps the hits, so they can still be read afterwards.
    if (count)
        memset(g_hits, 0, sizeof g_hits);
}

long alloc_watch_hits(size_t i)
{
    return i < k_watch_max ? g_hits[i] : 0;
}

// Counts the watched texts that the block at ptr, about to be freed, holds.
static void search_freed(void *ptr)
{
    size_t n = malloc_usable_size(ptr);
    for (size_t i = 0; i < g_nwatched; i++)
        if (memmem(ptr, n, g_watched[i], strlen(g_watched[i])))
            g_hits[i]++;
}

// Counts one allocation; 1 when it is the one to fail.
static int fail_now(void)
{
    if (!g_armed)
        return 0;
    g_count++;
    // With g_fail_at 3 the third call fails and the fourth succeeds, because the count has moved
    // past it.
    if (g_fail_at != 0 && g_count == g_fail_at) {
        g_failed = 1;
        return 1;
    }
    return 0;
}

static void *note(void *p)
{
    if (p) {
        g_live++;
        add_bytes(p);
    }
    return p;
}

void *malloc(size_t size)
{
    if (fail_now()) {
        errno = ENOMEM;
        return NULL;
    }
    return note(__libc_malloc(size));
}

void *calloc(size_t count, size_t size)
{
    if (fail_now()) {
        errno = ENOMEM;
        return NULL;
    }
    return note(__libc_calloc(count, size));
}

void *realloc(void *ptr, size_t size)
{
    // malloc does the counting here; calling fail_now first would count the request twice.
    if (!ptr)
        return malloc(size);
    if (size == 0) {
        free(ptr);
        return NULL;
    }
    // Failing before ptr is touched leaves the old block valid and still counted, as realloc
    // promises.
    if (fail_now()) {
        errno = ENOMEM;
        return NULL;
    }
    // Read now, because ptr may be gone after the move.
    size_t old = malloc_usable_size(ptr);
    void *p;
    if (!g_nwatched) {
        p = __libc_realloc(ptr, size);
    } else {
        // Moved by hand, so that the block left behind is searched.
        p = __libc_malloc(size);
        if (p) {
            memcpy(p, ptr, old < size ? old : size);
            search_freed(ptr);
            __libc_free(ptr);
        }
    }
    if (p) {
        // Subtracting first keeps the peak from holding both sizes; g_live stays, as one block
        // replaces another.
        g_bytes -= old;
        add_bytes(p);
    }
    return p;
}

void free(void *ptr)
{
    if (!ptr)
        return;
    g_live--;
    g_bytes -= malloc_usable_size(ptr);
    // The search must come before the release, while the contents are still intact.
    if (g_nwatched)
        search_freed(ptr);
    __libc_free(ptr);
}

void *memalign(size_t alignment, size_t size)
{
    if (fail_now()) {
        errno = ENOMEM;
        return NULL;
    }
    return note(__libc_memalign(alignment, size));
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    // An alignment of 24 passes the first test with 8-byte pointers, but 24 & 23 is 16, so it is
    // rejected.
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
