/* Host HTTP interface, version 1: the binary contract between lvsubfetch and
 * the shell's HTTP backend. Layouts are fixed for 64-bit targets.
 *
 * The shell fills a tavrin_http table (or a tavrin_io face) and installs it
 * with lvsubfetch_set_http_backend (or lvsubfetch_set_io); the library copies
 * the record at once. For each exchange the library fills a tavrin_http_req
 * and calls the table's request, one exchange at a time on the thread that
 * called the library, unless the table carries TAVRIN_HTTP_CAP_CONCURRENT:
 * then a search may run several exchanges at once, each on a thread the
 * library started for the call and joins before the call returns. The
 * backend performs each exchange synchronously and delivers the answer
 * through the record's callbacks before request returns. ctx and the
 * functions must stay valid until another transport is installed or
 * lvsubfetch_shutdown; the library never frees ctx.
 *
 * What the library relies on from a backend:
 * - It never follows redirects: a 3xx answer comes back as it is, with its
 *   Location header (the library decides).
 * - The status reaches the library through *status_out or the ":status"
 *   header; a non-zero *status_out wins.
 * - Content-Range and Location headers, when present, reach on_header.
 * - The body arrives as received, still content-encoded, with its
 *   Content-Encoding header lines, each passed to on_header: the library
 *   decodes gzip and deflate itself where it accepts them and refuses them
 *   where it cannot.
 * - A stop asked for by a callback ends the exchange promptly, and the
 *   exchange still counts as completed (request returns 0 with the status).
 * - Every text stored in *err_out, on success or failure, is released
 *   through free_buf when the table has one. */
#ifndef TAVRIN_HTTP_H
#define TAVRIN_HTTP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version a table carries in abi; a table with another one is refused. */
#define TAVRIN_HTTP_ABI 1u
/* The first field of a tavrin_io_bridge record. */
#define TAVRIN_IO_BRIDGE_MAGIC 0x574E5451u

/* tavrin_http_req.flags; bits not defined here are 0.
 * Without TAVRIN_HTTP_F_COMPRESSED a backend asks for identity
 * (Accept-Encoding: identity); a server may still send an encoded body,
 * which is delivered as it came. */
#define TAVRIN_HTTP_F_COMPRESSED 1u /* ask for gzip or deflate */
#define TAVRIN_HTTP_F_NO_STALL 2u   /* no stall limit */

/* Called once per header of the final response, ":status" first. Non-zero
 * asks the backend to stop the exchange.
 * Headers of 1xx answers and of authentication rounds are not passed.
 * ":status" carries the status as decimal text; name and value are
 * NUL-terminated, valid only during the call, the value without leading
 * whitespace. All header calls come before the first body call; with an
 * empty body they come at the end of the exchange. */
typedef int (*tavrin_on_header_fn)(void *user, const char *name, const char *value);
/* Called with each piece of the body in order. Non-zero asks the backend to
 * stop receiving; the exchange still counts as completed.
 * data is valid only during the call; len may be 0. The library stops an
 * exchange when its size limit for the answer is reached, when it only
 * wants a 206 and another status came, when memory runs out, and at any
 * callback once the call is cancelled (lvsubfetch_cancel, or the shell's
 * interrupt of lvsubfetch_set_interrupt). A backend that
 * waits long for body bytes may call it with len 0 now and then, so that a
 * cancel reaches it before more data comes. */
typedef int (*tavrin_on_body_fn)(void *user, const void *data, size_t len);

/* One exchange, filled by the library; valid only during request(). 128 bytes.
 * Everything it points to is the library's and valid during the call only;
 * the backend neither frees nor keeps any of it. A backend refuses a record
 * whose struct_size is below 128 (the built-in one fails the exchange with
 * "bad request"). The library sets timeout_ms 60000 and
 * connect_timeout_ms 15000, each cut to what is left of a search deadline
 * (stall_timeout_ms too). */
typedef struct tavrin_http_req {
    uint32_t struct_size;          /* 128 */
    uint32_t provider;             /* the LVSF_P_* bit of the provider the exchange is */
                                   /* for (its search, download, cloud call; remote */
                                   /* hashing LVSF_P_CLOUD); since 2.2, reserved and 0 */
                                   /* before, so a backend that ignored it is unaffected */
    const char *method;            /* "GET", "POST", ... */
    const char *url;               /* absolute URL */
    const char *const *headers;    /* complete lines "Name: value"; NULL entries skipped */
                                   /* (no CR or LF; User-Agent first, Content-Type with a body; */
                                   /* a Host line, from the shell's headers_json only, is sent */
                                   /* in place of the URL's host) */
    size_t nheaders;
    const void *body;              /* NULL when there is no body */
    size_t body_len;
    const char *auth_user;         /* NULL: no HTTP authentication */
                                   /* (else basic or digest; the library itself leaves it NULL) */
    const char *auth_pass;         /* NULL counts as "" */
    int64_t timeout_ms;            /* whole exchange; <= 0 no limit */
    int64_t connect_timeout_ms;    /* <= 0 backend default */
    uint64_t flags;                /* TAVRIN_HTTP_F_* */
    int64_t stall_timeout_ms;      /* <= 0 backend default */
                                   /* (fail when under 1 byte/s comes this long; built-in 61 s) */
    tavrin_on_header_fn on_header;
    tavrin_on_body_fn on_body;
    void *user;                    /* first argument of both callbacks */
} tavrin_http_req;

/* tavrin_http.caps; bits not defined here are 0. */
/* request (and free_buf) may run on several threads at once, for exchanges
 * of one library call; the library never has two calls in progress. */
