/* lvsubfetch: subtitle and lyrics fetching for a media player.
 *
 * Every function runs on the caller's thread over process-wide state; call
 * the library from one thread at a time. Texts and bytes returned are owned
 * by the library; never free them. Functions returning int report an
 * LVSF_ERR_* code (0 on success) and leave a message in
 * lvsubfetch_last_error() on failure. */
#ifndef LVSUBFETCH_H
#define LVSUBFETCH_H

#include <stddef.h>
#include <stdint.h>

#include "tavrin_http.h"

#if defined(__GNUC__)
#define LVSUBFETCH_API __attribute__((visibility("default")))
#else
#define LVSUBFETCH_API
#endif

#if defined(__cplusplus)
#define LVSUBFETCH_NOEXCEPT noexcept
extern "C" {
#else
#define LVSUBFETCH_NOEXCEPT
#endif

/* Provider bits; a value names a provider only when exactly one is set. */
#define LVSF_P_SHOOTER 1
#define LVSF_P_OSDB 2
#define LVSF_P_SUBHUB 4
#define LVSF_P_NETEASE 8
#define LVSF_P_OSDB_REST 16
#define LVSF_P_STREMIO_OSDB 32
#define LVSF_P_SUBDL 64
#define LVSF_P_CLOUD 128

/* Error codes. */
#define LVSF_OK 0
#define LVSF_ERR_TRANSPORT 1
#define LVSF_ERR_HTTP 2
#define LVSF_ERR_PARSE 3
#define LVSF_ERR_EMPTY 4
#define LVSF_ERR_NOT_FOUND 5
#define LVSF_ERR_INVALID_ARG 6
#define LVSF_ERR_NO_IO 7
#define LVSF_ERR_OOM 8
#define LVSF_ERR_RESTRICTED 9
#define LVSF_ERR_NOT_ARMED 10

/* Provider statuses. */
#define LVSF_ST_NOT_QUERIED 0
#define LVSF_ST_WORKING 1
#define LVSF_ST_EMPTY 2
#define LVSF_ST_PARSED_NOTHING 3
#define LVSF_ST_DOWN 4
#define LVSF_ST_RESTRICTED 5

/* Match methods (lvsubfetch_result_match_method). */
#define LVSF_MATCH_UNKNOWN 0
#define LVSF_MATCH_HASH 1
#define LVSF_MATCH_FULLTEXT 2
#define LVSF_MATCH_IMDB 4

/* ---- version and diagnostics ---- */

/* "2.0.0". */
LVSUBFETCH_API const char *lvsubfetch_version(void) LVSUBFETCH_NOEXCEPT;
/* The last error message, "" when none. Valid until the next message. */
LVSUBFETCH_API const char *lvsubfetch_last_error(void) LVSUBFETCH_NOEXCEPT;
/* The last HTTP status seen by any request; 0 when none or after a transport failure. */
LVSUBFETCH_API int64_t lvsubfetch_last_http_code(void) LVSUBFETCH_NOEXCEPT;
/* "OK", "ERR_TRANSPORT", ... "ERR_NOT_ARMED"; "UNKNOWN" above 10. Static text. */
LVSUBFETCH_API const char *lvsubfetch_error_name(unsigned int code) LVSUBFETCH_NOEXCEPT;
/* "not-queried" ... "restricted"; "unknown" above 5. Static text. */
LVSUBFETCH_API const char *lvsubfetch_status_name(unsigned int status) LVSUBFETCH_NOEXCEPT;
/* The provider's status (LVSF_ST_*); 0 for a value that names no provider. */
LVSUBFETCH_API int lvsubfetch_provider_status(int provider) LVSUBFETCH_NOEXCEPT;
/* The provider's last HTTP status; 0 for a value that names no provider. */
LVSUBFETCH_API int64_t lvsubfetch_provider_http_code(int provider) LVSUBFETCH_NOEXCEPT;

/* ---- base URLs and lifecycle ---- */

/* Replaces a provider's base URL (http:// or https://); NULL restores the default. */
LVSUBFETCH_API int lvsubfetch_set_host(int provider, const char *base_url) LVSUBFETCH_NOEXCEPT;
/* The provider's base URL, "" for no provider. Valid until set_host for it or shutdown. */
LVSUBFETCH_API const char *lvsubfetch_host(int provider) LVSUBFETCH_NOEXCEPT;
/* Returns the library to its load-time state; it can be used again at once. Closes the
   built-in backend's idle connections. */
LVSUBFETCH_API void lvsubfetch_shutdown(void) LVSUBFETCH_NOEXCEPT;

/* ---- transport and credentials ---- */

/* Installs the shell's backend table (copied), or NULL for the built-in one, which keeps one
   connection per host between requests (with DNS answers and TLS sessions) until shutdown. */
LVSUBFETCH_API int lvsubfetch_set_http_backend(const tavrin_http *table) LVSUBFETCH_NOEXCEPT;
/* Installs a GET/POST face (copied), or NULL to uninstall every transport. Returns 0. */
LVSUBFETCH_API int lvsubfetch_set_io(const tavrin_io *face) LVSUBFETCH_NOEXCEPT;
/* Sets the User-Agent; NULL or "" restores "LUMENO PLAYER 2027 v2.0.0". */
LVSUBFETCH_API int lvsubfetch_set_user_agent(const char *user_agent) LVSUBFETCH_NOEXCEPT;
/* API key for LVSF_P_OSDB_REST or LVSF_P_SUBDL; NULL or "" clears it. Copied. */
LVSUBFETCH_API int lvsubfetch_set_provider_api_key(int provider, const char *key) LVSUBFETCH_NOEXCEPT;
/* Login for LVSF_P_OSDB_REST; a NULL or "" user clears it. Copied. */
LVSUBFETCH_API int lvsubfetch_set_provider_credentials(int provider, const char *user,
                                                       const char *password) LVSUBFETCH_NOEXCEPT;

/* ---- offline transport ---- */

/* Answers every request from dir/routes.txt and the files it names. */
LVSUBFETCH_API int lvsubfetch_set_fake_http(const char *dir) LVSUBFETCH_NOEXCEPT;
/* The older name of lvsubfetch_set_fake_http. */
LVSUBFETCH_API int lvsubfetch_set_fake_io(const char *dir) LVSUBFETCH_NOEXCEPT;
/* The last request's URL (secrets masked), or "". Valid until the next request. */
LVSUBFETCH_API const char *lvsubfetch_fake_last_url(void) LVSUBFETCH_NOEXCEPT;
/* The last request's body (secrets masked), or "". Valid until the next request. */
LVSUBFETCH_API const char *lvsubfetch_fake_last_body(void) LVSUBFETCH_NOEXCEPT;
/* The last request's headers as a JSON object, or "{}". Valid until the next request. */
LVSUBFETCH_API const char *lvsubfetch_fake_last_headers_json(void) LVSUBFETCH_NOEXCEPT;
/* Requests answered since the offline transport was installed. */
LVSUBFETCH_API int lvsubfetch_fake_request_count(void) LVSUBFETCH_NOEXCEPT;

/* ---- hashing ---- */

/* The Shooter hash of a local file, or NULL. Valid until the next local hash call. */
LVSUBFETCH_API const char *lvsubfetch_hash_shooter(const char *path) LVSUBFETCH_NOEXCEPT;
/* The OpenSubtitles hash (16 hex digits) of a local file, or NULL. Same lifetime. */
LVSUBFETCH_API const char *lvsubfetch_hash_opensubtitles(const char *path) LVSUBFETCH_NOEXCEPT;
/* The file's size in bytes, or -1. */
LVSUBFETCH_API int64_t lvsubfetch_file_size(const char *path) LVSUBFETCH_NOEXCEPT;
/* The OpenSubtitles hash from the first and last 64 KiB that the shell read. */
LVSUBFETCH_API int lvsubfetch_hash_opensubtitles_chunks(const void *head, size_t head_len,
                                                        const void *tail, size_t tail_len,
                                                        int64_t total_size, char *out_hex,
                                                        size_t out_cap) LVSUBFETCH_NOEXCEPT;
/* The Shooter hash from the four 4 KiB blocks that the shell read. */
LVSUBFETCH_API int lvsubfetch_hash_shooter_chunks(const void *block0, size_t len0,
                                                  const void *block1, size_t len1,
                                                  const void *block2, size_t len2,
                                                  const void *block3, size_t len3,
                                                  int64_t total_size, const char *fallback_name,
                                                  char *out_hex, size_t out_cap) LVSUBFETCH_NOEXCEPT;
/* Hashes a remote file by byte ranges; the result is a JSON document in out_json. */
LVSUBFETCH_API int lvsubfetch_hash_http_url(const char *url, const char *headers_json,
                                            unsigned int hash_mask, char *out_json,
                                            size_t out_cap) LVSUBFETCH_NOEXCEPT;

/* ---- languages ---- */

/* 71. */
LVSUBFETCH_API int lvsubfetch_lang_count(void) LVSUBFETCH_NOEXCEPT;
/* Row fields of the language table, "" outside 0..70. Static text. */
LVSUBFETCH_API const char *lvsubfetch_lang_iso6392(int index) LVSUBFETCH_NOEXCEPT;
LVSUBFETCH_API const char *lvsubfetch_lang_iso6391(int index) LVSUBFETCH_NOEXCEPT;
LVSUBFETCH_API const char *lvsubfetch_lang_name(int index) LVSUBFETCH_NOEXCEPT;
/* A comma list converted to OpenSubtitles XML-RPC codes. Valid until the next call. */
LVSUBFETCH_API const char *lvsubfetch_lang_to_osdb(const char *list) LVSUBFETCH_NOEXCEPT;
/* A comma list converted to OpenSubtitles REST codes. Valid until the next call. */
LVSUBFETCH_API const char *lvsubfetch_lang_to_rest(const char *list) LVSUBFETCH_NOEXCEPT;

/* ---- searching ---- */

/* First-generation search over Shooter, OpenSubtitles XML-RPC, hub and REST. */
LVSUBFETCH_API int lvsubfetch_search(const char *hash_shooter, const char *hash_osdb,
                                     int64_t file_size, const char *filename, const char *lang,
                                     int providers) LVSUBFETCH_NOEXCEPT;
/* Searches the hub: method 1 hash, 2 full text, 4 IMDb id. */
LVSUBFETCH_API int lvsubfetch_search_subhub(int method, const char *query, int64_t file_size,
                                            const char *languages) LVSUBFETCH_NOEXCEPT;
/* Searches lyrics; the result carries its LRC text at once. */
LVSUBFETCH_API int lvsubfetch_search_by_title(const char *title, const char *artist,
                                              const char *language) LVSUBFETCH_NOEXCEPT;
/* Extended search from one JSON request; results are merged and ranked. A
 * member "deadline_ms" (0 to 3600000; 0 or absent: none) bounds the whole
 * search: each request's time limits are cut to the time left, the providers
 * not yet asked when it passes are skipped (not-queried), and with no result
 * by then the call returns LVSF_ERR_TRANSPORT naming them. */
LVSUBFETCH_API int lvsubfetch_search_ex(const char *request_json) LVSUBFETCH_NOEXCEPT;

/* ---- results and downloads ---- */
/* Result texts are "" out of range and stay valid until the next search or shutdown. */

LVSUBFETCH_API int lvsubfetch_result_count(void) LVSUBFETCH_NOEXCEPT;
/* The result's LVSF_P_* bit; 0 out of range. */
LVSUBFETCH_API int lvsubfetch_result_provider(int index) LVSUBFETCH_NOEXCEPT;
LVSUBFETCH_API const char *lvsubfetch_result_filename(int index) LVSUBFETCH_NOEXCEPT;
LVSUBFETCH_API const char *lvsubfetch_result_language(int index) LVSUBFETCH_NOEXCEPT;
LVSUBFETCH_API const char *lvsubfetch_result_ext(int index) LVSUBFETCH_NOEXCEPT;
LVSUBFETCH_API const char *lvsubfetch_result_id(int index) LVSUBFETCH_NOEXCEPT;
/* -1 when unknown or out of range. */
LVSUBFETCH_API int lvsubfetch_result_download_count(int index) LVSUBFETCH_NOEXCEPT;
/* Rating in thousandths; -1 when unknown or out of range. */
LVSUBFETCH_API int lvsubfetch_result_rating_permille(int index) LVSUBFETCH_NOEXCEPT;
/* 1, 0, or -1 when unknown or out of range. */
LVSUBFETCH_API int lvsubfetch_result_hearing_impaired(int index) LVSUBFETCH_NOEXCEPT;
/* LVSF_MATCH_*; 0 out of range. */
LVSUBFETCH_API int lvsubfetch_result_match_method(int index) LVSUBFETCH_NOEXCEPT;
LVSUBFETCH_API const char *lvsubfetch_result_uploader(int index) LVSUBFETCH_NOEXCEPT;
/* The whole result table as one JSON document. Valid until the next call. */
LVSUBFETCH_API const char *lvsubfetch_results_json(void) LVSUBFETCH_NOEXCEPT;
/* Downloads the subtitle of a result; a second call sends nothing. */
LVSUBFETCH_API int lvsubfetch_download(int index) LVSUBFETCH_NOEXCEPT;
/* The downloaded bytes, or NULL when not downloaded; *len (may be NULL) gets their count. */
LVSUBFETCH_API const unsigned char *lvsubfetch_data(int index, size_t *len) LVSUBFETCH_NOEXCEPT;

/* ---- cloud ---- */

/* Arms (flag != 0) or disarms cloud writes; returns the new state. */
LVSUBFETCH_API int lvsubfetch_arm_writes(int flag) LVSUBFETCH_NOEXCEPT;
/* Stores the chosen subtitle tracks of a title. Needs armed writes. */
LVSUBFETCH_API int lvsubfetch_cloud_set_enabled(const char *user_id, int profile,
                                                const char *imdb_id, int season, int episode,
                                                const char *track_ids_csv) LVSUBFETCH_NOEXCEPT;
/* Reads the chosen subtitle tracks of a title into out_csv. */
LVSUBFETCH_API int lvsubfetch_cloud_get_enabled(const char *user_id, int profile,
                                                const char *imdb_id, int season, int episode,
                                                char *out_csv, size_t out_cap) LVSUBFETCH_NOEXCEPT;
/* Downloads a result and shares it to the cloud; the public URL goes to out_url. */
LVSUBFETCH_API int lvsubfetch_cloud_share(int index, const char *imdb_id, int season, int episode,
                                          char *out_url, size_t out_cap) LVSUBFETCH_NOEXCEPT;

#if defined(__cplusplus)
}
#endif

#endif
