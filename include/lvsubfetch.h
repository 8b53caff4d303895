/* lvsubfetch: subtitle and lyrics fetching for a media player.
 *
 * Every function runs over process-wide state; call the library from one
 * thread at a time. The one exception is lvsubfetch_cancel: any thread, a
 * signal handler included, may call it at any time, also while another
 * thread is inside a call (and any thread may read lvsubfetch_was_cancelled). A search may ask its providers (and the hub its
 * languages) at once, each on a thread of its own that it joins before it
 * returns, when the installed transport can carry concurrent exchanges (the
 * built-in backend, or a tavrin_http table with TAVRIN_HTTP_CAP_CONCURRENT)
 * and the request allows it; everything else, a shell table without the
 * capability and the tavrin_io face included, runs on the caller's thread.
 * No thread of the library outlives the call that started it, and nothing
 * of it runs between calls. The built-in backend looks host names up
 * through c-ares on the exchange's own thread (hosts file, then the name
 * servers of resolv.conf, as the system's resolver does), so a cancel or a
 * deadline ends a lookup too; it leaves to libcurl's resolver, whose thread
 * it waits for, only a proxy's name, a name with non-ASCII letters, and a
 * name the name servers say has no address (another name source of the
 * system may know it). It does not use libcurl's quick exit, which would
 * leave that thread running past the call. Texts and bytes returned are owned
 * by the library; never free them. Functions returning int report an
 * LVSF_ERR_* code (0 on success) and leave a message in
 * lvsubfetch_last_error() on failure.
 *
 * Conventions that hold for every function below unless its comment says
 * otherwise:
 * - No function throws or aborts; running out of memory returns
 *   LVSF_ERR_OOM (8), sometimes with no message.
 * - Nothing needs initialising. Every search and download fails with
 *   LVSF_ERR_NO_IO (7) until a transport is installed.
 * - A failure sets the last error to one line naming the function or the
 *   provider ("search_ex: ...", "osdb-rest: HTTP 429: ..."). A success
 *   leaves the last error as it was: read it only after a failure. The
 *   four searches empty it when they start, lvsubfetch_download too.
 * - API keys, the password and the REST session token (each of 4 bytes or
 *   more) are registered secrets: every message and every offline
 *   recording shows them as "***", raw, percent- or form-encoded ("+" for a
 *   space), JSON-escaped or with HTML/XML character references ("&amp;",
 *   "&#x2F;"). Where secrets overlap or one starts another (a key set in
 *   pieces), one "***" covers them all.
 * - The library's own transient copies of a secret (request bodies, URLs
 *   and header lines, the answers to requests that carry one and their
 *   parsed documents) are overwritten before their memory is freed. Copies made
 *   by a shell's backend, or inside libcurl by the built-in one, are
 *   outside this.
 * - Texts passed in are read during the call and copied when kept; the
 *   shell may free them on return.
 * - Texts are whole or refused. A string of a JSON request (the members of
 *   lvsubfetch_search_ex, headers_json) holding an escaped NUL (\u0000) is
 *   refused with 6, the message naming it. A string of a service's JSON
 *   answer holding one counts as absent, as if the member were missing: a
 *   result whose id is such a string is dropped, a login token or a stored
 *   cloud value so is none (3). A lyric's text and base64 data are read
 *   whole (base64 with a NUL then fails to decode: 3). Since 2.2; before,
 *   lvsubfetch_search_ex and the answers' readers cut such a string there.
 * - The process's locale changes nothing: numbers in answers, requests and
 *   JSON are read and written with a decimal point, and case mapping is
 *   ASCII's, whatever setlocale() the shell called.
 * - Buffers the shell passes (out_hex, out_json, out_csv, out_url with
 *   their out_cap) are never kept. They hold "" after a failure, and a
 *   result that does not fit whole fails with LVSF_ERR_INVALID_ARG (6)
 *   rather than being cut.
 * - A provider argument names a provider only when it is exactly one of the
 *   LVSF_P_* bits; accessors answer any other value with 0 or "".
 * - A result index runs from 0 to lvsubfetch_result_count() - 1; accessors
 *   answer any other index with a neutral value ("", 0, -1 or NULL as
 *   stated) and set no error.
 * - HTTP: a backend returns redirects as they come. The library follows
 *   them (301, 302, 303, 307, 308; at most 4 in a row; a relative Location
 *   resolved against the current URL as RFC 3986 says) for Stremio
 *   searches, downloads from a direct link (Stremio, REST, SubDL) and remote
 *   hashing without extra headers; elsewhere a 3xx is an unaccepted status.
 *   Unless a comment says otherwise, of the final status 2xx is accepted;
 *   404 means nothing there (LVSF_ERR_NOT_FOUND, status reachable-but-empty);
 *   401, 403 and 406 mean refused (LVSF_ERR_RESTRICTED, status restricted);
 *   any other gives LVSF_ERR_HTTP and status down. A transport failure
 *   gives LVSF_ERR_TRANSPORT, status down and HTTP code 0. */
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

/* The header's version: that of the newest symbol set it declares
 * (LVSUBFETCH_2.3), which the pkg-config and CMake packages carry too. A
 * call marked "Since 2.1", "Since 2.2" or "Since 2.3" below is exported under that
 * version node; the others under LVSUBFETCH_1.0 or LVSUBFETCH_2.0.
 * lvsubfetch_version() keeps its
 * text, "2.0.0", whatever these say. Since 2.2. */
#define LVSUBFETCH_VERSION_MAJOR 2
#define LVSUBFETCH_VERSION_MINOR 3
#define LVSUBFETCH_VERSION_PATCH 0
/* 20300 for 2.3.0: compare with #if LVSUBFETCH_VERSION >= 20300. */
#define LVSUBFETCH_VERSION                                                             \
    (LVSUBFETCH_VERSION_MAJOR * 10000 + LVSUBFETCH_VERSION_MINOR * 100 + LVSUBFETCH_VERSION_PATCH)

/* Provider bits; a value names a provider only when exactly one is set. */
#define LVSF_P_SHOOTER 1       /* Shooter: by Shooter hash; Chinese or English */
#define LVSF_P_OSDB 2          /* OpenSubtitles XML-RPC: by hash and size, or by text */
#define LVSF_P_SUBHUB 4        /* the player maker's hub: by text, hash or IMDb id */
#define LVSF_P_NETEASE 8       /* Netease lyrics; lvsubfetch_search_by_title only */
#define LVSF_P_OSDB_REST 16    /* OpenSubtitles REST: needs an API key; login for downloads */
#define LVSF_P_STREMIO_OSDB 32 /* the Stremio OpenSubtitles addon: by IMDb id */
#define LVSF_P_SUBDL 64        /* SubDL: needs an API key; downloads are zip archives */
#define LVSF_P_CLOUD 128       /* the player maker's cloud store; remote hashing noted here */
/* The providers lvsubfetch_search_ex asks for a mask of 0: these, plus
 * LVSF_P_OSDB_REST and LVSF_P_SUBDL, each when its key is set. Since 2.2. */
