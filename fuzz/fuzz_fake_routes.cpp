// The offline transport's route file: the input is written as routes.txt and
// loaded, then a handful of requests (with and without body, with a byte
// range) go through the frame. Inputs naming ".." are skipped so that a route
// cannot reach files outside the directory (such as an endless device).
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "lvsubfetch.h"
#include "transport/lvsf_http.h"

namespace {

void send(const char *method, const char *url, const char *body, const char *range)
{
    const char *headers[] = {range};
    lvsf_req req = {};
    req.method = method;
    req.url = url;
    req.headers = headers;
    req.nheaders = range ? 1 : 0;
    req.body = body;
    req.body_len = body ? std::strlen(body) : 0;
    req.content_type = body ? "text/plain" : nullptr;
    req.max_body = 100000;
    req.follow_redirects = 1;
    lvsf_resp resp;
    if (lvsf_send(LVSF_P_SUBHUB, &req, &resp) == 0) {
        if (!resp.body || resp.body[resp.body_len] != '\0' || resp.body_len > 100000)
            __builtin_trap();
        lvsf_resp_free(&resp);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool prepared = [] {
        fuzz::write_file("a.txt", std::string(40000, 'a'));
        fuzz::write_file("b.bin", std::string("\0\1\2bytes", 8));
        fuzz::write_file("h.txt", "# headers\nX-One: 1\r\nLocation: /moved\nbad line\nContent-Range:   bytes 0-1/2 \n");
        return true;
    }();
    (void)prepared;
    std::string text = fuzz::text(data, size);
    if (text.find("..") != std::string::npos)
        return 0;
    fuzz::write_file("routes.txt", text);
    if (lvsubfetch_set_fake_http(fuzz::work_dir().c_str()) == 0) {
        send(nullptr, "https://hub.test/api/hub?method=2", nullptr, nullptr);
        send("POST", "https://hub.test/api/hub", "{\"id\":\"h1\"}", nullptr);
        send("GET", "https://video.test/v.mkv", nullptr, "Range: bytes=10-99");
        send("GET", "https://video.test/v.mkv", nullptr, "range:bytes=39990-");
        send("PUT", "https://x.test/", "", nullptr);
        if (lvsubfetch_fake_request_count() < 0 || !lvsubfetch_fake_last_url() ||
            !lvsubfetch_fake_last_body() || !lvsubfetch_fake_last_headers_json())
            __builtin_trap();
    }
    lvsubfetch_shutdown();
    return 0;
}
