#include "transport.h"

#include "failure.h"
#include "lvsubfetch.h"
#include "progress.h"
#include "providers.h"
#include "time_limit.h"
#include "verbose_backend.h"
#include "video.h"

int install_transport(const options &o)
{
    int rc;
    if (o.offline) {
        rc = lvsubfetch_set_fake_http(o.offline->c_str());
    } else {
        cli_backend_options b;
        b.verbose = o.verbose;
        for (const auto &s : {o.rest_key, o.rest_password, o.subdl_key})
            if (s)
                b.secrets.push_back(*s);
        const tavrin_http *backend = cli_backend(b);
        if (o.timeout)
            backend = time_limited(backend, o.timeout * 1000LL);
        // The progress line and the verbose lines would share one terminal line.
        rc = lvsubfetch_set_http_backend(progress_backend(backend, provider_list(), !o.quiet && !o.verbose));
    }
    if (rc && o.offline)
        if (std::string reason = unreadable_reason(*o.offline + "/routes.txt"); !reason.empty())
            return cannot_read("--offline " + *o.offline, reason);
    if (rc)
        return library_failure("installing the transport", rc, o);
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
