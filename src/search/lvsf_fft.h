// A complex FFT of a power-of-two length through FFmpeg's av_tx. FFmpeg 5.1
// has fast transforms up to 2^17 points and falls back to a direct O(n^2)
// one beyond; a longer transform runs as columns and rows of shorter ones
// with twiddles between (the four-step method), so any length costs n log n.
#pragma once

#include <cstdint>
#include <string>

#include "search/lvsf_av.h"

class lvsf_fft {
public:
    lvsf_fft() = default;
    ~lvsf_fft();
    lvsf_fft(const lvsf_fft &) = delete;
    lvsf_fft &operator=(const lvsf_fft &) = delete;

    // Sets up a transform of length points (a power of two), forward
    // (exp(-2 pi i nk / length)) or inverse (not scaled); false with why.
    bool init(const lvsf_av_calls *av, int64_t length, bool inverse, std::string &why);
    // out = the transform of in; in (av_malloc'd, as out) is overwritten.
    void run(AVComplexFloat *out, AVComplexFloat *in);

private:
    struct part {
        AVTXContext *ctx = nullptr;
        av_tx_fn fn = nullptr;
    };
    bool init_part(part &p, int64_t length, std::string &why);

    const lvsf_av_calls *av_ = nullptr;
    bool inverse_ = false;
    int64_t length_ = 0, rows_ = 0, columns_ = 0; // length = rows * columns
    part whole_, column_, row_;
    AVComplexFloat *line_ = nullptr, *line_out_ = nullptr; // one column or row
};
