// The 16 MiB subtitle texts the benchmarks read: SRT cues, and bytes that do
// not compress (the worst case for a packed download).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t k_subtitle_size = 16777216;

// SRT cues with varying times and lines, cut to exactly 16 MiB.
inline const std::string &subtitle_text()
{
    static const std::string text = [] {
        static const char *const lines[] = {
            "I told you we should have left before the storm.",
            "Where are you going?",
            "- It's not what you think.\r\n- Then tell me what it is.",
            "\303\234ber den Wolken muss die Freiheit wohl grenzenlos sein.",
            "<i>[door creaks]</i>",
            "We have eleven minutes until they close the bridge.",
        };
        std::string s;
        s.reserve(k_subtitle_size + 256);
        char cue[320];
        for (unsigned i = 1; s.size() < k_subtitle_size; i++) {
            unsigned t = i * 2731;
            int n = std::snprintf(cue, sizeof cue,
                                  "%u\r\n%02u:%02u:%02u,%03u --> %02u:%02u:%02u,%03u\r\n%s\r\n\r\n",
                                  i, t / 3600000 % 100, t / 60000 % 60, t / 1000 % 60, t % 1000,
                                  (t + 1900) / 3600000 % 100, (t + 1900) / 60000 % 60,
                                  (t + 1900) / 1000 % 60, (t + 1900) % 1000, lines[(i * 7) % 6]);
            s.append(cue, static_cast<size_t>(n));
        }
        s.resize(k_subtitle_size);
        return s;
    }();
    return text;
}

// n pseudo-random bytes (no NUL, so that a text reader takes them whole).
inline std::string incompressible_text(size_t n)
{
    std::string s(n, '\0');
    uint32_t seed = 2463534242u;
    for (char &c : s) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        c = static_cast<char>(1 + seed % 255);
    }
    return s;
}
