// lvsubfetch: a command-line shell over the lvsubfetch library.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "encoding.h"
#include "progress.h"
#include "settings.h"
#include "verbose_backend.h"
#include "lvsubfetch.h"

namespace {

enum exit_code { EXIT_OK = 0, EXIT_LIBRARY = 1, EXIT_USAGE = 2, EXIT_EXISTS = 3, EXIT_IO = 4 };

const char k_usage[] =
    "usage: lvsubfetch [options] COMMAND ...\n"
    "commands:\n"
    "  hash FILE                     print both hashes and the size of a video\n"
    "  search [FILE] [search options] print the ranked results\n"
    "  get FILE [search options]     download the best result beside the video\n"
    "  lyrics TITLE [ARTIST]         write the LRC lyrics of a song\n"
    "search options:\n"
    "  --imdb ID --season N --episode N --query TEXT --lang LIST\n"
    "  --providers LIST (shooter,osdb,subhub,osdb-rest,stremio-osdb,subdl) --json\n"
    "get options: --pick N (result index, default 0) --force (overwrite)\n"
    "  --keep-encoding (write the subtitle as received, not converted to UTF-8)\n"
    "lyrics options: -o FILE --lang CODE --force\n"
    "transport and settings:\n"
    "  --offline DIR          answer from a directory of canned responses\n"
    "  --host PROVIDER=URL    replace a provider's base URL (repeatable)\n"
    "  --user-agent TEXT      User-Agent of every request\n"
    "  --rest-key KEY         OpenSubtitles REST API key  (env LVSUBFETCH_REST_KEY)\n"
    "  --rest-user USER       OpenSubtitles REST login    (env LVSUBFETCH_REST_USER)\n"
    "  --rest-password PASS   OpenSubtitles REST password (env LVSUBFETCH_REST_PASSWORD)\n"
    "  --subdl-key KEY        SubDL API key               (env LVSUBFETCH_SUBDL_KEY)\n"
    "  --verbose              print every request (keys masked)\n"
    "  --quiet                no progress line on the terminal\n"
    "keys, lang and providers can be set in $XDG_CONFIG_HOME/lvsubfetch/config\n"
    "(default ~/.config/lvsubfetch/config), one \"key = value\" a line\n";

const std::map<std::string, int> k_providers = {
    {"shooter", LVSF_P_SHOOTER},         {"osdb", LVSF_P_OSDB},   {"subhub", LVSF_P_SUBHUB},
    {"netease", LVSF_P_NETEASE},         {"osdb-rest", LVSF_P_OSDB_REST},
    {"stremio-osdb", LVSF_P_STREMIO_OSDB}, {"subdl", LVSF_P_SUBDL}, {"cloud", LVSF_P_CLOUD},
};

struct options {
    std::vector<std::string> args; // command and positional arguments
    std::optional<std::string> offline, user_agent, imdb, query, lang, providers, out;
    std::optional<std::string> rest_key, rest_user, rest_password, subdl_key;
    std::vector<std::pair<int, std::string>> hosts;
    int season = 0, episode = 0, pick = 0;
    bool json = false, force = false, verbose = false, quiet = false, keep_encoding = false;
};

int usage_error(const std::string &message)
{
    std::fprintf(stderr, "lvsubfetch: %s\n\n%s", message.c_str(), k_usage);
    return EXIT_USAGE;
}

std::optional<std::string> env(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? std::optional<std::string>(v) : std::nullopt;
}

bool parse_int(const std::string &text, int *out)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || v < 0 || v > 1000000)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Parses the command line; an error message, or "" when it parsed.
std::string parse(int argc, char **argv, options &o)
{
    std::map<std::string, std::optional<std::string> *> text_options = {
        {"--offline", &o.offline},     {"--user-agent", &o.user_agent}, {"--imdb", &o.imdb},
        {"--query", &o.query},         {"--lang", &o.lang},             {"--providers", &o.providers},
        {"-o", &o.out},                {"--rest-key", &o.rest_key},     {"--rest-user", &o.rest_user},
        {"--rest-password", &o.rest_password}, {"--subdl-key", &o.subdl_key},
    };
    std::map<std::string, int *> int_options = {
        {"--season", &o.season}, {"--episode", &o.episode}, {"--pick", &o.pick}};
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--json" || a == "--force" || a == "--verbose") {
            (a == "--json" ? o.json : a == "--force" ? o.force : o.verbose) = true;
        } else if (a == "--quiet" || a == "--keep-encoding") {
            (a == "--quiet" ? o.quiet : o.keep_encoding) = true;
        } else if (a == "-h" || a == "--help") {
            return "help";
        } else if (text_options.count(a) || int_options.count(a) || a == "--host") {
            if (i + 1 >= argc)
                return a + " needs a value";
            std::string v = argv[++i];
            if (text_options.count(a)) {
                *text_options[a] = v;
            } else if (int_options.count(a)) {
                if (!parse_int(v, int_options[a]))
                    return a + " needs a non-negative number";
            } else {
                size_t eq = v.find('=');
                auto p = eq == std::string::npos ? k_providers.end() : k_providers.find(v.substr(0, eq));
                if (p == k_providers.end())
                    return "--host needs PROVIDER=URL with a provider name such as subdl";
                o.hosts.emplace_back(p->second, v.substr(eq + 1));
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        } else {
            o.args.push_back(a);
        }
    }
    if (!o.rest_key)
        o.rest_key = env("LVSUBFETCH_REST_KEY");
    if (!o.rest_user)
        o.rest_user = env("LVSUBFETCH_REST_USER");
    if (!o.rest_password)
        o.rest_password = env("LVSUBFETCH_REST_PASSWORD");
    if (!o.subdl_key)
        o.subdl_key = env("LVSUBFETCH_SUBDL_KEY");
    return o.args.empty() ? "no command given" : "";
}

