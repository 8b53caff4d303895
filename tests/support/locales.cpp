#include "locales.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"

namespace lvsf_test {

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Makes dir/name; test processes running side by side each build their own
// copy and rename it into place, so none reads a half-written one.
bool generate(const std::string &dir, const std::string &name)
{
    std::string target = dir + "/" + name;
    if (exists(target + "/LC_CTYPE"))
        return true;
    std::string source = name.substr(0, name.find('.'));
    std::string work = dir + "/.work-" + std::to_string(getpid());
    run_command("mkdir -p '" + work + "' && localedef -i '" + source + "' -f UTF-8 '" + work +
                "/" + name + "' >/dev/null 2>&1");
    std::rename((work + "/" + name).c_str(), target.c_str()); // fails when another got there first
    run_command("rm -rf '" + work + "'");
    return exists(target + "/LC_CTYPE");
}

} // namespace

bool use_locale(const char *name)
{
    std::string text = name;
    if (text != "C" && text != "POSIX") {
        const std::string dir = LVSF_LOCALE_DIR;
        if (!generate(dir, text))
            return false;
        setenv("LOCPATH", dir.c_str(), 1);
    }
    return std::setlocale(LC_ALL, name) != nullptr;
}

} // namespace lvsf_test
