// The speech detector on synthetic tracks (speech-like bursts over silence,
// noise, a tone, hum or a moving chord), and the fit of cue lists to speech marks: the offset
// and ratio found, and scores that tell a fitting subtitle from another one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/lvsf_cues.h"
#include "lvsubfetch.h"
#include "search/lvsf_speech.h"
#ifdef LVSF_WITH_FFMPEG
#include "search/lvsf_align.h"
#include "search/lvsf_av.h"
#include "search/lvsf_fft.h"
#endif

namespace {

// Times in seconds; the start is included and the end is not.
struct span {
    double from_s, to_s;
};

// Bursts of band noise, loudness changing at a syllable's pace (4 Hz), over
// the spans; elsewhere silence.
std::vector<float> speech_like(const std::vector<span> &spans, double seconds, std::mt19937 &random)
{
    std::vector<float> out(static_cast<size_t>(seconds * lvsf_speech_rate), 0.0f);
    std::normal_distribution<double> noise(0, 1);
    // The filter state carries over from one span to the next, so a later burst doesn't start from
    // zero.
    double lp = 0, prev = 0;
    // A span that runs past the end of the track is cut there. Samples are assigned and not added,
    // so overlapping spans would overwrite each other.
    for (const span &s : spans)
        for (size_t i = static_cast<size_t>(s.from_s * lvsf_speech_rate);
             i < static_cast<size_t>(s.to_s * lvsf_speech_rate) && i < out.size(); i++) {
            double t = static_cast<double>(i) / lvsf_speech_rate;
            double x = noise(random);
            lp = 0.7 * lp + 0.3 * x; // a soft tilt, still mostly in the band
            // The step between neighbouring smoothed values removes the low end, as the smoothing
            // above weakens the high end; what remains is a band of noise.
            double band = lp - prev;
            prev = lp;
            // Swings between 0.1 and 1.0, so a burst gets quieter four times a second but never
            // falls silent.
            double syllable = 0.55 + 0.45 * std::sin(2 * M_PI * 4 * t);
            out[i] = static_cast<float>(0.25 * syllable * band);
        }
    return out;
}

// The backgrounds that add_bed can lay under a track; none leaves the samples as they are.
enum class bed { none, white_noise, tone, hum, music };

// Adds the background in place over the whole track, speech and silence alike. Only white noise
// draws from the generator; the other kinds depend on time alone.
void add_bed(std::vector<float> &track, bed kind, std::mt19937 &random)
{
    std::normal_distribution<double> noise(0, 1);
    for (size_t i = 0; i < track.size(); i++) {
        double t = static_cast<double>(i) / lvsf_speech_rate;
        double x = 0;
        if (kind == bed::white_noise)
            x = 0.01 * noise(random);
        else if (kind == bed::tone)
            x = 0.015 * std::sin(2 * M_PI * 1000 * t);
        else if (kind == bed::hum)
            x = 0.05 * std::sin(2 * M_PI * 60 * t);
        else if (kind == bed::music) {
            // A triad whose root moves every half second through a scale.
            static const double roots[] = {261.6, 293.7, 329.6, 349.2, 392.0, 440.0, 493.9};
            // The index is the count of half seconds, wrapped after seven: at 3.6 s it is 7 % 7 =
            // 0, back at 261.6 Hz.
            double root = roots[static_cast<size_t>(t * 2) % 7];
            for (double step : {1.0, 1.26, 1.5})
                x += 0.006 * std::sin(2 * M_PI * root * step * t);
        }
        track[i] += static_cast<float>(x);
    }
}

// Runs a whole track through a new detector and returns one mark per 10 ms frame, 1 for speech.
// Finish comes after the last feed.
std::vector<uint8_t> detect(const std::vector<float> &track)
{
    lvsf_speech_detector detector;
    // In uneven pieces, as decoded frames come.
    size_t at = 0, piece = 1;
    while (at < track.size()) {
        // Piece sizes run 38, 75, 112 and so on, wrapping at 1500: piece 40 has 1481 samples,
        // piece 41 has 18. Frames thus often straddle two feeds, and the detector must carry the
        // remainder over. The + 1 keeps a piece from being empty, which would stall the loop; the
        // min ends the last one exactly at the track's end.
        size_t n = std::min(track.size() - at, piece * 37 % 1500 + 1);
        lvsf_speech_feed(detector, track.data() + at, n);
        at += n;
        piece++;
    }
    return lvsf_speech_finish(detector);
}

// The marks a perfect detector would give at 100 frames a second: the span {2, 4.5} sets frames
// 200 to 449.
std::vector<uint8_t> truth(const std::vector<span> &spans, size_t frames)
{
    std::vector<uint8_t> marks(frames, 0);
    for (const span &s : spans)
        for (size_t f = static_cast<size_t>(s.from_s * 100); f < static_cast<size_t>(s.to_s * 100) && f < frames; f++)
            marks[f] = 1;
    return marks;
}

// 13.7 s of speech in a track of 30 s. A detector that never said speech would agree on 1630 of
// 3000 frames, about 54 %, well short of the 90 % asked below.
const std::vector<span> k_spans = {{2, 4.5}, {6, 7.2}, {9, 12.5}, {15, 16}, {18.5, 22}, {25, 27}};

TEST(Speech, FindsSpeechOverEachBackground)
{
    const struct {
        const char *name;
        bed kind;
    } cases[] = {{"silence", bed::none}, {"white noise", bed::white_noise}, {"a tone", bed::tone}, {"hum", bed::hum},
                   {"music", bed::music}};
    for (const auto &c : cases) {
        // Seeded anew for each background, and the speech is drawn first, so every case has the
        // same speech and differs only in what lies under it.
        std::mt19937 random(7);
        std::vector<float> track = speech_like(k_spans, 30, random);
        add_bed(track, c.kind, random);
        std::vector<uint8_t> marks = detect(track);
        ASSERT_EQ(marks.size(), 3000u) << c.name;
        std::vector<uint8_t> want = truth(k_spans, marks.size());
        size_t agree = 0, said = 0;
        for (size_t f = 0; f < marks.size(); f++) {
            agree += marks[f] == want[f];
            said += marks[f];
        }
        // At least 2700 of 3000 frames must agree, which leaves 3 s in total for blurred edges and
        // misses.
        EXPECT_GE(agree, marks.size() * 9 / 10) << c.name << ": " << said << " frames said speech";
    }
}

// The other half of the check above: a detector that took steady or tonal sound for speech could
// still do well there. Here at most 60 of 3000 frames, 0.6 s, may be marked.
TEST(Speech, BackgroundAloneIsNoSpeech)
{
    for (bed kind : {bed::white_noise, bed::tone, bed::hum, bed::music}) {
        std::mt19937 random(3);
        std::vector<float> track(30 * lvsf_speech_rate, 0.0f);
        add_bed(track, kind, random);
        std::vector<uint8_t> marks = detect(track);
        size_t said = 0;
        for (uint8_t m : marks)
            said += m;
        EXPECT_LE(said, marks.size() / 50) << static_cast<int>(kind);
    }
}

// Finish must cope with a detector that was never fed, and must drop an incomplete frame at the
// end instead of padding it.
TEST(Speech, ShortTrackAndEmptyTrack)
{
    lvsf_speech_detector empty;
    EXPECT_TRUE(lvsf_speech_finish(empty).empty());
    lvsf_speech_detector shorter;
    std::vector<float> some(79, 0.5f);
    lvsf_speech_feed(shorter, some.data(), some.size());
    EXPECT_TRUE(lvsf_speech_finish(shorter).empty()) << "a partial frame is no frame";
}

#ifdef LVSF_WITH_FFMPEG

// Speech marks of runs of random lengths, the matching cues (ms), and
// another subtitle's.
struct scene {
    // One byte per 10 ms frame, while the cues are in milliseconds: frame f starts at f * 10.
    std::vector<uint8_t> speech;
    std::vector<lvsf_cue> cues;
};

// Speech runs last 0.8 to 4 s and pauses 0.3 to 3 s. The seed fixes the scene, so one seed gives
// speech and cues that match, and another seed gives a stranger's.
scene random_scene(unsigned seed, size_t frames)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> talk(80, 400), pause(30, 300);
    scene s;
    s.speech.assign(frames, 0);
    size_t f = static_cast<size_t>(pause(random));
    while (f < frames) {
        size_t len = static_cast<size_t>(talk(random));
        for (size_t k = f; k < f + len && k < frames; k++)
            s.speech[k] = 1;
        // A run cut off by the end of the track is marked as speech but gets no cue, since its
        // true end lies outside.
        if (f + len < frames)
            s.cues.push_back({static_cast<int64_t>(f) * 10, static_cast<int64_t>(f + len) * 10});
        f += len + static_cast<size_t>(pause(random));
    }
    return s;
}

