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

struct exchange {
    const tavrin_http_req *req;
    long status;
    char names[64][128];
    char values[64][1024];
    int nheaders;
    int headers_sent;
    int stopped;
};

/* Headers of the final response go to on_header, ":status" first. */
static int send_headers(struct exchange *x)
{
    char status[16];
    int i;
    x->headers_sent = 1;
    if (!x->req->on_header)
        return 0;
    snprintf(status, sizeof status, "%ld", x->status);
    if (x->req->on_header(x->req->user, ":status", status))
        return 1;
    for (i = 0; i < x->nheaders; i++)
        if (x->req->on_header(x->req->user, x->names[i], x->values[i]))
            return 1;
    return 0;
}

static size_t header_line(char *data, size_t size, size_t count, void *user)
{
    struct exchange *x = user;
    size_t n = size * count, name_len;
    const char *colon = memchr(data, ':', n);
    const char *value;
    size_t value_len;
    if (n > 5 && memcmp(data, "HTTP/", 5) == 0) { /* a new response begins */
        const char *space = memchr(data, ' ', n);
        x->nheaders = 0;
        x->status = space ? strtol(space + 1, NULL, 10) : 0;
        return n;
    }
    if (!colon || x->nheaders == 64)
        return n;
    name_len = (size_t)(colon - data);
    value = colon + 1;
    value_len = n - name_len - 1;
    while (value_len && (*value == ' ' || *value == '\t'))
        value++, value_len--;
    while (value_len && (value[value_len - 1] == '\r' || value[value_len - 1] == '\n'))
        value_len--;
    if (name_len >= 128 || value_len >= 1024)
        return n;
    memcpy(x->names[x->nheaders], data, name_len);
    x->names[x->nheaders][name_len] = '\0';
    memcpy(x->values[x->nheaders], value, value_len);
    x->values[x->nheaders][value_len] = '\0';
    x->nheaders++;
    return n;
}

static size_t body_piece(char *data, size_t size, size_t count, void *user)
{
    struct exchange *x = user;
    size_t n = size * count;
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

static int request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    struct exchange *x = calloc(1, sizeof *x);
    struct curl_slist *headers = NULL;
    CURL *curl = curl_easy_init();
    CURLcode rc;
    size_t i;
    int result = -1;
    (void)ctx;
    if (!x || !curl) {
        *err_out = strdup("out of memory");
        goto done;
    }
    x->req = req;
    for (i = 0; i < req->nheaders; i++)
        if (req->headers[i])
            headers = curl_slist_append(headers, req->headers[i]);
    curl_easy_setopt(curl, CURLOPT_URL, req->url);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, x);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, body_piece);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, x);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L); /* the library decides */
    if (req->timeout_ms > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, (long)req->timeout_ms);
    if (strcmp(req->method, "GET") != 0)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req->method);
    if (req->body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req->body);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)req->body_len);
    }
    rc = curl_easy_perform(curl);
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && x->stopped)) {
        if (!x->headers_sent)
            send_headers(x);
        *status_out = x->status;
        result = 0;
    } else {
        *err_out = strdup(curl_easy_strerror(rc));
    }
done:
    curl_slist_free_all(headers);
    if (curl)
        curl_easy_cleanup(curl);
    free(x);
    return result;
}

static void free_buf(void *ctx, char *buf)
{
    (void)ctx;
    free(buf);
}

int main(int argc, char **argv)
{
    static const tavrin_http backend = {sizeof(tavrin_http), TAVRIN_HTTP_ABI, NULL, request, free_buf};
    const char *request_json;
    int rc, i;
    if (argc == 4 && strcmp(argv[1], "--offline") == 0) {
        rc = lvsubfetch_set_fake_http(argv[2]);
        request_json = argv[3];
    } else if (argc == 2) {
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
    for (i = 0; i < lvsubfetch_result_count(); i++)
        printf("%d\t%s\t%s\t%s\n", i, lvsubfetch_result_language(i), lvsubfetch_result_ext(i),
               lvsubfetch_result_filename(i));
    if (rc != 0)
        fprintf(stderr, "search: %s: %s\n", lvsubfetch_error_name((unsigned)rc), lvsubfetch_last_error());
    lvsubfetch_shutdown();
    return rc == 0 ? 0 : 1;
}
