// The program's commands: one row each, with the function that runs it.
#pragma once

#include "options.h"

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
