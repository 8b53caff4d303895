// Small helpers shared by the tests.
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
// A file of the shared service answers.
std::string service_answer_path(const std::string &name);
std::string service_answer(const std::string &name);
// A file of the project's test data.
std::string test_data_path(const std::string &name);
// Runs a shell command; its exit status.
int run_command(const std::string &command);

} // namespace lvsf_test
