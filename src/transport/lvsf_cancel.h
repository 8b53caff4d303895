// Cancelling the call in progress from any thread or a signal handler: the
// transport then treats the search deadline as passed.
#pragma once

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
int lvsf_cancel();
// 1 once the call in progress is cancelled, else 0. Lock-free, any thread.
int lvsf_cancelled();
