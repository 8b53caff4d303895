/*
 * Creates large test files cheaply by setting the length and writing just the marked bytes.
 */
#include "sparse_file.h"

#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace lvsf_test {

void make_sparse_file(const std::string &path, int64_t size,
                      const std::vector<std::pair<int64_t, std::string>> &marks)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    // Extending reserves no data, and the gaps read as zeros. After a failure the remaining writes
    // are skipped, but the descriptor is still closed.
    bool ok = ftruncate(fd, size) == 0;
    for (const auto &[offset, bytes] : marks)
        ok = ok && pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!ok)
        throw std::runtime_error("cannot write the sparse file " + path);
}

} // namespace lvsf_test
