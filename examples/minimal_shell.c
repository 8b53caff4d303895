/* A minimal shell: installs its own tavrin_http backend over libcurl (or the
 * offline transport), runs one extended search and prints the results.
 *
 *   minimal_shell REQUEST_JSON            search through this file's backend
 *   minimal_shell --offline DIR REQUEST   search against canned answers
 */
#define _POSIX_C_SOURCE 200809L /* strdup */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <curl/curl.h>

#include "lvsubfetch.h"

/* The state of one exchange, on the stack of request and reached by the libcurl callbacks through
   their user pointer. The headers buffer grows as needed, is reused when a new response begins,
   and is freed at the end of request. */
struct exchange {
    const tavrin_http_req *req;
    long status;
    char *headers; /* the current response's headers: name, NUL, value, NUL, ... */
    size_t headers_len, headers_cap;
    int headers_sent;
    /* Tells a stop the library asked for from a real write error, as libcurl reports both as
       CURLE_WRITE_ERROR. */
    int stopped;
    /* Lets request name the lack of memory instead of libcurl's own error for a failed header
       callback. */
    int oom;
};

/* Headers of the final response go to on_header, ":status" first. */
static int send_headers(struct exchange *x)
{
    char status[16];
    size_t at = 0;
    /* Set before the first callback, so that headers the library stopped at are not sent again
       when request finishes. */
    x->headers_sent = 1;
    if (!x->req->on_header)
        return 0;
    snprintf(status, sizeof status, "%ld", x->status);
    if (x->req->on_header(x->req->user, ":status", status))
        return 1;
    /* Steps over name and value pairs: for "A", NUL, "b", NUL the value starts at 2 and the next
       pair at 2 + 1 + 1 = 4, where headers_len ends the loop. */
    while (at < x->headers_len) {
        const char *name = x->headers + at;
        const char *value = name + strlen(name) + 1;
        if (x->req->on_header(x->req->user, name, value))
            return 1;
        at = (size_t)(value - x->headers) + strlen(value) + 1;
    }
    return 0;
}

static int keep_header(struct exchange *x, const char *name, size_t name_len, const char *value,
                       size_t value_len)
{
    /* The 2 is for the NUL after the name and the one after the value. */
    size_t need = x->headers_len + name_len + value_len + 2;
    /* Capacity doubles from 1024 until the pair fits: a need of 3000 gives 4096. */
    if (need > x->headers_cap) {
        size_t cap = x->headers_cap ? x->headers_cap : 1024;
        char *grown;
        while (cap < need)
            cap *= 2;
        /* Kept apart from x->headers, because a failed realloc leaves the old block in place and
           request still has to free it. */
        if (!(grown = realloc(x->headers, cap)))
            return -1;
        x->headers = grown;
        x->headers_cap = cap;
    }
    memcpy(x->headers + x->headers_len, name, name_len);
    x->headers[x->headers_len + name_len] = '\0';
    memcpy(x->headers + x->headers_len + name_len + 1, value, value_len);
    x->headers[need - 1] = '\0';
    x->headers_len = need;
    return 0;
}

/* libcurl passes one header line at a time, without a terminating NUL, hence the searches by
   length; a return other than n makes it fail the exchange. */
static size_t header_line(char *data, size_t size, size_t count, void *user)
{
    struct exchange *x = user;
    size_t n = size * count, name_len, value_len;
    const char *colon = memchr(data, ':', n);
    const char *value;
    if (n > 5 && memcmp(data, "HTTP/", 5) == 0) { /* a new response begins */
        const char *space = memchr(data, ' ', n);
        /* Headers of an earlier response, such as a 401 before a login or an interim 100, are
           dropped here, so that only the last response's remain. The buffer itself is kept. */
        x->headers_len = 0;
        x->status = space ? strtol(space + 1, NULL, 10) : 0;
        return n;
    }
    /* The blank line that ends the headers has no colon and is passed over. */
    if (!colon)
        return n;
    name_len = (size_t)(colon - data);
    value = colon + 1;
    value_len = n - name_len - 1;
    while (value_len && (*value == ' ' || *value == '\t'))
        value++, value_len--;
    /* Also strips the line end: "Server: x" with its CR and LF is kept as "x". An empty value is
       kept as "". */
    while (value_len && strchr(" \t\r\n", value[value_len - 1]))
        value_len--;
    if (keep_header(x, data, name_len, value, value_len)) {
        x->oom = 1;
        return 0; /* libcurl fails the exchange */
    }
    return n;
}

static size_t body_piece(char *data, size_t size, size_t count, void *user)
{
    struct exchange *x = user;
    size_t n = size * count;
    /* The headers are complete when the first body piece arrives, so they go out here, ahead of
       it. Returning 0 for a piece makes libcurl end the transfer. */
    if (x->stopped || (!x->headers_sent && send_headers(x))) {
        x->stopped = 1;
        return 0;
    }
    if (x->req->on_body && x->req->on_body(x->req->user, data, n)) {
        x->stopped = 1; /* a stop asked for by the library still completes */
        return 0;
    }
    return n;
}

/* Returns 0 once a response has come, whatever its HTTP status, else -1 with a message in *err_out
   that free_buf releases. */
