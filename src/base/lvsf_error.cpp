#include "base/lvsf_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/lvsf_secrets.h"
#include "lvsubfetch.h"

namespace {

char g_err[512];

const char *const k_error_names[] = {
    "OK", "ERR_TRANSPORT", "ERR_HTTP", "ERR_PARSE", "ERR_EMPTY", "ERR_NOT_FOUND",
    "ERR_INVALID_ARG", "ERR_NO_IO", "ERR_OOM", "ERR_RESTRICTED", "ERR_NOT_ARMED",
};

} // namespace

void lvsf_set_err(const char *fmt, ...)
{
    // The whole message is redacted before it is cut to 511 bytes, so a
    // secret standing across the cut is masked too.
    char local[512];
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    char *msg = local;
    if (n < 0) {
        local[0] = '\0';
        n = 0;
    } else if (static_cast<size_t>(n) >= sizeof local) {
        msg = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
        if (msg)
            std::vsnprintf(msg, static_cast<size_t>(n) + 1, fmt, again);
    }
    va_end(again);
    char *clean = msg ? lvsf_redact(msg, static_cast<size_t>(n)) : nullptr;
    // The message before redaction may quote a secret.
    if (msg != local)
        lvsf_wipe_free(msg);
    tavrin_wipe(local, sizeof local);
    if (!clean) {
        g_err[0] = '\0';
        return;
    }
    std::snprintf(g_err, sizeof g_err, "%s", clean);
    std::free(clean);
}

void lvsf_clear_err()
{
    g_err[0] = '\0';
}

const char *lvsf_last_err()
{
    return g_err;
}

const char *lvsf_error_name(unsigned code)
{
    return code <= LVSF_ERR_NOT_ARMED ? k_error_names[code] : "UNKNOWN";
}