#define LVSF_P_DEFAULT (LVSF_P_SHOOTER | LVSF_P_SUBHUB | LVSF_P_STREMIO_OSDB)

/* The extensions the library takes for subtitle files, lowercase, as the
 * items of an initialiser list: const char *exts[] = {LVSF_SUBTITLE_EXTS};
 * Since 2.2. */
#define LVSF_SUBTITLE_EXTS ".srt", ".ass", ".ssa", ".vtt", ".sub", ".smi", ".sami", ".txt", ".mpl", ".tmp", \
    ".sbv", ".dfxp", ".ttml", ".lrc"

/* Error codes. */
#define LVSF_OK 0
#define LVSF_ERR_TRANSPORT 1   /* the transport gave no answer, or a search deadline passed */
                               /* (or a cancel: lvsubfetch_was_cancelled tells it apart) */
#define LVSF_ERR_HTTP 2        /* an HTTP status the library does not accept */
#define LVSF_ERR_PARSE 3       /* an answer could not be read, or breaks a size limit */
#define LVSF_ERR_EMPTY 4       /* nothing to return: an empty subtitle, a file too small */
#define LVSF_ERR_NOT_FOUND 5   /* the services answered but found nothing */
#define LVSF_ERR_INVALID_ARG 6 /* a bad argument, or an out buffer too small; message names it */
#define LVSF_ERR_NO_IO 7       /* no transport, or the installed one cannot carry the request */
#define LVSF_ERR_OOM 8         /* out of memory */
#define LVSF_ERR_RESTRICTED 9  /* refused: key, login or quota (HTTP 401, 403, 406) */
#define LVSF_ERR_NOT_ARMED 10  /* a cloud operation before lvsubfetch_arm_writes(1) */

/* Provider statuses. */
#define LVSF_ST_NOT_QUERIED 0    /* not asked by the last search (also: skipped at a deadline) */
#define LVSF_ST_WORKING 1        /* answered with results */
#define LVSF_ST_EMPTY 2          /* answered with nothing, HTTP 404 included */
#define LVSF_ST_PARSED_NOTHING 3 /* answered with something that could not be read */
#define LVSF_ST_DOWN 4           /* no answer, or an unexpected HTTP status */
#define LVSF_ST_RESTRICTED 5     /* refused: no key, bad login, quota (401, 403, 406) */

/* Match methods (lvsubfetch_result_match_method). */
#define LVSF_MATCH_UNKNOWN 0  /* the provider did not say */
#define LVSF_MATCH_HASH 1     /* found by the video's hash: the same file */
#define LVSF_MATCH_FULLTEXT 2 /* found by a text (query or file name) */
#define LVSF_MATCH_IMDB 4     /* found by the IMDb id (and season, episode) */

/* Fits (lvsubfetch_result_fit; since 2.2): how a result (its file name and
 * what its service says of its video) fits the video of the search's file
 * name or query, as "fit" of the results JSON. */
#define LVSF_FIT_UNKNOWN 0 /* "unknown": the names and facts leave it open, or nothing to fit */
#define LVSF_FIT_OTHER 1   /* "other": a name or the service says another title, year or episode */
#define LVSF_FIT_EPISODE 2 /* "episode": title, year and episode agree */
#define LVSF_FIT_RELEASE 3 /* "release": and the release too (its group, or the video's release name) */

/* ---- version and diagnostics ---- */

/* "2.0.0": the library's specified version text, not the package's (the
 * LVSUBFETCH_VERSION_* macros above). */
LVSUBFETCH_API const char *lvsubfetch_version(void) LVSUBFETCH_NOEXCEPT;
/* The last error message, "" when none. Valid until the next message.
 * Never NULL; always the same 512-byte buffer, so its text changes with the
 * next failure, search, download, lvsubfetch_set_http_backend,
 * lvsubfetch_set_fake_http or lvsubfetch_shutdown. At most 511 bytes. */
LVSUBFETCH_API const char *lvsubfetch_last_error(void) LVSUBFETCH_NOEXCEPT;
/* The last HTTP status seen by any request; 0 when none or after a transport failure.
 * Noted for every exchange, redirect hops included; set to 0 by each search
 * and by shutdown, not by a download. After a search that asked its
 * providers at once, that of the last request in their fixed order. */
LVSUBFETCH_API int64_t lvsubfetch_last_http_code(void) LVSUBFETCH_NOEXCEPT;
/* "OK", "ERR_TRANSPORT", ... "ERR_NOT_ARMED"; "UNKNOWN" above 10. Static text.
 * A negative int passed here counts as above 10. */
LVSUBFETCH_API const char *lvsubfetch_error_name(unsigned int code) LVSUBFETCH_NOEXCEPT;
/* "not-queried" ... "restricted"; "unknown" above 5. Static text.
 * The names: not-queried, working, reachable-but-empty,
 * reachable-but-parsed-nothing, down, restricted. */
LVSUBFETCH_API const char *lvsubfetch_status_name(unsigned int status) LVSUBFETCH_NOEXCEPT;
/* The provider's status (LVSF_ST_*); 0 for a value that names no provider.
 * Set by the last search (every slot back to 0 when it starts), changed by
 * downloads and cloud calls of that provider, 0 again after shutdown. */
LVSUBFETCH_API int lvsubfetch_provider_status(int provider) LVSUBFETCH_NOEXCEPT;
/* The provider's name, "" for a value that names no provider. Static text.
 * "shooter", "osdb", "subhub", "netease", "osdb-rest", "stremio-osdb",
 * "subdl", "cloud": the names messages and the results JSON use. Since 2.1. */
LVSUBFETCH_API const char *lvsubfetch_provider_name(int provider) LVSUBFETCH_NOEXCEPT;
/* The provider's last HTTP status; 0 for a value that names no provider.
 * 0 also before any answer and after a transport failure; emptied like the
 * statuses. Remote hashing notes its range answers under LVSF_P_CLOUD. */
LVSUBFETCH_API int64_t lvsubfetch_provider_http_code(int provider) LVSUBFETCH_NOEXCEPT;
/* The provider's failure message from the last search, download or cloud
 * call that asked it (masked like the last error), "" when that call did
 * not fail for it or for a value that names no provider; emptied with the
 * statuses. A failure is a code of 1, 2, 3, 4 or 9 (and 5 outside a search,
 * where nothing found is no failure), so a shell can say "subdl: ...;
 * osdb-rest: HTTP 403: ..." after a search that found something elsewhere.
 * It starts with the provider's name ("subdl: transport: ..."), and for a
 * refusal whose body is JSON with a "message" it gives that text where the
 * last error quotes the body. A provider a cancel or deadline left
 * not-queried has none.
 * A cloud share that fails in its download notes the result's provider.
 * Valid until the provider's next message or shutdown. Since 2.1. */
LVSUBFETCH_API const char *lvsubfetch_provider_message(int provider) LVSUBFETCH_NOEXCEPT;

/* ---- base URLs and lifecycle ---- */

