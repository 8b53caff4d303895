/*
 * Measures downloaded results against the speech kept by the library, picks the best one, and
 * words a fit for people or for JSON. measure_results makes the list that best_fitting reads, and
 * fits is the one test of a good score for both the choice and the JSON.
 */
#include "speech_fit.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "lvsubfetch.h"

bool fits(const subtitle_fit &f)
{
    // A NaN score compares false and so does not fit.
    return f.score >= LVSF_SYNC_FITS;
}

bool worth_shifting(const subtitle_fit &f)
{
    return std::llabs(f.offset_ms) > 100 || f.ratio != 1;
}

std::string seconds_text(int64_t ms)
{
    // Negated as unsigned because the lowest int64_t has no positive counterpart.
    uint64_t magnitude = ms < 0 ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
    // The milliseconds are padded to three digits: 2050 leaves "50", which becomes "+2.050 s".
    std::string millis = std::to_string(magnitude % 1000);
    return (ms < 0 ? "-" : "+") + std::to_string(magnitude / 1000) + "." + std::string(3 - millis.size(), '0') +
           millis + " s";
}

std::string number_text(double value, int digits)
{
    char text[64];
    std::to_chars_result r = digits ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits)
                                    : std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

std::string shift_text(const subtitle_fit &f)
{
    return "shifted by " + seconds_text(f.offset_ms) + (f.ratio != 1 ? " and scaled by " + number_text(f.ratio) : "");
}

std::string fit_members(const subtitle_fit &f)
{
    // JSON has no infinity or NaN, so such values are written as null.
    return "\"offset_ms\":" + std::to_string(f.offset_ms) + ",\"ratio\":" +
           (std::isfinite(f.ratio) ? number_text(f.ratio) : "null") + ",\"score\":" +
           (std::isfinite(f.score) ? number_text(f.score) : "null") + ",\"fits\":" + (fits(f) ? "true" : "false");
}

std::vector<measured_result> measure_results(const std::vector<int> &indices)
{
    std::vector<measured_result> out;
    for (int index : indices) {
        measured_result m{index, 0, {}};
        // A failed measurement is kept with its code, so positions in the list match those in
        // indices.
        m.code = lvsubfetch_sync_fit_result(index, &m.fit.offset_ms, &m.fit.ratio, &m.fit.score);
        out.push_back(m);
    }
    return out;
}

size_t best_fitting(const std::vector<measured_result> &m)
{
    size_t best = m.size();
    // m.size() marks that nothing is chosen yet. The comparison is strict, so of equal scores the
    // earlier result wins.
    for (size_t i = 0; i < m.size(); i++)
        if (m[i].code == LVSF_OK && fits(m[i].fit) && (best == m.size() || m[i].fit.score > m[best].fit.score))
            best = i;
    return best;
}
