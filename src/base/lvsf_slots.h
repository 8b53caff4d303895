// The eight provider slots: each bit's index, name and base URL (the
// shell's or the built-in one), its status and last HTTP code.
#pragma once

#include <cstdint>
#include <string>

constexpr int LVSF_NSLOTS = 8;

// Slot 0..7 of a provider value with exactly one of the low eight bits, else -1.
int lvsf_pidx(unsigned provider);
// The slot name, or "provider".
const char *lvsf_provider_name(unsigned provider);
// The slot's base URL (shell's or default); "" without a slot.
const char *lvsf_host(unsigned provider);
// The slot's built-in base URL; "" without a slot.
const char *lvsf_default_host(unsigned provider);
// Sets the shell's base URL of a slot (none: the built-in one again); trailing
// "/" are dropped. 0, LVSF_ERR_INVALID_ARG with the last error set, or LVSF_ERR_OOM.
int lvsf_set_host(unsigned provider, const char *base_url);
// Forgets every base URL the shell set.
void lvsf_hosts_reset();

// Redirected (lvsf_slots_redirect), as the HTTP-code and cut-off functions
// below: they write and read this thread's target, the process-wide slots
// only when none is set.
void lvsf_set_status(unsigned provider, int status);
int lvsf_get_status(unsigned provider);
// The name of an LVSF_ST_* status ("not-queried", ...), or "unknown".
const char *lvsf_status_name(unsigned status);
// Every process-wide slot back to LVSF_ST_NOT_QUERIED (never redirected).
void lvsf_statuses_reset();

// Redirected: sets the last HTTP code, and the slot's when the provider has one.
void lvsf_note_http(unsigned provider, int64_t code);
// Redirected.
int64_t lvsf_last_http();
// Redirected: the slot's last HTTP code; 0 without a slot.
int64_t lvsf_slot_http(unsigned provider);
// Zeroes the process-wide last HTTP code and every slot's (never redirected).
void lvsf_http_codes_reset();

// Notes, process-wide (never redirected), what a provider's part of a call
// came to: a failure of its own (LVSF_ERR_TRANSPORT, _HTTP, _PARSE, _EMPTY,
// _RESTRICTED, and _NOT_FOUND outside a search, where nothing found is no
// failure) keeps shown (else message) as the provider's message, led by the
// provider's name when it names none; anything else empties it. Emptied
// with the statuses.
void lvsf_note_provider_code(unsigned provider, int code, const std::string &message,
                             const std::string &shown, bool search);
// The provider's message, "" when it did not fail or names no provider.
const char *lvsf_provider_message(unsigned provider);

// Redirected: marks a provider whose exchange the search deadline cut off or
// refused; emptied with the statuses.
void lvsf_note_cut_off(unsigned provider);
// Redirected.
bool lvsf_cut_off(unsigned provider);

// The statuses, HTTP codes and cut-off marks one provider's part of a search
// set while it runs (see lvsf_outcome).
struct lvsf_slot_sink {
    int status[LVSF_NSLOTS] = {};
    bool status_set[LVSF_NSLOTS] = {};
    int64_t http[LVSF_NSLOTS] = {};
    bool http_set[LVSF_NSLOTS] = {};
    int64_t last_http = 0;
    bool last_http_set = false;
    bool cut_off[LVSF_NSLOTS] = {};
};
// Sends this thread's status, HTTP-code and cut-off writes and reads to sink
// (nullptr: the process-wide slots again); the previous target.
lvsf_slot_sink *lvsf_slots_redirect(lvsf_slot_sink *sink);
// Sets in the current target what the sink's provider set.
void lvsf_slots_fold(const lvsf_slot_sink &sink);
