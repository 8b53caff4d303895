// Test transports for the REST, Stremio and direct-download tests: a
// directory for the offline transport, and a scripted shell backend.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tavrin_http.h"
#include "test_support.h"

namespace lvsf_test {

// Routes and answer files for lvsubfetch_set_fake_http.
class FakeRoutes {
public:
    // One route line; file is a name below the directory, "-" or "!transport".
    void add(const std::string &method, const std::string &url_part, const std::string &status,
             const std::string &file, const std::string &body_part = "-",
             const std::string &header_file = "");
    // Writes an answer file below the directory and returns its name.
    std::string file(const std::string &name, const std::string &content) const;
    // A shared service answer, named relative to the directory.
    std::string answer(const std::string &name) const;
    // Writes routes.txt and installs the offline transport.
    int install();
    const std::string &dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string routes_;
};

struct SeenRequest {
    std::string method;
    std::string url;
    std::vector<std::string> headers;
    std::string body;
};

// A shell backend answering from a queue, recording every request.
class ScriptedHttp {
public:
    ScriptedHttp();
    void reply(int64_t status, const std::string &body,
               std::vector<std::pair<std::string, std::string>> headers = {});
    // lvsubfetch_set_http_backend with this backend.
    int install();
    const std::vector<SeenRequest> &seen() const { return seen_; }
    // The value of the first header line named name (case kept), or "".
    static std::string header(const SeenRequest &r, const std::string &name);

private:
    struct Reply {
        int64_t status;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    static int request(void *ctx, const tavrin_http_req *req, int64_t *status, char **err);
    tavrin_http table_{};
    std::deque<Reply> replies_;
    std::vector<SeenRequest> seen_;
};

} // namespace lvsf_test
