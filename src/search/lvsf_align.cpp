#include "search/lvsf_align.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "search/lvsf_av.h"
#include "search/lvsf_fft.h"
#include "search/lvsf_speech.h"

namespace {

// Cue frames may reach this far past the film's end (10 minutes), for a
// subtitle with a longer intro than the video's.
constexpr int64_t k_reach_past_end = 60000 / lvsf_speech_frame_ms;
// The correlation runs on bins of 10 frames (100 ms), so that its buffers
// stay small (6 MiB for two hours); the best bin's lag is then refined
// frame by frame within k_refine frames either side.
constexpr int64_t k_bin = 10;
constexpr int64_t k_refine = 15;
// The nearest lag that counts as another placement: 5 s away, in bins.
constexpr int64_t k_apart_bins = 50;

const double k_rates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001};

std::vector<double> candidate_ratios()
{
    std::vector<double> ratios{1.0};
    for (double a : k_rates)
        for (double b : k_rates)
            if (a != b)
                ratios.push_back(a / b);
    return ratios;
}

// An av_malloc'd array of complex floats.
struct av_buffer {
    const lvsf_av_calls *av;
    AVComplexFloat *data;
    av_buffer(const lvsf_av_calls *calls, size_t count)
        : av(calls), data(static_cast<AVComplexFloat *>(calls->malloc(count * sizeof(AVComplexFloat))))
    {
        if (!data)
            throw std::bad_alloc();
    }
    ~av_buffer() { av->free(data); }
    av_buffer(const av_buffer &) = delete;
    av_buffer &operator=(const av_buffer &) = delete;
};

// A cue track at one ratio: its frames [from, to), merged and in order.
struct interval {
    int64_t from, to;
};

std::vector<interval> cue_frames(const std::vector<lvsf_cue> &cues, double r, int64_t limit)
{
    std::vector<interval> spans;
    for (const lvsf_cue &cue : cues) {
        int64_t from = static_cast<int64_t>(std::floor(cue.start_ms * r / lvsf_speech_frame_ms));
        int64_t to = std::min(limit, static_cast<int64_t>(std::ceil(cue.end_ms * r / lvsf_speech_frame_ms)));
        if (from < to)
            spans.push_back({from, to});
    }
    std::sort(spans.begin(), spans.end(), [](const interval &a, const interval &b) { return a.from < b.from; });
    std::vector<interval> merged;
    for (const interval &s : spans)
        if (!merged.empty() && s.from <= merged.back().to)
            merged.back().to = std::max(merged.back().to, s.to);
        else
            merged.push_back(s);
    return merged;
}

// The exact counts of the cue track shown at lag k (frame f at f + k): cue
// frames inside the film, and those on speech.
struct counts {
    int64_t inside = 0, on_speech = 0;
};

counts count_at(const std::vector<interval> &spans, const std::vector<int32_t> &speech_prefix, int64_t k)
{
    const int64_t n = static_cast<int64_t>(speech_prefix.size()) - 1;
    counts c;
    for (const interval &s : spans) {
        int64_t a = std::max<int64_t>(0, s.from + k), b = std::min(n, s.to + k);
        if (a < b) {
            c.inside += b - a;
            c.on_speech += speech_prefix[static_cast<size_t>(b)] - speech_prefix[static_cast<size_t>(a)];
        }
    }
    return c;
}

// Cohen's kappa of cue and speech frames over the film's n frames.
double kappa(const counts &c, int64_t speech_frames, int64_t n)
{
    const double total = static_cast<double>(n);
    double agree = static_cast<double>(n - c.inside - speech_frames + 2 * c.on_speech) / total;
    double ps = static_cast<double>(speech_frames) / total, pc = static_cast<double>(c.inside) / total;
    double chance = ps * pc + (1 - ps) * (1 - pc);
    return chance >= 1 ? 0 : std::clamp((agree - chance) / (1 - chance), 0.0, 1.0);
}

} // namespace

