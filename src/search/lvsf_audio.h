// The speech track of a video's default audio track, read through FFmpeg:
// packets streamed one at a time, decoded, downmixed to mono at the
// detector's 8 kHz and fed to it, so that memory does not grow with the
// film beyond the detector's byte a 10 ms frame.
#pragma once

#include <cstdint>
#include <vector>

struct lvsf_speech_track {
    std::vector<uint8_t> marks; // one a 10 ms frame, 1 for speech
    double frame_rate = 0;      // the video track's, 0 when none is known
};

// Reads path, a local file or an http(s) URL (by byte ranges through the
// installed transport); an lvsf_error code with the last error set: 7
// FFmpeg or the transport missing, 4 no audio track (or no sound in it), 3
// unreadable (a server that refuses ranges too), 1 cancelled (checked
// between packets and inside FFmpeg's reads) or a transport failure, 6 a URL
// of another scheme.
int lvsf_read_speech(const char *path, lvsf_speech_track &out);
