/* Run against a build without the built-in backend and without FFmpeg:
 * set_http_backend(NULL) has nothing to install and builtin_http() gives
 * NULL, while the shell's own table still installs; the sync calls that read
 * audio answer 7 saying why, while a shift, which needs no FFmpeg, works. */
#include <stdio.h>
#include <string.h>

#include "lvsubfetch.h"

/* Gives the table a callback of the right signature; it sends nothing and reports status 200. */
static int shell_request(void *ctx, const tavrin_http_req *req, int64_t *status_out, char **err_out)
{
    (void)ctx;
    (void)req;
    (void)err_out;
    *status_out = 200;
    return 0;
}

int main(void)
{
    static const char want[] =
        "set_http_backend: this build has no built-in transport (UWP/Android/Apple): pass the shell's tavrin_http";
    tavrin_http shell = {32, TAVRIN_HTTP_ABI, NULL, shell_request, NULL, 0};
    int failures = 0;

    int rc = lvsubfetch_set_http_backend(&shell);
    if (rc != 0) {
        fprintf(stderr, "set_http_backend(shell table) = %d (%s), want 0\n", rc, lvsubfetch_last_error());
        failures++;
    }
    rc = lvsubfetch_set_http_backend(NULL);
    if (rc != LVSF_ERR_NO_IO) {
        fprintf(stderr, "set_http_backend(NULL) = %d, want 7\n", rc);
        failures++;
    }
    if (strcmp(lvsubfetch_last_error(), want) != 0) {
        fprintf(stderr, "last error \"%s\"\n      want \"%s\"\n", lvsubfetch_last_error(), want);
        failures++;
    }
    if (lvsubfetch_builtin_http() != NULL) {
        fprintf(stderr, "builtin_http() is not NULL\n");
        failures++;
    }

    static const unsigned char srt[] = "1\n00:00:01,000 --> 00:00:02,000\nHi\n";
    static const char shifted[] = "1\n00:00:03,500 --> 00:00:04,500\nHi\n";
    rc = lvsubfetch_sync_video("any.mkv");
    if (rc != LVSF_ERR_NO_IO || !strstr(lvsubfetch_last_error(), "no FFmpeg")) {
        fprintf(stderr, "sync_video = %d (%s), want 7 saying no FFmpeg\n", rc, lvsubfetch_last_error());
        failures++;
    }
    rc = lvsubfetch_sync_fit_bytes(srt, sizeof srt - 1, NULL, NULL, NULL);
    if (rc != LVSF_ERR_NO_IO) {
        fprintf(stderr, "sync_fit_bytes = %d, want 7\n", rc);
        failures++;
    }
    const unsigned char *out = NULL;
    size_t out_len = 0;
    rc = lvsubfetch_sync_shift(srt, sizeof srt - 1, 2500, 1.0, &out, &out_len);
    if (rc != 0 || out_len != sizeof shifted - 1 || memcmp(out, shifted, out_len) != 0) {
        fprintf(stderr, "sync_shift = %d, want 0 and the shifted text\n", rc);
        failures++;
    }
    lvsubfetch_shutdown();
    return failures ? 1 : 0;
}
