#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <map>

#include "lvsubfetch.h"
#include "providers.h"
#include "settings.h"
#include "text.h"

namespace {

struct command_help {
    const char *name;
    const char *operands;
    const char *summary;
    const char *details; // the options only this command takes
};

const command_help k_commands[] = {
    {"hash", "FILE|URL", "print the size and both hashes of a video",
     "  --json                 print them as one JSON object\n"
     "  --header 'Name: value' a request header for a URL's server (repeatable)\n"},
    {"search", "[FILE|URL] [options]", "print the ranked results",
     "  --imdb ID --season N --episode N --query TEXT\n"
     "  --lang LIST            language codes such as en,pt-BR,fre\n"
     "  --providers LIST       shooter,osdb,subhub,osdb-rest,stremio-osdb,subdl\n"
     "  --json                 print the results document\n"
     "  --timeout SECONDS      bound the whole search\n"
     "  --header 'Name: value' a request header for a URL's server (repeatable)\n"},
    {"get", "VIDEO|URL|DIR... [options]", "write the best subtitle of each video",
     "  the options of search, and:\n"
     "  --pick N               take result N of each search (default: the best of each --lang language)\n"
     "  --output-dir DIR       write there instead of beside each video\n"
     "  --recursive            take the videos of the folders below too\n"
     "  --force                search again and overwrite what is there\n"
     "  --keep-encoding        write the subtitle as received, not converted to UTF-8\n"
     "  --timeout SECONDS      bound each search and each download\n"},
    {"lyrics", "TITLE [ARTIST]", "write the LRC lyrics of a song", "  -o FILE --lang CODE --force\n"},
};

const char k_common[] =
    "transport and settings:\n"
    "  --offline DIR          answer from a directory of canned responses\n"
    "  --host PROVIDER=URL    replace a provider's base URL (repeatable)\n"
    "  --user-agent TEXT      User-Agent of every request\n"
    "  --rest-key KEY         OpenSubtitles REST API key  (env LVSUBFETCH_REST_KEY)\n"
    "  --rest-user USER       OpenSubtitles REST login    (env LVSUBFETCH_REST_USER)\n"
    "  --rest-password PASS   OpenSubtitles REST password (env LVSUBFETCH_REST_PASSWORD)\n"
    "  --subdl-key KEY        SubDL API key               (env LVSUBFETCH_SUBDL_KEY)\n"
    "  --verbose              print every request (keys masked)\n"
    "  --quiet                print no progress\n"
    "keys, lang and providers can also be set in $XDG_CONFIG_HOME/lvsubfetch/config\n"
    "(default ~/.config/lvsubfetch/config), one \"key = value\" a line\n"
    "options take their value as --opt VALUE or --opt=VALUE; see lvsubfetch(1)\n";

const command_help *find_command(const std::string &name)
{
    for (const auto &c : k_commands)
        if (name == c.name)
            return &c;
    return nullptr;
}

void apply_environment(options &o)
{
    for (auto [value, name] : {std::pair{&o.rest_key, "LVSUBFETCH_REST_KEY"},
                               {&o.rest_user, "LVSUBFETCH_REST_USER"},
                               {&o.rest_password, "LVSUBFETCH_REST_PASSWORD"},
                               {&o.subdl_key, "LVSUBFETCH_SUBDL_KEY"}})
        if (!*value)
            *value = environment(name);
}

// The settings file fills what the options and the environment leave unset.
void apply_settings_file(options &o)
{
    settings file = read_settings(settings_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    for (const std::string &warning : file.warnings)
        std::fprintf(stderr, "lvsubfetch: warning: %s\n", warning.c_str());
    for (auto [mine, from_file] : {std::pair{&o.rest_key, &file.rest_key}, {&o.subdl_key, &file.subdl_key},
                                   {&o.rest_user, &file.rest_user}, {&o.rest_password, &file.rest_password},
                                   {&o.lang, &file.lang}, {&o.providers, &file.providers}})
        if (!*mine)
            *mine = *from_file;
}

bool parse_int(const std::string &text, int max, int *out)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || v < 0 || v > max)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// The first item of a comma list that the language table does not know, or "".
std::string unknown_language(const std::string &list)
{
    for (const std::string &item : comma_items(list))
        if (!item.empty() && !*lvsubfetch_lang_to_rest(item.c_str()))
            return item;
    return "";
}

struct number_option {
    int *value;
    int max;
};

// The options that take a value, bound to the fields they fill.
struct value_options {
    std::map<std::string, std::optional<std::string> *> texts;
    std::map<std::string, number_option> numbers;

