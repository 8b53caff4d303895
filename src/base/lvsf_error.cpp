#include "base/lvsf_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/lvsf_secrets.h"
#include "lvsubfetch.h"

namespace {

char g_err[512];
char g_shown[512];
thread_local lvsf_err_sink *t_sink;

// Stores a finished message in the current target; its shown text goes.
void store(const char *message)
{
    if (t_sink) {
        try {
            t_sink->message = message;
        } catch (const std::bad_alloc &) {
            t_sink->message.clear(); // out of memory: no message, as for the process-wide one
        }
        t_sink->shown.clear();
        t_sink->set = true;
        return;
    }
    std::snprintf(g_err, sizeof g_err, "%s", message);
    g_shown[0] = '\0';
}

// Stores a finished shown text in the current target.
void store_shown(const char *text)
{
    if (t_sink) {
        try {
            t_sink->shown = text;
        } catch (const std::bad_alloc &) {
            t_sink->shown.clear(); // the last error is shown instead
        }
        return;
    }
    std::snprintf(g_shown, sizeof g_shown, "%s", text);
}

// Redacts text, cuts it as the 512-byte messages are and passes it to put
// ("" when redaction runs out of memory).
void store_redacted(const char *text, size_t size, void (*put)(const char *))
{
    char *clean = lvsf_redact(text, size);
    if (!clean) {
        put("");
        return;
    }
    char cut[sizeof g_err];
    std::snprintf(cut, sizeof cut, "%s", clean);
    std::free(clean);
    put(cut);
}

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
    if (msg)
        store_redacted(msg, static_cast<size_t>(n), store);
    else
        store("");
    // The message before redaction may quote a secret.
    if (msg != local)
        lvsf_wipe_free(msg);
    tavrin_wipe(local, sizeof local);
}

void lvsf_clear_err()
{
    store("");
}

const char *lvsf_last_err()
{
    return t_sink ? t_sink->message.c_str() : g_err;
}

void lvsf_put_err(const std::string &message)
{
    store(message.c_str());
}

void lvsf_set_err_shown(const std::string &text)
{
    store_redacted(text.data(), text.size(), store_shown);
}

const char *lvsf_err_shown()
{
    return t_sink ? t_sink->shown.c_str() : g_shown;
}

lvsf_err_sink *lvsf_err_redirect(lvsf_err_sink *sink)
{
    lvsf_err_sink *previous = t_sink;
    t_sink = sink;
    return previous;
}

void lvsf_err_fold(const lvsf_err_sink &sink)
{
    if (!sink.set)
        return;
    store(sink.message.c_str());
    store_shown(sink.shown.c_str());
}

const char *lvsf_error_name(unsigned code)
{
    return code <= LVSF_ERR_NOT_ARMED ? k_error_names[code] : "UNKNOWN";
}
