/* Host HTTP interface, version 1: the binary contract between lvsubfetch and
 * the shell's HTTP backend. Layouts are fixed for 64-bit targets. */
#ifndef TAVRIN_HTTP_H
#define TAVRIN_HTTP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAVRIN_HTTP_ABI 1u
#define TAVRIN_IO_BRIDGE_MAGIC 0x574E5451u

/* tavrin_http_req.flags */
#define TAVRIN_HTTP_F_COMPRESSED 1u /* ask for gzip or deflate */
#define TAVRIN_HTTP_F_NO_STALL 2u   /* no stall limit */

/* Called once per header of the final response, ":status" first. Non-zero
 * asks the backend to stop the exchange. */
typedef int (*tavrin_on_header_fn)(void *user, const char *name, const char *value);
/* Called with each piece of the body in order. Non-zero asks the backend to
 * stop receiving; the exchange still counts as completed. */
typedef int (*tavrin_on_body_fn)(void *user, const void *data, size_t len);

/* One exchange, filled by the library; valid only during request(). 128 bytes. */
typedef struct tavrin_http_req {
    uint32_t struct_size;          /* 128 */
    uint32_t reserved;             /* 0 */
    const char *method;            /* "GET", "POST", ... */
    const char *url;               /* absolute URL */
    const char *const *headers;    /* complete lines "Name: value"; NULL entries skipped */
    size_t nheaders;
    const void *body;              /* NULL when there is no body */
    size_t body_len;
    const char *auth_user;         /* NULL: no HTTP authentication */
    const char *auth_pass;         /* NULL counts as "" */
    int64_t timeout_ms;            /* whole exchange; <= 0 no limit */
    int64_t connect_timeout_ms;    /* <= 0 backend default */
    uint64_t flags;                /* TAVRIN_HTTP_F_* */
    int64_t stall_timeout_ms;      /* <= 0 backend default */
    tavrin_on_header_fn on_header;
    tavrin_on_body_fn on_body;
    void *user;                    /* first argument of both callbacks */
} tavrin_http_req;

/* The backend table. 32 bytes; copied by the library when installed. */
typedef struct tavrin_http {
    uint32_t struct_size; /* at least 32 */
    uint32_t abi;         /* TAVRIN_HTTP_ABI */
    void *ctx;
    /* 0 when the exchange completed (whatever the HTTP status). *err_out may
     * receive a heap text, released through free_buf. */
    int (*request)(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out);
    void (*free_buf)(void *ctx, char *buf); /* may be NULL */
} tavrin_http;

/* The frozen GET/POST face. 32 bytes. body_out receives the whole body as a
 * NUL-terminated heap text. */
typedef struct tavrin_io {
    void *ctx; /* for a bridged face: a tavrin_io_bridge */
    int (*get)(void *ctx, const char *url, char **body_out, int64_t *status_out, char **err_out);
    int (*post)(void *ctx, const char *url, const char *body, const char *content_type,
                char **body_out, int64_t *status_out, char **err_out);
    void (*free_buf)(void *ctx, char *text); /* may be NULL */
} tavrin_io;

/* A face whose ctx points to this record carries a full tavrin_http table. */
typedef struct tavrin_io_bridge {
    uint32_t magic; /* TAVRIN_IO_BRIDGE_MAGIC */
    uint32_t size;  /* at least 24 */
    const tavrin_http *http;
    void *shell;    /* not read by the library */
} tavrin_io_bridge;

/* Growable byte buffer; zero-initialised is valid and empty. After a
 * successful append the byte after the content is NUL. */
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
TAVRIN_STATIC_ASSERT(sizeof(tavrin_http) == 32, "tavrin_http is 32 bytes");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http, ctx) == 8, "ctx at 8");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http, request) == 16, "request at 16");
TAVRIN_STATIC_ASSERT(offsetof(tavrin_http, free_buf) == 24, "free_buf at 24");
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
