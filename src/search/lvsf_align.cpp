#include "search/lvsf_align.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "search/lvsf_av.h"
#include "search/lvsf_fft.h"
#include "search/lvsf_speech.h"

namespace {

// Cue frames may reach this far past the film's end (10 minutes), for a
// subtitle with a longer intro than the video's.
constexpr int64_t k_reach_past_end = 60000;

// The nearest lag that counts as another placement: 5 s away.
constexpr int64_t k_apart = 500;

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

// The cue frames at ratio r: marks [0, m), m at most limit.
std::vector<uint8_t> cue_track(const std::vector<lvsf_cue> &cues, double r, int64_t limit)
{
    int64_t m = 0;
    for (const lvsf_cue &cue : cues)
        m = std::max<int64_t>(m, static_cast<int64_t>(std::ceil(cue.end_ms * r / lvsf_speech_frame_ms)));
    m = std::min(m, limit);
    std::vector<uint8_t> track(static_cast<size_t>(m), 0);
    for (const lvsf_cue &cue : cues) {
        int64_t from = static_cast<int64_t>(std::floor(cue.start_ms * r / lvsf_speech_frame_ms));
        int64_t to = std::min<int64_t>(m, static_cast<int64_t>(std::ceil(cue.end_ms * r / lvsf_speech_frame_ms)));
        for (int64_t f = from; f < to; f++)
            track[static_cast<size_t>(f)] = 1;
    }
    return track;
}

// Kappa of the cue track shown at lag k over the speech marks.
double kappa(const std::vector<uint8_t> &speech, const std::vector<uint8_t> &cue, int64_t k, int64_t speech_frames)
{
    const int64_t n = static_cast<int64_t>(speech.size()), m = static_cast<int64_t>(cue.size());
    int64_t both = 0, cued = 0;
    for (int64_t f = std::max<int64_t>(0, -k); f < m && f + k < n; f++) {
        cued += cue[static_cast<size_t>(f)];
        both += cue[static_cast<size_t>(f)] & speech[static_cast<size_t>(f + k)];
    }
    double agree = static_cast<double>(n - cued - speech_frames + 2 * both) / static_cast<double>(n);
    double ps = static_cast<double>(speech_frames) / static_cast<double>(n);
    double pc = static_cast<double>(cued) / static_cast<double>(n);
    double chance = ps * pc + (1 - ps) * (1 - pc);
    if (chance >= 1)
        return 0;
    return std::clamp((agree - chance) / (1 - chance), 0.0, 1.0);
}

} // namespace

bool lvsf_align(const std::vector<uint8_t> &speech, const std::vector<lvsf_cue> &cues, lvsf_alignment &out,
                std::string &why)
{
    const lvsf_av_calls *av = lvsf_av(&why);
    if (!av)
        return false;
    const int64_t n = static_cast<int64_t>(speech.size());
    const int64_t limit = n + k_reach_past_end / lvsf_speech_frame_ms;
    int64_t speech_frames = 0;
    for (uint8_t mark : speech)
        speech_frames += mark;
    const double share = static_cast<double>(speech_frames) / static_cast<double>(n);

    const std::vector<double> ratios = candidate_ratios();
    double longest = *std::max_element(ratios.begin(), ratios.end());
    int64_t most_cue_frames = 0;
    for (const lvsf_cue &cue : cues)
        most_cue_frames = std::max<int64_t>(most_cue_frames, cue.end_ms);
    most_cue_frames = std::min(limit, static_cast<int64_t>(std::ceil(most_cue_frames * longest / lvsf_speech_frame_ms)) + 1);
    int64_t length = 1;
    while (length < n + most_cue_frames)
        length *= 2;
    const size_t l = static_cast<size_t>(length);

    lvsf_fft forward, inverse;
    if (!forward.init(av, length, false, why) || !inverse.init(av, length, true, why))
        return false;
    av_buffer speech_spectrum(av, l), work(av, l), spectrum(av, l);
    for (size_t i = 0; i < l; i++)
        work.data[i] = AVComplexFloat{i < speech.size() ? static_cast<float>(speech[i]) : 0.0f, 0.0f};
    forward.run(speech_spectrum.data, work.data);

    bool found = false;
    lvsf_alignment plain, best;
    for (double r : ratios) {
        std::vector<uint8_t> cue = cue_track(cues, r, limit);
        const int64_t m = static_cast<int64_t>(cue.size());
        if (m == 0)
            continue;
        std::vector<int64_t> prefix(cue.size() + 1, 0);
        for (size_t i = 0; i < cue.size(); i++)
            prefix[i + 1] = prefix[i] + cue[i];
        for (size_t i = 0; i < l; i++)
            work.data[i] = AVComplexFloat{i < cue.size() ? static_cast<float>(cue[i]) : 0.0f, 0.0f};
        forward.run(spectrum.data, work.data);
        for (size_t i = 0; i < l; i++) {
            const AVComplexFloat a = speech_spectrum.data[i], b = spectrum.data[i];
            // a times the conjugate of b
            spectrum.data[i] = AVComplexFloat{a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
        }
        inverse.run(work.data, spectrum.data);
        // Lag k (cue frame f shown at f + k) sits at k, or length + k below 0.
        auto gain = [&](int64_t k) {
            double on_speech = work.data[k >= 0 ? k : length + k].re / static_cast<double>(length);
            int64_t inside = prefix[static_cast<size_t>(std::min(m, n - k))] -
                             prefix[static_cast<size_t>(std::max<int64_t>(0, -k))];
            return on_speech - share * static_cast<double>(inside);
        };
        double best_gain = -1e300, runner_up = 0;
        int64_t best_lag = 0;
        for (int64_t k = -(m - 1); k < n; k++) {
            double g = gain(k);
            if (g > best_gain) {
                best_gain = g;
                best_lag = k;
            }
        }
        for (int64_t k = -(m - 1); k < n; k++)
            if (std::abs(k - best_lag) > k_apart)
                runner_up = std::max(runner_up, gain(k));
        lvsf_alignment here;
        here.ratio = r;
        here.offset_ms = best_lag * lvsf_speech_frame_ms;
        here.score = best_gain > 0 ? kappa(speech, cue, best_lag, speech_frames) * (1 - runner_up / best_gain) : 0;
        if (r == 1.0)
            plain = here;
        else if (!found || here.score > best.score)
            best = here;
        found = found || r != 1.0;
    }
    out = found && best.score >= plain.score + lvsf_ratio_margin ? best : plain;
    return true;
}
