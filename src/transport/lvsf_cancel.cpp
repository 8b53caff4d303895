#include "transport/lvsf_cancel.h"

#include <atomic>
#include <cstdint>

namespace {

// The call state: a generation per outer call, above three bits: the call
// runs, it is cancelled, and the cancel came from the interrupt callback. A
// cancel takes effect only on the generation it saw running, so one that
// races with the end of a call cannot reach the next.
constexpr uint64_t k_running = 1;
constexpr uint64_t k_cancelled = 2;
constexpr uint64_t k_by_interrupt = 4;
constexpr int k_gen_shift = 3;

std::atomic<uint64_t> g_call{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "a signal handler may cancel");

// Set when a check of the running call found it cancelled; read at its end.
std::atomic<bool> g_stopped{false};
std::atomic<int> g_was_cancelled{0};

std::atomic<int (*)(void *)> g_interrupt{nullptr};
std::atomic<void *> g_interrupt_arg{nullptr};

int g_depth; // touched by the calling thread only

// Sets the cancelled bit (and extra) on the generation seen, while it runs.
int cancel_seen(uint64_t seen, uint64_t extra)
{
    const uint64_t gen = seen >> k_gen_shift;
    uint64_t now = seen;
    while ((now >> k_gen_shift) == gen && (now & k_running)) {
        if (now & k_cancelled)
            return 1;
        if (g_call.compare_exchange_weak(now, now | k_cancelled | extra))
            return 1;
    }
    return 0; // the call ended (and maybe the next began, which is left alone)
}

} // namespace

void lvsf_call_begin()
{
    if (g_depth++ > 0)
        return;
    uint64_t gen = (g_call.load() >> k_gen_shift) + 1;
    g_stopped.store(false);
    g_call.store(gen << k_gen_shift | k_running);
}

void lvsf_call_end()
{
    if (--g_depth > 0)
        return;
    g_call.store(g_call.load() >> k_gen_shift << k_gen_shift);
    g_was_cancelled.store(g_stopped.load() ? 1 : 0);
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
    return cancel_seen(seen, 0);
}

int lvsf_cancelled()
{
    const uint64_t seen = g_call.load();
    if (!(seen & k_running))
        return 0;
    if (!(seen & k_cancelled)) {
        int (*interrupt)(void *) = g_interrupt.load();
        if (!interrupt || interrupt(g_interrupt_arg.load()) == 0)
            return 0;
        cancel_seen(seen, k_by_interrupt);
    }
    g_stopped.store(true);
    return 1;
}

void lvsf_set_interrupt(int (*cb)(void *), void *opaque)
{
    g_interrupt_arg.store(opaque);
    g_interrupt.store(cb);
}

const char *lvsf_cancel_cause()
{
    return (g_call.load() & k_by_interrupt) ? "interrupt" : "lvsubfetch_cancel";
}

int lvsf_was_cancelled()
{
    return g_was_cancelled.load();
}

void lvsf_cancel_reset()
{
    lvsf_set_interrupt(nullptr, nullptr);
    g_was_cancelled.store(0);
}
