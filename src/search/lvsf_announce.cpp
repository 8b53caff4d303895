#include "search/lvsf_announce.h"

#include <atomic>
#include <mutex>

#include "base/lvsf_outcome.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"

namespace {

std::atomic<lvsf_outcome_fn> g_outcome_cb{nullptr};
std::atomic<void *> g_outcome_arg{nullptr};
std::mutex g_one_at_a_time; // the shell's callback need not be reentrant

} // namespace

void lvsf_set_outcome_cb(lvsf_outcome_fn cb, void *opaque)
{
    g_outcome_arg.store(opaque);
    g_outcome_cb.store(cb);
}

void lvsf_announce(unsigned provider, lvsf_outcome &out)
{
    lvsf_outcome_fn cb = g_outcome_cb.load();
    if (!cb)
        return;
    // The outcome's own status and results, read through its scope.
    lvsf_outcome_scope scope(out);
    const int status = lvsf_get_status(provider);
    const int count = lvsf_result_count_internal();
    std::lock_guard<std::mutex> hold(g_one_at_a_time);
    cb(g_outcome_arg.load(), static_cast<int>(provider), status, count);
}
