/*
 * Collects what a job writes in an outcome of its own and folds it into the current targets later,
 * so that jobs can run side by side. A scope redirects this thread's writes and must end on the
 * same thread before the fold.
 */
#include "base/lvsf_outcome.h"

#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "lvsubfetch.h"

lvsf_outcome_scope::lvsf_outcome_scope(lvsf_outcome &out)
    : results_(lvsf_results_redirect(&out.results)), slots_(lvsf_slots_redirect(&out.slots)),
      err_(lvsf_err_redirect(&out.err))
{
}

lvsf_outcome_scope::~lvsf_outcome_scope()
{
    lvsf_results_redirect(results_);
    lvsf_slots_redirect(slots_);
    lvsf_err_redirect(err_);
}

void lvsf_fold(lvsf_outcome &out)
{
    lvsf_results_fold(out.results);
    lvsf_slots_fold(out.slots);
    lvsf_err_fold(out.err);
}

void lvsf_first_failure::take(int rc, const std::string &rc_message, const std::string &rc_shown)
{
    // Once a code is held later ones are ignored, so the order of the calls decides.
    if (code || rc == LVSF_OK || rc == LVSF_ERR_NOT_FOUND)
        return;
    code = rc;
    message = rc_message;
    shown = rc_shown;
}

void lvsf_run_all(size_t n, bool concurrent, const std::function<void(size_t)> &job)
{
    if (!concurrent || n < 2) {
        for (size_t i = 0; i < n; i++)
            job(i);
        return;
    }
    std::vector<std::thread> threads;
    std::vector<size_t> here; // jobs whose thread could not start
    // Reserved before any thread starts: a vector growing later could throw while threads are
    // unjoined, which would end the process. For the same reason a job must not let an exception
    // out.
    threads.reserve(n - 1);
    here.reserve(n - 1);
    for (size_t i = 1; i < n; i++) {
        try {
            threads.emplace_back(job, i);
        } catch (const std::system_error &) {
            here.push_back(i); // no thread to be had
        } catch (const std::bad_alloc &) {
            here.push_back(i); // no memory for the thread's state
        }
    }
    job(0);
    for (size_t i : here)
        job(i);
    for (std::thread &t : threads)
        t.join();
}
