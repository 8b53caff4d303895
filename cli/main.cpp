// lvsubfetch: a command-line shell over the lvsubfetch library.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "commands.h"
#include "exit_code.h"
#include "interrupt.h"
#include "lvsubfetch.h"
#include "options.h"
#include "text.h"
#include "transport.h"
#include "video.h"

namespace {

// A for_urls command needs the transport as soon as one operand is a URL; the loop starts at 1
// because args[0] is the command name.
bool needs_transport(const command &c, const options &o)
{
    if (c.transport != transport_use::for_urls)
        return c.transport == transport_use::always;
    for (size_t i = 1; i < o.args.size(); i++)
        if (is_url(o.args[i]))
            return true;
    return false;
}

// Whatever was printed reached standard output; else says why and gives EXIT_IO.
int checked_stdout(int rc)
{
    int failure = stdout_failure();
    if (!failure)
        return rc;
    std::fprintf(stderr, "lvsubfetch: cannot write to standard output: %s\n", std::strerror(failure));
    // An earlier failure keeps its own code: 0 becomes EXIT_IO, while 1 stays 1.
    return rc == EXIT_OK ? EXIT_IO : rc;
}

// Reads args[0], so a command name must be there. An unknown name is answered with the closest
// known one, if near_miss finds any.
int run(const options &o)
{
    const command *c = find_command(o.args[0]);
    if (!c) {
        std::vector<std::string> names;
        for (const command &row : command_table())
            names.emplace_back(row.name);
        std::string near = near_miss(o.args[0], names);
        return usage_error("unknown command " + o.args[0] + (near.empty() ? "" : " (did you mean " + near + "?)"));
    }
    // The transport has to be in place before the command makes its first request; a nonzero
    // result is already the exit code.
    if (needs_transport(*c, o))
        if (int rc = install_transport(o))
            return rc;
    return c->run(o);
}

} // namespace

int main(int argc, char **argv)
{
    // Past a file size limit a write fails with EFBIG, and the subtitle's temporary file goes.
    std::signal(SIGXFSZ, SIG_IGN);
    options o;
    std::string error = parse_options(argc, argv, o);
    std::string command = o.args.empty() ? "" : o.args[0];
    // A parse error is reported ahead of --help and --version, even when either was given too.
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
    // Set before run, so that a Ctrl-C can stop the very first library call of a command.
    catch_interrupt();
    int rc;
    try {
        rc = run(o);
    } catch (const std::exception &e) {
        // Caught here so that the check of standard output and the library's shutdown below still
        // take place after an exception.
        std::fprintf(stderr, "lvsubfetch: %s\n", printable(e.what()).c_str());
        rc = EXIT_IO;
    }
    rc = checked_stdout(rc);
    lvsubfetch_shutdown();
    return rc;
}
