/*
 * Runs a complex FFT whole up to 2^16 points and splits a longer one into columns and rows that
 * short transforms can handle. init chooses the path and allocates, run follows the path init set
 * up, and the destructor releases everything through the same table of FFmpeg calls. The split
 * path works in the object's two line buffers, so one object serves one run at a time.
 */
#include "search/lvsf_fft.h"

#include <cmath>
#include <new>

namespace {

// The longest transform handed to av_tx whole.
constexpr int64_t k_longest_whole = int64_t{1} << 16;

} // namespace

lvsf_fft::~lvsf_fft()
{
    if (!av_)
        return;
    for (part *p : {&whole_, &column_, &row_})
        if (p->ctx)
            av_->tx_uninit(&p->ctx);
    av_->free(line_);
    av_->free(line_out_);
}

bool lvsf_fft::init_part(part &p, int64_t length, std::string &why)
{
    float unit = 1.0f;
    if (av_->tx_init(&p.ctx, &p.fn, AV_TX_FLOAT_FFT, inverse_, static_cast<int>(length), &unit, 0) < 0) {
        why = "FFmpeg cannot set up a transform of " + std::to_string(length) + " points";
        return false;
    }
    return true;
}

bool lvsf_fft::init(const lvsf_av_calls *av, int64_t length, bool inverse, std::string &why)
{
    av_ = av;
    inverse_ = inverse;
    length_ = length;
    if (length <= k_longest_whole)
        return init_part(whole_, length, why);
    // rows_ ends as the smallest power of two whose square reaches length, so it is never below
    // columns_ and buffers of rows_ points also hold a row: 2^17 gives 512 rows of 256 columns.
    rows_ = 1;
    while (rows_ * rows_ < length)
        rows_ *= 2;
    columns_ = length / rows_;
    line_ = static_cast<AVComplexFloat *>(av->malloc(static_cast<size_t>(rows_) * sizeof(AVComplexFloat)));
    line_out_ = static_cast<AVComplexFloat *>(av->malloc(static_cast<size_t>(rows_) * sizeof(AVComplexFloat)));
    if (!line_ || !line_out_)
        throw std::bad_alloc();
    return init_part(column_, rows_, why) && init_part(row_, columns_, why);
}

// On the split path out and in must not overlap: each row's results are spread across out while
// later rows of in are still unread.
void lvsf_fft::run(AVComplexFloat *out, AVComplexFloat *in)
{
    const ptrdiff_t stride = sizeof(AVComplexFloat);
    if (whole_.ctx) {
        whole_.fn(whole_.ctx, out, in, stride);
        return;
    }
    // in as rows x columns, point n at columns * n1 + n2. Each column's
    // transform (over n1) goes back in place of the column.
    for (int64_t n2 = 0; n2 < columns_; n2++) {
        for (int64_t n1 = 0; n1 < rows_; n1++)
            line_[n1] = in[columns_ * n1 + n2];
        column_.fn(column_.ctx, line_out_, line_, stride);
        for (int64_t k1 = 0; k1 < rows_; k1++)
            in[columns_ * k1 + n2] = line_out_[k1];
    }
    // Row k1 times the twiddles w^(n2 k1), then its transform over n2:
    // point k1 + rows * k2 of the whole.
    const double sign = inverse_ ? 1 : -1;
    for (int64_t k1 = 0; k1 < rows_; k1++) {
        AVComplexFloat *row = in + columns_ * k1;
        const double angle = sign * 2 * M_PI * static_cast<double>(k1) / static_cast<double>(length_);
        const double wr = std::cos(angle), wi = std::sin(angle);
        // The twiddle is stepped in double precision and restarts at 1 for each row, so rounding
        // error builds up over at most columns_ steps.
        double tr = 1, ti = 0;
        for (int64_t n2 = 0; n2 < columns_; n2++) {
            const double re = row[n2].re, im = row[n2].im;
            row[n2] = AVComplexFloat{static_cast<float>(re * tr - im * ti), static_cast<float>(re * ti + im * tr)};
            const double next = tr * wr - ti * wi;
            ti = tr * wi + ti * wr;
            tr = next;
        }
        row_.fn(row_.ctx, line_out_, row, stride);
        for (int64_t k2 = 0; k2 < columns_; k2++)
            out[k1 + rows_ * k2] = line_out_[k2];
    }
}
