// Netease: the first line of the input is a song title as a music tag holds
// it (cleaned like the shell's title and artist), the rest is the search
// answer read with the cleaned title.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "providers/lvsf_netease.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text = fuzz::text(data, size);
    size_t nl = text.find('\n');
    std::string tag = nl == std::string::npos ? text : text.substr(0, nl);
    std::string body = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    char title[256], artist[256];
    lvsf_clean_title(tag.c_str(), title, sizeof title);
    lvsf_clean_artist(tag.c_str(), artist, sizeof artist);
    if (std::strlen(title) >= sizeof title || std::strlen(artist) >= sizeof artist)
        __builtin_trap();
    char *id = nullptr, *name = nullptr, *who = nullptr;
    lvsf_found rc = lvsf_netease_parse_search(body.data(), body.size(), title, &id, &name, &who);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::failed, lvsf_found::unreadable,
                          lvsf_found::nothing, lvsf_found::out_of_memory});
    if (rc == lvsf_found::ok && (!id || !name || !who || std::strlen(id) > 31))
        __builtin_trap();
    if (rc != lvsf_found::ok && (id || name || who))
        __builtin_trap();
    std::free(id);
    std::free(name);
    std::free(who);
    return 0;
}