/* Replaces a provider's base URL (http:// or https://); NULL restores the default.
 * base_url is copied, trailing "/" removed (never within its first 8
 * characters); providers append their own paths to it. For LVSF_P_OSDB and
 * LVSF_P_OSDB_REST the provider's session is dropped (the next request logs
 * in again). Returns 0; 6 when provider is not one LVSF_P_* bit or base_url
 * does not start with exactly "http://" or "https://" ("" included); 8 with
 * no message, the old value kept. */
LVSUBFETCH_API int lvsubfetch_set_host(int provider, const char *base_url) LVSUBFETCH_NOEXCEPT;
/* The provider's base URL, "" for no provider. Valid until set_host for it or shutdown.
 * The shell's value when set, else the built-in default. */
LVSUBFETCH_API const char *lvsubfetch_host(int provider) LVSUBFETCH_NOEXCEPT;
/* Returns the library to its load-time state; it can be used again at once.
 * Frees the results, the results JSON and the offline transport's state;
 * forgets the transport, the User-Agent, base URLs, keys, login and
 * provider sessions (secrets overwritten before they are freed); drops the
 * built-in backend's pooled connections; disarms cloud writes; removes the
 * interrupt and outcome callbacks; empties the last error, statuses and
 * HTTP codes. Result texts and data, the results
 * JSON, base URL texts and offline recordings given out before are then
 * invalid. */
LVSUBFETCH_API void lvsubfetch_shutdown(void) LVSUBFETCH_NOEXCEPT;
/* Stops the call in progress; 1 when one was running, 0 when none was.
 * May be called from any thread at any time, from a signal handler too,
 * while another thread is inside the library (lock-free, async-signal-safe).
 * A call in progress is one of the four searches, lvsubfetch_download,
 * lvsubfetch_hash_http_url or a cloud call. It stops as if a search
 * deadline had just passed: no further request is sent; the exchange
 * running ends within 100 ms with the built-in backend, while it looks its
 * host name up too (see the threading rule at the top; also behind a
 * shell's wrapper of lvsubfetch_builtin_http), and at its next callback
 * with a shell's backend (on_header or on_body returns non-zero). A search
 * keeps the results found so far and leaves the providers it cut off or did
 * not ask not-queried, with the HTTP codes they had, as "deadline_ms" does.
 * A provider that had answered but whose next request it stopped counts as
 * cut off too. A call left with nothing fails with LVSF_ERR_TRANSPORT (1),
 * never 5, and a message that says it was cancelled ("transport: cancelled
 * (lvsubfetch_cancel)", or for a search "search_ex: cancelled; no answer
 * from: ...; not asked: ...", led by the search's name as its other messages
 * are, each part only when it names someone). A call that had returned is not
 * touched. With no call in progress it does nothing: the next call starts
 * as usual, as every call does, uncancelled. Since 2.1. */
LVSUBFETCH_API int lvsubfetch_cancel(void) LVSUBFETCH_NOEXCEPT;
/* Sets the interrupt callback, as FFmpeg's AVIOInterruptCB: while a call that
 * lvsubfetch_cancel can stop runs, the library asks cb(opaque), and a
 * non-zero answer stops that call as lvsubfetch_cancel does, with
 * "cancelled (interrupt)" in its message ("transport: cancelled
 * (interrupt)", "search_ex: cancelled; ..."). cb NULL removes it. It is
 * asked before each request is sent, so a call made while it answers
 * non-zero sends nothing; at least every 25 ms while an exchange of the
 * built-in backend runs (also behind a shell's wrapper of
 * lvsubfetch_builtin_http); and at each callback (on_header, on_body) of a
 * shell's backend, whose exchange therefore ends at its next callback. Once
 * it has answered non-zero it is not asked again in that call. It is never
 * asked between calls, so a worker thread that sets its flag when the user
 * moves on needs no lock around its calls: the next call made while the
 * flag is up sends nothing. It runs on the call's threads: the calling
 * one and, in a search that asks its providers at once, the threads the
 * library started for the call, several at once; it must be thread-safe,
 * return soon and call nothing of the library but lvsubfetch_cancel. Set it
 * between calls; shutdown removes it. Since 2.2. */
LVSUBFETCH_API void lvsubfetch_set_interrupt(int (*cb)(void *), void *opaque) LVSUBFETCH_NOEXCEPT;
/* 1 when the last call that lvsubfetch_cancel can stop was stopped by a
 * cancel or the interrupt (a request left unsent or an exchange ended for
 * it), whatever it returned; else 0 (also when a cancel came after the
 * call's last check). Set as each such call ends; other functions leave
 * it; 0 after shutdown. It tells a cancelled call's LVSF_ERR_TRANSPORT from a
 * transport failure, and a search cut short (it may return 0 with the
 * results found before the cancel) from a whole one. Any thread may read
 * it. Since 2.2. */
LVSUBFETCH_API int lvsubfetch_was_cancelled(void) LVSUBFETCH_NOEXCEPT;

/* ---- transport and credentials ---- */

/* Installs the shell's backend table (copied), or NULL for the built-in one,
 * which keeps the connections its requests opened, up to 32 idle ones
 * (several per host when a search asked at once), between requests (with
 * DNS answers and the CA store, loaded once while the first connection is
 * set up) until shutdown; a new connection makes a full TLS handshake.
 * When a kept connection closes without answering, the built-in backend
 * sends a GET or HEAD again on a new one, but never a POST: that fails with
 * LVSF_ERR_TRANSPORT (1), sent once.
 * The table needs struct_size >= 32, abi TAVRIN_HTTP_ABI and request; it is
 * copied at once, but its ctx and functions must stay valid until another
 * transport is installed or shutdown (tavrin_http.h says what a backend
 * must do). Replaces any transport; on success provider sessions are
 * dropped and the last error emptied. Returns 0; 6 for a table that is not
 * valid (the transport stays as it was); 7 for NULL on a build without a
 * built-in backend, and then no transport is left installed. */
LVSUBFETCH_API int lvsubfetch_set_http_backend(const tavrin_http *table) LVSUBFETCH_NOEXCEPT;
/* The built-in libcurl backend's table, or NULL in a build without one.
 * Static, valid for the process: the table lvsubfetch_set_http_backend(NULL)
 * installs. A shell may wrap it (to show progress or log requests) and
 * install its wrapper, which calls this table's request and free_buf with
 * this table's ctx. Its exchanges share the built-in pool of connections
 * (dropped by lvsubfetch_shutdown) and end at lvsubfetch_cancel. Since 2.1. */
LVSUBFETCH_API const tavrin_http *lvsubfetch_builtin_http(void) LVSUBFETCH_NOEXCEPT;
/* Installs a GET/POST face (copied), or NULL to uninstall every transport. Returns 0.
 * A face carries no request headers: OpenSubtitles REST, SubDL and remote
 * hashing are then refused with 7. A face whose ctx points to a valid
 * tavrin_io_bridge installs the table it carries instead. A face without
 * get or post counts as no transport. ctx and the functions must stay
 * valid as for a backend. Leaves provider sessions and the last error. */
