// Exports: the speech of a video, the fit of a subtitle to it, and shifted
// subtitles.
#include "base/lvsf_error.h"
#include "base/lvsf_guard.h"
#include "lvsubfetch.h"
#include "search/lvsf_sync.h"
#include "transport/lvsf_cancel.h"

extern "C" {

LVSUBFETCH_API int lvsubfetch_sync_video(const char *path_or_url) noexcept
{
    // Reading a video may go through the network, so this call opens a scope. The fits and the
    // shift below work without one.
    lvsf_call_scope call;
    return lvsf_guard(LVSF_ERR_OOM, [&] { return lvsf_sync_video(path_or_url); });
}

LVSUBFETCH_API int lvsubfetch_sync_fit_result(int index, int64_t *offset_ms, double *ratio,
                                              double *score) noexcept
{
    // Takes the subtitle from the result table by index, where lvsubfetch_sync_fit_bytes takes the
    // caller's bytes.
    return lvsf_guard(LVSF_ERR_OOM, [&] { return lvsf_sync_fit_result(index, offset_ms, ratio, score); });
}

LVSUBFETCH_API int lvsubfetch_sync_fit_bytes(const unsigned char *data, size_t len, int64_t *offset_ms,
                                             double *ratio, double *score) noexcept
{
    return lvsf_guard(LVSF_ERR_OOM, [&] {
        // Clears the old message before the fit, so that the last error read afterwards belongs to
        // this call and not to an earlier one. It sits inside the guard with the fit itself.
        lvsf_clear_err();
        return lvsf_sync_fit("sync_fit_bytes", data, len, offset_ms, ratio, score);
    });
}

LVSUBFETCH_API int lvsubfetch_sync_shift(const unsigned char *data, size_t len, int64_t offset_ms,
                                         double ratio, const unsigned char **out,
                                         size_t *out_len) noexcept
{
    return lvsf_guard(LVSF_ERR_OOM, [&] { return lvsf_sync_shift(data, len, offset_ms, ratio, out, out_len); });
}

} // extern "C"
