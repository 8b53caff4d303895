// lvsf_test::RecordingHttp is a shell HTTP backend (a tavrin_http table) that
// answers from memory and records every request, for the tests and
// benchmarks that must see what the library sends, or answer in ways an
// offline directory cannot (another answer to the same request, a hook that
// runs during the exchange).
//
//     lvsf_test::RecordingHttp http;
//     http.reply(200, "{\"token\":\"t\"}");          // queued: the next request, whatever it is
//     http.answer("GET", "/api/hub", 200, "[]");     // routed: any GET whose URL holds /api/hub
//     http.fail("POST", "shooter.cn");               // routed: a transport failure
//     ASSERT_EQ(http.install(), 0);                  // lvsubfetch_set_http_backend
//     ...
//     EXPECT_EQ(http.log()[0].header("Api-Key"), "k");
//     EXPECT_EQ(http.tags(), (std::vector<std::string>{"osdb LogIn", "subhub"}));
//
// Each request is recorded (method, URL, header lines, body), then answered
// by the oldest queued reply while one is left, else by the first route that
// matches; with neither it fails as a transport error. An answer reaches the
// request record's callbacks as ":status", the reply's headers, then the
// body in one piece. The installed table points at the object, which can
// neither be copied nor moved: keep it alive while it is installed.
// Requests may come from several threads at once (the log and the queue are
// guarded; hooks run outside the guard); set_table chooses what the table
// tells the library about that.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tavrin_http.h"

namespace lvsf_test {

struct RecordedRequest {
    std::string method;
    std::string url;
    std::vector<std::string> headers; // whole lines, "Name: value"
    std::string body;                 // "" for a request without body
    uint32_t provider = 0;            // the record's provider bit
    // The value of the first header line named name (case kept), or "".
    std::string header(const std::string &name) const;
};

// Which service (and for XML-RPC which method) a request of the default
// base URLs went to: "shooter", "osdb LogIn", "osdb-rest file", ...; the URL
// itself for any other.
std::string request_tag(const RecordedRequest &r);

class RecordingHttp {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    RecordingHttp();
    RecordingHttp(const RecordingHttp &) = delete;
    RecordingHttp &operator=(const RecordingHttp &) = delete;

    // Queues the answer to the next request that finds the queue non-empty.
    void reply(int64_t status, std::string body, Headers headers = {});
    // A route: it matches a request whose method is method (or any method for
    // "ANY"), whose URL contains url_part and whose body contains body_part
    // ("" for any body, or none).
    void answer(const std::string &method, const std::string &url_part, int64_t status,
                std::string body, const std::string &body_part = "");
    // A route that fails the exchange as a transport error.
    void fail(const std::string &method, const std::string &url_part,
              const std::string &body_part = "");
    // Runs hook before the answer of every request that the routes of this
    // url_part match.
    void on_hit(const std::string &url_part, std::function<void()> hook);
    // Runs hook once the whole answer of every request that the routes of
    // this url_part match has been given (a cancel there stops what follows).
    void after_answer(const std::string &url_part, std::function<void()> hook);
    // The table's struct_size and caps as installed: 40 and 0 unless set. A
    // 32-byte table may still carry caps bits, as memory after a first-version
    // table can.
    void set_table(uint32_t struct_size, uint64_t caps);
    // lvsubfetch_set_http_backend with this backend.
    int install();
    // The most exchanges that were inside request at once.
    int most_at_once() const { return most_at_once_; }

    // Recording costs allocations per request; the benchmarks turn it off.
    void set_logging(bool on) { logging_ = on; }
    const std::vector<RecordedRequest> &log() const { return log_; }
    void clear_log() { log_.clear(); }
    // The recorded URLs that contain part, in order.
    std::vector<std::string> urls(const std::string &part = "") const;
    // The recorded requests as request_tag() names them, in order.
    std::vector<std::string> tags() const;

private:
    struct Answer {
        int64_t status;
        std::string body;
        Headers headers;
        bool fail;
    };
    struct Route {
        std::string method, url_part, body_part;
        Answer answer;
        std::function<void()> hook;
        std::function<void()> after;
    };
    static int request(void *ctx, const tavrin_http_req *req, int64_t *status, char **err);
    tavrin_http table_{};
    std::deque<Answer> replies_;
    std::vector<Route> routes_;
    std::vector<RecordedRequest> log_;
    bool logging_ = true;
    std::mutex guard_; // the log and the queue
    std::atomic<int> at_once_{0};
    std::atomic<int> most_at_once_{0};
};

} // namespace lvsf_test
