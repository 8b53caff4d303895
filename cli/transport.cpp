/*
 * Builds the chain of HTTP tables that the library sends its requests through, installs it, then
 * applies the library settings from the command line. Offline, the chain is the canned-answer
 * table with the optional verbose layer over it. Online, a request passes the progress layer, the
 * time limit if there is one, the verbose layer if asked for, and then the built-in table. The
 * first failure found ends the work and gives the exit code.
 */
#include "transport.h"

#include <cstdio>

#include "exit_code.h"
#include "failure.h"
#include "lvsubfetch.h"
#include "progress.h"
#include "providers.h"
#include "tavrin/tavrin_http_offline.h"
#include "text.h"
#include "time_limit.h"
#include "verbose_backend.h"
#include "video.h"

namespace {

// Holds the routes that g_offline works on through a plain pointer, so both are set together and
// both live as long as the program.
tavrin_offline g_offline_routes;
tavrin_http g_offline; // the offline table over g_offline_routes

// The offline table over the --offline directory, or nullptr once the
// failure is printed (as the library's offline transport tells it) and
// *exit_out set.
const tavrin_http *offline_backend(const std::string &dir, int *exit_out)
{
    std::string error;
    g_offline_routes = tavrin_offline_load(dir, error);
    if (g_offline_routes) {
        g_offline = tavrin_offline_table(g_offline_routes.get());
        return &g_offline;
    }
    // The load failed either because routes.txt cannot be read, which is told as an input failure
    // with the system's reason, or because of what it holds, which only the loader's own message
    // explains.
    if (std::string reason = unreadable_reason(dir + "/routes.txt"); !reason.empty()) {
        *exit_out = cannot_read("--offline " + dir, reason);
    } else {
        std::fprintf(stderr, "lvsubfetch: installing the transport failed: %s (%s)\n",
                     readable_message(error).c_str(), lvsubfetch_error_name(LVSF_ERR_INVALID_ARG));
        *exit_out = EXIT_LIBRARY;
    }
    return nullptr;
}

} // namespace

int install_transport(const options &o)
{
    cli_backend_options b;
    b.verbose = o.verbose;
    // Collected before cli_backend runs, because it copies the options: a secret added to b later
    // would be printed unmasked.
    for (const auto &s : {o.rest_key, o.rest_password, o.subdl_key})
        if (s)
            b.secrets.push_back(*s);
    int rc;
    if (o.offline) {
        // Canned answers come at once: neither a time limit nor a progress line.
        if (!(b.inner = offline_backend(*o.offline, &rc)))
            return rc;
        rc = lvsubfetch_set_http_backend(cli_backend(b));
    } else {
        const tavrin_http *backend = cli_backend(b);
        // A negative timeout adds no layer and 0 adds one that lifts the limits; 1000LL turns
        // seconds into milliseconds in 64 bits, so 30 becomes 30000.
        if (o.timeout >= 0)
            backend = time_limited(backend, o.timeout * 1000LL);
        // The progress line and the verbose lines would share one terminal line.
        rc = lvsubfetch_set_http_backend(progress_backend(backend, provider_list(), !o.quiet && !o.verbose));
    }
    if (rc)
        return library_failure("installing the transport", rc, o);
    // An option that was not given counts as 0, a success, and so is passed over by the loop
    // below.
    struct {
        const char *what;
        int rc;
    } settings[] = {
        {"--user-agent", o.user_agent ? lvsubfetch_set_user_agent(o.user_agent->c_str()) : 0},
        {"--rest-key", o.rest_key ? lvsubfetch_set_provider_api_key(LVSF_P_OSDB_REST, o.rest_key->c_str()) : 0},
        {"--subdl-key", o.subdl_key ? lvsubfetch_set_provider_api_key(LVSF_P_SUBDL, o.subdl_key->c_str()) : 0},
        {"--rest-user", o.rest_user ? lvsubfetch_set_provider_credentials(
                                          LVSF_P_OSDB_REST, o.rest_user->c_str(),
                                          o.rest_password ? o.rest_password->c_str() : nullptr)
                                    : 0},
    };
    for (const auto &s : settings)
        if (s.rc)
            return library_failure(s.what, s.rc, o);
    for (const auto &[provider, url] : o.hosts)
        if ((rc = lvsubfetch_set_host(provider, url.c_str())))
            return library_failure("--host", rc, o);
    return EXIT_OK;
}
