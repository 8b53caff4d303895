/* Run against a build without the built-in backend: set_http_backend(NULL)
 * has nothing to install and builtin_http() gives NULL, while the shell's own
 * table still installs. */
#include <stdio.h>
#include <string.h>

#include "lvsubfetch.h"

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
    tavrin_http shell = {32, TAVRIN_HTTP_ABI, NULL, shell_request, NULL};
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
    lvsubfetch_shutdown();
    return failures ? 1 : 0;
}
