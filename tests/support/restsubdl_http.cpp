/*
 * Plays a fixed script of HTTP answers to the library and keeps what it was asked. Replies are
 * queued first and install() hands over the callback table; each request then takes the oldest
 * reply, whatever its URL or method, so the script must follow the order in which the library
 * sends.
 */
#include "restsubdl_http.h"

#include <cstdlib>
#include <cstring>

#include "lvsubfetch.h"

namespace lvsf_test {

ScriptedHttp::ScriptedHttp()
{
    table_.struct_size = sizeof table_;
    table_.abi = TAVRIN_HTTP_ABI;
    // The table holds the object's address, so the object has to stay in place while installed.
    table_.ctx = this;
    table_.request = request;
    table_.free_buf = [](void *, char *buf) { std::free(buf); };
}

void ScriptedHttp::reply(int64_t status, const std::string &body,
                         std::vector<std::pair<std::string, std::string>> headers)
{
    replies_.push_back({status, body, std::move(headers)});
}

int ScriptedHttp::install()
{
    return lvsubfetch_set_http_backend(&table_);
}

std::string ScriptedHttp::header(const SeenRequest &r, const std::string &name)
{
    std::string prefix = name + ": ";
    for (const std::string &line : r.headers)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return "";
}

int ScriptedHttp::request(void *ctx, const tavrin_http_req *req, int64_t *status, char **err)
{
    auto *self = static_cast<ScriptedHttp *>(ctx);
    SeenRequest seen{req->method, req->url, {}, {}};
    for (size_t i = 0; i < req->nheaders; i++)
        if (req->headers[i])
            seen.headers.emplace_back(req->headers[i]);
    if (req->body)
        seen.body.assign(static_cast<const char *>(req->body), req->body_len);
    // Recorded before the queue is checked, so a request that finds no reply is still seen.
    self->seen_.push_back(std::move(seen));
    if (self->replies_.empty()) {
        *err = strdup("script: no answer left");
        return -1;
    }
    // Moved out and popped before the callbacks run; each reply serves one request.
    Reply r = std::move(self->replies_.front());
    self->replies_.pop_front();
    *status = r.status;
    if (req->on_header) {
        std::string code = std::to_string(r.status);
        // The status goes first, as a ":status" header; a nonzero result stops the playback but
        // still counts as a completed exchange.
        if (req->on_header(req->user, ":status", code.c_str()))
            return 0;
        for (const auto &[name, value] : r.headers)
            if (req->on_header(req->user, name.c_str(), value.c_str()))
                return 0;
    }
    if (req->on_body && !r.body.empty())
        req->on_body(req->user, r.body.data(), r.body.size());
    return 0;
}

} // namespace lvsf_test
