// Videos with speech at known times, made for the sync tests and benchmark:
// espeak-ng speaks each line, the lines are laid into one track at their
// start times, and ffmpeg muxes it with a video track (and a background).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lvsf_test {

struct utterance {
    const char *voice; // espeak-ng's: "en", "de", "fr", "es"
    const char *text;
    int64_t start_ms;
    int64_t end_ms = 0; // filled: where the spoken sound ends
};

// Why the tools cannot run ("" when espeak-ng and ffmpeg both can).
std::string speech_tools_missing();
// Speaks the lines into a 22050 Hz mono WAV of seconds at wav_path, moving
// each line's start to its first sound and setting its end to its last;
// false when espeak-ng fails.
bool speak_track(const std::string &dir, const std::string &wav_path, std::vector<utterance> &lines,
                 double seconds);
// Muxes the WAV with a 25 fps video track into out_path (its extension picks
// the container); audio_args are ffmpeg's for the audio ("-c:a aac"), mix an
// lavfi source laid under the speech ("" for none). False when ffmpeg fails.
bool mux_video(const std::string &wav_path, const std::string &out_path, const std::string &audio_args,
               const std::string &mix = "");
// An SRT of the lines with each time t written as t * scale + delay_ms.
std::string srt_of(const std::vector<utterance> &lines, double scale = 1, int64_t delay_ms = 0);

} // namespace lvsf_test
