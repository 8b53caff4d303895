// What one provider's part of a search came to, kept apart from the shared
// state while it runs, and the running of several such parts at once.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "lvsubfetch.h"

// A provider's results, statuses, HTTP codes and last error as it set them,
// its code, and the message that goes with the code (and what the provider's
// message shows of it: see lvsf_set_err_shown).
struct lvsf_outcome {
    lvsf_result_sink results;
    lvsf_slot_sink slots;
    lvsf_err_sink err;
    int code = 0;
    std::string code_message;
    std::string code_shown;
};

// Sends this thread's writes of results, statuses, HTTP codes and the last
// error to an outcome for its lifetime; the previous targets come back after.
class lvsf_outcome_scope {
public:
    explicit lvsf_outcome_scope(lvsf_outcome &out);
    ~lvsf_outcome_scope();
    lvsf_outcome_scope(const lvsf_outcome_scope &) = delete;
    lvsf_outcome_scope &operator=(const lvsf_outcome_scope &) = delete;

private:
    lvsf_result_sink *results_;
    lvsf_slot_sink *slots_;
    lvsf_err_sink *err_;
};

// Runs search (an lvsf_error code) into out: its code, an allocation failure
// as LVSF_ERR_OOM, and its last error as the code's message.
template <class Search>
void lvsf_report(lvsf_outcome &out, Search &&search)
{
    lvsf_outcome_scope scope(out);
    try {
        out.code = search();
    } catch (const std::bad_alloc &) {
        out.code = LVSF_ERR_OOM;
    }
    try {
        out.code_message = out.err.message;
        out.code_shown = out.err.shown;
    } catch (const std::bad_alloc &) {
        out.code_message.clear();
        out.code_shown.clear();
    }
}

// Writes an outcome to the current targets (the shared state, or an
// enclosing outcome) as if its provider had run there: its results appended,
// then its statuses, HTTP codes, cut-off marks and last error.
void lvsf_fold(lvsf_outcome &out);

// The first real failure (neither 0 nor LVSF_ERR_NOT_FOUND) among codes
// taken in order, its message and what the provider's message shows of it.
struct lvsf_first_failure {
    int code = 0;
    std::string message;
    std::string shown;
    void take(int rc, const std::string &rc_message, const std::string &rc_shown);
};

// Runs job(0) to job(n - 1): all at once, each but the first on a thread of
// its own, when concurrent (a thread that cannot start runs its job here);
// else one after another on this thread. Returns once every job has ended.
void lvsf_run_all(size_t n, bool concurrent, const std::function<void(size_t)> &job);
