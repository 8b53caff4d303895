// Reference hashes from an independent Python implementation, and sparse files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lvsf_test {

// Output of hash_reference.py: kind "osdb" or "shooter" with a file path,
// "stable" or "md5" with hex-encoded bytes.
std::string hash_reference(const std::string &kind, const std::string &arg);
std::string to_hex(const std::string &bytes);
// A sparse file of size bytes made with truncate, with each mark's bytes
// written at its offset.
void make_sparse_file(const std::string &path, int64_t size,
                      const std::vector<std::pair<int64_t, std::string>> &marks);

} // namespace lvsf_test