int provider_mask(const std::string &list, int *mask)
{
    *mask = 0;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto p = k_providers.find(name);
        if (p == k_providers.end())
            return -1;
        *mask |= p->second;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return 0;
}

// Prints the library's message with what the person can change.
int library_failure(const char *what, int code, const options &o)
{
    const char *message = lvsubfetch_last_error();
    std::fprintf(stderr, "lvsubfetch: %s failed: %s (%s)\n", what, *message ? message : "no message",
                 lvsubfetch_error_name(static_cast<unsigned>(code)));
    std::string m = message;
    bool rest_involved = m.find("osdb-rest") != std::string::npos ||
                         lvsubfetch_provider_status(LVSF_P_OSDB_REST) == LVSF_ST_RESTRICTED;
    bool subdl_involved = m.find("subdl") != std::string::npos ||
                          lvsubfetch_provider_status(LVSF_P_SUBDL) == LVSF_ST_RESTRICTED;
    if (rest_involved && !o.rest_key)
        std::fprintf(stderr, "hint: OpenSubtitles REST needs an API key: --rest-key KEY or LVSUBFETCH_REST_KEY\n");
    if (rest_involved && o.rest_key && !o.rest_user && code == LVSF_ERR_RESTRICTED)
        std::fprintf(stderr, "hint: OpenSubtitles REST downloads may need a login: --rest-user and --rest-password\n");
    if (subdl_involved && !o.subdl_key)
        std::fprintf(stderr, "hint: SubDL needs an API key: --subdl-key KEY or LVSUBFETCH_SUBDL_KEY\n");
    if (code == LVSF_ERR_TRANSPORT && !o.offline)
        std::fprintf(stderr, "hint: check the network, or answer from canned files with --offline DIR\n");
    if (code == LVSF_ERR_INVALID_ARG && m.find("search_ex:") == 0)
        std::fprintf(stderr, "hint: give a video FILE, --imdb, or --query\n");
    return EXIT_LIBRARY;
}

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
        // The progress line and the verbose lines would share one terminal line.
        rc = lvsubfetch_set_http_backend(progress_backend(
            cli_backend(b), provider_names(k_providers.begin(), k_providers.end()), !o.quiet && !o.verbose));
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

