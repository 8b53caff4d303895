/*
 * Makes speech fixtures by running espeak-ng and ffmpeg through the shell. speak_track voices each
 * utterance into its own WAV in dir, copies the sounding part into one silent track and writes
 * that out; mux_video then turns the track into a video. srt_of uses the end_ms that speak_track
 * fills in, so it comes after it. A failed tool shows only as false, its output thrown away.
 */
#include "speech_media.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "temp_dir.h"

namespace lvsf_test {

namespace {

constexpr int k_rate = 22050;

bool runs(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The 16-bit samples of a mono WAV's data chunk.
std::vector<int16_t> wav_samples(const std::string &bytes)
{
    std::vector<int16_t> out;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            // The declared size is cut to the bytes really there: 100 declared with 50 left gives
            // 25 samples.
            size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            out.resize(n);
            std::memcpy(out.data(), bytes.data() + at + 8, n * 2);
            return out;
        }
        // Chunks are padded to an even length, so one of 5 bytes moves at by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return out;
}

std::string wav_bytes(const std::vector<int16_t> &samples)
{
    auto put32 = [](std::string &s, uint32_t v) { s.append(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [](std::string &s, uint16_t v) { s.append(reinterpret_cast<const char *>(&v), 2); };
    std::string out = "RIFF";
    // 36 is what follows this field before the samples: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header.
    put32(out, static_cast<uint32_t>(36 + samples.size() * 2));
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, k_rate);
    put32(out, k_rate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, static_cast<uint32_t>(samples.size() * 2));
    out.append(reinterpret_cast<const char *>(samples.data()), samples.size() * 2);
    return out;
}

// For example 3723004 becomes 01:02:03,004; a negative time is written as zero.
std::string stamp(int64_t ms)
{
    if (ms < 0)
        ms = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return buf;
}

} // namespace

std::string speech_tools_missing()
{
    if (!runs("espeak-ng --version"))
        return "espeak-ng cannot run";
    if (!runs("ffmpeg -version"))
        return "ffmpeg cannot run";
    return "";
}

bool speak_track(const std::string &dir, const std::string &wav_path, std::vector<utterance> &lines,
                 double seconds)
{
    std::vector<int16_t> track(static_cast<size_t>(seconds * k_rate), 0);
    int n = 0;
    for (utterance &line : lines) {
        std::string one = dir + "/line" + std::to_string(n++) + ".wav";
        if (!runs(std::string("espeak-ng -v ") + line.voice + " -w '" + one + "' '" + line.text + "'"))
            return false;
        std::vector<int16_t> spoken = wav_samples(read_file(one));
        size_t first = 0, last = 0;
        // Quiet samples at both ends are left out, so that the sound itself and not the silence
        // before it falls on start_ms.
        for (size_t i = 0; i < spoken.size(); i++)
            if (std::abs(spoken[i]) > 300) {
                if (!first)
                    first = i;
                last = i;
            }
        size_t at = static_cast<size_t>(line.start_ms * k_rate / 1000);
        for (size_t i = first; i <= last && at + i - first < track.size(); i++)
            track[at + i - first] = spoken[i];
        // 11025 samples from first to last make 500 ms at 22050 Hz.
        line.end_ms = line.start_ms + static_cast<int64_t>((last - first) * 1000 / k_rate);
    }
    write_file(wav_path, wav_bytes(track));
    return true;
}

bool mux_video(const std::string &wav_path, const std::string &out_path, const std::string &audio_args,
               const std::string &mix)
{
    std::string command = "ffmpeg -nostdin -y -f lavfi -i color=c=gray:s=64x48:r=25 -i '" + wav_path + "'";
    // duration=first ends the mix with the speech, and normalize=0 keeps amix from lowering the
    // speech level.
    if (mix.empty())
        command += " -map 0:v -map 1:a";
    else
        command += " -f lavfi -i '" + mix + "' -filter_complex '[1:a][2:a]amix=inputs=2:duration=first:normalize=0[a]'"
                   " -map 0:v -map '[a]'";
    command += " -shortest -c:v mpeg4 -q:v 31 " + audio_args + " '" + out_path + "'";
    return runs(command);
}

std::string srt_of(const std::vector<utterance> &lines, double scale, int64_t delay_ms)
{
    std::string out;
    int n = 1;
    for (const utterance &line : lines) {
        int64_t a = std::llround(line.start_ms * scale) + delay_ms, b = std::llround(line.end_ms * scale) + delay_ms;
        // A cue wholly before zero is dropped without using up a number; one that only starts
        // before it is kept from zero.
        if (b <= 0)
            continue;
        out += std::to_string(n++) + "\n" + stamp(a) + " --> " + stamp(b) + "\n" + line.text + "\n\n";
    }
    return out;
}

} // namespace lvsf_test
