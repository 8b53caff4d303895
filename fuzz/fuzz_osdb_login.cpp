// The OpenSubtitles XML-RPC LogIn answer.
#include <cstdlib>
#include <cstring>

#include "providers/lvsf_osdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *token = nullptr;
    int rc = lvsf_osdb_parse_login(reinterpret_cast<const char *>(data), size, &token);
    if (rc != 0 && rc != 3 && rc != 8 && rc != 9)
        __builtin_trap();
    if ((rc == 0) != (token != nullptr) || (token && !*token))
        __builtin_trap();
    std::free(token);
    return 0;
}
