// The sync calls: the kept video's speech track, the fit of subtitle bytes
// to it, and shifted copies of subtitles. lvsf_error codes, the last error set.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the speech of path_or_url and keeps it (the same video again: 0 at
// once); a failure keeps no video.
int lvsf_sync_video(const char *path_or_url);
// The fit of subtitle bytes to the kept speech; out pointers may be null.
// who names the call in messages.
int lvsf_sync_fit(const char *who, const unsigned char *data, size_t len, int64_t *offset_ms, double *ratio,
                  double *score);
int lvsf_sync_fit_result(int index, int64_t *offset_ms, double *ratio, double *score);
// A shifted copy, kept until the next shift or shutdown.
int lvsf_sync_shift(const unsigned char *data, size_t len, int64_t offset_ms, double ratio,
                    const unsigned char **out, size_t *out_len);
// Forgets the kept video and the last shifted copy.
void lvsf_sync_shutdown();