LVSUBFETCH_API int lvsubfetch_set_io(const tavrin_io *face) LVSUBFETCH_NOEXCEPT;
/* Sets the User-Agent; NULL or "" restores "LUMENO PLAYER 2027 v2.0.0".
 * Copied; sent on every request. Returns 0; 6 for a text over 500 bytes or
 * holding control bytes (TAB, CR, LF, DEL included), the old value kept; 8
 * with the old value kept. */
LVSUBFETCH_API int lvsubfetch_set_user_agent(const char *user_agent) LVSUBFETCH_NOEXCEPT;
/* API key for LVSF_P_OSDB_REST or LVSF_P_SUBDL; NULL or "" clears it. Copied.
 * A key becomes a secret. Setting or clearing the REST key drops the REST
 * session. With a key set, lvsubfetch_search_ex asks that provider by
 * default (lvsubfetch_search: the REST key only). Returns 0; 6 for another provider, or a key over
 * 256 bytes or holding a space or control bytes (the old key kept); 8 with
 * nothing kept. */
LVSUBFETCH_API int lvsubfetch_set_provider_api_key(int provider, const char *key) LVSUBFETCH_NOEXCEPT;
/* Login for LVSF_P_OSDB_REST; a NULL or "" user clears it. Copied.
 * A NULL password counts as "". The password becomes a secret; the login
 * is used by REST downloads. The old login and the REST session are
 * dropped first. Returns 0; 6 for another provider, or with a user, for a
 * user or password that is not valid UTF-8 (nothing changes; the message
 * names the argument); 8 with no login kept. */
LVSUBFETCH_API int lvsubfetch_set_provider_credentials(int provider, const char *user,
                                                       const char *password) LVSUBFETCH_NOEXCEPT;

/* ---- offline transport ---- */

/* Answers every request from dir/routes.txt and the files it names.
 * The routes are read at once (format: docs/integration.md); the files
 * they name are read per request. On success it replaces any transport;
 * provider sessions, recordings and the request count start afresh; the
 * last error is emptied. A request no route matches fails as a
 * transport failure. Returns 0; 6 when dir is NULL or "" (nothing
 * changes), or when dir is too long or routes.txt cannot be read or holds
 * no route (an offline transport installed before then has no routes left
 * and fails every request; any other transport stays). */
LVSUBFETCH_API int lvsubfetch_set_fake_http(const char *dir) LVSUBFETCH_NOEXCEPT;
/* The older name of lvsubfetch_set_fake_http. */
LVSUBFETCH_API int lvsubfetch_set_fake_io(const char *dir) LVSUBFETCH_NOEXCEPT;
/* The last request's URL (secrets masked), or "". Valid until the next request.
 * Also until another transport is installed, or shutdown. */
LVSUBFETCH_API const char *lvsubfetch_fake_last_url(void) LVSUBFETCH_NOEXCEPT;
/* The last request's body (secrets masked), or "". Valid until the next request.
 * Read as text: NUL bytes in it show as ".". Lifetime as fake_last_url. */
LVSUBFETCH_API const char *lvsubfetch_fake_last_body(void) LVSUBFETCH_NOEXCEPT;
/* The last request's headers as a JSON object, or "{}". Valid until the next request.
 * One member per header line, name as sent, value with secrets masked and
 * Authorization shown as "***". Lifetime as fake_last_url. */
LVSUBFETCH_API const char *lvsubfetch_fake_last_headers_json(void) LVSUBFETCH_NOEXCEPT;
/* Requests answered since the offline transport was installed.
 * Every exchange counts, redirect hops and unmatched requests included. */
LVSUBFETCH_API int lvsubfetch_fake_request_count(void) LVSUBFETCH_NOEXCEPT;

/* ---- hashing ---- */

/* The Shooter hash of a local file, or NULL. Valid until the next local hash call.
 * Four MD5s in hex joined by ";". NULL, with a message, when path is NULL or
 * "", names a directory or cannot be opened, or the file has 8192 bytes or
 * fewer (no Shooter hash; lvsubfetch_hash_shooter_chunks takes a name for
 * those). The buffer is shared with lvsubfetch_hash_opensubtitles. */
LVSUBFETCH_API const char *lvsubfetch_hash_shooter(const char *path) LVSUBFETCH_NOEXCEPT;
/* The OpenSubtitles hash (16 hex digits) of a local file, or NULL. Same lifetime.
 * Lower-case hex. NULL, with a message, when path is NULL or "", names a
 * directory or cannot be opened. Any size, 0 included. */
LVSUBFETCH_API const char *lvsubfetch_hash_opensubtitles(const char *path) LVSUBFETCH_NOEXCEPT;
/* The file's size in bytes, or -1.
 * -1 with no message for a NULL or "" path; -1 with "file_size: cannot
 * open" for a directory or a file that cannot be opened. */
LVSUBFETCH_API int64_t lvsubfetch_file_size(const char *path) LVSUBFETCH_NOEXCEPT;
/* The OpenSubtitles hash from the first and last 64 KiB that the shell read.
 * head and tail each hold at least min(total_size, 65536) bytes: the file's
 * first ones and its last ones (the last of tail's tail_len bytes are used).
 * They may be NULL when total_size is 0. out_hex receives 16 lower-case hex
 * digits and a NUL (out_cap >= 17); out_hex NULL with out_cap 0 only
 * checks. Returns 0; 6 for a negative total_size, a short or NULL chunk, a
 * NULL out_hex with out_cap > 0, or out_cap too small. */
LVSUBFETCH_API int lvsubfetch_hash_opensubtitles_chunks(const void *head, size_t head_len,
                                                        const void *tail, size_t tail_len,
                                                        int64_t total_size, char *out_hex,
                                                        size_t out_cap) LVSUBFETCH_NOEXCEPT;
/* The Shooter hash from the four 4 KiB blocks that the shell read.
 * The blocks start at offsets 4096, 2 * (total_size / 3), total_size / 3 and
 * total_size - 8192, in that order, each 4096 bytes long; a block the file
 * cannot fill is hashed as zeros and may be passed with length 0, its real
 * length or 4096. out_hex receives 131 characters and a NUL (out_cap >= 132).
 * A file of 8192 bytes or fewer has no block hash: with fallback_name
 * (UTF-8) the result is the decimal stable hash of that name, the blocks
 * unread. Returns 0; 4 for such a file without fallback_name; 6 for a
 * negative total_size, a block that is NULL or short, a fallback_name that
 * is not UTF-8, a NULL out_hex with out_cap > 0, or out_cap too small. */
LVSUBFETCH_API int lvsubfetch_hash_shooter_chunks(const void *block0, size_t len0,
                                                  const void *block1, size_t len1,
                                                  const void *block2, size_t len2,
                                                  const void *block3, size_t len3,
                                                  int64_t total_size, const char *fallback_name,
                                                  char *out_hex, size_t out_cap) LVSUBFETCH_NOEXCEPT;
