/*
 * Holds the one table that ties a command's name to its function, its need of a transport, its
 * usage texts and the option groups it takes, and looks rows up by exact name.
 */
#include "commands.h"

const std::vector<command> &command_table()
{
    // Built on the first call and kept until the program ends, so the pointers find_command
    // returns into it stay valid.
    static const std::vector<command> k_commands = {
        {"hash", cmd_hash, transport_use::for_urls, "FILE|URL", "print the size and both hashes of a video",
         OPT_REMOTE | OPT_JSON},
        {"search", cmd_search, transport_use::always, "[FILE|URL] [options]", "print the ranked results",
         OPT_SEARCH | OPT_LANG | OPT_REMOTE | OPT_JSON},
        {"get", cmd_get, transport_use::always, "VIDEO|URL|DIR... [options]", "write the best subtitle of each video",
         OPT_SEARCH | OPT_LANG | OPT_REMOTE | OPT_JSON | OPT_GET | OPT_FORCE},
        {"lyrics", cmd_lyrics, transport_use::always, "TITLE [ARTIST]", "write the LRC lyrics of a song",
         OPT_LYRICS | OPT_LANG | OPT_FORCE},
        {"sync", cmd_sync, transport_use::for_urls, "VIDEO|URL SUBTITLE", "measure a subtitle against the speech",
         OPT_SYNC | OPT_JSON | OPT_FORCE},
    };
    return k_commands;
}

const command *find_command(const std::string &name)
{
    for (const command &c : command_table())
        if (name == c.name)
            return &c;
    return nullptr;
}
