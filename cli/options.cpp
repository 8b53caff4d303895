/*
 * Turns argv into an options record and prints the help and usage texts, all driven by one static
 * table of option rows. Parsing takes two passes: the first only finds the command word, because
 * the command decides which row a shared spelling such as -o stands for; the second stores each
 * value through the member pointer of its row. The environment and then the settings file fill
 * what is still unset, so the command line wins over both, and the merged result is checked last.
 * Errors travel as strings, where "" means success.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "commands.h"
#include "exit_code.h"
#include "lvsubfetch.h"
#include "nothing_found.h"
#include "providers.h"
#include "settings.h"
#include "text.h"

namespace {

// What an option consumes, which also decides where it is stored: flag, text and number go through
// the member pointer of the same name in the row, while header and host have none and are appended
// to the lists in options by set_value.
enum class takes { flag, text, number, header, host };

// One option: its spellings, its help line, its group and the field it fills.
struct option_row {
    // The long spelling with its dashes, compared whole. Two rows may share it, as --output does
    // for OPT_LYRICS and OPT_SYNC.
    const char *name;
    const char *alias = nullptr; // the short spelling; one command's row may share it with another's
    const char *value = nullptr; // the value as help shows it; nullptr for a flag
    const char *help = "";
    // Bits tested against the groups of a command; a row that names no group belongs to OPT_COMMON
    // and is taken with every command.
    unsigned group = OPT_COMMON;
    takes kind = takes::flag;
    // A row must set the pointer that fits its kind, since the parser dereferences it without a
    // null check.
    bool options::*flag = nullptr;
    // The target is optional so that a value given as empty still counts as given and is not
    // filled from a later source.
    std::optional<std::string> options::*text = nullptr;
    int options::*number = nullptr;
    int max = 0;        // the largest number taken
    bool joins = false; // given again, its value is added to a comma list
};

// In the order help lists them.
const option_row k_options[] = {
    {.name = "--imdb", .value = "ID", .help = "the IMDb id of the title (tt0111161)", .group = OPT_SEARCH,
     .kind = takes::text, .text = &options::imdb},
    {.name = "--season", .value = "N", .help = "the season of an episode", .group = OPT_SEARCH,
     .kind = takes::number, .number = &options::season, .max = 1000000},
    {.name = "--episode", .value = "N", .help = "the episode in its season", .group = OPT_SEARCH,
     .kind = takes::number, .number = &options::episode, .max = 1000000},
    {.name = "--query", .value = "TEXT", .help = "the title to search by", .group = OPT_SEARCH,
     .kind = takes::text, .text = &options::query},
    {.name = "--lang", .alias = "-l", .value = "LIST", .help = "language codes such as en,pt-BR,fre",
     .group = OPT_LANG, .kind = takes::text, .text = &options::lang, .joins = true},
    {.name = "--providers", .value = "LIST", .help = "shooter,osdb,subhub,osdb-rest,stremio-osdb,subdl",
     .group = OPT_SEARCH, .kind = takes::text, .text = &options::providers, .joins = true},
    {.name = "--header", .value = "'Name: value'", .help = "a request header for a URL's server (repeatable)",
     .group = OPT_REMOTE, .kind = takes::header},
    {.name = "--json", .alias = "-j", .help = "print JSON: the hashes, the results, an object per video, the fit",
     .group = OPT_JSON, .flag = &options::json},
    {.name = "--pick", .value = "N", .help = "take result N of each search (default: the best of each --lang language)",
     .group = OPT_GET, .kind = takes::number, .number = &options::pick, .max = 1000000},
    {.name = "--hi", .help = "prefer hearing-impaired subtitles", .group = OPT_GET, .flag = &options::hi},
    {.name = "--no-hi", .help = "never take a subtitle marked hearing-impaired", .group = OPT_GET,
     .flag = &options::no_hi},
    {.name = "--match", .value = "HOW", .help = "hash: only found by the video's hash; imdb: hash or IMDb id; any",
     .group = OPT_GET, .kind = takes::text, .text = &options::match},
    {.name = "--output-dir", .alias = "-o", .value = "DIR", .help = "write there instead of beside each video",
     .group = OPT_GET, .kind = takes::text, .text = &options::output_dir},
    {.name = "--recursive", .alias = "-r", .help = "take the videos of the folders below too", .group = OPT_GET,
     .flag = &options::recursive},
    {.name = "--sync", .help = "measure the 3 best against the speech; write the best fitting, shifted",
     .group = OPT_GET, .flag = &options::sync},
    {.name = "--keep-encoding", .help = "write the subtitle as received, not converted to UTF-8",
     .group = OPT_GET, .flag = &options::keep_encoding},
    {.name = "--dry-run", .help = "tell what would be searched, skipped and written; search and write nothing",
     .group = OPT_GET, .flag = &options::dry_run},
    {.name = "--retry-after", .value = "TIME",
     .help = "search again for what was not found after TIME (default 1d; 30m, 12h, 7d)", .group = OPT_GET,
     .kind = takes::text, .text = &options::retry_after},
    {.name = "--no-cache", .help = "search again even for what was not found within --retry-after",
     .group = OPT_GET, .flag = &options::no_cache},
    {.name = "--output", .alias = "-o", .value = "FILE",
     .help = "the file to write the lyrics to (- for standard output)", .group = OPT_LYRICS, .kind = takes::text,
     .text = &options::out},
    {.name = "--output", .alias = "-o", .value = "FILE",
     .help = "write the subtitle shifted to fit (- for standard output)", .group = OPT_SYNC, .kind = takes::text,
     .text = &options::out},
    {.name = "--force", .alias = "-f", .help = "overwrite what is there (get: and search again)", .group = OPT_FORCE,
     .flag = &options::force},
    {.name = "--offline", .value = "DIR", .help = "answer from a directory of canned responses",
     .kind = takes::text, .text = &options::offline},
    {.name = "--host", .value = "PROVIDER=URL", .help = "replace a provider's base URL (repeatable)",
     .kind = takes::host},
    {.name = "--user-agent", .value = "TEXT", .help = "User-Agent of every request", .kind = takes::text,
     .text = &options::user_agent},
    {.name = "--rest-key", .value = "KEY", .help = "OpenSubtitles REST API key  (env LVSUBFETCH_REST_KEY)",
     .kind = takes::text, .text = &options::rest_key},
    {.name = "--rest-user", .value = "USER", .help = "OpenSubtitles REST login    (env LVSUBFETCH_REST_USER)",
     .kind = takes::text, .text = &options::rest_user},
    {.name = "--rest-password", .value = "PASS",
     .help = "OpenSubtitles REST password (env LVSUBFETCH_REST_PASSWORD)", .kind = takes::text,
     .text = &options::rest_password},
    {.name = "--subdl-key", .value = "KEY", .help = "SubDL API key               (env LVSUBFETCH_SUBDL_KEY)",
     .kind = takes::text, .text = &options::subdl_key},
    {.name = "--timeout", .value = "SECONDS",
     .help = "bound each search and each request, downloads included (0: none; default: 60 s a request)",
     .kind = takes::number, .number = &options::timeout, .max = 3600},
    {.name = "--verbose", .alias = "-v", .help = "print every request (keys masked)", .flag = &options::verbose},
    {.name = "--quiet", .alias = "-q", .help = "print no progress", .flag = &options::quiet},
    {.name = "--help", .alias = "-h", .help = "print the options of a command", .flag = &options::help},
    {.name = "--version", .help = "print the versions of the program and of the library", .flag = &options::version},
};

const char k_footer[] =
    "keys, lang and providers can also be set in $XDG_CONFIG_HOME/lvsubfetch/config\n"
    "(default ~/.config/lvsubfetch/config), one \"key = value\" a line\n"
    "options take their value as --opt VALUE or --opt=VALUE, short ones as -l VALUE; see lvsubfetch(1)\n";

bool spells(const option_row &row, const std::string &spelled)
{
    // The alias is tested first because a std::string must not be compared with a null pointer.
    return spelled == row.name || (row.alias && spelled == row.alias);
}

// The row of an option as spelled: of those that spell it, the one in groups,
// else the first.
const option_row *find_option(const std::string &spelled, unsigned groups)
{
    const option_row *first = nullptr;
    for (const option_row &row : k_options)
        if (spells(row, spelled)) {
            // With OPT_SYNC in groups but neither OPT_GET nor OPT_LYRICS, -o passes over the rows
            // of --output-dir and the lyrics --output and returns the third row that spells it.
            if (row.group & groups)
                return &row;
            // A row outside the groups is still returned, so that an option of another command is
            // reported as not taken by this one instead of as unknown.
            first = first ? first : &row;
        }
    return first;
}

// The word the command is: the first operand.
std::string command_word(int argc, char **argv)
{
    // Runs before the command is known, so it has to step over options and their values without
    // storing anything.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--")
            return i + 1 < argc ? argv[i + 1] : "";
        // A lone "-" is an operand, as is an empty argument.
        if (a.size() < 2 || a[0] != '-')
            return a;
        // The rows that share a spelling all take a value, or none does.
        const option_row *row = find_option(a, OPT_COMMON);
        // In "--timeout 5 get" the 5 is skipped as the option's value and get is returned.
        // "--timeout=5" spells no row, so nothing after it is skipped.
        if (row && row->kind != takes::flag && a.find('=') == std::string::npos)
            i++;
    }
    return "";
}

// "unknown option X", with the option it is likely a slip of.
std::string unknown_option(const std::string &spelled)
{
    std::vector<std::string> spellings;
    for (const option_row &row : k_options) {
        spellings.emplace_back(row.name);
        if (row.alias)
            spellings.emplace_back(row.alias);
    }
    // An empty answer means that no spelling is close enough, and the hint is left out.
    std::string near = near_miss(spelled, spellings);
    return "unknown option " + spelled + (near.empty() ? "" : " (did you mean " + near + "?)");
}

// Fills only options that hold no value. A key given as "--rest-key=" holds an empty string, which
// counts as given and keeps the environment and the settings file out.
void apply_environment(options &o)
{
    // The first entry names std::pair so that the list's element type can be deduced; the other
    // braces convert to it. The pairs hold pointers, so assigning through a copied pair still
    // reaches o.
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
    // Warnings about the settings file go to stderr and do not make the parse fail.
    for (const std::string &warning : file.warnings)
        std::fprintf(stderr, "lvsubfetch: warning: %s\n", warning.c_str());
    // Besides the keys and logins, lang and providers are taken from the file; those two have no
    // environment variable in apply_environment.
    for (auto [mine, from_file] : {std::pair{&o.rest_key, &file.rest_key}, {&o.subdl_key, &file.subdl_key},
                                   {&o.rest_user, &file.rest_user}, {&o.rest_password, &file.rest_password},
                                   {&o.lang, &file.lang}, {&o.providers, &file.providers}})
        if (!*mine)
            *mine = *from_file;
}

// Accepts a whole decimal number from 0 to max and leaves *out untouched otherwise, so a refused
// value does not disturb the default.
bool parse_int(const std::string &text, int max, int *out)
{
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // With max 3600, "12x" fails because end stops at the x, "-1" is below zero and "3601" is
    // above max. What passes fits an int, because max is one.
    if (text.empty() || *end || errno || v < 0 || v > max)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// The first item of a comma list (items may be "a|b" alternatives) that the
// language table does not know, or "".
std::string unknown_language(const std::string &list)
{
    // "en,pt-BR|pt" is tested as en, pt-BR and pt. Empty items and empty alternatives are skipped,
    // not reported.
    for (const std::string &item : comma_items(list))
        for (const std::string &code : split_items(item, '|'))
            if (!code.empty() && std::string_view(lvsubfetch_lang_tag(code.c_str())) == "und")
                return code;
    return "";
}

// Stores the value of an option that takes one; "" or what is wrong.
std::string set_value(options &o, const option_row &row, const std::string &value)
{
    switch (row.kind) {
    case takes::text:
        // "-l en --lang fre" gives "en,fre" because that row joins; for a row that does not, the
        // last value given replaces the earlier one.
        o.*row.text = row.joins && o.*row.text ? *(o.*row.text) + "," + value : value;
        break;
    case takes::number:
        if (!parse_int(value, row.max, &(o.*row.number)))
            return std::string(row.name) + " needs a number from 0 to " + std::to_string(row.max);
        break;
    case takes::header:
        // Only the presence of a colon is tested; the line is kept exactly as given.
        if (value.find(':') == std::string::npos)
            return "--header needs a 'Name: value' line";
        o.headers.push_back(value);
        break;
    case takes::host: {
        size_t eq = value.find('=');
        // A missing '=' is mapped to 0, the same answer as an unknown provider name, so one test
        // covers both. It must come before the substr below, where npos + 1 would wrap to 0 and
        // take the whole value as the URL.
        int bit = eq == std::string::npos ? 0 : provider_bit(value.substr(0, eq));
        if (!bit)
            return "--host needs PROVIDER=URL with a provider name such as subdl";
        // The split is at the first '=', so further ones stay part of the URL.
        o.hosts.emplace_back(bit, value.substr(eq + 1));
        break;
    }
    // parse_options sets flags itself and does not pass them here; the case keeps the switch
    // complete.
    case takes::flag:
        break;
    }
    return "";
}

// The option given that the command does not take, as spelled, or "".
std::string refused(const command &c, const std::vector<std::pair<const option_row *, std::string>> &given)
{
    // Options are tested in the order given, and the first misfit is named as the user typed it,
    // -o rather than --output. As find_option prefers a row of the command's groups, a misfit here
    // means that no row with that spelling suits the command.
    for (const auto &[row, spelled] : given)
        if (!(row->group & (OPT_COMMON | c.option_groups)))
            return std::string(c.name) + " does not take " + spelled;
    return "";
}

void print_rows(std::FILE *to, unsigned groups)
{
    for (const option_row &row : k_options)
        if (row.group & groups) {
            // A row without a short spelling gets four blanks, the width of "-l, ", so the long
            // names line up.
            std::string left = std::string(row.alias ? row.alias : "  ") + (row.alias ? ", " : "  ") + row.name +
                               (row.value ? std::string(" ") + row.value : "");
            // The left side is padded to 30 columns: "-l, --lang LIST" has 15 characters and gets
            // 15 blanks. A longer one would not be cut but would push its help text to the right.
            std::fprintf(to, "  %-30s %s\n", left.c_str(), row.help);
        }
}

// What is wrong with the settings gathered from every source, or "".
std::string checked(const options &o)
{
    // The value may come from the settings file as well as from the command line; the message
    // names the option in both cases.
    if (o.providers && provider_mask(*o.providers) < 0)
        return "--providers takes names such as shooter,subhub,osdb-rest";
    // No option turns a flag off again, so the two conflict in whatever order they were given.
    if (o.hi && o.no_hi)
        return "--hi and --no-hi exclude each other";
    if (o.match && *o.match != "hash" && *o.match != "imdb" && *o.match != "any")
        return "--match takes hash, imdb or any";
    // Only the form is checked here; the record keeps the time as text.
    if (o.retry_after && parse_duration(*o.retry_after) < 0)
        return "--retry-after takes a time such as 3600, 30m, 12h or 7d";
    if (o.lang)
        if (std::string code = unknown_language(*o.lang); !code.empty())
            return "--lang: the language table has no code " + code +
                   " (use ISO 639-1 or 639-2 codes such as en, fre, pt-BR)";
    // Comes last, so a bad value is reported before a missing command, and even when --help is
    // given. A command word that names no command is not refused here.
    return o.args.empty() && !o.help && !o.version ? "no command given" : "";
}

} // namespace

std::optional<std::string> environment(const char *name)
{
    const char *v = std::getenv(name);
    // An empty variable counts as unset, so it does not keep the settings file from supplying the
    // value.
    return v && *v ? std::optional<std::string>(v) : std::nullopt;
}

// On an error o stays partly filled with whatever was stored before the faulty argument.
std::string parse_options(int argc, char **argv, options &o)
{
    const command *named = find_command(command_word(argc, argv));
    // Without a known command only OPT_COMMON is preferred, and a spelling that belongs to
    // commands alone falls back to its first row.
    unsigned groups = named ? OPT_COMMON | named->option_groups : OPT_COMMON;
    // Each option is kept with its spelling so that refused can test them after the loop; errors
    // in spelling or value are therefore reported first.
    std::vector<std::pair<const option_row *, std::string>> given;
    bool positional_only = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Options and operands may be mixed in any order. After "--" every argument is an operand,
        // even one that starts with a dash.
        if (positional_only || a.size() < 2 || a[0] != '-') {
            o.args.push_back(a);
            continue;
        }
        if (a == "--") {
            positional_only = true;
            continue;
        }
        std::optional<std::string> inline_value;
        // Only long options are split at '='. "-l=en" is looked up whole and ends as an unknown
        // option.
        if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = a.substr(eq + 1);
            // The value is copied out before a is cut down to the bare spelling that the lookup
            // and the messages use.
            a.resize(eq);
        }
        const option_row *row = find_option(a, groups);
        if (!row)
            return unknown_option(a);
        given.emplace_back(row, a);
        if (row->kind == takes::flag) {
            // Even "--json=" is refused, since the optional then holds an empty string.
            if (inline_value)
                return a + " takes no value";
            o.*row->flag = true;
            continue;
        }
        if (!inline_value && i + 1 >= argc)
            return a + " needs a value";
        // The next argument is consumed only when there is no inline value, and it is taken
        // whatever it looks like: "--query -x" searches for "-x".
        std::string error = set_value(o, *row, inline_value ? *inline_value : argv[++i]);
        if (!error.empty())
            return error;
    }
    // Skipped for an unknown command, which has no groups to test against.
    if (named)
        if (std::string error = refused(*named, given); !error.empty())
            return error;
    // This order sets the precedence: each step fills only what is unset, so swapping the two
    // calls would let the file override the environment. The check follows both because lang and
    // providers may have come from the file.
    apply_environment(o);
    apply_settings_file(o);
    return checked(o);
}

void print_help(std::FILE *to, const std::string &name)
{
    if (const command *c = find_command(name)) {
        std::fprintf(to, "usage: lvsubfetch %s %s\n%s: %s\n", c->name, c->operands, c->name, c->summary);
        // The common rows are printed further down for both branches, so a command whose
        // option_groups held OPT_COMMON would list them twice.
        print_rows(to, c->option_groups);
    } else {
        std::fprintf(to, "usage: lvsubfetch COMMAND [options] ...\ncommands:\n");
        for (const command &row : command_table())
            std::fprintf(to, "  %-6s %-27s %s\n", row.name, row.operands, row.summary);
        std::fprintf(to, "lvsubfetch COMMAND --help shows the options of a command\n");
    }
    std::fprintf(to, "transport and settings:\n");
    print_rows(to, OPT_COMMON);
    std::fprintf(to, "%s", k_footer);
}

// Returns the exit code instead of ending the program, so a caller can report and return in one
// statement.
int usage_error(const std::string &message, const std::string &name)
{
    std::fprintf(stderr, "lvsubfetch: %s\n", message.c_str());
    if (const command *c = find_command(name))
        std::fprintf(stderr, "usage: lvsubfetch %s %s\ntry 'lvsubfetch %s --help'\n", c->name, c->operands, c->name);
    else
        std::fprintf(stderr, "usage: lvsubfetch COMMAND [options] ...\ntry 'lvsubfetch --help'\n");
    return EXIT_USAGE;
}