/* Hashes a remote file by byte ranges; the result is a JSON document in out_json.
 * url: http:// or https://. headers_json: NULL or "" for none, else at most
 * 32 extra request headers, as an object {"Cookie": "a=b"} or an array
 * ["Cookie: a=b"] of strings; token names, no control bytes in values.
 * With extra headers no redirect is followed, so they never reach another
 * server. Every line is sent as given: a Host line goes out in place of the
 * URL's host (as curl -H sends it); the built-in backend writes
 * Content-Length and Accept-Encoding itself. hash_mask: 1 OpenSubtitles,
 * 2 Shooter, 3 both; 0 means 3.
 * The GETs ask for 64 KiB at the start, 64 KiB at the end (not asked when
 * the file has 65536 bytes or fewer) and each 4 KiB Shooter block that
 * lies in neither: at most 4 requests and 139264 bytes. Each answer must
 * be a 206 with "Content-Range: bytes first-last/total" starting at the
 * asked offset (the first two answers with the same total), exactly the
 * bytes asked (fewer at the file's end), no Content-Encoding other than
 * "identity" (every Content-Encoding line counts), and the same validator
 * as the first answer: its ETag, else its Last-Modified date, of the same
 * kind and value (an answer that carries none where the first carried one,
 * or one where the first carried none, counts as a change). When no answer
 * carries a validator, a replacement of the file by another of the same
 * size between the requests cannot be seen.
 * On success out_json holds, compact and in this order:
 *   "osdb"      string, 16 hex digits; "" when not asked for
 *   "shooter"   string, 131 characters; "" when not asked for or the file
 *               has 8192 bytes or fewer
 *   "file_size" integer, the Content-Range total
 *   "requests"  integer, range requests sent
 *   "bytes"     integer, body bytes received
 * Returns 0; 6 for a bad url, out_json NULL or out_cap < 2, hash_mask
 * above 3, bad headers_json, or out_cap too small for the document (then
 * after all requests); 7 without a transport or through a tavrin_io face;
 * 1 for a transport failure; 5 when the server answers 200 (it ignored
 * Range; the transfer stops after the first piece) or any other status but
 * 206, meaning: search by title or IMDb id instead; 3 for a 206 without a
 * usable Content-Range, a body of the wrong length, a compressed answer,
 * or a file whose size or validator changed between requests ("the file
 * changed between requests (its ETag differs)", "... (the first answer
 * carried an ETag, a later one none)"); 8.
 * The range requests are made under LVSF_P_CLOUD: its HTTP code (and the
 * last HTTP code) shows the last answer. The last error is not emptied on
 * success. */
LVSUBFETCH_API int lvsubfetch_hash_http_url(const char *url, const char *headers_json,
                                            unsigned int hash_mask, char *out_json,
                                            size_t out_cap) LVSUBFETCH_NOEXCEPT;

/* ---- languages ---- */

/* 71. */
LVSUBFETCH_API int lvsubfetch_lang_count(void) LVSUBFETCH_NOEXCEPT;
/* Row fields of the language table, "" outside 0..70. Static text.
 * iso6392: the three-letter code the services use ("eng", "chi", "pob");
 * iso6391: the two-letter code ("en"); name: the English name. */
LVSUBFETCH_API const char *lvsubfetch_lang_iso6392(int index) LVSUBFETCH_NOEXCEPT;
LVSUBFETCH_API const char *lvsubfetch_lang_iso6391(int index) LVSUBFETCH_NOEXCEPT;
LVSUBFETCH_API const char *lvsubfetch_lang_name(int index) LVSUBFETCH_NOEXCEPT;
/* A comma list converted to OpenSubtitles XML-RPC codes. Valid until the next call.
 * Each item, leading spaces skipped, ending at its first space ("en fr" is
 * en, as every language list reads it) and case ignored, is a two- or three-letter
 * code of the table ("chn" counts as "chi") or a language tag with a region
 * or script after '-' or '_': as the aliases below hold it ("pt-BR" is
 * "pob", "zh-TW" "zht"), else the tag without its last subtag, down to the
 * primary language ("en-US" is "eng", "zh-Hant-TW" "zht"). An item becomes
 * its three-letter code, unknown items are dropped, and the list ends
 * before it would pass 510 bytes. "" for NULL. The XML-RPC and hub searches reuse the same
 * buffer, so a search replaces the text too. */
LVSUBFETCH_API const char *lvsubfetch_lang_to_osdb(const char *list) LVSUBFETCH_NOEXCEPT;
/* A comma list converted to OpenSubtitles REST codes. Valid until the next call.
 * Items as for lang_to_osdb plus the usual aliases ("zh-cn", "pt-br", ...),
 * which every language list of a search follows too (a tag the aliases
 * lack counts as its primary language there as well: "en-US" searches
 * English everywhere; Shooter asks in Chinese for a first tag of Chinese);
 * each becomes its REST code (two-letter, or "zh-cn", "zh-tw", "ze",
 * "pt-br", "pt-pt"), unknown items and repeats are dropped. "" for NULL. */
LVSUBFETCH_API const char *lvsubfetch_lang_to_rest(const char *list) LVSUBFETCH_NOEXCEPT;
/* The language tag of one code as a user writes it, in the form of
 * lvsubfetch_result_language_tag ("en", "pt-BR", "pt", "zh-CN", "zh-TW",
 * "ze"), so that a player can compare its user's choice with its results.
 * Spaces around the code and ASCII case are ignored. Tried in this order:
 * a 3- or 2-letter code of the table, an alias of lvsubfetch_lang_to_rest,
 * a REST or SubDL code ("por", "pt-BR", "pt_br", "pb", "br_pt": all
 * Brazilian, never Breton, which is "br" or "bre"); a tag with a region or
 * script the aliases lack, as its primary language ("en-US" is "en",
 * "zh-Hant-TW" "zh-TW"); a row's English name, whole ("Portuguese" is "pt",
 * "Portuguese (BR)" "pt-BR") or before its parenthesis ("Chinese" is
 * "zh-CN"). "und" for NULL, "", a list and anything else. Static text.
 * Since 2.2. */
LVSUBFETCH_API const char *lvsubfetch_lang_tag(const char *code) LVSUBFETCH_NOEXCEPT;

/* ---- searching ---- */
/* Each search first empties the results, the last error, the last HTTP code
 * and every provider's status and HTTP code, whatever it returns. It asks
 * its providers in a fixed order, or all at once as the top of this file
 * says, with the same outcome whatever order their answers come in; a
 * provider's failure never stops the next, and its status and message stay. It returns 0 when any result was
 * found (others may have failed: see their statuses); 5 when every
 * provider asked answered empty; else the code of the first provider, in
 * asking order, that returned neither 0 nor 5, with that provider's message
 * as the last error; else 5; but 1 when a cancel or a deadline stopped it
 * before every provider answered (lvsubfetch_cancel). A requested REST or
 * SubDL provider without its API key ends restricted (9). Languages are
 * comma lists of codes (two- or three-letter, or aliases such as "zh-cn"
 * and "pt-br"); each provider converts them to its own codes and drops
 * those it cannot use. Results live as the next section says. */

