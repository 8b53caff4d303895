#include "hash_reference.h"

#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "test_support.h"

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

void make_sparse_file(const std::string &path, int64_t size,
                      const std::vector<std::pair<int64_t, std::string>> &marks)
{
    if (run_command("truncate -s " + std::to_string(size) + " '" + path + "'") != 0)
        throw std::runtime_error("truncate failed for " + path);
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    for (const auto &[offset, bytes] : marks) {
        if (pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
            close(fd);
            throw std::runtime_error("pwrite failed for " + path);
        }
    }
    close(fd);
}

} // namespace lvsf_test
