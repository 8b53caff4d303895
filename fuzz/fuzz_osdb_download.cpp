// The OpenSubtitles XML-RPC DownloadSubtitles answer: base64 of gzip inside
// XML-RPC, decoded in place.
#include <cstdlib>

#include "fuzz_support.h"
#include "providers/lvsf_osdb.h"

// Runs the parser on a writable copy of the input and traps unless a NUL-terminated buffer comes
// back exactly when the code is ok, with a length of at most 16 MiB.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *out = nullptr;
    size_t out_len = 0;
    int status = -1;
    std::string body = fuzz::text(data, size);
    lvsf_found rc = lvsf_osdb_parse_download(body.data(), body.size(), &out, &out_len, &status);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::nothing,
                          lvsf_found::out_of_memory, lvsf_found::refused});
    if ((rc == lvsf_found::ok) != (out != nullptr) || (out && out[out_len] != '\0') ||
        out_len > 16777216)
        __builtin_trap();
    // After any code but ok, out is null here and free does nothing.
    std::free(out);
    return 0;
}
