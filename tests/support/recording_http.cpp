#include "recording_http.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "lvsubfetch.h"

namespace lvsf_test {

std::string RecordedRequest::header(const std::string &name) const
{
    // With the colon and space in the prefix, "Api" does not match the line "Api-Key: k".
    std::string prefix = name + ": ";
    for (const std::string &line : headers)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return "";
}

std::string request_tag(const RecordedRequest &r)
{
    auto has = [&r](const char *part) { return r.url.find(part) != std::string::npos; };
    // XML-RPC calls share one URL, so the method name has to come from the body. The closing "<"
    // in the search keeps a longer name with the same start from matching.
    if (has("/xml-rpc")) {
        for (const char *m : {"LogIn", "SearchSubtitles", "DownloadSubtitles"})
            if (r.body.find(std::string("<methodName>") + m + "<") != std::string::npos)
                return std::string("osdb ") + m;
        return "osdb";
    }
    // Rows may share a URL part and differ in method: a GET of /api/hub?method= is "subhub", a
    // POST to /api/hub is "subhub download". A listed URL with another method matches no row and
    // is returned as it is.
    struct {
        const char *part, *method, *name;
    } const k_tags[] = {
        {"shooter.cn/api/subapi.php?fetch=", "GET", "shooter file"},
        {"shooter.cn/api/subapi.php", "POST", "shooter"},
        {"/api/hub?method=", "GET", "subhub"},
        {"/api/hub", "POST", "subhub download"},
        {"api.opensubtitles.com/api/v1/subtitles", "GET", "osdb-rest"},
        {"api.opensubtitles.com/api/v1/login", "POST", "osdb-rest login"},
        {"api.opensubtitles.com/api/v1/download", "POST", "osdb-rest download"},
        {"www.opensubtitles.com/download/", "GET", "osdb-rest file"},
        {"opensubtitles-v3.strem.io/subtitles/", "GET", "stremio-osdb"},
        {"subs5.strem.io/", "GET", "stremio-osdb file"},
        {"api.subdl.com/api/v1/subtitles", "GET", "subdl"},
        {"dl.subdl.com/", "GET", "subdl file"},
        {"music.163.com", "ANY", "netease"},
    };
    for (const auto &t : k_tags)
        if (has(t.part) && (std::strcmp(t.method, "ANY") == 0 || r.method == t.method))
            return t.name;
    return r.url;
}

RecordingHttp::RecordingHttp()
{
    table_.struct_size = sizeof table_;
    table_.abi = TAVRIN_HTTP_ABI;
    table_.ctx = this;
    table_.request = request;
    // The error texts in request() come from strdup, so they have to be released with free.
    table_.free_buf = [](void *, char *buf) { std::free(buf); };
}

void RecordingHttp::reply(int64_t status, std::string body, Headers headers)
{
    replies_.push_back({status, std::move(body), std::move(headers), false});
}

void RecordingHttp::answer(const std::string &method, const std::string &url_part, int64_t status,
                           std::string body, const std::string &body_part)
{
    routes_.push_back({method, url_part, body_part, {status, std::move(body), {}, false}, {}, {}});
}

void RecordingHttp::fail(const std::string &method, const std::string &url_part,
                         const std::string &body_part)
{
    routes_.push_back({method, url_part, body_part, {0, "", {}, true}, {}, {}});
}

void RecordingHttp::on_hit(const std::string &url_part, std::function<void()> hook)
{
    // Reaches only routes that exist already, so call it after answer() or fail(). The part must
    // be equal, not merely contained, and a later hook replaces an earlier one.
    for (Route &r : routes_)
        if (r.url_part == url_part)
            r.hook = hook;
}

void RecordingHttp::after_answer(const std::string &url_part, std::function<void()> hook)
{
    for (Route &r : routes_)
        if (r.url_part == url_part)
            r.after = hook;
}

void RecordingHttp::set_table(uint32_t struct_size, uint64_t caps)
{
    table_.struct_size = struct_size;
    table_.caps = caps;
}

int RecordingHttp::install()
{
    return lvsubfetch_set_http_backend(&table_);
}

std::vector<std::string> RecordingHttp::urls(const std::string &part) const
{
    std::vector<std::string> out;
    for (const RecordedRequest &r : log_)
        if (r.url.find(part) != std::string::npos)
            out.push_back(r.url);
    return out;
}

std::vector<std::string> RecordingHttp::tags() const
{
    std::vector<std::string> out;
    for (const RecordedRequest &r : log_)
        out.push_back(request_tag(r));
    return out;
}

int RecordingHttp::request(void *ctx, const tavrin_http_req *req, int64_t *status, char **err)
{
    auto *self = static_cast<RecordingHttp *>(ctx);
    const int now = ++self->at_once_;
    for (int most = self->most_at_once_; now > most && !self->most_at_once_.compare_exchange_weak(most, now);) {
    }
    struct leaving {
        std::atomic<int> &at_once;
        ~leaving() { --at_once; }
    } leave{self->at_once_};
    std::string_view body;
    if (req->body)
        body = std::string_view(static_cast<const char *>(req->body), req->body_len);
    Answer queued;
    const Answer *a = nullptr;
    const Route *route = nullptr;
    {
        std::lock_guard<std::mutex> hold(self->guard_);
        if (self->logging_) {
            RecordedRequest seen{req->method, req->url, {}, std::string(body), req->provider};
            for (size_t i = 0; i < req->nheaders; i++)
                if (req->headers[i])
                    seen.headers.emplace_back(req->headers[i]);
            self->log_.push_back(std::move(seen));
        }
        if (!self->replies_.empty()) {
            queued = std::move(self->replies_.front());
            self->replies_.pop_front();
            a = &queued;
        }
    }
    if (!a) {
        for (const Route &r : self->routes_) {
            if (r.method != "ANY" && r.method != req->method)
                continue;
            if (!std::strstr(req->url, r.url_part.c_str()))
                continue;
            if (!r.body_part.empty() && body.find(r.body_part) == std::string_view::npos)
                continue;
            route = &r;
            a = &r.answer;
            break;
        }
    }
    if (route && route->hook)
        route->hook();
    if (!a) {
        *err = strdup("recording backend: no reply or route for this request");
        return -1;
    }
    if (a->fail) {
        *err = strdup("scripted transport failure");
        return -1;
    }
    *status = a->status;
    if (req->on_header) {
        std::string code = std::to_string(a->status);
        if (req->on_header(req->user, ":status", code.c_str()))
            return 0;
        for (const auto &[name, value] : a->headers)
            if (req->on_header(req->user, name.c_str(), value.c_str()))
                return 0;
    }
    if (req->on_body && !a->body.empty())
        req->on_body(req->user, a->body.data(), a->body.size());
    if (route && route->after)
        route->after();
    return 0;
}

} // namespace lvsf_test
