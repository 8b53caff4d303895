// Process-wide frame: provider slots, the result table, statuses, HTTP codes,
// base URLs and the last error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "lvsubfetch.h"

// One search result. Owned fields are malloc'd and freed with the record.
struct lvsf_result {
    int provider;        // LVSF_P_* bit
    char *filename;
    char *language;
    char *ext;
    char *id;
    char *link;          // the provider's own download reference
    char *data;          // downloaded bytes (NUL-terminated copy kept)
    size_t data_len;
    int downloaded;
    int download_count;  // -1 unknown
    int rating_permille; // -1 unknown
    int hearing_impaired; // -1 unknown
    int match_method;    // LVSF_MATCH_*
    int index;           // table position when added
    char *uploader;
    char *url;           // direct download URL
};

// A search request. The extended search fills it with owned copies (freed by
// lvsf_query_free); the legacy search points it at the caller's texts.
struct lvsf_query {
    const char *imdb_id;
    int season;
    int episode;
    const char *query;
    const char *filename;
    const char *hash_osdb;
    const char *hash_shooter;
    const char *lang;       // comma-separated language codes
    int64_t file_size;
    int providers;          // LVSF_P_* mask
    int deadline_ms = 0;    // bound of the whole search; 0 none
};

constexpr int LVSF_MAX_RESULTS = 256;
constexpr int LVSF_NSLOTS = 8;
constexpr size_t LVSF_16MIB = 16777216;
constexpr size_t LVSF_8MIB = 8388608;
constexpr size_t LVSF_1MIB = 1048576;

// Slot 0..7 of a provider value with exactly one of the low eight bits, else -1.
int lvsf_pidx(unsigned provider);
// The slot name, or "provider".
const char *lvsf_provider_name(unsigned provider);
// The slot's base URL (shell's or default); "" without a slot.
const char *lvsf_host(unsigned provider);
// The slot's built-in base URL; "" without a slot.
const char *lvsf_default_host(unsigned provider);
void lvsf_set_status(unsigned provider, int status);
int lvsf_get_status(unsigned provider);
// Sets the last HTTP code, and the slot's when the provider has one.
void lvsf_note_http(unsigned provider, int64_t code);

// Appends a fresh record, or nullptr when 256 are live.
lvsf_result *lvsf_add_result(int provider);
lvsf_result *lvsf_result_at(int index);
void lvsf_free_result(lvsf_result *r);
// One text of a live result and what it becomes.
struct lvsf_text_change {
    char **field;
    const char *text;
};
// Points each field at a copy of its text. The texts they held stay allocated
// until the table is reset, since a shell may still read them through pointers
// the accessors gave out. false, every field unchanged, when memory runs out.
bool lvsf_replace_texts(std::initializer_list<lvsf_text_change> changes);
// Drops the last record when it lacks filename, language, ext or id.
void lvsf_pop_incomplete();
// Empties results, last error, last HTTP code, statuses and slot codes.
void lvsf_reset_search();
lvsf_result *lvsf_results_base();
int lvsf_result_count_internal();
void lvsf_set_result_count(int count);

// Formats, redacts and stores the last error (at most 511 bytes).
void lvsf_set_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void lvsf_clear_err();
const char *lvsf_last_err();
// An unaccepted HTTP status: message "%s: HTTP %ld%s%s", provider status, code.
// The excerpt of the body shows CR and LF as spaces, or with blank_controls
// every control byte.
int lvsf_http_fail(unsigned provider, const char *what, int64_t code, const char *body,
                   bool blank_controls = false);
// A search answer reader's code (0 results added, 3 unreadable, 4 nothing
// usable, 9 refused, anything else out of memory) as the provider's status
// and the error code to return.
int lvsf_reader_outcome(unsigned provider, int parsed);
// The search's result code from the folded provider code and the queried mask.
int lvsf_combine(int code, unsigned mask);

// Runs f, turning any exception (allocation failure) into on_error.
template <class R, class F>
R lvsf_guard(R on_error, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return on_error;
    }
}
