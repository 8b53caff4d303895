// Cancelling the call in progress from any thread or a signal handler: the
// transport then treats the search deadline as passed.
#pragma once

#include <cstdint>

// Marks the calling thread's export as the call in progress; nested scopes
// belong to the outer call. Each new call starts uncancelled.
void lvsf_call_begin();
void lvsf_call_end();
struct lvsf_call_scope {
    lvsf_call_scope() { lvsf_call_begin(); }
    ~lvsf_call_scope() { lvsf_call_end(); }
    lvsf_call_scope(const lvsf_call_scope &) = delete;
    lvsf_call_scope &operator=(const lvsf_call_scope &) = delete;
};

// Cancels the call in progress: 1 when one runs (cancelled now or before), 0
// when none does, and then nothing changes. Lock-free and async-signal-safe.
// It is lvsf_cancel_seen(lvsf_call_seen()): the call state it reads, then the
// cancel of the call that state shows, which the end of that call and the
// start of the next may overtake in between.
int lvsf_cancel();
uint64_t lvsf_call_seen();
int lvsf_cancel_seen(uint64_t seen);
// 1 once the call in progress is cancelled, else 0. Lock-free, any thread.
int lvsf_cancelled();
