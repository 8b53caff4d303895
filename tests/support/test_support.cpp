/*
 * Locates shared test files under directories set at build time and runs outside commands, among
 * them the Python script behind content_coded().
 */
#include "test_support.h"

#include <cstdlib>

namespace lvsf_test {

std::string service_answer_path(const std::string &name)
{
    return std::string(LVSF_SERVICE_ANSWERS) + "/" + name;
}

std::string service_answer(const std::string &name)
{
    return read_file(service_answer_path(name));
}

std::string test_data_path(const std::string &name)
{
    return std::string(LVSF_TEST_DATA) + "/" + name;
}

std::string text_of(const char *s)
{
    return s ? s : "<none>";
}

int run_command(const std::string &command)
{
    int rc = std::system(command.c_str());
    // A command that did not exit normally, such as one ended by a signal, gives -1.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string content_coded(const std::string &data, const std::string &coding)
{
    TempDir dir;
    std::string in = dir.write("plain", data);
    std::string out = dir.path() + "/coded";
    std::string script = std::string(LVSF_SOURCE_DIR) + "/tests/support/content_coding.py";
    // Paths are quoted for the shell but coding is not; a failing script yields "".
    if (run_command(std::string("'") + LVSF_PYTHON + "' '" + script + "' " + coding + " '" + in +
                    "' '" + out + "'") != 0)
        return "";
    // Read before dir goes out of scope and deletes the file.
    return read_file(out);
}

} // namespace lvsf_test
