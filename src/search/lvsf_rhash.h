// Hashing for the exports: local files, chunks the shell read, and a video
// on an HTTP server with at most four byte-range requests; the byte-range
// request itself, which the sync's reading of a URL shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/lvsf_util.h"

// One call's range requests of one URL; borrowed texts, on the caller's stack.
struct lvsf_range_ctx {
    const char *url;
    char *const *lines;  // extra header lines from headers_json
    size_t nlines;       // 0 to 32
    int requests;        // sent so far, failed ones included
    int64_t bytes;       // body bytes received over every completed request
    // The first answer's validator, which every later answer must repeat:
    // its kind ("an ETag", "a Last-Modified date" or "none") and value.
    bool answered;
    const char *validator_kind;
    std::string validator;
    // The messages: the call they start with, and what a refused range
    // (HTTP status other than 206) and a compressed one mean to it.
    const char *who;
    const char *refused_note;
    const char *unusable_note;
};

// GETs length bytes at offset of ctx's URL (one request, under the cloud
// slot: no provider's status or code changes); on 0 the body is handed over
// in *out and the file's total size reported in *total. Every answer must
// carry the first one's validator (the file did not change between them).
int lvsf_range_get(lvsf_range_ctx *ctx, int64_t offset, int64_t length, lvsf_owned *out, size_t *out_len,
                   int64_t *total);

// The hash of a local file, in a buffer valid until the next call; nullptr
// with the last error set.
const char *lvsf_local_hash_shooter(const char *path);
const char *lvsf_local_hash_osdb(const char *path);
// The size of a regular file, or -1 with the last error set.
int64_t lvsf_file_size(const char *path);
// The hashes of chunks the shell read: lvsf_error codes, the unit's message.
int lvsf_hash_osdb_chunks(const void *head, size_t head_len, const void *tail, size_t tail_len,
                          int64_t total_size, char *out_hex, size_t out_cap);
int lvsf_hash_shooter_chunks(const void *block0, size_t len0, const void *block1, size_t len1,
                             const void *block2, size_t len2, const void *block3, size_t len3,
                             int64_t total_size, const char *fallback_name, char *out_hex,
                             size_t out_cap);
// Hashes the video at url by byte ranges into the JSON document out_json;
// an lvsf_error code.
int lvsf_hash_http_url(const char *url, const char *headers_json, unsigned hash_mask,
                       char *out_json, size_t out_cap);
