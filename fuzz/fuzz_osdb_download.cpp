// The OpenSubtitles XML-RPC DownloadSubtitles answer: base64 of gzip inside
// XML-RPC.
#include <cstdlib>

#include "providers/lvsf_osdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *out = nullptr;
    size_t out_len = 0;
    int status = -1;
    int rc = lvsf_osdb_parse_download(reinterpret_cast<const char *>(data), size, &out, &out_len,
                                      &status);
    if (rc != 0 && rc != 3 && rc != 4 && rc != 8 && rc != 9)
        __builtin_trap();
    if ((rc == 0) != (out != nullptr) || (out && out[out_len] != '\0') || out_len > 16777216)
        __builtin_trap();
    std::free(out);
    return 0;
}
