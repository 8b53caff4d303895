// Reference hashes from an independent Python implementation.
#pragma once

#include <string>

namespace lvsf_test {

// Output of hash_reference.py: kind "osdb" or "shooter" with a file path,
// "stable" or "md5" with hex-encoded bytes.
std::string hash_reference(const std::string &kind, const std::string &arg);
std::string to_hex(const std::string &bytes);

} // namespace lvsf_test
