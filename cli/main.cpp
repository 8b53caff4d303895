// lvsubfetch: a command-line shell over the lvsubfetch library.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "batch.h"
#include "failure.h"
#include "lvsubfetch.h"
#include "output_name.h"
#include "progress.h"
#include "providers.h"
#include "search.h"
#include "tavrin/tavrin_http_curl.h"
#include "text.h"
#include "time_limit.h"
#include "verbose_backend.h"
#include "video.h"

namespace {

int setup(const options &o)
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

int cannot_read(const video &v, const std::string &reason)
{
    std::fprintf(stderr, "lvsubfetch: %s: %s\n", printable(v.source).c_str(), reason.c_str());
    return EXIT_IO;
}

int cmd_search(const options &o)
{
    if (o.args.size() > 2)
        return usage_error("search takes at most one video FILE or URL", "search");
    video v;
    if (o.args.size() == 2) {
        v = video_from(o.args[1]);
        hash_outcome hashed = hash_for_search(v, o.headers);
        if (!hashed.reason.empty())
            return cannot_read(v, hashed.reason);
        if (hashed.library_code)
            return library_failure("hashing " + printable(v.source), hashed.library_code, o);
    }
    int providers = o.providers ? provider_mask(*o.providers) : 0;
    int rc = lvsubfetch_search_ex(search_request(o, o.args.size() == 2 ? &v : nullptr, providers).c_str());
    print_search_outcome(o);
    return rc ? library_failure("search", rc, o) : EXIT_OK;
}

int cmd_lyrics(const options &o)
{
    if (o.args.size() < 2 || o.args.size() > 3)
        return usage_error("lyrics takes TITLE and an optional ARTIST", "lyrics");
    const char *artist = o.args.size() == 3 ? o.args[2].c_str() : nullptr;
    int rc = lvsubfetch_search_by_title(o.args[1].c_str(), artist, o.lang ? o.lang->c_str() : nullptr);
    if (rc)
        return library_failure("lyrics search", rc, o);
    size_t len = 0;
    const unsigned char *data = lvsubfetch_data(0, &len);
    std::string path = o.out ? *o.out : std::string(lvsubfetch_result_filename(0));
    if (!o.out && (path.empty() || path.find('/') != std::string::npos || path == ".."))
        path = "lyrics.lrc";
    write_outcome written = write_file(path, data, len, o.force);
    if (written.code) {
        std::fprintf(stderr, "lvsubfetch: %s\n", written.message.c_str());
        return written.code;
    }
    std::printf("wrote %s (%zu bytes)\n", printable(path).c_str(), len);
    return EXIT_OK;
}

void print_hash_json(const video &v)
{
    if (v.remote) {
        std::printf("%s\n", v.remote_json.c_str());
        return;
    }
    std::string doc = "{\"osdb\":";
    append_json_string(doc, v.hash_osdb);
    doc += ",\"shooter\":";
    append_json_string(doc, v.hash_shooter);
    std::printf("%s,\"file_size\":%lld}\n", doc.c_str(), static_cast<long long>(v.size));
}

int cmd_hash(const options &o)
{
    if (o.args.size() != 2)
        return usage_error("hash takes one FILE or URL", "hash");
    video v = video_from(o.args[1]);
    if (v.remote)
        if (int rc = setup(o))
            return rc;
    hash_outcome hashed = hash_video(v, o.headers);
    if (!hashed.reason.empty())
        return cannot_read(v, hashed.reason);
    if (hashed.library_code)
        return library_failure("hash", hashed.library_code, o);
    if (o.json) {
        print_hash_json(v);
    } else {
        std::printf("size           %lld\n", static_cast<long long>(v.size));
        std::printf("opensubtitles  %s\n", (v.hash_osdb.empty() ? v.osdb_error : v.hash_osdb).c_str());
        std::printf("shooter        %s\n", (v.hash_shooter.empty() ? v.shooter_error : v.hash_shooter).c_str());
    }
    return v.hash_osdb.empty() ? EXIT_LIBRARY : EXIT_OK;
}

// Whatever was printed reached standard output; else says why and gives EXIT_IO.
int checked_stdout(int rc)
{
    int failure = stdout_failure();
    if (!failure)
        return rc;
    std::fprintf(stderr, "lvsubfetch: cannot write standard output: %s\n", std::strerror(failure));
    return rc == EXIT_OK ? EXIT_IO : rc;
}

int run(const options &o)
{
    const std::string &command = o.args[0];
    if (command == "hash")
        return cmd_hash(o);
    if (command != "search" && command != "get" && command != "lyrics")
        return usage_error("unknown command " + command);
    if (int rc = setup(o))
        return rc;
    return command == "search" ? cmd_search(o) : command == "get" ? cmd_get(o) : cmd_lyrics(o);
}

} // namespace

int main(int argc, char **argv)
{
    // Past a file size limit a write fails with EFBIG, and the subtitle's temporary file goes.
    std::signal(SIGXFSZ, SIG_IGN);
    options o;
    std::string error = parse_options(argc, argv, o);
    std::string command = o.args.empty() ? "" : o.args[0];
    if (!error.empty())
        return usage_error(error, command);
    if (o.help) {
        print_help(stdout, command);
        return EXIT_OK;
    }
    int rc;
    try {
        rc = run(o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lvsubfetch: %s\n", printable(e.what()).c_str());
        rc = EXIT_IO;
    }
    rc = checked_stdout(rc);
    lvsubfetch_shutdown();
    // The program's backend is its own copy of the built-in one, with its own pool.
    tavrin_http_curl_release();
    return rc;
}