/* The outcome callback of lvsubfetch_set_outcome_callback. Since 2.2. */
typedef void (*lvsubfetch_outcome_fn)(void *opaque, int provider, int status, int result_count);
/* Sets the outcome callback: told of each provider's outcome as its part of
 * a search ends, so that a player can show a first subtitle before the
 * slowest provider has answered, and stop waiting through the interrupt of
 * lvsubfetch_set_interrupt once it is satisfied (the search then returns
 * with the results found so far, as a cancel says). cb NULL removes it.
 * Called once for each provider a search asks (any of the four; one
 * skipped at a deadline or a cancel is not asked), with its LVSF_P_* bit,
 * the status it ended with (LVSF_ST_*; not-queried when a deadline or a
 * cancel cut its request off) and the number of results it found (before
 * the search merges duplicates and keeps at most 256). The calls come in
 * the order the providers end, not in the fixed order; the search's code,
 * last error, results, statuses and messages are those it gives without a
 * callback, and the results are readable only once it has returned. Called
 * on the thread that ran the provider: the calling one or, in a search that
 * asks its providers at once, a thread the library started for the call;
 * never two at once and never after the search returns. It must return
 * soon and call nothing of the library but lvsubfetch_cancel; it may raise
 * the flag the interrupt reads. Set it between calls; shutdown removes it.
 * Since 2.2. */
LVSUBFETCH_API void lvsubfetch_set_outcome_callback(lvsubfetch_outcome_fn cb,
                                                    void *opaque) LVSUBFETCH_NOEXCEPT;

/* First-generation search over Shooter, OpenSubtitles XML-RPC, hub and REST.
 * Asked at once when the transport can carry it.
 * providers: a mask of LVSF_P_SHOOTER, _OSDB, _SUBHUB, _OSDB_REST; 0 means
 * SHOOTER | SUBHUB, plus OSDB_REST when its key is set. "" counts as NULL
 * and file_size counts only above 0. Each provider is asked when its bit is
 * set and it can use what was given: Shooter a hash_shooter; XML-RPC and
 * REST hash_osdb with file_size, or filename; the hub a filename (by text).
 * A filename that is a path is sent as its last component: the folders stay
 * with the player. Returns as above, or 6 for other bits, for none of
 * hash_shooter, hash_osdb and filename, or when no requested provider can
 * use them; 7 without a transport. */
LVSUBFETCH_API int lvsubfetch_search(const char *hash_shooter, const char *hash_osdb,
                                     int64_t file_size, const char *filename, const char *lang,
                                     int providers) LVSUBFETCH_NOEXCEPT;
/* Searches the hub: method 1 hash, 2 full text, 4 IMDb id.
 * query: the hash the hub indexes (1, with file_size > 0), a name (2), or
 * any text holding the IMDb id's digits (4). Languages: NULL or none known
 * asks in English. Returns as above, or 6 for another method, an empty
 * query, a hash search without file_size or an IMDb query without digits;
 * 7 without a transport. Results always show LVSF_MATCH_FULLTEXT. */
LVSUBFETCH_API int lvsubfetch_search_subhub(int method, const char *query, int64_t file_size,
                                            const char *languages) LVSUBFETCH_NOEXCEPT;
/* Searches lyrics; the result carries its LRC text at once.
 * title is cleaned first (a leading track number dropped; cut at "(", "[",
 * ":", " & " or "feat."); artist (may be NULL) narrows the search. One
 * result of LVSF_P_NETEASE, ext ".lrc", its language the language given
 * (or ""), already downloaded: lvsubfetch_data gives the text. Returns as
 * above, or 6 for an empty title (also after cleaning); 7 without a
 * transport; 5 when no song matches or it has no LRC lyric (instrumental,
 * placeholder); 2 when the service refuses (a "code" other than 200). */
LVSUBFETCH_API int lvsubfetch_search_by_title(const char *title, const char *artist,
                                              const char *language) LVSUBFETCH_NOEXCEPT;
/* Extended search from one JSON request; results are merged and ranked. A
 * member "concurrent" (true or false; absent: true) set to false asks the
 * providers one after another in the order below. A member "deadline_ms"
 * (0 to 3600000; 0 or absent: none) bounds the whole search, every provider
 * at once: each request's time limits are cut to the time left, the providers
 * not yet asked when it passes are skipped (not-queried), and with no result
 * by then the call returns LVSF_ERR_TRANSPORT naming them. A provider whose
 * request it cut off or refused stays not-queried and keeps the HTTP code of
 * its earlier answers, unless it had found something (the hub, a language of
 * which may have answered before another was left unasked).
 *
 * request_json is one JSON object; other members are ignored. A string
 * member that is not a string or is "" counts as absent. A number member
 * may be a JSON integer, a real (truncated toward 0), a string holding
 * only an integer ("5"), or null (0); anything else is refused.
 *   "imdb_id"      string or integer: "tt0111161", "111161", 111161, or a
 *                  text holding "tt" and the digits; 1 to 10 digits after
 *                  leading zeros
 *   "season"       number, 0 to 100000 (0: none)
 *   "episode"      number, 0 to 100000 (0: none)
 *   "query"        string, free text
 *   "filename"     string, the video's file name; the text when no query.
 *                  A path is cut after its last '/' or '\\': only the
 *                  name goes to the services (none when it ends in one)
 *   "hash_osdb"    string, exactly 16 hex digits (either case)
 *   "hash_shooter" string, passed to Shooter unchecked
 *   "lang"         string, comma list of language codes
 *   "file_size"    number, 0 or more (needed with hash_osdb)
 *   "providers"    number, a mask of SHOOTER, OSDB, SUBHUB, OSDB_REST,
 *                  STREMIO_OSDB, SUBDL; 0 or absent: LVSF_P_DEFAULT
 *                  (SHOOTER | SUBHUB | STREMIO_OSDB), plus OSDB_REST and
 *                  SUBDL when their keys are set
 *   "deadline_ms"  number, 0 to 3600000, as above
 *   "rank"         string, "fit" (absent: the same) or "downloads"
 *   "concurrent"   boolean, as above (since 2.1)
 * It needs imdb_id, query, filename, hash_shooter, or hash_osdb with
 * file_size. Order and conditions: Stremio (imdb_id), REST (text, imdb_id
 * or hash_osdb with file_size), SubDL (text or imdb_id), Shooter
 * (hash_shooter), XML-RPC (hash_osdb with file_size, or text), the hub
 * (text; once per language, the first 4). Duplicates of one provider are
 * merged; results are ranked by match method (hash, IMDb, text, unknown),
 * then by fit (below), then downloads (most first), then not
 * hearing-impaired first, then in the order found.
 * The fit: with a "filename", else a "query" (its title, year, season and
 * episode read from the text; "season" and "episode" over what it says),
 * each result's file name and the service's release name for it are read
 * the same way (title, year, S01E03 / 1x03 / S05E01E02 episodes, release
 * group after the last hyphen or in brackets, source, resolution, codec,
 * CD1 / Part 2 parts, a country after the title), and what the service says
 * of the video (title, year, IMDb id, season, episode) is compared with the
 * request's (its imdb_id, season and episode) and the video's name. Within
 * a match method come first the results that agree (by a name, or by the
 * service's IMDb id, season and episode being the request's), then those
 * that leave it open (no title or no episode, one half of a double
 * episode, a bare name, a fragment of the title), then those whose name
 * says another title, year, country or episode, last those the service
 * files under another IMDb id, season or episode (hash matches too: they
 * are kept, never first while an agreeing one is listed). Among equals a
 * pre-release (R5, R6, CAM, TS, TC, screener) goes after the others unless
 * the video is one, then another part of a split release than the video's,
 * then more of the release agreeing comes first: the service's release
 * name being the video's file name outweighs the rest, the group outweighs
 * source, resolution and codec together, source outweighs resolution and
 * codec, resolution outweighs codec. Without a file name or query, or with
 * "rank": "downloads", the order leaves the fit out.
 * Returns as above, or 6: "search_ex: request_json is empty", "... is not
 * JSON", "... must be an object", "season/episode/file_size/providers must
 * be non-negative integers" (providers above 65535 included), "deadline_ms
 * must be an integer from 0 to 3600000", "rank must be \"fit\" or
 * \"downloads\"", "concurrent must be true or false", "imdb_id is not an IMDb id
 * (tt0111161)", "hash_osdb must be 16 hex digits", "needs imdb_id, query,
 * filename, hash_shooter or hash_osdb + file_size", "providers must be a
 * mask of ..." (other bits), "query holds a NUL character (\u0000)" (any
 * string member above), "no requested provider can use the given
 * identifiers"; 7 without a transport; 1 "search_ex: deadline of N ms
 * passed; no answer from: ...; not asked: ..." as above (the providers cut
 * off, then those not asked; either part only when it names one). */
