/*
 * Gets reference hashes by running a Python script through command_output, and writes bytes as hex
 * for the kinds that take them. A script that cannot start or fails makes hash_reference throw, so
 * its output is not taken for a hash.
 */
#include "hash_reference.h"

#include <stdexcept>

#include "fixtures.h"

namespace lvsf_test {

std::string hash_reference(const std::string &kind, const std::string &arg)
{
    std::string command = std::string("'") + LVSF_PYTHON + "' '" + LVSF_SOURCE_DIR +
                          "/tests/support/hash_reference.py' " + kind + " '" + arg + "'";
    bool ran = false, ok = false;
    std::string out = command_output(command, &ran, &ok);
    if (!ran)
        throw std::runtime_error("cannot run " + command);
    if (!ok)
        throw std::runtime_error("failed: " + command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string to_hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, since a negative char would give a negative index; 0xAF gives a, then f.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace lvsf_test