#define TAVRIN_HTTP_CAP_CONCURRENT 1u

/* The backend table. 40 bytes; copied by the library when installed.
 * Filled by the shell. Valid when struct_size is at least 32, abi is
 * TAVRIN_HTTP_ABI and request is set. A table of 32 to 39 bytes (the first
 * version's, without caps) is called one exchange at a time; caps is read
 * only when struct_size is at least 40, and nothing after it, so a larger
 * struct_size is accepted. ctx is passed back as the first argument of both
 * functions. */
typedef struct tavrin_http {
    uint32_t struct_size; /* at least 32; 40 with caps */
    uint32_t abi;         /* TAVRIN_HTTP_ABI */
    void *ctx;
    /* 0 when the exchange completed (whatever the HTTP status). *err_out may
     * receive a heap text, released through free_buf. A backend sends a
     * request that has a body at most once per call: when a kept connection
     * closes after reading it, without answering, the exchange fails rather
     * than sending it again on a new connection (a GET or HEAD may be sent
     * again). The built-in backend does so.
     * Non-zero: no usable answer; the request fails with LVSF_ERR_TRANSPORT
     * and "transport: <*err_out>" (secrets masked) as the last error. The
     * library sets *status_out to 0 and *err_out to NULL before the call. */
    int (*request)(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out);
    void (*free_buf)(void *ctx, char *buf); /* may be NULL */
                                            /* (then *err_out texts are not released) */
    uint64_t caps; /* TAVRIN_HTTP_CAP_*; read when struct_size >= 40 */
} tavrin_http;

/* The frozen GET/POST face. 32 bytes. body_out receives the whole body as a
 * NUL-terminated heap text.
 * Filled by the shell; get and post are both required (a face without one
 * counts as no transport). Each returns 0 when the exchange completed,
 * with the status in *status_out, else non-zero (a transport failure, as
 * for request). The library sets *body_out and *err_out to NULL and
 * *status_out to 0 first, copies the body (cut at its first NUL byte) and
 * releases *body_out and *err_out through free_buf when it is set. post
 * gets body as a NUL-terminated text and content_type, which may be NULL.
 * The face sends no request headers and has no time limits; requests that
 * need headers are refused with LVSF_ERR_NO_IO. */
typedef struct tavrin_io {
    void *ctx; /* for a bridged face: a tavrin_io_bridge */
    int (*get)(void *ctx, const char *url, char **body_out, int64_t *status_out, char **err_out);
    int (*post)(void *ctx, const char *url, const char *body, const char *content_type,
                char **body_out, int64_t *status_out, char **err_out);
    void (*free_buf)(void *ctx, char *text); /* may be NULL */
} tavrin_io;

/* A face whose ctx points to this record carries a full tavrin_http table.
 * Owned by the shell and read when the face is installed: with the magic,
 * a size of at least 24 and a valid table in http, that table is installed
 * (copied) in place of the face. */
typedef struct tavrin_io_bridge {
    uint32_t magic; /* TAVRIN_IO_BRIDGE_MAGIC */
    uint32_t size;  /* at least 24 */
    const tavrin_http *http;
    void *shell;    /* not read by the library */
} tavrin_io_bridge;

/* Growable byte buffer; zero-initialised is valid and empty. After a
 * successful append the byte after the content is NUL.
 * data is malloc'd and owned by the buffer; cap is the bytes allocated.
 * No export takes or returns one. */
typedef struct tavrin_buf {
    char *data;
    size_t len;
    size_t cap;
} tavrin_buf;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#ifdef __cplusplus
#define TAVRIN_STATIC_ASSERT static_assert
#else
#define TAVRIN_STATIC_ASSERT _Static_assert
#endif
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
TAVRIN_STATIC_ASSERT(sizeof(tavrin_http_req) == 128, "tavrin_http_req is 128 bytes");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, provider) == 4, "provider at 4");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, method) == 8, "method at 8");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, url) == 16, "url at 16");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, headers) == 24, "headers at 24");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, nheaders) == 32, "nheaders at 32");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, body) == 40, "body at 40");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, body_len) == 48, "body_len at 48");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, auth_user) == 56, "auth_user at 56");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, auth_pass) == 64, "auth_pass at 64");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, timeout_ms) == 72, "timeout_ms at 72");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, connect_timeout_ms) == 80, "connect_timeout_ms at 80");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, flags) == 88, "flags at 88");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, stall_timeout_ms) == 96, "stall_timeout_ms at 96");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, on_header) == 104, "on_header at 104");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, on_body) == 112, "on_body at 112");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http_req, user) == 120, "user at 120");
TAVRIN_STATIC_ASSERT(sizeof(tavrin_http) == 40, "tavrin_http is 40 bytes");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http, ctx) == 8, "ctx at 8");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http, request) == 16, "request at 16");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http, free_buf) == 24, "free_buf at 24");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http, caps) == 32, "caps at 32");
TAVRIN_STATIC_ASSERT(sizeof(tavrin_io) == 32, "tavrin_io is 32 bytes");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_io, get) == 8, "get at 8");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_io, post) == 16, "post at 16");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_io, free_buf) == 24, "free_buf at 24");
TAVRIN_STATIC_ASSERT(sizeof(tavrin_io_bridge) == 24, "bridge record is 24 bytes");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_io_bridge, size) == 4, "size at 4");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_io_bridge, http) == 8, "http at 8");
TAVRIN_STATIC_ASSERT(sizeof(tavrin_buf) == 24, "tavrin_buf is 24 bytes");
#endif
#undef TAVRIN_STATIC_ASSERT
#endif

#endif