// The cues as a subtitle made for a video whose times run at ratio to this
// one's, then moved by delay_ms: fitting them undoes both.
std::vector<lvsf_cue> moved(const std::vector<lvsf_cue> &cues, double ratio, int64_t delay_ms)
{
    std::vector<lvsf_cue> out;
    for (const lvsf_cue &c : cues) {
        // The ratio is undone first and the delay added after. At the PAL ratio of about 1.0427 a
        // cue at 10000 ms lands at 9590 ms, before the delay.
        int64_t a = std::llround(c.start_ms / ratio) + delay_ms, b = std::llround(c.end_ms / ratio) + delay_ms;
        // A cue that would start before zero is dropped: with a delay of -7000 those of the first
        // 7 s are gone, and the fit has to manage without them.
        if (a >= 0)
            out.push_back({a, b});
    }
    return out;
}

TEST(Fit, FindsOffsetAndRatio)
{
    const double pal = 25 / (24000.0 / 1001);
    const struct {
        const char *name;
        double ratio;
        int64_t delay_ms;
    } cases[] = {{"in sync", 1, 0},       {"late 2.5 s", 1, 2500},  {"early 7 s", 1, -7000},
                 {"late 40 s", 1, 40000}, {"PAL speed-up", pal, 0}, {"slowed and late", 1 / pal, 1200}};
    scene s = random_scene(11, 60000); // 10 minutes
    for (const auto &c : cases) {
        std::vector<lvsf_cue> cues = moved(s.cues, c.ratio, c.delay_ms);
        lvsf_alignment found;
        std::string why;
        ASSERT_TRUE(lvsf_align(s.speech, cues, found, why)) << why;
        // Tight enough to demand the exact ratio: 1.0427 in place of 1.0427083 would already fail.
        EXPECT_NEAR(found.ratio, c.ratio, 1e-6) << c.name;
        // The cue shown at t * ratio + offset: the delay undone at the found ratio.
        double expected = -c.delay_ms * c.ratio;
        EXPECT_NEAR(static_cast<double>(found.offset_ms), expected, 100) << c.name;
        EXPECT_GE(found.score, 0.8) << c.name;
    }
}

