// How a subtitle lines up with a video's speech, as the program measures and tells it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The subtitle lines up with the speech when each cue time t is shown at t * ratio + offset_ms.
struct subtitle_fit {
    int64_t offset_ms = 0;
    double ratio = 1;
    double score = 0; // 0 to 1
};

// Whether the score reaches the library's LVSF_SYNC_FITS.
bool fits(const subtitle_fit &f);
// Whether a shifted copy differs from the subtitle that matters: off by over
// 100 ms, or timed for another frame rate.
bool worth_shifting(const subtitle_fit &f);

// A millisecond count as signed seconds: "+2.500 s", "-7.000 s".
std::string seconds_text(int64_t ms);
// A number with digits decimals, or with digits 0 the shortest text that reads
// back to it exactly; a point whatever the locale.
std::string number_text(double value, int digits = 0);
// "shifted by +2.500 s", with " and scaled by R" for another frame rate.
std::string shift_text(const subtitle_fit &f);
// The members "offset_ms":N,"ratio":R,"score":S,"fits":B of a JSON object.
std::string fit_members(const subtitle_fit &f);

// One downloaded result measured: code 0 with its fit, or the library's code.
struct measured_result {
    int index;
    int code;
    subtitle_fit fit;
};
// The fit of each downloaded result against the speech the library keeps.
std::vector<measured_result> measure_results(const std::vector<int> &indices);
// The position in m of the best-scoring result that fits; m.size() when none fits.
size_t best_fitting(const std::vector<measured_result> &m);
