// The last error message: the process-wide one, or while a provider's part
// of a search runs, that part's own (lvsf_err_redirect).
#pragma once

#include <cstdint>
#include <string>

// Redirected: the four functions below write and read this thread's target
// (lvsf_err_redirect), the process-wide message only when none is set.
// Formats, redacts and stores the last error (at most 511 bytes).
void lvsf_set_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void lvsf_clear_err();
const char *lvsf_last_err();
// Stores a message that is already redacted and cut, as it is.
void lvsf_put_err(const std::string &message);
// Redirected, as the last error: what a provider's message shows in place of
// the last error (a refusal's own words where the last error quotes its
// body), redacted and cut here; "" when none. Storing a last error empties it.
void lvsf_set_err_shown(const std::string &text);
const char *lvsf_err_shown();

// The last error of one provider's part of a search while it runs (see
// lvsf_outcome): what it set or emptied last.
struct lvsf_err_sink {
    std::string message;
    std::string shown;
    bool set = false;
};
// Sends this thread's last-error writes and reads to sink (nullptr: the
// process-wide message again); the previous target.
lvsf_err_sink *lvsf_err_redirect(lvsf_err_sink *sink);
// Sets the current target's last error (and its shown text) as the sink's
// provider left it.
void lvsf_err_fold(const lvsf_err_sink &sink);
// The name of an lvsf_error code ("OK", "ERR_TRANSPORT", ...), or "UNKNOWN".
const char *lvsf_error_name(unsigned code);
