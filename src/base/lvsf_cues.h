// The cue times of a subtitle text (SRT, WebVTT, ASS/SSA, MicroDVD) and a copy
// of it with those times moved and scaled, all else byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class lvsf_cue_format { none, srt, vtt, ass, microdvd };

// How one time stamp is written, so that its replacement reads the same way.
enum class lvsf_stamp_style {
    clock_ms, // [h:]mm:ss,mmm or [h:]mm:ss.mmm (SRT, WebVTT)
    clock_cs, // h:mm:ss.cc (ASS/SSA)
    frame     // a frame number (MicroDVD)
};

// One time stamp: where it lies in the bytes and what it says (ms; frames
// for a MicroDVD one).
struct lvsf_stamp {
    size_t pos = 0; // first byte
    size_t len = 0; // byte count
    int64_t value = 0;
    lvsf_stamp_style style = lvsf_stamp_style::clock_ms;
    char separator = ',';   // before the fraction (clock styles)
    int hour_digits = 0;    // 0: written without hours (WebVTT mm:ss.mmm)
};

struct lvsf_cue {
    int64_t start_ms = 0;
    int64_t end_ms = 0; // at least start_ms
};

// A read subtitle. The text may be UTF-8 or any byte encoding that writes
// digits and punctuation as ASCII does, or UTF-16 (by its byte-order mark or,
// without one, by its NUL bytes); code_unit is 1 or 2.
struct lvsf_cue_text {
    lvsf_cue_format format = lvsf_cue_format::none;
    int code_unit = 1;
    bool big_endian = false;
    std::vector<lvsf_cue> cues;     // in text order
    std::vector<lvsf_stamp> stamps; // in byte order, the ones a shift rewrites
    double frame_rate = 0;          // MicroDVD: the rate its frames count at
};

// The cues of data; MicroDVD frames count at fps unless the text declares its
// own rate ("{1}{1}25" as its first line). No cues: format none or cues empty.
lvsf_cue_text lvsf_read_cues(const unsigned char *data, size_t len, double fps);

// data with every stamp t of text (as lvsf_read_cues read it from data)
// replaced by t * ratio + offset_ms, rounded to the stamp's precision and
// clamped at 0; a MicroDVD frame f becomes f * ratio + offset_ms * rate / 1000
// at the text's frame_rate.
std::string lvsf_shift_cues(const unsigned char *data, size_t len, const lvsf_cue_text &text,
                            int64_t offset_ms, double ratio);
