#include "hash_reference.h"

#include <cstdio>
#include <stdexcept>

#include "fixtures.h"

namespace lvsf_test {

std::string hash_reference(const std::string &kind, const std::string &arg)
{
    std::string command = std::string("'") + LVSF_PYTHON + "' '" + LVSF_SOURCE_DIR +
                          "/tests/support/hash_reference.py' " + kind + " '" + arg + "'";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        throw std::runtime_error("cannot run " + command);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (pclose(p) != 0)
        throw std::runtime_error("failed: " + command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string to_hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace lvsf_test