TEST(Fit, AnotherSubtitleDoesNotFit)
{
    scene s = random_scene(11, 60000);
    for (unsigned other : {12u, 13u, 14u}) {
        scene o = random_scene(other, 60000);
        lvsf_alignment found;
        std::string why;
        // True means that an alignment was computed, not that the subtitle belongs to the film.
        // Even unrelated cues have some best offset, so the score is what callers must judge by.
        ASSERT_TRUE(lvsf_align(s.speech, o.cues, found, why)) << why;
        EXPECT_LT(found.score, LVSF_SYNC_FITS) << other;
    }
}

// Checks the transform at 1024, 262144 and 2097152 points in two ways: chosen forward bins against
// the defining sum, and a forward and inverse pass against the original input.
TEST(Fit, LongTransformsAgreeWithTheSum)
{
    std::string why;
    const lvsf_av_calls *av = lvsf_av(&why);
    ASSERT_NE(av, nullptr) << why;
    for (int64_t length : {int64_t{1} << 10, int64_t{1} << 18, int64_t{1} << 21}) {
        const size_t l = static_cast<size_t>(length);
        auto *in = static_cast<AVComplexFloat *>(av->malloc(l * sizeof(AVComplexFloat)));
        auto *copy = static_cast<AVComplexFloat *>(av->malloc(l * sizeof(AVComplexFloat)));
        auto *out = static_cast<AVComplexFloat *>(av->malloc(l * sizeof(AVComplexFloat)));
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(-1, 1);
        // The copy is needed because the inverse pass below writes its output into in.
        for (size_t i = 0; i < l; i++)
            copy[i] = in[i] = AVComplexFloat{value(random), value(random)};
        lvsf_fft forward, inverse;
        ASSERT_TRUE(forward.init(av, length, false, why)) << why;
        ASSERT_TRUE(inverse.init(av, length, true, why)) << why;
        forward.run(out, in);
        // A few bins against the sum that defines them.
        for (size_t k : {size_t{0}, size_t{1}, size_t{7}, l / 3, l - 1}) {
            double re = 0, im = 0;
            for (size_t n = 0; n < l; n++) {
                // Taking n * k modulo the length leaves the angle's meaning unchanged but keeps it
                // within one turn, where sine and cosine stay precise.
                double a = -2 * M_PI * static_cast<double>((n * k) % l) / static_cast<double>(l);
                re += copy[n].re * std::cos(a) - copy[n].im * std::sin(a);
                im += copy[n].re * std::sin(a) + copy[n].im * std::cos(a);
            }
            // Bins of random input grow with the square root of the length, so the tolerance does
            // too: 0.32 at 1024 points, about 14.5 at 2097152.
            double tolerance = 1e-3 * std::sqrt(static_cast<double>(length)) * 10;
            EXPECT_NEAR(out[k].re, re, tolerance) << length << " bin " << k;
            EXPECT_NEAR(out[k].im, im, tolerance) << length << " bin " << k;
        }
        inverse.run(in, out);
        for (size_t i : {size_t{0}, size_t{5}, l / 2, l - 1})
            EXPECT_NEAR(in[i].re / static_cast<double>(length), copy[i].re, 1e-3) << length << " point " << i;
        av->free(in);
        av->free(copy);
        av->free(out);
    }
}

