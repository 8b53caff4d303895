/*
 * Keeps one analysed video's speech marks and frame rate in a state shared by the whole process,
 * and times subtitles against them. lvsf_sync_video has to succeed before lvsf_sync_fit can align
 * cues; the offset and ratio a fit gives can then go to lvsf_sync_shift, which makes the retimed
 * copy. Shifting needs no video: without one it falls back to a default frame rate, so it also
 * works in a build without FFmpeg, where analysis and fitting cannot run.
 */
#include "search/lvsf_sync.h"

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "base/lvsf_cues.h"
#include "base/lvsf_error.h"
#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#ifdef LVSF_WITH_FFMPEG
#include "search/lvsf_align.h"
#include "search/lvsf_audio.h"
#endif

namespace {

// Used while no frame rate is known. MicroDVD times are frame numbers, so at this rate frame 2400
// falls at 2400 * 1001 / 24000 = 100.1 seconds.
constexpr double k_default_frame_rate = 24000.0 / 1001;
constexpr const char *k_no_cues = "the subtitle has no cues (SRT, ASS/SSA, WebVTT or MicroDVD times)";

// The kept video and the last shifted copy. Calls of several threads take
// turns; an analysis runs outside the lock, so that a fit or a shift during
// it sees the video kept before.
struct sync_state {
    std::mutex lock;
    // Empty means that no video is kept; when set, speech and frame_rate belong to it.
    std::string video;
    std::vector<uint8_t> speech;
    double frame_rate = 0;
    std::string shifted;
};

sync_state &state()
{
    static sync_state s;
    return s;
}

#ifndef LVSF_WITH_FFMPEG
int no_ffmpeg(const char *who)
{
    lvsf_set_err("%s: this build of the library has no FFmpeg (its headers were not found at build time)", who);
    return LVSF_ERR_NO_IO;
}
#endif

} // namespace

int lvsf_sync_video(const char *path_or_url)
{
    lvsf_clear_err();
    if (!path_or_url || !*path_or_url) {
        lvsf_set_err("sync_video: no video given");
        return LVSF_ERR_INVALID_ARG;
    }
#ifndef LVSF_WITH_FFMPEG
    return no_ffmpeg("sync_video");
#else
    sync_state &s = state();
    {
        std::lock_guard<std::mutex> held(s.lock);
        // The match is on the exact string, so another spelling of the same path is analysed
        // again.
        if (s.video == path_or_url)
            return LVSF_OK;
    }
    const std::string name = path_or_url;
    lvsf_speech_track track;
    int rc = lvsf_read_speech(path_or_url, track);
    std::lock_guard<std::mutex> held(s.lock);
    // The name goes first and is set again last, so it never stands beside marks of another video.
    // When two threads analyse different videos, the one that finishes last decides what is kept.
    s.video.clear();
    s.speech.clear();
    s.frame_rate = 0;
    if (rc != LVSF_OK)
        return rc;
    s.speech = std::move(track.marks);
    s.frame_rate = track.frame_rate;
    s.video = name;
    return LVSF_OK;
#endif
}

// Leaves clearing the last error to its caller, as lvsf_sync_fit_result does. The out values are
// written only on success.
int lvsf_sync_fit(const char *who, const unsigned char *data, size_t len, int64_t *offset_ms, double *ratio,
                  double *score)
{
    if (!data && len > 0) {
        lvsf_set_err("%s: no data given", who);
        return LVSF_ERR_INVALID_ARG;
    }
#ifndef LVSF_WITH_FFMPEG
    (void)offset_ms;
    (void)ratio;
    (void)score;
    return no_ffmpeg(who);
#else
    sync_state &s = state();
    std::vector<uint8_t> speech;
    double fps;
    {
        std::lock_guard<std::mutex> held(s.lock);
        if (s.video.empty()) {
            lvsf_set_err("%s: no video analysed (call lvsubfetch_sync_video first)", who);
            return LVSF_ERR_INVALID_ARG;
        }
        // A copy, so that the slow alignment runs without the lock and another thread may replace
        // the kept video meanwhile.
        speech = s.speech;
        fps = s.frame_rate > 0 ? s.frame_rate : k_default_frame_rate;
    }
    lvsf_cue_text text = lvsf_read_cues(data, len, fps);
    if (text.cues.empty()) {
        lvsf_set_err("%s: %s", who, k_no_cues);
        return LVSF_ERR_EMPTY;
    }
    lvsf_alignment found;
    std::string why;
    if (!lvsf_align(speech, text.cues, found, why)) {
        lvsf_set_err("%s: %s", who, why.c_str());
        return LVSF_ERR_NO_IO;
    }
    if (offset_ms)
        *offset_ms = found.offset_ms;
    if (ratio)
        *ratio = found.ratio;
    if (score)
        *score = found.score;
    return LVSF_OK;
#endif
}

int lvsf_sync_fit_result(int index, int64_t *offset_ms, double *ratio, double *score)
{
    lvsf_clear_err();
    if (index < 0 || index >= lvsf_result_count_internal()) {
        lvsf_set_err("sync_fit_result: no result %d", index);
        return LVSF_ERR_INVALID_ARG;
    }
    size_t len = 0;
    const unsigned char *data = lvsf_result_data(index, &len);
    if (!data) {
        lvsf_set_err("sync_fit_result: result %d is not downloaded", index);
        return LVSF_ERR_INVALID_ARG;
    }
    return lvsf_sync_fit("sync_fit_result", data, len, offset_ms, ratio, score);
}

int lvsf_sync_shift(const unsigned char *data, size_t len, int64_t offset_ms, double ratio,
                    const unsigned char **out, size_t *out_len)
{
    lvsf_clear_err();
    // The negated comparison also turns down NaN, which compares false with everything; infinity
    // passes it and needs the isfinite test.
    if (!out || !out_len || (!data && len > 0) || !(ratio > 0) || !std::isfinite(ratio)) {
        lvsf_set_err("sync_shift: %s", !out || !out_len ? "out and out_len are needed"
                                       : ratio > 0      ? "no data given"
                                                        : "the ratio must be over 0");
        return LVSF_ERR_INVALID_ARG;
    }
    sync_state &s = state();
    std::lock_guard<std::mutex> held(s.lock);
    // The same choice of rate as in lvsf_sync_fit, so that frame-based cues get the times the fit
    // saw while the same video is kept.
    double fps = s.frame_rate > 0 ? s.frame_rate : k_default_frame_rate;
    lvsf_cue_text text = lvsf_read_cues(data, len, fps);
    if (text.cues.empty()) {
        lvsf_set_err("sync_shift: %s", k_no_cues);
        return LVSF_ERR_EMPTY;
    }
    // The caller's pointer looks into this string, so a later shift on any thread ends its use. A
    // call that fails earlier leaves the previous copy in place.
    s.shifted = lvsf_shift_cues(data, len, text, offset_ms, ratio);
    *out = reinterpret_cast<const unsigned char *>(s.shifted.data());
    *out_len = s.shifted.size();
    return LVSF_OK;
}

void lvsf_sync_shutdown()
{
    sync_state &s = state();
    std::lock_guard<std::mutex> held(s.lock);
    s.video.clear();
    s.speech.clear();
    // clear alone keeps the capacity; this asks for the memory back.
    s.speech.shrink_to_fit();
    s.frame_rate = 0;
    s.shifted.clear();
    s.shifted.shrink_to_fit();
}
