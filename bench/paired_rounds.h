// A figure and its reference timed round by round in the same run: each
// round runs the reference with the benchmark's clock paused, then the
// measured work, so that their ratio holds while the machine's speed drifts.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

class paired_rounds {
public:
    // The reference's run of this round, outside the benchmark's time.
    template <typename F> void reference(benchmark::State &state, F &&run)
    {
        state.PauseTiming();
        reference_ += seconds(run);
        state.ResumeTiming();
    }
    // The measured work of this round.
    template <typename F> void measured(F &&run) { measured_ += seconds(run); }
    double measured_seconds() const { return measured_; }
    // The measured time over the reference's, as a counter.
    benchmark::Counter ratio() const { return benchmark::Counter(reference_ > 0 ? measured_ / reference_ : 0); }

private:
    template <typename F> static double seconds(F &run)
    {
        auto t0 = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double reference_ = 0, measured_ = 0;
};
