// A scripted shell backend for the REST tests.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tavrin_http.h"
#include "test_support.h"

namespace lvsf_test {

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
