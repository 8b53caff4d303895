// A shell HTTP backend for the search tests and benchmarks: answers from a
// route table held in memory and logs every request in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tavrin_http.h"

namespace lvsf_test {

struct LoggedRequest {
    std::string method;
    std::string url;
    std::string body;
};

// Which service (and for XML-RPC which method) a request of the default
// base URLs went to; the URL itself for any other.
std::string request_tag(const LoggedRequest &r);

class TableHttp {
public:
    TableHttp();
    // The first route whose method is "ANY" or equal, whose url_part occurs in
    // the URL and whose body_part ("" for any) occurs in the body answers.
    void answer(const std::string &method, const std::string &url_part, int64_t status,
                std::string body, const std::string &body_part = "");
    // A route that fails the exchange as a transport error.
    void fail(const std::string &method, const std::string &url_part,
              const std::string &body_part = "");
    // Runs before the answer of every request that the route matches.
    void on_hit(const std::string &url_part, std::function<void()> hook);
    // lvsubfetch_set_http_backend with this table.
    int install();
    const tavrin_http *table() const { return &table_; }
    // Logging costs an allocation per request; the benchmarks turn it off.
    void set_logging(bool on) { logging_ = on; }
    const std::vector<LoggedRequest> &log() const { return log_; }
    void clear_log() { log_.clear(); }
    // The logged URLs that contain part, in order.
    std::vector<std::string> urls(const std::string &part = "") const;
    // The logged requests as service names ("stremio-osdb", "osdb LogIn", ...).
    std::vector<std::string> tags() const;

private:
    struct Route {
        std::string method, url_part, body_part;
        int64_t status;
        std::string body;
        bool fail;
        std::function<void()> hook;
    };
    static int request(void *ctx, const tavrin_http_req *req, int64_t *status, char **err);
    tavrin_http table_{};
    std::vector<Route> routes_;
    std::vector<LoggedRequest> log_;
    bool logging_ = true;
};

} // namespace lvsf_test
