/*
 * Turns failures into messages on standard error, hints on what to do next, and exit codes. The
 * text comes from the library's last error or a provider's own message, made readable and given
 * the name of its code. Hints are chosen by matching words of the raw message together with the
 * code, the providers' status and the options given. Because the last error is read again at each
 * step, no other library call should come between a failure and its report.
 */
#include "failure.h"

#include <cstdio>

#include "exit_code.h"
#include "interrupt.h"
#include "lvsubfetch.h"
#include "text.h"
#include "video.h"

namespace {

void hint(const char *text)
{
    std::fprintf(stderr, "hint: %s\n", text);
}

// The first proxy variable set, with the host of its value: the proxy that
// libcurl takes for the providers' https:// addresses.
struct proxy_setting {
    std::string variable, host;
};

proxy_setting proxy_in_environment()
{
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
        std::optional<std::string> value = environment(name);
        if (!value)
            continue;
        std::string v = *value;
        if (size_t scheme = v.find("://"); scheme != std::string::npos)
            v = v.substr(scheme + 3);
        if (size_t at = v.find('@'); at != std::string::npos)
            v = v.substr(at + 1); // never print a proxy login
        return {name, v.substr(0, v.find('/'))};
    }
    return {};
}

// Whether a transport message is about the proxy: it says so, or it names the proxy's host.
bool names_proxy(const std::string &message, const proxy_setting &proxy)
{
    // Drops the port, since a message may name the host without it: "proxy.lan:3128" is looked for
    // as "proxy.lan". An empty host would be found in every message, hence the test below.
    std::string host = proxy.host.substr(0, proxy.host.rfind(':'));
    return message.find("proxy") != std::string::npos || message.find("Proxy") != std::string::npos ||
           (!host.empty() && message.find(host) != std::string::npos);
}

} // namespace

namespace {

std::string with_code_name(const std::string &message, int code)
{
    return message + " (" + lvsubfetch_error_name(static_cast<unsigned>(code)) + ")";
}

// A search the --timeout deadline ended, told by the option: "--timeout 3 s
// passed; no answer from: ..." for "search_ex: deadline of 3000 ms passed; ...".
std::string as_timeout(const std::string &message)
{
    const std::string prefix = "search_ex: deadline of ", suffix = " ms passed";
    size_t end = message.find(suffix);
    if (message.rfind(prefix, 0) != 0 || end == std::string::npos)
        return message;
    // The text between prefix and suffix has to be a plain number of one to seven digits, which
    // also keeps std::stol within range. "3000" gives "--timeout 3 s passed" followed by the rest
    // of the message; anything else leaves the message as it was.
    std::string ms = message.substr(prefix.size(), end - prefix.size());
    if (ms.empty() || ms.size() > 7 || ms.find_first_not_of("0123456789") != std::string::npos)
        return message;
    return "--timeout " + std::to_string(std::stol(ms) / 1000) + " s passed" + message.substr(end + suffix.size());
}

} // namespace

std::string library_message(int code)
{
    const char *message = lvsubfetch_last_error();
    // An empty last error becomes "no message", so the line still says something before the code's
    // name.
    return with_code_name(*message ? as_timeout(readable_message(message)) : "no message", code);
}

std::string provider_failure(int provider)
{
    const char *message = lvsubfetch_provider_message(provider);
    return *message ? readable_message(message) : "";
}

std::string provider_failure_message(int provider, int code)
{
    std::string message = provider_failure(provider);
    return message.empty() ? library_message(code) : with_code_name(message, code);
}

int library_failure(const std::string &what, int code, const options &o)
{
    std::fprintf(stderr, "lvsubfetch: %s failed: %s\n", what.c_str(), library_message(code).c_str());
    // Hands over the raw message and not library_message's text: as_timeout rewrites the "deadline
    // of" wording that print_hints searches for, and the code name is of no use to it.
    print_hints(code, lvsubfetch_last_error(), o);
    return EXIT_LIBRARY;
}

void print_hints(int code, const std::string &m, const options &o)
{
    // The provider counts as involved when the message names it or when its status is restricted,
    // so a key hint can appear even if the message is about another provider.
    bool rest_involved = m.find("osdb-rest") != std::string::npos ||
                         lvsubfetch_provider_status(LVSF_P_OSDB_REST) == LVSF_ST_RESTRICTED;
    bool subdl_involved = m.find("subdl") != std::string::npos ||
                          lvsubfetch_provider_status(LVSF_P_SUBDL) == LVSF_ST_RESTRICTED;
    if (rest_involved && !o.rest_key)
        hint("OpenSubtitles REST needs an API key: --rest-key KEY or LVSUBFETCH_REST_KEY");
    if (rest_involved && o.rest_key && !o.rest_user && code == LVSF_ERR_RESTRICTED)
        hint("OpenSubtitles REST downloads may need a login: --rest-user and --rest-password");
    if (subdl_involved && !o.subdl_key)
        hint("SubDL needs an API key: --subdl-key KEY or LVSUBFETCH_SUBDL_KEY");
    // The three causes exclude each other, the most specific first: a proxy the message points to,
    // then a passed deadline, then the network in general.
    if (code == LVSF_ERR_TRANSPORT && !o.offline) {
        proxy_setting proxy = proxy_in_environment();
        if (!proxy.variable.empty() && names_proxy(m, proxy)) {
            std::string text = "the proxy " + printable(proxy.host) + " (from " + proxy.variable +
                               ") cannot be reached: fix it, or unset " + proxy.variable;
            hint(text.c_str());
        } else if (m.find(": deadline of ") != std::string::npos) {
            std::string text = "the providers gave no answer within --timeout " + std::to_string(o.timeout) +
                               " s; a larger --timeout gives them longer";
            hint(text.c_str());
        } else {
            hint("check the network: the providers' servers could not be reached");
        }
    }
    // rfind with position 0 tests for a prefix, so the same words further on in a message do not
    // bring up the hint.
    if (code == LVSF_ERR_INVALID_ARG && (m.rfind("search_ex: needs", 0) == 0 ||
                                         m.rfind("search_ex: no requested provider", 0) == 0))
        hint("give a video FILE, --imdb, or --query");
    if (code == LVSF_ERR_INVALID_ARG && m.rfind("search_ex: providers", 0) == 0)
        hint("search asks shooter, osdb, subhub, osdb-rest, stremio-osdb and subdl; --providers takes those");
}

int cannot_read(const std::string &source, const std::string &reason)
{
    std::fprintf(stderr, "lvsubfetch: %s: %s\n", printable(source).c_str(), reason.c_str());
    return EXIT_IO;
}

// The order decides what is told when several causes hold: an interruption, then an unreadable
// file, then a server's refusal, and last the library's code.
int hash_failure_exit(const video &v, const hash_outcome &hashed, const std::string &what, const options &o)
{
    if (interrupted())
        return interrupted_exit();
    if (!hashed.reason.empty())
        return cannot_read(v.source, hashed.reason);
    if (std::string refused = refusal(v, hashed); !refused.empty()) {
        // No title search can stand in for a video the server does not give.
        std::fprintf(stderr, "lvsubfetch: %s: %s\n", printable(v.source).c_str(), refused.c_str());
        return EXIT_LIBRARY;
    }
    if (hashed.library_code)
        return library_failure(what, hashed.library_code, o);
    // No exit code is negative, so the caller can tell "go on" from every code returned above.
    return -1;
}
