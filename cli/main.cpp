// lvsubfetch: a command-line shell over the lvsubfetch library.
#include <cstdio>
#include <exception>

#include "commands.h"
#include "lvsubfetch.h"
#include "text.h"
#include "transport.h"
#include "video.h"

namespace {

bool needs_transport(const command &c, const options &o)
{
    if (c.transport != transport_use::for_urls)
        return c.transport == transport_use::always;
    for (size_t i = 1; i < o.args.size(); i++)
        if (is_url(o.args[i]))
            return true;
    return false;
}

int run(const options &o)
{
    const command *c = find_command(o.args[0]);
    if (!c)
        return usage_error("unknown command " + o.args[0]);
    if (needs_transport(*c, o))
        if (int rc = install_transport(o))
            return rc;
    return c->run(o);
}

} // namespace

int main(int argc, char **argv)
{
    options o;
    std::string error = parse_options(argc, argv, o);
    std::string command = o.args.empty() ? "" : o.args[0];
    if (!error.empty())
        return usage_error(error, command);
    if (o.help) {
        print_help(stdout, command);
        return EXIT_OK;
    }
    if (o.version) {
        std::printf("lvsubfetch %s\nlibrary %s\n", LVSF_PROGRAM_VERSION, lvsubfetch_version());
        return EXIT_OK;
    }
    int rc;
    try {
        rc = run(o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lvsubfetch: %s\n", printable(e.what()).c_str());
        rc = EXIT_IO;
    }
    lvsubfetch_shutdown();
    return rc;
}