LVSUBFETCH_API int lvsubfetch_search_ex(const char *request_json) LVSUBFETCH_NOEXCEPT;

/* ---- results and downloads ---- */
/* Result texts are "" out of range and stay valid until the next search or shutdown.
 * A download may give a result new texts (SubDL and the hub learn the real
 * file name, extension or language); pointers given out before stay valid
 * too, until the next search or shutdown. A search keeps at most 256
 * results and drops any further ones without a message. */

LVSUBFETCH_API int lvsubfetch_result_count(void) LVSUBFETCH_NOEXCEPT;
/* The result's LVSF_P_* bit; 0 out of range. */
LVSUBFETCH_API int lvsubfetch_result_provider(int index) LVSUBFETCH_NOEXCEPT;
/* The subtitle's file name, its language code, its extension (".srt") and
 * the provider's id of it. */
LVSUBFETCH_API const char *lvsubfetch_result_filename(int index) LVSUBFETCH_NOEXCEPT;
LVSUBFETCH_API const char *lvsubfetch_result_language(int index) LVSUBFETCH_NOEXCEPT;
/* The result's language as one tag, whatever code its provider used.
 * The language table's ISO 639-1 code, with the region where its row has
 * one: "en", "pt-BR", "zh-CN", "zh-TW" ("pt" is Portuguese of Portugal);
 * "und" when the result's code is empty or not one the table knows: its 3-
 * and 2-letter codes, the aliases of lvsubfetch_lang_to_rest, the REST and
 * SubDL codes ("pb", "br_pt", "zh-cn"). "" out of range. Static text; it
 * follows the result's language when a download changes it. Since 2.1. */
LVSUBFETCH_API const char *lvsubfetch_result_language_tag(int index) LVSUBFETCH_NOEXCEPT;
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
/* The uploader's name; "" when unknown or out of range. */
LVSUBFETCH_API const char *lvsubfetch_result_uploader(int index) LVSUBFETCH_NOEXCEPT;
/* LVSF_FIT_*: the "fit" of the results JSON (below); 0 out of range. Since 2.2. */
LVSUBFETCH_API int lvsubfetch_result_fit(int index) LVSUBFETCH_NOEXCEPT;
/* The whole result table as one JSON document. Valid until the next call.
 * Also until shutdown. A compact array, one object per result in table
 * order, members in this order: "index", "provider" (bit),
 * "provider_name", "id", "filename", "language", "language_tag" (as
 * lvsubfetch_result_language_tag), "ext", "download_count",
 * "rating_permille", "hearing_impaired", "uploader", "match_method",
 * "match" ("hash", "imdb", "fulltext", "unknown"), "downloaded" (boolean),
 * then "fit": "release" (title, year and episode agree with the search's
 * file name or query, or the service's IMDb id, season and episode with
 * the request's, and the release too: its group, or the service's release
 * name is the video's, and no other part), "episode" (it agrees), "other"
 * (a name or the service says another title, year, IMDb id or episode) or
 * "unknown" (it leaves it open, or the search had no file name or query:
 * lvsubfetch_search, lvsubfetch_search_ex with neither). The fit is shown
 * with "rank": "downloads" too.
 * Bytes that are not UTF-8 show as U+FFFD. "[]" when empty or out of memory. */
LVSUBFETCH_API const char *lvsubfetch_results_json(void) LVSUBFETCH_NOEXCEPT;
/* Downloads the subtitle of a result; a second call sends nothing.
 * Empties the last error first; leaves the results and the other
 * providers' statuses. Returns 0 once the bytes are attached (a lyric
 * result has them from its search); 6 for an index out of range; 7
 * without a transport (or a face that cannot carry it); 1 transport; 2, 5
 * or 9 for the HTTP statuses above (9 also without the REST key, or for the
 * service's VIP placeholder instead of a subtitle); 3 for an answer that
 * cannot be read (bad base64, gzip or zip, nothing usable) or a subtitle
 * over 16 MiB; 4 for an empty subtitle or a result no provider can
 * download; 8. A gzip or deflate Content-Encoding is decoded, within the
 * same 16 MiB: its header lines make one list, "identity" entries count
 * for nothing, and more than one coding (gzip twice) is refused with 3.
 * Decoding is whole or refused with 3: every member of a gzip stream is
 * read and must match its trailer (CRC-32 and size), and a zip member its
 * CRC-32; nothing else may follow the last member. */
LVSUBFETCH_API int lvsubfetch_download(int index) LVSUBFETCH_NOEXCEPT;
/* The downloaded bytes, or NULL when not downloaded; *len (may be NULL) gets their count.
 * *len is 0 with NULL. The bytes are the subtitle file itself, in the text
 * encoding it was written in (UTF-16 ones hold NUL bytes). Valid as the
 * result texts. */
LVSUBFETCH_API const unsigned char *lvsubfetch_data(int index, size_t *len) LVSUBFETCH_NOEXCEPT;

