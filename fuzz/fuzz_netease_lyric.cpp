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
    int rc = lvsf_netease_parse_lyric(text.data(), text.size(), &lyric);
    // 2: the service refused ("code" other than 200).
    if (rc != 0 && rc != 2 && rc != 3 && rc != 4 && rc != 8)
        __builtin_trap();
    if ((rc == 0) != (lyric != nullptr) || (lyric && !lvsf_is_lrc(lyric)))
        __builtin_trap();
    std::free(lyric);
    return 0;
}
