// Sparse files of several GiB for the hash tests and benchmarks; needs
// nothing of the build, so benchmarks compile it too.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lvsf_test {

// A sparse file of size bytes with each mark's bytes written at its offset;
// std::runtime_error when it cannot be made.
void make_sparse_file(const std::string &path, int64_t size,
                      const std::vector<std::pair<int64_t, std::string>> &marks);

} // namespace lvsf_test
