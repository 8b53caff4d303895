// Cancelling the call in progress from any thread or a signal handler, or
// through the shell's interrupt callback: the transport then treats the
// search deadline as passed.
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
// 1 once the call in progress is cancelled, else 0; while it runs uncancelled,
// asks the interrupt callback, whose non-zero answer cancels it. Any thread
// of the call.
int lvsf_cancelled();
// The interrupt callback and its argument (cb nullptr: none). Set between
// calls; read by the call's threads.
void lvsf_set_interrupt(int (*cb)(void *), void *opaque);
// What cancelled the call in progress: "interrupt" when the callback did,
// else "lvsubfetch_cancel".
const char *lvsf_cancel_cause();
// Whether the last call that ended was stopped by its cancel: 1 when one of
// its checks found it cancelled, else 0.
int lvsf_was_cancelled();
// Forgets the interrupt callback and the last call's cancel (shutdown).
void lvsf_cancel_reset();
