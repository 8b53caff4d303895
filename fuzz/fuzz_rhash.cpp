// Remote hashing against a server whose answers are the input: the first
// byte picks the status, the first line is the Content-Range value, the
// rest is the body of every range request.
#include <cstring>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const k_status[] = {"206", "206", "206", "206", "200", "416", "302", "0"};
    if (size == 0)
        return 0;
    std::string text = fuzz::text(data + 1, size - 1);
    size_t nl = text.find('\n');
    std::string range = nl == std::string::npos ? text : text.substr(0, nl);
    std::string body = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    fuzz::write_file("routes.txt", std::string("GET video.test - ") + k_status[data[0] % 8] +
                                       " body.bin hdr.txt\n");
    fuzz::write_file("hdr.txt", "Content-Range: " + range + "\nLocation: /elsewhere\n");
    fuzz::write_file("body.bin", body);
    if (lvsubfetch_set_fake_http(fuzz::work_dir().c_str()) != 0)
        __builtin_trap();
    char out[512];
    const char *headers = data[0] & 8 ? "{\"Cookie\":\"a=1\"}" : nullptr;
    int rc = lvsubfetch_hash_http_url("https://video.test/v.mkv", headers, (data[0] >> 4) & 3, out,
                                      sizeof out);
    fuzz::check_code(rc, {0, 1, 3, 5, 6, 8});
    if (rc == 0) {
        lvsf_jdoc doc;
        if (!lvsf_json_parse(doc, out, std::strlen(out)) || !doc.IsObject())
            __builtin_trap();
    } else if (out[0] != '\0') {
        __builtin_trap();
    }
    lvsubfetch_shutdown();
    return 0;
}