static int request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    struct exchange x;
    struct curl_slist *headers = NULL, *grown;
    char error[CURL_ERROR_SIZE] = "";
    CURL *curl;
    CURLcode rc;
    size_t i;
    int result = -1;
    (void)ctx;
    if (!req || req->struct_size < sizeof(tavrin_http_req) || !req->method || !req->url) {
        *err_out = strdup("bad request");
        return -1;
    }
    if (!(curl = curl_easy_init())) {
        *err_out = strdup("curl_easy_init failed");
        return -1;
    }
    /* Cleared before the first jump to done, which frees x.headers. */
    memset(&x, 0, sizeof x);
    x.req = req;
    /* Runs one round more than there are headers, to add the "Expect:" line: two headers take
       three rounds. */
    for (i = 0; i <= req->nheaders; i++) {
        /* "Expect:" keeps libcurl from waiting for 100-continue before a body */
        const char *line = i < req->nheaders ? req->headers[i] : "Expect:";
        if (!line)
            continue;
        /* curl_slist_append returns NULL on failure and leaves the list alone, so headers still
           points to what done must free. */
        if (!(grown = curl_slist_append(headers, line))) {
            *err_out = strdup("out of memory");
            goto done;
        }
        headers = grown;
    }
    curl_easy_setopt(curl, CURLOPT_URL, req->url);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, body_piece);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    /* Starts out empty, so that a first byte of 0 after the transfer means libcurl wrote no
       details and its general text is used. */
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L); /* the library decides */
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (req->timeout_ms > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, (long)req->timeout_ms);
    if (req->connect_timeout_ms > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, (long)req->connect_timeout_ms);
    if (!(req->flags & TAVRIN_HTTP_F_NO_STALL)) { /* fail below 1 byte/s for that long */
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        /* libcurl counts this in whole seconds: 2500 ms gives 2 + 1 = 3. The added second keeps a
           limit under 1000 ms from becoming 0, which would turn the check off. */
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         req->stall_timeout_ms > 0 ? (long)(req->stall_timeout_ms / 1000 + 1) : 61L);
    }
    if (req->auth_user) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, req->auth_user);
        curl_easy_setopt(curl, CURLOPT_PASSWORD, req->auth_pass ? req->auth_pass : "");
        /* With both allowed, libcurl first learns what the server offers and then picks the
           stronger, so one exchange may see several responses. */
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, (long)(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
    /* HEAD needs NOBODY, since CUSTOMREQUEST changes only the method word and libcurl would still
       wait for a body. */
    if (strcmp(req->method, "HEAD") == 0)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (strcmp(req->method, "GET") != 0)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req->method);
    if (req->body) {
        /* libcurl does not copy these bytes, so req->body must stay valid until the transfer ends;
           the explicit size lets them contain NULs. */
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req->body);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)req->body_len);
    }
    rc = curl_easy_perform(curl);
    /* A write error counts as an answer only when the library asked to stop; a failed header_line
       leaves stopped at 0 and is reported as an error. */
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && x.stopped)) {
        if (!x.status)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &x.status);
        /* A response without a body, as for HEAD or a 204, never reaches body_piece, so its
           headers go out here. The exchange is over, so a stop asked for now changes nothing. */
        if (!x.headers_sent)
            send_headers(&x);
        *status_out = x.status;
        result = 0;
    } else {
        *err_out = strdup(x.oom ? "out of memory" : error[0] ? error : curl_easy_strerror(rc));
    }
done:
    /* Freed only here because libcurl uses the list during the transfer without copying it. */
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    free(x.headers);
    return result;
}

static void free_buf(void *ctx, char *buf)
{
    (void)ctx;
    /* Matches the strdup calls in request. */
    free(buf);
}

int main(int argc, char **argv)
{
    static const tavrin_http backend = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, NULL, request, free_buf, 0};
    const char *request_json;
    int rc, i;
    if (argc == 4 && strcmp(argv[1], "--offline") == 0) {
        rc = lvsubfetch_set_fake_http(argv[2]);
        request_json = argv[3];
    } else if (argc == 2) {
        /* Done once, before any exchange can start a handle; the offline mode does not go through
           this backend and skips it. */
        curl_global_init(CURL_GLOBAL_ALL);
        rc = lvsubfetch_set_http_backend(&backend);
        request_json = argv[1];
    } else {
        fprintf(stderr, "usage: %s [--offline DIR] REQUEST_JSON\n", argv[0]);
        return 2;
    }
    if (rc != 0) {
        fprintf(stderr, "transport: %s\n", lvsubfetch_last_error());
        return 1;
    }
    rc = lvsubfetch_search_ex(request_json);
    /* Runs even when the search returned an error, so that whatever results it has are still
       printed. */
    for (i = 0; i < lvsubfetch_result_count(); i++)
        printf("%d\t%s\t%s\t%s\n", i, lvsubfetch_result_language(i), lvsubfetch_result_ext(i),
               lvsubfetch_result_filename(i));
    if (rc != 0)
        fprintf(stderr, "search: %s: %s\n", lvsubfetch_error_name((unsigned)rc), lvsubfetch_last_error());
    /* Comes last, after the results and the error message have been read from the library. */
    lvsubfetch_shutdown();
    return rc == 0 ? 0 : 1;
}
