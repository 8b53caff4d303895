// The hub's download answer, read in place into a search result.
#include "base/lvsf_results.h"
#include "base/lvsf_util.h"
#include "fuzz_support.h"
#include "lvsubfetch.h"
#include "providers/lvsf_subhub.h"

// Hands one pre-filled hub result to the download parser and traps unless ok leaves non-empty,
// NUL-terminated data marked downloaded and every other listed code leaves neither.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lvsf_reset_search();
    lvsf_result *r = lvsf_add_result(LVSF_P_SUBHUB);
    // fuzz::check_results traps if any of these four fields is null on a kept record.
    r->filename = lvsf_strdup("Movie.srt");
    r->language = lvsf_strdup("");
    r->ext = lvsf_strdup("");
    r->id = lvsf_strdup("h1");
    // Parsing happens in place, so it gets a writable copy; libFuzzer's own input must stay
    // unchanged.
    std::string body = fuzz::text(data, size);
    lvsf_found rc = lvsf_subhub_parse_download(body.data(), body.size(), r);
    fuzz::check_code(rc, {lvsf_found::ok, lvsf_found::unreadable, lvsf_found::nothing,
                          lvsf_found::out_of_memory});
    if (rc == lvsf_found::ok &&
        (!r->data || !r->downloaded || r->data_len == 0 || r->data_len > LVSF_16MIB ||
         r->data[r->data_len] != '\0'))
        __builtin_trap();
    if (rc != lvsf_found::ok && (r->data || r->downloaded))
        __builtin_trap();
    if (!r->ext || !r->language || std::strlen(r->ext) > 20)
        __builtin_trap();
    fuzz::check_results();
    lvsf_reset_search();
    return 0;
}
