// Media hashes: the OpenSubtitles 64-bit hash, the Shooter hash and the
// stable string hash. Self-contained; statuses are the unit's own.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    LVMHASH_OK = 0,
    LVMHASH_ERR_FILE = 1,      // cannot open, position or measure the file
    LVMHASH_ERR_TOO_SMALL = 2, // too small for a Shooter hash, no fallback name
    LVMHASH_ERR_ARG = 3,       // null pointer, negative size, chunk that does not fit
    LVMHASH_ERR_UTF8 = 4,      // string is not valid UTF-8
    LVMHASH_ERR_OOM = 5,
    LVMHASH_ERR_OUT_CAP = 6,   // caller's output buffer too small
};

int lvmhash_opensubtitles_file(const char *path);
int lvmhash_shooter_file(const char *path, const char *fallback_name);
int lvmhash_opensubtitles_chunks(const void *head, size_t head_len, const void *tail,
                                 size_t tail_len, int64_t total_size, char *out_hex,
                                 size_t out_cap);
int lvmhash_shooter_chunks(const void *block0, size_t len0, const void *block1, size_t len1,
                           const void *block2, size_t len2, const void *block3, size_t len3,
                           int64_t total_size, const char *fallback_name, char *out_hex,
                           size_t out_cap);
int lvmhash_stable_utf8(const char *text, int32_t *out);
const char *lvmhash_result();
const char *lvmhash_last_error();