void json_string(std::string &out, const std::string &s)
{
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// The search request for what the command line gives.
std::string build_request(const options &o, const std::string *video, int *mask_out, std::string &error)
{
    std::string r = "{";
    auto member = [&r](const char *name) {
        if (r.size() > 1)
            r += ',';
        json_string(r, name);
        r += ':';
    };
    if (video) {
        int64_t size = lvsubfetch_file_size(video->c_str());
        if (size < 0) {
            error = "cannot read " + *video;
            return "";
        }
        member("filename");
        json_string(r, std::filesystem::path(*video).filename().string());
        member("file_size");
        r += std::to_string(size);
        if (const char *h = lvsubfetch_hash_opensubtitles(video->c_str())) {
            member("hash_osdb");
            json_string(r, h);
        }
        if (const char *h = lvsubfetch_hash_shooter(video->c_str())) {
            member("hash_shooter");
            json_string(r, h);
        }
    }
    for (const auto &[name, value] : {std::pair{"imdb_id", o.imdb}, {"query", o.query}, {"lang", o.lang}})
        if (value) {
            member(name);
            json_string(r, *value);
        }
    if (o.season || o.episode) {
        member("season");
        r += std::to_string(o.season);
        member("episode");
        r += std::to_string(o.episode);
    }
    *mask_out = 0;
    if (o.providers) {
        if (provider_mask(*o.providers, mask_out)) {
            error = "--providers takes names such as shooter,subhub,osdb-rest";
            return "";
        }
        member("providers");
        r += std::to_string(*mask_out);
    }
    return r + "}";
}

const char *provider_name(int provider)
{
    for (const auto &[name, bit] : k_providers)
        if (bit == provider)
            return name.c_str();
    return "?";
}

std::string match_name(int method)
{
    return method == LVSF_MATCH_HASH ? "hash" : method == LVSF_MATCH_IMDB ? "imdb"
         : method == LVSF_MATCH_FULLTEXT ? "fulltext" : "unknown";
}

std::string number_or_dash(int value)
{
    return value < 0 ? "-" : std::to_string(value);
}

void print_results()
{
    int n = lvsubfetch_result_count();
    std::vector<std::vector<std::string>> rows = {
        {"#", "provider", "lang", "match", "downloads", "rating", "hi", "file"}};
    for (int i = 0; i < n; i++) {
        int rating = lvsubfetch_result_rating_permille(i);
        char rating_text[16] = "-";
        if (rating >= 0)
            std::snprintf(rating_text, sizeof rating_text, "%d.%d", rating / 100, rating / 10 % 10);
        int hi = lvsubfetch_result_hearing_impaired(i);
        rows.push_back({std::to_string(i), provider_name(lvsubfetch_result_provider(i)),
                        lvsubfetch_result_language(i), match_name(lvsubfetch_result_match_method(i)),
                        number_or_dash(lvsubfetch_result_download_count(i)), rating_text,
                        hi < 0 ? "-" : hi ? "yes" : "no", lvsubfetch_result_filename(i)});
    }
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto &row : rows)
        for (size_t c = 0; c < row.size(); c++)
            width[c] = std::max(width[c], row[c].size());
    for (const auto &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); c++) {
            line += row[c];
            if (c + 1 < row.size())
                line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

void print_statuses()
{
    std::printf("\n");
    for (int bit = 1; bit <= LVSF_P_CLOUD; bit <<= 1) {
        int status = lvsubfetch_provider_status(bit);
        if (status == LVSF_ST_NOT_QUERIED)
            continue;
        std::printf("%-13s %-29s HTTP %lld\n", provider_name(bit),
                    lvsubfetch_status_name(static_cast<unsigned>(status)),
                    static_cast<long long>(lvsubfetch_provider_http_code(bit)));
    }
}

int run_search(const options &o, const std::string *video)
{
    std::string error;
    int mask = 0;
    std::string request = build_request(o, video, &mask, error);
    if (!error.empty())
        return usage_error(error);
    int rc = lvsubfetch_search_ex(request.c_str());
    if (o.json) {
        std::printf("%s\n", lvsubfetch_results_json());
    } else {
        print_results();
        print_statuses();
    }
    if (rc)
        return library_failure("search", rc, o);
    return EXIT_OK;
}

bool write_bytes(const std::string &path, const unsigned char *data, size_t len)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(len));
    return static_cast<bool>(out);
}

