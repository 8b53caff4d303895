// The cue reader and the shift over arbitrary bytes: every cue ends at or
// after its start, every stamp lies inside the data and after the one
// before, and a shifted copy reads as many cues again.
#include <cstdint>
#include <string>

#include "base/lvsf_cues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const lvsf_cue_text text = lvsf_read_cues(data, size, 25);
    for (const lvsf_cue &cue : text.cues)
        if (cue.start_ms < 0 || cue.end_ms < cue.start_ms)
            __builtin_trap();
    size_t after = 0;
    for (const lvsf_stamp &stamp : text.stamps) {
        if (stamp.pos < after || stamp.len == 0 || stamp.pos + stamp.len > size)
            __builtin_trap();
        after = stamp.pos + stamp.len;
    }
    const std::string shifted = lvsf_shift_cues(data, size, text, -1500, 25 / 23.976);
    const lvsf_cue_text again =
        lvsf_read_cues(reinterpret_cast<const unsigned char *>(shifted.data()), shifted.size(), 25);
    if (text.format != lvsf_cue_format::microdvd && again.cues.size() < text.cues.size())
        __builtin_trap();
    return 0;
}
