// Exports: local file hashes and sizes, hashes of chunks the shell read,
// and remote hashing.
#include "base/lvsf_guard.h"
#include "lvsubfetch.h"
#include "search/lvsf_rhash.h"
#include "transport/lvsf_cancel.h"

extern "C" {

LVSUBFETCH_API const char *lvsubfetch_hash_shooter(const char *path) noexcept
{
    // The hash itself is the return value, so there is no status code to check, unlike the chunk
    // variants below, which return an int and write to out_hex.
    return lvsf_local_hash_shooter(path);
}

LVSUBFETCH_API const char *lvsubfetch_hash_opensubtitles(const char *path) noexcept
{
    return lvsf_local_hash_osdb(path);
}

LVSUBFETCH_API int64_t lvsubfetch_file_size(const char *path) noexcept
{
    return lvsf_file_size(path);
}

LVSUBFETCH_API int lvsubfetch_hash_opensubtitles_chunks(const void *head, size_t head_len,
                                                        const void *tail, size_t tail_len,
                                                        int64_t total_size, char *out_hex,
                                                        size_t out_cap) noexcept
{
    // The OpenSubtitles hash adds the file size to sums over the first and last 64 KiB, so
    // total_size must be the size of the whole file and not head_len plus tail_len.
    return lvsf_hash_osdb_chunks(head, head_len, tail, tail_len, total_size, out_hex, out_cap);
}

LVSUBFETCH_API int lvsubfetch_hash_shooter_chunks(const void *block0, size_t len0,
                                                  const void *block1, size_t len1,
                                                  const void *block2, size_t len2,
                                                  const void *block3, size_t len3,
                                                  int64_t total_size, const char *fallback_name,
                                                  char *out_hex, size_t out_cap) noexcept
{
    // The four blocks go on in the order given, each with its own length. The Shooter hash joins
    // one digest per block, so swapping two blocks would change the result. fallback_name matters
    // for files too small to be hashed by blocks.
    return lvsf_hash_shooter_chunks(block0, len0, block1, len1, block2, len2, block3, len3,
                                    total_size, fallback_name, out_hex, out_cap);
}

LVSUBFETCH_API int lvsubfetch_hash_http_url(const char *url, const char *headers_json,
                                            unsigned int hash_mask, char *out_json,
                                            size_t out_cap) noexcept
{
    // Remote hashing runs inside a call scope and the guard, while the local and chunk hashes
    // above need neither.
    lvsf_call_scope call;
    return lvsf_guard(LVSF_ERR_OOM, [&] {
        return lvsf_hash_http_url(url, headers_json, hash_mask, out_json, out_cap);
    });
}

} // extern "C"
