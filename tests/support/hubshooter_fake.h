// Offline transport directories and zip archives for the provider tests.
#pragma once

#include <string>

#include "test_support.h"

namespace lvsf_test {

// A directory for lvsubfetch_set_fake_http: routes.txt and the answer files.
class FakeRoutes {
public:
    // A route whose answer is content, kept in a file of its own; a status
    // of "!transport" makes the route fail the request.
    void add(const std::string &method, const std::string &url_part, const std::string &status,
             const std::string &content, const std::string &body_part = "-");
    // A route answering with one of the shared service answers.
    void add_service(const std::string &method, const std::string &url_part,
                     const std::string &status, const std::string &answer,
                     const std::string &body_part = "-");
    // A route answering with any file, given by its full path.
    void add_file(const std::string &method, const std::string &url_part,
                  const std::string &status, const std::string &path,
                  const std::string &body_part = "-");
    // Writes routes.txt and returns the directory.
    std::string dir() const;
    const TempDir &tmp() const { return tmp_; }

private:
    void line(const std::string &method, const std::string &url_part, const std::string &status,
              const std::string &file, const std::string &body_part);
    TempDir tmp_;
    std::string routes_;
    int files_ = 0;
};

// Runs hubshooter_zip.py (see there) to write an archive; its full path.
std::string make_zip(const TempDir &dir, const std::string &name, const std::string &args);
// Runs the zip tool in dir with the given arguments; its exit status.
int run_zip_tool(const TempDir &dir, const std::string &args);

} // namespace lvsf_test
