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
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace lvsf_test