    explicit value_options(options &o)
        : texts{{"--offline", &o.offline},     {"--user-agent", &o.user_agent}, {"--imdb", &o.imdb},
                {"--query", &o.query},         {"--lang", &o.lang},             {"--providers", &o.providers},
                {"-o", &o.out},                {"--rest-key", &o.rest_key},     {"--rest-user", &o.rest_user},
                {"--rest-password", &o.rest_password}, {"--subdl-key", &o.subdl_key},
                {"--output-dir", &o.output_dir}},
          numbers{{"--season", {&o.season, 1000000}}, {"--episode", {&o.episode, 1000000}},
                  {"--pick", {&o.pick, 1000000}},     {"--timeout", {&o.timeout, 3600}}}
    {
    }

    bool takes(const std::string &name) const
    {
        return texts.count(name) || numbers.count(name) || name == "--header" || name == "--host";
    }
};

// Stores the value of an option that takes one; "" or what is wrong.
std::string set_value(options &o, const value_options &bound, const std::string &name, const std::string &value)
{
    if (auto t = bound.texts.find(name); t != bound.texts.end()) {
        *t->second = value;
    } else if (auto n = bound.numbers.find(name); n != bound.numbers.end()) {
        if (!parse_int(value, n->second.max, n->second.value))
            return name + " needs a number from 0 to " + std::to_string(n->second.max);
    } else if (name == "--header") {
        if (value.find(':') == std::string::npos)
            return "--header needs a 'Name: value' line";
        o.headers.push_back(value);
    } else {
        size_t eq = value.find('=');
        int bit = eq == std::string::npos ? 0 : provider_bit(value.substr(0, eq));
        if (!bit)
            return "--host needs PROVIDER=URL with a provider name such as subdl";
        o.hosts.emplace_back(bit, value.substr(eq + 1));
    }
    return "";
}

// What is wrong with the settings gathered from every source, or "".
std::string checked(const options &o)
{
    if (o.providers && provider_mask(*o.providers) < 0)
        return "--providers takes names such as shooter,subhub,osdb-rest";
    if (o.lang)
        if (std::string code = unknown_language(*o.lang); !code.empty())
            return "--lang: the language table has no code " + code +
                   " (use ISO 639-1 or 639-2 codes such as en, fre, pt-BR)";
    return o.args.empty() && !o.help ? "no command given" : "";
}

} // namespace

std::optional<std::string> environment(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? std::optional<std::string>(v) : std::nullopt;
}

std::string parse_options(int argc, char **argv, options &o)
{
    const std::map<std::string, bool *> flags = {
        {"--json", &o.json},           {"--force", &o.force}, {"--verbose", &o.verbose},
        {"--recursive", &o.recursive}, {"--quiet", &o.quiet}, {"--help", &o.help},
        {"-h", &o.help},               {"--keep-encoding", &o.keep_encoding}};
    const value_options bound(o);
    bool positional_only = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (positional_only || a.size() < 2 || a[0] != '-') {
            o.args.push_back(a);
            continue;
        }
        if (a == "--") {
            positional_only = true;
            continue;
        }
        std::optional<std::string> inline_value;
        if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = a.substr(eq + 1);
            a.resize(eq);
        }
        if (auto f = flags.find(a); f != flags.end()) {
            if (inline_value)
                return a + " takes no value";
            *f->second = true;
            continue;
        }
        if (!bound.takes(a))
            return "unknown option " + a;
        if (!inline_value && i + 1 >= argc)
            return a + " needs a value";
        std::string error = set_value(o, bound, a, inline_value ? *inline_value : argv[++i]);
        if (!error.empty())
            return error;
    }
    apply_environment(o);
    apply_settings_file(o);
    return checked(o);
}

void print_help(std::FILE *to, const std::string &command)
{
    if (const command_help *c = find_command(command)) {
        std::fprintf(to, "usage: lvsubfetch %s %s\n%s: %s\n%s%s", c->name, c->operands, c->name, c->summary,
                     c->details, k_common);
        return;
    }
    std::fprintf(to, "usage: lvsubfetch COMMAND [options] ...\ncommands:\n");
    for (const auto &c : k_commands)
        std::fprintf(to, "  %-6s %-27s %s\n", c.name, c.operands, c.summary);
    std::fprintf(to, "lvsubfetch COMMAND --help shows the options of a command\n%s", k_common);
}

int usage_error(const std::string &message, const std::string &command)
{
    std::fprintf(stderr, "lvsubfetch: %s\n\n", message.c_str());
    print_help(stderr, command);
    return EXIT_USAGE;
}
