// Deterministic bytes that differ from block to block, for the files and
// videos that the tests hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lvsf_test {

// n bytes of a linear congruential sequence started at seed.
inline std::string noise(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

} // namespace lvsf_test