TEST(Fit, FindsTheOffsetOverAFilmsLength)
{
    scene s = random_scene(31, 360000); // an hour
    lvsf_alignment found;
    std::string why;
    // The cues come 61.23 s early, so those from the first minute are lost and the offset found
    // must be positive.
    ASSERT_TRUE(lvsf_align(s.speech, moved(s.cues, 1, -61230), found, why)) << why;
    EXPECT_EQ(found.ratio, 1.0);
    EXPECT_NEAR(static_cast<double>(found.offset_ms), 61230, 100);
    EXPECT_GE(found.score, 0.8);
}

TEST(Fit, NoisySpeechStillFits)
{
    scene s = random_scene(21, 30000);
    std::mt19937 random(5);
    std::bernoulli_distribution flip(0.15);
    // The cues were made from the unspoiled marks. Flipping about 4500 of the 30000 frames stands
    // for detector mistakes, so the score need only reach the fitting threshold here, not the 0.8
    // asked of exact marks.
    for (uint8_t &m : s.speech)
        if (flip(random))
            m = !m;
    lvsf_alignment found;
    std::string why;
    ASSERT_TRUE(lvsf_align(s.speech, moved(s.cues, 1, 3330), found, why)) << why;
    EXPECT_NEAR(static_cast<double>(found.offset_ms), -3330, 100);
    EXPECT_EQ(found.ratio, 1.0);
    EXPECT_GE(found.score, LVSF_SYNC_FITS);
}

#endif

} // namespace
