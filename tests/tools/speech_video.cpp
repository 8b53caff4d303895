// The speech-video maker of the tests, for the tests written in Python:
//   speech_video OUT SECONDS [MIX] < LINES
// Each line of LINES is "START_MS VOICE TEXT"; OUT (mkv or mp4 by its
// extension) gets each spoken from its first sound at START_MS, in silence
// elsewhere, with the lavfi source MIX laid under it when given. Prints
// "START_MS END_MS" of each line as spoken; exits 77 when espeak-ng or ffmpeg
// cannot run, 1 when making fails.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "speech_media.h"
#include "temp_dir.h"

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: speech_video OUT SECONDS [MIX] < lines\n");
        return 2;
    }
    if (std::string missing = lvsf_test::speech_tools_missing(); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 77;
    }
    std::vector<std::string> texts; // kept: utterance points into them
    std::vector<std::pair<int64_t, std::string>> heads;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        int64_t start_ms;
        std::string voice, text;
        if (!(in >> start_ms >> voice) || !std::getline(in >> std::ws, text))
            continue;
        heads.emplace_back(start_ms, voice);
        texts.push_back(text);
    }
    std::vector<lvsf_test::utterance> lines;
    for (size_t i = 0; i < heads.size(); i++)
        lines.push_back({heads[i].second.c_str(), texts[i].c_str(), heads[i].first});
    lvsf_test::TempDir dir;
    std::string out = argv[1], wav = dir.path() + "/speech.wav";
    std::string codec = out.size() > 4 && out.compare(out.size() - 4, 4, ".mp4") == 0 ? "-c:a aac" : "-c:a libopus";
    if (!lvsf_test::speak_track(dir.path(), wav, lines, std::atof(argv[2])) ||
        !lvsf_test::mux_video(wav, out, codec, argc == 4 ? argv[3] : "")) {
        std::fprintf(stderr, "espeak-ng or ffmpeg failed making %s\n", out.c_str());
        return 1;
    }
    for (const lvsf_test::utterance &u : lines)
        std::printf("%lld %lld\n", static_cast<long long>(u.start_ms), static_cast<long long>(u.end_ms));
    return 0;
}
