#include "transport/lvsf_cancel.h"

#include <atomic>
#include <cstdint>

namespace {

// The call state: a generation per outer call, above a cancelled bit and a
// running bit. A cancel takes effect only on the generation it saw running,
// so one that races with the end of a call cannot reach the next.
constexpr uint64_t k_running = 1;
constexpr uint64_t k_cancelled = 2;
constexpr int k_gen_shift = 2;

std::atomic<uint64_t> g_call{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "a signal handler may cancel");

int g_depth; // touched by the calling thread only

} // namespace

void lvsf_call_begin()
{
    if (g_depth++ > 0)
        return;
    uint64_t gen = (g_call.load() >> k_gen_shift) + 1;
    g_call.store(gen << k_gen_shift | k_running);
}

void lvsf_call_end()
{
    if (--g_depth > 0)
        return;
    g_call.store(g_call.load() >> k_gen_shift << k_gen_shift);
}

int lvsf_cancel()
{
    return lvsf_cancel_seen(lvsf_call_seen());
}

uint64_t lvsf_call_seen()
{
    return g_call.load();
}

int lvsf_cancel_seen(uint64_t seen)
{
    if (!(seen & k_running))
        return 0;
    if (seen & k_cancelled)
        return 1;
    uint64_t now = seen;
    if (g_call.compare_exchange_strong(now, seen | k_cancelled))
        return 1;
    // The state moved on: the same call cancelled by another caller, or its
    // end (and maybe the next call, which is left alone).
    return now == (seen | k_cancelled) ? 1 : 0;
}

int lvsf_cancelled()
{
    return (g_call.load() & k_cancelled) ? 1 : 0;
}
