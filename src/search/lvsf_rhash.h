// Chunk and remote hashing: the chunk exports over the media hash unit, and
// hashing a video on an HTTP server with at most four byte-range requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One remote-hash call's range requests; borrowed texts, on the caller's stack.
struct lvsf_range_ctx {
    const char *url;
    char *const *lines;  // extra header lines from headers_json
    size_t nlines;       // 0 to 32
    int requests;        // sent so far, failed ones included
    int64_t bytes;       // body bytes received over every completed request
    // The first answer's validators ("" when it had none), which every later
    // answer must repeat.
    bool answered;
    std::string etag, last_modified;
};
