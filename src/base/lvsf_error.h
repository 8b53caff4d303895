// The last error message, process-wide.
#pragma once

#include <cstdint>

// Formats, redacts and stores the last error (at most 511 bytes).
void lvsf_set_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void lvsf_clear_err();
const char *lvsf_last_err();
// The name of an lvsf_error code ("OK", "ERR_TRANSPORT", ...), or "UNKNOWN".
const char *lvsf_error_name(unsigned code);
