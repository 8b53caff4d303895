// The OpenSubtitles XML-RPC LogIn answer.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "providers/lvsf_osdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Starts null so that a failing parse that leaves it alone passes the check below.
    char *token = nullptr;
    lvsf_found rc = lvsf_osdb_parse_login(reinterpret_cast<const char *>(data), size, &token);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::out_of_memory,
                          lvsf_found::refused});
    // A token must come with ok and with no other code, and an empty one traps even then.
    if ((rc == lvsf_found::ok) != (token != nullptr) || (token && !*token))
        __builtin_trap();
    std::free(token);
    return 0;
}