int save(const std::string &path, const unsigned char *data, size_t len, bool force)
{
    if (!force && std::filesystem::exists(path)) {
        std::fprintf(stderr, "lvsubfetch: %s exists; use --force to overwrite it\n", path.c_str());
        return EXIT_EXISTS;
    }
    if (!write_bytes(path, data, len)) {
        std::fprintf(stderr, "lvsubfetch: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return EXIT_IO;
    }
    std::printf("wrote %s (%zu bytes)\n", path.c_str(), len);
    return EXIT_OK;
}

std::string subtitle_path(const std::string &video, int index)
{
    std::filesystem::path p(video);
    std::string language = lvsubfetch_result_language(index);
    std::string ext = lvsubfetch_result_ext(index);
    if (ext.empty())
        ext = ".srt";
    else if (ext[0] != '.')
        ext = "." + ext;
    std::string name = p.stem().string() + "." + (language.empty() ? "und" : language) + ext;
    return (p.parent_path() / name).string();
}

int cmd_get(const options &o)
{
    if (o.args.size() != 2)
        return usage_error("get takes one video FILE");
    const std::string &video = o.args[1];
    if (int rc = run_search(o, &video))
        return rc;
    int n = lvsubfetch_result_count();
    if (o.pick >= n)
        return usage_error("--pick " + std::to_string(o.pick) + " but there are " + std::to_string(n) + " results");
    std::string path = subtitle_path(video, o.pick);
    if (!o.force && std::filesystem::exists(path)) {
        std::fprintf(stderr, "lvsubfetch: %s exists; use --force to overwrite it\n", path.c_str());
        return EXIT_EXISTS;
    }
    if (int rc = lvsubfetch_download(o.pick))
        return library_failure("download", rc, o);
    size_t len = 0;
    const unsigned char *data = lvsubfetch_data(o.pick, &len);
    std::printf("\n");
    // UTF-8 out unless --keep-encoding.
    std::string_view received(reinterpret_cast<const char *>(data), len);
    utf8_outcome text = o.keep_encoding ? utf8_outcome{std::string(received), "", false}
                                          : subtitle_to_utf8(received);
    if (!text.note.empty())
        std::fprintf(stderr, "lvsubfetch: %s%s\n", text.warning ? "warning: " : "", text.note.c_str());
    return save(path, reinterpret_cast<const unsigned char *>(text.bytes.data()), text.bytes.size(), o.force);
}

int cmd_lyrics(const options &o)
{
    if (o.args.size() < 2 || o.args.size() > 3)
        return usage_error("lyrics takes TITLE and an optional ARTIST");
    const char *artist = o.args.size() == 3 ? o.args[2].c_str() : nullptr;
    int rc = lvsubfetch_search_by_title(o.args[1].c_str(), artist, o.lang ? o.lang->c_str() : nullptr);
    if (rc)
        return library_failure("lyrics search", rc, o);
    size_t len = 0;
    const unsigned char *data = lvsubfetch_data(0, &len);
    std::string path = o.out ? *o.out : std::string(lvsubfetch_result_filename(0));
    if (!o.out && (path.empty() || path.find('/') != std::string::npos))
        path = "lyrics.lrc";
    return save(path, data, len, o.force);
}

int cmd_hash(const options &o)
{
    if (o.args.size() != 2)
        return usage_error("hash takes one FILE");
    const char *path = o.args[1].c_str();
    int64_t size = lvsubfetch_file_size(path);
    if (size < 0)
        return library_failure("hash", LVSF_ERR_INVALID_ARG, o);
    std::printf("size           %lld\n", static_cast<long long>(size));
    const char *osdb = lvsubfetch_hash_opensubtitles(path);
    std::printf("opensubtitles  %s\n", osdb ? osdb : lvsubfetch_last_error());
    const char *shooter = lvsubfetch_hash_shooter(path);
    std::printf("shooter        %s\n", shooter ? shooter : lvsubfetch_last_error());
    return osdb ? EXIT_OK : EXIT_LIBRARY;
}

} // namespace

int main(int argc, char **argv)
{
    options o;
    std::string error = parse(argc, argv, o);
    if (error == "help") {
        std::printf("%s", k_usage);
        return EXIT_OK;
    }
    if (!error.empty())
        return usage_error(error);
    // The settings file fills what the options and the environment leave unset.
    settings file = read_settings(settings_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    for (const std::string &warning : file.warnings)
        std::fprintf(stderr, "lvsubfetch: warning: %s\n", warning.c_str());
    for (auto [mine, from_file] : {std::pair{&o.rest_key, &file.rest_key}, {&o.subdl_key, &file.subdl_key},
                                   {&o.rest_user, &file.rest_user}, {&o.rest_password, &file.rest_password},
                                   {&o.lang, &file.lang}, {&o.providers, &file.providers}})
        if (!*mine)
            *mine = *from_file;
    const std::string &command = o.args[0];
    int rc;
    if (command == "hash") {
        rc = cmd_hash(o);
    } else if (command != "search" && command != "get" && command != "lyrics") {
        rc = usage_error("unknown command " + command);
    } else if ((rc = setup(o)) == EXIT_OK) {
        if (command == "search")
            rc = o.args.size() > 2 ? usage_error("search takes at most one video FILE")
                                   : run_search(o, o.args.size() == 2 ? &o.args[1] : nullptr);
        else if (command == "get")
            rc = cmd_get(o);
        else
            rc = cmd_lyrics(o);
    }
    lvsubfetch_shutdown();
    return rc;
}
