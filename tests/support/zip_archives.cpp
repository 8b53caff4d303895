/*
 * Builds shell command lines that create test archives inside a temporary directory; a failed
 * make_zip throws, while run_zip_tool leaves the exit status to its caller.
 */
#include "zip_archives.h"

#include <stdexcept>

namespace lvsf_test {

std::string make_zip(const TempDir &dir, const std::string &name, const std::string &args)
{
    std::string out = dir.path() + "/" + name;
    // args stays unquoted so that the shell splits it into separate arguments.
    std::string cmd = std::string(LVSF_PYTHON) + " " + LVSF_SOURCE_DIR +
                      "/tests/support/make_zip.py '" + out + "' " + args;
    if (run_command(cmd) != 0)
        throw std::runtime_error("cannot make " + out);
    return out;
}

int run_zip_tool(const TempDir &dir, const std::string &args)
{
    return run_command("cd '" + dir.path() + "' && zip -q " + args);
}

} // namespace lvsf_test
