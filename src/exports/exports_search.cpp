// Exports: the searches, the result table, the results JSON and downloads.
#include "base/lvsf_guard.h"
#include "base/lvsf_lang.h"
#include "base/lvsf_results.h"
#include "lvsubfetch.h"
#include "providers/lvsf_providers.h"
#include "search/lvsf_announce.h"
#include "search/lvsf_search.h"
#include "transport/lvsf_cancel.h"

namespace {

// A number field of a result, or unknown out of range.
int result_number(int index, int lvsf_result::*field, int unknown)
{
    // The lookup gives nullptr for an index without a record, so the accessors built on this need
    // no range check of their own. The member pointer picks the field, and the caller picks the
    // value that means unknown for it.
    const lvsf_result *r = lvsf_result_at(index);
    return r ? r->*field : unknown;
}

} // namespace

extern "C" {

LVSUBFETCH_API void lvsubfetch_set_outcome_callback(lvsubfetch_outcome_fn cb, void *opaque) noexcept
{
    // The opaque pointer is stored along with the callback and must stay valid until another pair
    // is set or lvsubfetch_shutdown clears both.
    lvsf_set_outcome_cb(cb, opaque);
}

LVSUBFETCH_API int lvsubfetch_search(const char *hash_shooter, const char *hash_osdb, int64_t file_size,
                                     const char *filename, const char *lang, int providers) noexcept
{
    // Every call here that may reach the network follows this pattern: the scope opens first, then
    // the guard runs the work and turns an exception into LVSF_ERR_OOM.
    lvsf_call_scope call;
    return lvsf_guard(LVSF_ERR_OOM, [&] {
        return lvsf_legacy_search(hash_shooter, hash_osdb, file_size, filename, lang, providers);
    });
}

LVSUBFETCH_API int lvsubfetch_search_subhub(int method, const char *query, int64_t file_size,
                                            const char *languages) noexcept
{
    lvsf_call_scope call;
    // method tells how query is to be read, so the two must be chosen together.
    return lvsf_guard(LVSF_ERR_OOM,
                      [&] { return lvsf_subhub_search_by(method, query, file_size, languages); });
}

LVSUBFETCH_API int lvsubfetch_search_by_title(const char *title, const char *artist,
                                              const char *language) noexcept
{
    lvsf_call_scope call;
    return lvsf_guard(LVSF_ERR_OOM,
                      [&] { return lvsf_search_by_title(title, artist, language); });
}

LVSUBFETCH_API int lvsubfetch_search_ex(const char *request_json) noexcept
{
    lvsf_call_scope call;
    // The request travels as one JSON text, so new search fields need no change to this signature.
    return lvsf_guard(LVSF_ERR_OOM, [&] { return lvsf_search_ex(request_json); });
}

LVSUBFETCH_API int lvsubfetch_result_count(void) noexcept
{
    // Valid indices for the accessors below run from 0 to this count less one. With a count of 3,
    // index 3 already gives the unknown values.
    return lvsf_result_count_internal();
}

LVSUBFETCH_API int lvsubfetch_result_provider(int index) noexcept
{
    // 0 can stand for no result because each provider is a nonzero bit.
    return result_number(index, &lvsf_result::provider, 0);
}

LVSUBFETCH_API const char *lvsubfetch_result_filename(int index) noexcept
{
    return lvsf_result_text(index, &lvsf_result::filename);
}

LVSUBFETCH_API const char *lvsubfetch_result_language(int index) noexcept
{
    return lvsf_result_text(index, &lvsf_result::language);
}

LVSUBFETCH_API const char *lvsubfetch_result_language_tag(int index) noexcept
{
    const lvsf_result *r = lvsf_result_at(index);
    // The tag is derived from the stored language at each call and is no field of the record,
    // which is why this does not go through lvsf_result_text.
    return r ? lvsf_lang_tag(r->language) : "";
}

LVSUBFETCH_API const char *lvsubfetch_result_ext(int index) noexcept
{
    return lvsf_result_text(index, &lvsf_result::ext);
}

LVSUBFETCH_API const char *lvsubfetch_result_id(int index) noexcept
{
    return lvsf_result_text(index, &lvsf_result::id);
}

LVSUBFETCH_API int lvsubfetch_result_download_count(int index) noexcept
{
    // -1 keeps an unknown count apart from a true count of 0. The rating and the hearing-impaired
    // flag follow the same rule.
    return result_number(index, &lvsf_result::download_count, -1);
}

LVSUBFETCH_API int lvsubfetch_result_rating_permille(int index) noexcept
{
    return result_number(index, &lvsf_result::rating_permille, -1);
}

LVSUBFETCH_API int lvsubfetch_result_hearing_impaired(int index) noexcept
{
    return result_number(index, &lvsf_result::hearing_impaired, -1);
}

LVSUBFETCH_API int lvsubfetch_result_match_method(int index) noexcept
{
    // An index out of range gives the enumerator for unknown rather than -1, so a caller can
    // switch over the result without an extra case.
    return result_number(index, &lvsf_result::match_method, LVSF_MATCH_UNKNOWN);
}

LVSUBFETCH_API const char *lvsubfetch_result_uploader(int index) noexcept
{
    return lvsf_result_text(index, &lvsf_result::uploader);
}

LVSUBFETCH_API int lvsubfetch_result_fit(int index) noexcept
{
    return result_number(index, &lvsf_result::fit, LVSF_FIT_UNKNOWN);
}

LVSUBFETCH_API const char *lvsubfetch_results_json(void) noexcept
{
    return lvsf_results_json();
}

LVSUBFETCH_API int lvsubfetch_download(int index) noexcept
{
    lvsf_call_scope call;
    // index refers to the current result table, so a search that replaces the table makes older
    // indices meaningless.
    return lvsf_guard(LVSF_ERR_OOM, [&] { return lvsf_download(index); });
}

LVSUBFETCH_API const unsigned char *lvsubfetch_data(int index, size_t *len) noexcept
{
    // Gives a pointer into the library's own data with the byte count in len. The caller must not
    // free it.
    return lvsf_result_data(index, len);
}

} // extern "C"
