// Allocation hooks of the allocation-failure and freed-secrets tests and of
// the heap benchmark: the malloc family of this process counts its calls, can
// fail one chosen allocation, keeps the number of live blocks and the bytes
// they hold (their usable size) with its high-water mark, and can search every
// block it frees for given texts.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Starts counting allocations; the fail_at-th one (1-based) returns NULL.
// fail_at 0 fails none.
void alloc_arm(long fail_at);
// Stops counting; the number of allocations counted since alloc_arm.
long alloc_disarm(void);
// 1 when the chosen allocation was reached (and failed).
int alloc_failed(void);
// Blocks allocated and not yet freed, over the whole process.
long alloc_live(void);
// Bytes those blocks hold, and the most they held since alloc_peak_reset (a
// realloc counts as the old block freed, then the new one allocated).
size_t alloc_bytes_live(void);
size_t alloc_bytes_peak(void);
// Starts a new high-water mark at the bytes held now.
void alloc_peak_reset(void);
// From now on every block freed (or left by realloc) is searched for the
// count texts (kept by the caller until the watch ends); count 0 ends it.
void alloc_watch(const char *const *texts, size_t count);
// How many blocks freed during the last watch held texts[i].
long alloc_watch_hits(size_t i);

#ifdef __cplusplus
}
#endif
