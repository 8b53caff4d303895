// Allocation hooks of the allocation-failure test: the malloc family of this
// process counts its calls, can fail one chosen allocation, and keeps the
// number of live blocks.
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

#ifdef __cplusplus
}
#endif
