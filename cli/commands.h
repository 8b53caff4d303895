// The program's commands: one row each, with the function that runs it.
#pragma once

#include <string>
#include <vector>

struct options;

// The groups of the option table; a command takes OPT_COMMON and the groups of its row.
enum option_group : unsigned {
    OPT_COMMON = 1u << 0, // transport and settings
    OPT_SEARCH = 1u << 1, // what a search looks for
    OPT_LANG = 1u << 2,
    OPT_REMOTE = 1u << 3, // requests to a video's server
    OPT_JSON = 1u << 4,
    OPT_GET = 1u << 5,   // choosing, naming and writing subtitles
    OPT_FORCE = 1u << 6, // replacing what is there
    OPT_LYRICS = 1u << 7,
    OPT_SYNC = 1u << 8,
};

// When a command installs the transport before it runs.
enum class transport_use { never, always, for_urls };

struct command {
    const char *name;
    int (*run)(const options &o); // returns the exit code
    transport_use transport;
    const char *operands; // as the usage line shows them
    const char *summary;
    unsigned option_groups; // the OPT_* groups it takes besides OPT_COMMON
};

// Every command, in the order the usage lists them.
const std::vector<command> &command_table();
// The row of a command name, nullptr for none.
const command *find_command(const std::string &name);

// Each command's function, in a file of its own.
int cmd_hash(const options &o);
int cmd_search(const options &o);
int cmd_get(const options &o);
int cmd_lyrics(const options &o);
int cmd_sync(const options &o);