bool lvsf_align(const std::vector<uint8_t> &speech, const std::vector<lvsf_cue> &cues, lvsf_alignment &out,
                std::string &why)
{
    const lvsf_av_calls *av = lvsf_av(&why);
    if (!av)
        return false;
    const int64_t n = static_cast<int64_t>(speech.size());
    const int64_t limit = n + k_reach_past_end;
    std::vector<int32_t> speech_prefix(speech.size() + 1, 0);
    for (size_t i = 0; i < speech.size(); i++)
        speech_prefix[i + 1] = speech_prefix[i] + speech[i];
    const int64_t speech_frames = speech_prefix.back();
    const double share = static_cast<double>(speech_frames) / static_cast<double>(n);

    const std::vector<double> ratios = candidate_ratios();
    std::vector<std::vector<interval>> tracks;
    int64_t longest = 0;
    for (double r : ratios) {
        tracks.push_back(cue_frames(cues, r, limit));
        if (!tracks.back().empty())
            longest = std::max(longest, tracks.back().back().to);
    }
    const int64_t speech_bins = (n + k_bin - 1) / k_bin, cue_bins = (longest + k_bin - 1) / k_bin;
    int64_t length = 2;
    while (length < speech_bins + cue_bins)
        length *= 2;
    const size_t l = static_cast<size_t>(length);

    lvsf_fft forward, inverse;
    if (!forward.init(av, length, false, why) || !inverse.init(av, length, true, why))
        return false;
    av_buffer speech_spectrum(av, l), work(av, l), spectrum(av, l);
    std::fill(work.data, work.data + l, AVComplexFloat{0, 0});
    for (int64_t f = 0; f < n; f++)
        work.data[f / k_bin].re += speech[static_cast<size_t>(f)];
    forward.run(speech_spectrum.data, work.data);

    bool found = false;
    lvsf_alignment plain, best;
    std::vector<int64_t> cue_prefix;
    for (size_t t = 0; t < ratios.size(); t++) {
        const std::vector<interval> &spans = tracks[t];
        if (spans.empty())
            continue;
        // The cue track in bins: the share of each bin a cue covers.
        std::fill(work.data, work.data + l, AVComplexFloat{0, 0});
        for (const interval &s : spans)
            for (int64_t f = s.from; f < s.to; f++)
                work.data[f / k_bin].re += 1;
        const int64_t m = (spans.back().to + k_bin - 1) / k_bin;
        cue_prefix.assign(static_cast<size_t>(m) + 1, 0);
        for (int64_t j = 0; j < m; j++)
            cue_prefix[static_cast<size_t>(j) + 1] = cue_prefix[static_cast<size_t>(j)] + static_cast<int64_t>(work.data[j].re);
        forward.run(spectrum.data, work.data);
        for (size_t i = 0; i < l; i++) {
            const AVComplexFloat a = speech_spectrum.data[i], b = spectrum.data[i];
            // a times the conjugate of b
            spectrum.data[i] = AVComplexFloat{a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
        }
        inverse.run(work.data, spectrum.data);
        // Lag K in bins sits at K, or at length + K below 0. A bin pair
        // shares 1 / k_bin of its frames' products on average.
        auto gain = [&](int64_t k) {
            double on_speech = work.data[k >= 0 ? k : length + k].re / static_cast<double>(length) / k_bin;
            int64_t inside = cue_prefix[static_cast<size_t>(std::min(m, speech_bins - k))] -
                             cue_prefix[static_cast<size_t>(std::max<int64_t>(0, -k))];
            return on_speech - share * static_cast<double>(inside);
        };
        double best_gain = -1e300, runner_up = 0;
        int64_t best_bin = 0;
        for (int64_t k = -(m - 1); k < speech_bins; k++) {
            double g = gain(k);
            if (g > best_gain) {
                best_gain = g;
                best_bin = k;
            }
        }
        for (int64_t k = -(m - 1); k < speech_bins; k++)
            if (std::abs(k - best_bin) > k_apart_bins)
                runner_up = std::max(runner_up, gain(k));
        // Frame by frame around the best bin, counted exactly.
        int64_t best_lag = best_bin * k_bin;
        double best_exact = -1e300;
        counts at_best;
        for (int64_t k = best_bin * k_bin - k_refine; k <= best_bin * k_bin + k_refine; k++) {
            counts c = count_at(spans, speech_prefix, k);
            double g = static_cast<double>(c.on_speech) - share * static_cast<double>(c.inside);
            if (g > best_exact) {
                best_exact = g;
                best_lag = k;
                at_best = c;
            }
        }
        lvsf_alignment here;
        here.ratio = ratios[t];
        here.offset_ms = best_lag * lvsf_speech_frame_ms;
        here.score = best_gain > 0 ? kappa(at_best, speech_frames, n) * (1 - runner_up / best_gain) : 0;
        if (t == 0)
            plain = here;
        else if (!found || here.score > best.score)
            best = here;
        found = found || t > 0;
    }
    out = found && best.score >= plain.score + lvsf_ratio_margin ? best : plain;
    return true;
}
