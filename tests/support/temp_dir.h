// Temporary directories and whole-file I/O for the tests and benchmarks;
// needs nothing of the build (no LVSF_ macros), so benchmarks compile it too.
#pragma once

#include <string>

namespace lvsf_test {

// A fresh directory under the system temp dir, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    // Writes a file below the directory and returns its full path.
    std::string write(const std::string &name, const std::string &content) const;

private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &content);
std::string read_file(const std::string &path);

} // namespace lvsf_test
