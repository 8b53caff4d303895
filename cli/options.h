// The program's command line: the options record, the option table that
// parses it, and the help texts.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct options {
    std::vector<std::string> args; // command and positional arguments
    std::optional<std::string> offline, user_agent, imdb, query, lang, providers, out, output_dir;
    std::optional<std::string> rest_key, rest_user, rest_password, subdl_key;
    std::optional<std::string> match; // the match methods get accepts: hash, imdb or any
    std::optional<std::string> retry_after; // how long get trusts a search that found nothing
    std::vector<std::pair<int, std::string>> hosts;
    std::vector<std::string> headers; // "Name: value" lines sent to a remote video's server
    int season = 0, episode = 0;
    int pick = -1;   // the result index --pick takes; -1 chooses by language
    int timeout = -1; // seconds; 0 no bound; -1 (not given) the library's own limits
    bool json = false, force = false, verbose = false, recursive = false, quiet = false;
    bool keep_encoding = false; // write a subtitle as received, not as UTF-8
    bool sync = false;          // get: measure candidates against the video's speech
    bool dry_run = false, no_cache = false;
    bool hi = false, no_hi = false; // prefer, or never take, hearing-impaired subtitles
    bool help = false, version = false;
};

// The value of an environment variable; none when it is unset or empty.
std::optional<std::string> environment(const char *name);

// Fills o from the command line, then the environment, then the settings file;
// "" when it parsed, else what is wrong (an option the command does not take included).
std::string parse_options(int argc, char **argv, options &o);

// Prints the help of a command, or the whole usage for "" or an unknown command.
void print_help(std::FILE *to, const std::string &command);
// Prints the message, the usage line of the command (or of the program for
// "" or an unknown command) and where help is; returns EXIT_USAGE.
int usage_error(const std::string &message, const std::string &command = "");
