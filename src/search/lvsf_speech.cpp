#include "search/lvsf_speech.h"

#include <cmath>
#include <deque>

namespace {

// Second-order Butterworth sections at 8 kHz (bilinear transform):
// b0, b1, b2, a1, a2 with a0 = 1.
struct biquad {
    double b0, b1, b2, a1, a2;
};

biquad butterworth(double cutoff_hz, bool high)
{
    const double w = 2 * M_PI * cutoff_hz / lvsf_speech_rate;
    const double alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w), a0 = 1 + alpha;
    biquad f;
    if (high) {
        f.b0 = (1 + c) / 2 / a0;
        f.b1 = -(1 + c) / a0;
    } else {
        f.b0 = (1 - c) / 2 / a0;
        f.b1 = (1 - c) / a0;
    }
    f.b2 = f.b0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

const biquad k_high_pass = butterworth(300, true);
const biquad k_low_pass = butterworth(3400, false);

double run(const biquad &f, double state[4], double x)
{
    double y = f.b0 * x + f.b1 * state[0] + f.b2 * state[1] - f.a1 * state[2] - f.a2 * state[3];
    state[1] = state[0];
    state[0] = x;
    state[3] = state[2];
    state[2] = y;
    return y;
}

// A level byte: the band energy in 1 dB steps over -127 dBFS (0 at or
// below it), with k_candidate set when the frame is loud enough and its band
// holds enough of it to be speech.
constexpr double k_quietest_db = -55;
constexpr double k_least_band_share = 0.25;
constexpr uint8_t k_candidate = 0x80;
constexpr uint8_t k_level = 0x7f;
constexpr int k_over_floor_db = 9;
constexpr int k_smooth_frames = 5; // 50 ms
constexpr int k_floor_reach = 100; // frames either side: 1 s
constexpr int k_closed_gap = 25;   // 250 ms
constexpr int k_shortest_run = 5;  // 50 ms

uint8_t level_of(double band, double total)
{
    // Full scale is a sine of amplitude 1: mean square 0.5.
    double band_db = 10 * std::log10(band / lvsf_speech_frame / 0.5 + 1e-30);
    double total_db = 10 * std::log10(total / lvsf_speech_frame / 0.5 + 1e-30);
    double step = std::floor(band_db + 127);
    uint8_t level = static_cast<uint8_t>(step < 0 ? 0 : step > k_level ? k_level : step);
    bool candidate = total_db >= k_quietest_db && band >= k_least_band_share * total;
    return candidate ? level | k_candidate : level;
}

// Runs of value shorter than shortest in marks (not at either end) take the
// other value.
void drop_short_runs(std::vector<uint8_t> &marks, uint8_t value, size_t shortest)
{
    size_t i = 0, n = marks.size();
    while (i < n) {
        size_t j = i;
        while (j < n && marks[j] == marks[i])
            j++;
        if (marks[i] == value && j - i < shortest && i > 0 && j < n)
            for (size_t k = i; k < j; k++)
                marks[k] = !value;
        i = j;
    }
}

} // namespace

void lvsf_speech_feed(lvsf_speech_detector &d, const float *samples, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        double x = samples[i];
        double band = run(k_low_pass, d.low_pass, run(k_high_pass, d.high_pass, x));
        d.band_sum += band * band;
        d.total_sum += x * x;
        if (++d.in_frame == lvsf_speech_frame) {
            d.levels.push_back(level_of(d.band_sum, d.total_sum));
            d.band_sum = d.total_sum = 0;
            d.in_frame = 0;
        }
    }
}

std::vector<uint8_t> lvsf_speech_finish(lvsf_speech_detector &d)
{
    const std::vector<uint8_t> &levels = d.levels;
    const size_t n = levels.size();
    const size_t half = k_smooth_frames / 2;
    // The band levels smoothed over 50 ms: the mean of the frames around.
    std::vector<uint8_t> smooth(n);
    unsigned sum = 0;
    size_t first = 0, last = 0; // the frames summed: [first, last)
    for (size_t at = 0; at < n; at++) {
        while (last < n && last <= at + half)
            sum += levels[last++] & k_level;
        while (first + half < at)
            sum -= levels[first++] & k_level;
        smooth[at] = static_cast<uint8_t>(sum / (last - first));
    }
    // The floor: the least smoothed level within the reach either side, by
    // a sliding minimum (frames in the window, their levels rising).
    std::vector<uint8_t> marks(n, 0);
    std::deque<size_t> window;
    size_t next = 0;
    for (size_t at = 0; at < n; at++) {
        while (next < n && next <= at + k_floor_reach) {
            while (!window.empty() && smooth[window.back()] >= smooth[next])
                window.pop_back();
            window.push_back(next++);
        }
        while (window.front() + k_floor_reach < at)
            window.pop_front();
        int floor = smooth[window.front()];
        marks[at] = (levels[at] & k_candidate) && (levels[at] & k_level) >= floor + k_over_floor_db;
    }
    drop_short_runs(marks, 0, k_closed_gap);
    drop_short_runs(marks, 1, k_shortest_run);
    d.levels.clear();
    d.levels.shrink_to_fit();
    return marks;
}
