/*
 * Exports two chunk hashes with C linkage, passing the caller's buffers to the hash unit
 * unchanged. Both send the unit's status through chunk_result, which turns it into a library code
 * and records the error text.
 */
#include "lvsf_rhash.h"

#include "hash/lvmhash.h"
#include "lvsf_core.h"

namespace {

// The export's code for a hash unit status, with the unit's message.
int chunk_result(const char *what, int status)
{
    // Returns before lvsf_set_err, so a success does not overwrite an earlier message.
    if (status == LVMHASH_OK)
        return LVSF_OK;
    lvsf_set_err("%s: %s", what, lvmhash_last_error());
    if (status == LVMHASH_ERR_TOO_SMALL)
        return LVSF_ERR_EMPTY;
    if (status == LVMHASH_ERR_OOM)
        return LVSF_ERR_OOM;
    // Any status not handled above ends up here as an invalid argument.
    return LVSF_ERR_INVALID_ARG;
}

} // namespace

extern "C" {

LVSUBFETCH_API int lvsubfetch_hash_opensubtitles_chunks(const void *head, size_t head_len,
                                                        const void *tail, size_t tail_len,
                                                        int64_t total_size, char *out_hex,
                                                        size_t out_cap) noexcept
{
    // The hash runs while the arguments are evaluated, before chunk_result is entered, so the
    // message read there belongs to this call.
    return chunk_result("hash_opensubtitles_chunks",
                        lvmhash_opensubtitles_chunks(head, head_len, tail, tail_len, total_size,
                                                     out_hex, out_cap));
}

LVSUBFETCH_API int lvsubfetch_hash_shooter_chunks(const void *block0, size_t len0,
                                                  const void *block1, size_t len1,
                                                  const void *block2, size_t len2,
                                                  const void *block3, size_t len3,
                                                  int64_t total_size, const char *fallback_name,
                                                  char *out_hex, size_t out_cap) noexcept
{
    return chunk_result("hash_shooter_chunks",
                        lvmhash_shooter_chunks(block0, len0, block1, len1, block2, len2, block3,
                                               len3, total_size, fallback_name, out_hex, out_cap));
}

} // extern "C"
