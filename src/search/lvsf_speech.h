// Where speech is in a mono track: one mark a 10 ms frame.
//
// The detector reads 8 kHz samples. For each frame it takes the energy in
// the speech band (300 to 3400 Hz, through two second-order Butterworth
// filters) and the whole frame's energy. A frame is a speech candidate when
// its band holds at least a quarter of its energy, it is louder than -55
// dBFS, and its band energy stands 9 dB over the noise floor: the lowest
// band energy (smoothed over 50 ms) within a second either side, so that
// steady noise, hum and tones, and a slowly changing bed of music, raise the
// floor with them. Then gaps shorter than 250 ms between speech close (the
// pauses between words, which a subtitle's cue spans) and runs shorter than
// 50 ms go (clicks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int lvsf_speech_rate = 8000;   // samples a second the detector reads
constexpr int lvsf_speech_frame = 80;    // samples a frame: 10 ms
constexpr int lvsf_speech_frame_ms = 10;

// The detector while a track streams through it: the frames' levels so far
// (one byte each), the partial frame and the filters' state.
struct lvsf_speech_detector {
    std::vector<uint8_t> levels;
    double band_sum = 0, total_sum = 0;
    int in_frame = 0;
    double high_pass[4] = {0, 0, 0, 0}; // x1, x2, y1, y2
    double low_pass[4] = {0, 0, 0, 0};
};

// Feeds n samples (-1 to 1) of the track.
void lvsf_speech_feed(lvsf_speech_detector &detector, const float *samples, size_t n);
// The speech marks (1 speech, 0 not) of every whole frame fed; the detector
// is spent.
std::vector<uint8_t> lvsf_speech_finish(lvsf_speech_detector &detector);
