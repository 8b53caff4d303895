// The shell's outcome callback: each provider's outcome told as its part of
// a search ends, before the search folds the outcomes in its fixed order.
#pragma once

struct lvsf_outcome;

using lvsf_outcome_fn = void (*)(void *opaque, int provider, int status, int result_count);

// Sets the callback and its argument (cb nullptr: none). Set between calls.
void lvsf_set_outcome_cb(lvsf_outcome_fn cb, void *opaque);
// Tells the callback what provider's outcome holds: its status and results.
// Any thread of the call; one call of the callback at a time.
void lvsf_announce(unsigned provider, lvsf_outcome &out);
