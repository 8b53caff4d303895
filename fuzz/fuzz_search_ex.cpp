// The extended search request as the shell passes it, over the offline
// transport with every provider answering, then the results JSON.
#include <string>

#include "fuzz_support.h"
#include "harden_offline.h"
#include "lvsubfetch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool prepared = harden_offline::write_dir(fuzz::work_dir());
    if (!prepared)
        __builtin_trap();
    std::string request = fuzz::text(data, size);
    lvsubfetch_shutdown();
    if (lvsubfetch_set_fake_http(fuzz::work_dir().c_str()) || harden_offline::install_hosts())
        __builtin_trap();
    if (size % 2) {
        lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key-1234");
        lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key-5678");
    }
    int rc = lvsubfetch_search_ex(request.c_str());
    fuzz::check_code(rc, {0, 1, 2, 3, 5, 6, 9});
    if ((rc == 0) != (lvsubfetch_result_count() > 0))
        __builtin_trap();
    fuzz::check_results();
    return 0;
}