/* ---- cloud ---- */
/* The three cloud calls fail with LVSF_ERR_NOT_ARMED (10), sending nothing,
 * until lvsubfetch_arm_writes(1); then 7 without a transport, 1 for a
 * transport failure, and 2, 5 or 9 for an HTTP status outside 2xx, as
 * above. imdb_id is any text holding an IMDb id (as "imdb_id" of
 * lvsubfetch_search_ex); season and episode are 0 or more.
 * Success sets the status of LVSF_P_CLOUD to working; a failure sets it as
 * the HTTP conventions at the top say ("nothing saved" reachable-but-empty). */

/* Arms (flag != 0) or disarms cloud writes; returns the new state.
 * 1 or 0. Shutdown disarms. */
LVSUBFETCH_API int lvsubfetch_arm_writes(int flag) LVSUBFETCH_NOEXCEPT;
/* Stores the chosen subtitle tracks of a title. Needs armed writes.
 * user_id: 1 to 200 bytes of valid UTF-8, no "_" and no control bytes; profile >= 0;
 * track_ids_csv: digits, "," and "-" only, at most 4000 bytes ("" stores an
 * empty list). Returns 0; 6 for any of these, the IMDb id, season or
 * episode; or as above. */
LVSUBFETCH_API int lvsubfetch_cloud_set_enabled(const char *user_id, int profile,
                                                const char *imdb_id, int season, int episode,
                                                const char *track_ids_csv) LVSUBFETCH_NOEXCEPT;
/* Reads the chosen subtitle tracks of a title into out_csv.
 * Arguments as for cloud_set_enabled. Returns 0; 5 when nothing is saved
 * (HTTP 404 or 204 included); 3 for an answer that is not JSON or a stored
 * value that is not an id list; 6 for bad arguments, out_csv NULL or
 * out_cap 0, or out_cap too small for the list; or as above. */
LVSUBFETCH_API int lvsubfetch_cloud_get_enabled(const char *user_id, int profile,
                                                const char *imdb_id, int season, int episode,
                                                char *out_csv, size_t out_cap) LVSUBFETCH_NOEXCEPT;
/* Downloads a result and shares it to the cloud; the public URL goes to out_url.
 * The result is downloaded as lvsubfetch_download does (its codes apply),
 * uploaded, and its URL stored for the title. out_cap >= 16 before
 * anything is sent. Returns 0; 6 for an index out of range, a bad IMDb id,
 * season or episode, out_url NULL or out_cap < 16, a file name that is
 * missing, holds "/" or "\" or is not UTF-8 (checked again after the
 * download), or an out_cap too small for the URL (the share is then done:
 * the message shows the URL); or as above. */
LVSUBFETCH_API int lvsubfetch_cloud_share(int index, const char *imdb_id, int season, int episode,
                                          char *out_url, size_t out_cap) LVSUBFETCH_NOEXCEPT;


/* ---- sync ----
 * How a subtitle lines up with a video's speech. The library reads the
 * video's default audio track (through FFmpeg's libavformat, libavcodec,
 * libswresample and libavutil, loaded at the first lvsubfetch_sync_video),
 * marks where speech is in steps of 10 ms, and lays a subtitle's cues over
 * it. A fit is an offset (ms), a frame-rate ratio and a score: the subtitle
 * lines up with the speech when each cue time t is shown at
 * t * ratio + offset_ms; mpv's sub-delay is offset_ms / 1000 when ratio is
 * 1. The ratio is 1 unless one of the usual frame-rate changes (between
 * 23.976, 24, 25 and 29.97) fits clearly better. The score runs 0 (the cues
 * fall on speech no more than by chance) to 1 (speech exactly while a cue is
 * shown); see LVSF_SYNC_FITS. A build without FFmpeg's headers answers
 * lvsubfetch_sync_video, lvsubfetch_sync_fit_result and
 * lvsubfetch_sync_fit_bytes with 7 and a message saying so. */

/* A fitting subtitle scores at least this (scores run 0 to 1). Since 2.3. */
#define LVSF_SYNC_FITS 0.35

/* Reads the default audio track of a local file or an http(s) URL into its
 * speech track, kept until shutdown or a call for another video (the same
 * video again returns 0 at once). A URL is read by byte ranges of 1 MiB
 * through the installed transport (requests under LVSF_P_CLOUD's slot, as
 * lvsubfetch_hash_http_url's), at most twice the file's size plus 64 MiB
 * in all. Marks the call in progress: lvsubfetch_cancel and the interrupt end
 * it within 100 ms. Returns 0; 7 when the build has no FFmpeg or it cannot
 * be loaded (the message says why), or a URL without a transport; 4 for a
 * video without an audio track; 3 for a container or stream that cannot be
 * read (no such file, a server that ignores ranges); 6 for a NULL or empty
 * argument, a local name that is not a regular file (a pipe or a device,
 * whose reads no cancel could end) or a URL of another scheme; 1 cancelled, or a transport failure;
 * 8. A failure keeps no video. Since 2.3. */
LVSUBFETCH_API int lvsubfetch_sync_video(const char *path_or_url) LVSUBFETCH_NOEXCEPT;
/* The fit of downloaded result index (its lvsubfetch_data bytes) against the
 * kept speech; out pointers may be NULL. Returns 0; 6 when no video was
 * analysed, or the index is out of range or not downloaded; 4 when the
 * subtitle has no cues; 7 as above; 8. Since 2.3. */
LVSUBFETCH_API int lvsubfetch_sync_fit_result(int index, int64_t *offset_ms, double *ratio,
                                              double *score) LVSUBFETCH_NOEXCEPT;
/* The same for any subtitle bytes: SRT, ASS/SSA, WebVTT or MicroDVD (its
 * frames at the video's frame rate, unless its first line declares its own),
 * in UTF-8, UTF-16 (by its byte-order mark or its NUL bytes) or any byte
 * encoding that writes digits as ASCII does. 6 also for data NULL with len
 * over 0. Since 2.3. */
LVSUBFETCH_API int lvsubfetch_sync_fit_bytes(const unsigned char *data, size_t len,
                                             int64_t *offset_ms, double *ratio,
                                             double *score) LVSUBFETCH_NOEXCEPT;
/* A copy of data with every cue time t replaced by t * ratio + offset_ms
 * (clamped at 0), all else byte for byte: the same formats and encodings as
 * lvsubfetch_sync_fit_bytes, each time written as it was (its precision, its
 * separator, its hour digits). MicroDVD frames use the rate the text
 * declares, else the kept video's frame rate, else 23.976. *out is owned by
 * the library until the next lvsubfetch_sync_shift or shutdown. Returns 0; 4
 * when data has no cues; 6 for out or out_len NULL, data NULL, or a ratio not
 * over 0 (or not finite); 8. Needs no FFmpeg. Since 2.3. */
LVSUBFETCH_API int lvsubfetch_sync_shift(const unsigned char *data, size_t len, int64_t offset_ms,
                                         double ratio, const unsigned char **out,
                                         size_t *out_len) LVSUBFETCH_NOEXCEPT;

#if defined(__cplusplus)
}
#endif

#endif
