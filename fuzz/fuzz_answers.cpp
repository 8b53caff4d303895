// Every service answering every request with the input: the first byte
// picks the status (redirects carry a Location), the rest is the body. A
// search of every provider, a download of each result and a lyrics search
// run through the providers' whole request and answer handling.
#include <string>

#include "base/lvsf_util.h"
#include "fuzz_support.h"
#include "harden_offline.h"
#include "lvsubfetch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const k_status[] = {"200", "200", "200", "200", "206", "302",
                                           "401", "403", "404", "500", "204", "0"};
    if (size == 0)
        return 0;
    fuzz::write_file("answer.bin", data + 1, size - 1);
    fuzz::write_file("location.txt", "Location: /moved/elsewhere\n");
    fuzz::write_file("routes.txt", std::string("ANY / - ") + k_status[data[0] % 12] +
                                       " answer.bin location.txt\n");
    lvsubfetch_shutdown();
    if (lvsubfetch_set_fake_http(fuzz::work_dir().c_str()) || harden_offline::install_hosts())
        __builtin_trap();
    lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, "rest-key-1234");
    lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, "subdl-key-5678");
    lvsubfetch_set_provider_credentials(LVSF_P_OSDB_REST, "user7", "pass word");
    int rc = lvsubfetch_search_ex(harden_offline::k_search_all);
    fuzz::check_code(rc, {0, 1, 2, 3, 5, 8, 9});
    fuzz::check_results();
    for (int i = 0; i < lvsubfetch_result_count(); i++) {
        fuzz::check_code(lvsubfetch_download(i), {0, 1, 2, 3, 4, 5, 8, 9});
        size_t len = 0;
        const unsigned char *bytes = lvsubfetch_data(i, &len);
        if (bytes && (len > LVSF_16MIB || bytes[len] != '\0'))
            __builtin_trap();
    }
    fuzz::check_code(lvsubfetch_search_by_title("Song Name", "Artist", "en"), {0, 1, 2, 3, 5, 8, 9});
    fuzz::check_results();
    return 0;
}
