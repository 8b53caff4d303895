// The fit of a subtitle's cues to a speech track: the offset and frame-rate
// ratio that lay the cues over the speech best, found by FFT
// cross-correlation over the whole length (FFmpeg's av_tx), and a score.
//
// For each candidate ratio r (1, and a / b for a, b among 23.976, 24, 25 and
// 29.97), the cue track c (cue time t shown at t * r, 10 ms frames) is
// correlated with the speech marks s: for every lag k, O(k) counts the cue
// frames falling on speech and C(k) the cue frames falling inside the film.
// The best lag maximises O(k) - p * C(k), with p the share of the film that
// is speech: cues over speech gain, cues over silence cost, and a placement
// by chance earns nothing. The score is the product of two shares, each 0 to
// 1: how well the best placement fits, Cohen's kappa of the two tracks over
// the film's frames (0 for agreement no better than chance, 1 for speech
// exactly while a cue is shown); and how clearly it stands out, 1 - g2 / g1
// for the best gain g1 and the best g2 of a placement over 5 s away (another
// text fits a few places about as well, a subtitle of the film one place far
// better). A ratio other than 1 is taken only when its score beats ratio
// 1's by lvsf_ratio_margin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/lvsf_cues.h"

struct lvsf_alignment {
    int64_t offset_ms = 0;
    double ratio = 1;
    double score = 0;
};

// How much better (in score) another ratio must fit than 1 to be taken.
constexpr double lvsf_ratio_margin = 0.05;

// The alignment of cues (ms, unsorted allowed) over speech (one mark a 10 ms
// frame; not empty). False when the FFT cannot be set up (why says so).
bool lvsf_align(const std::vector<uint8_t> &speech, const std::vector<lvsf_cue> &cues,
                lvsf_alignment &out, std::string &why);
