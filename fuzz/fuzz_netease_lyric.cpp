// Netease: the lyric answer and the LRC detection.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "providers/lvsf_netease.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text = fuzz::text(data, size);
    lvsf_is_lrc(text.c_str());
    char *lyric = nullptr;
    lvsf_found rc = lvsf_netease_parse_lyric(text.data(), text.size(), &lyric);
    // 2: the service refused ("code" other than 200).
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::failed, lvsf_found::unreadable,
                          lvsf_found::nothing, lvsf_found::out_of_memory});
    if ((rc == lvsf_found::ok) != (lyric != nullptr) || (lyric && !lvsf_is_lrc(lyric)))
        __builtin_trap();
    std::free(lyric);
    return 0;
}
