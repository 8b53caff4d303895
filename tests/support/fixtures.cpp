/*
 * Locates and reads fixture files, builds request JSON and runs external commands for the tests.
 * Paths come from macros set at build time. The helpers backed by Python write their input into a
 * temporary directory, run a script through the shell and read the file it produced, reporting
 * failure in the returned string.
 */
#include "fixtures.h"

#include <cstdio>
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

std::string demo_dir()
{
    return LVSF_SOURCE_DIR "/demo/offline";
}

std::string demo_request(const std::string &lang, const std::string &extra)
{
    // Both arguments are pasted in unescaped. Since extra follows the closing quote of lang
    // directly, it has to start with a comma or be empty.
    return R"({"providers":119,"imdb_id":"tt7654321",)"
           R"("filename":"The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv",)"
           R"("hash_osdb":"5b8f8f4e41ccb21e","file_size":7033732714,"hash_shooter":)"
           R"("9fe5c5a7c0e3e0c5d6a5f6c7b8a9d0e1;0a1b2c3d4e5f60718293a4b5c6d7e8f9;)"
           R"(1f2e3d4c5b6a79881726354453627180;aabbccddeeff00112233445566778899","lang":")" +
           lang + "\"" + extra + "}";
}

std::string text_of(const char *s)
{
    return s ? s : "<none>";
}

int run_command(const std::string &command)
{
    // A command killed by a signal, or a shell that could not be started, gives -1; a command the
    // shell cannot find gives 127.
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string command_output(const std::string &command, bool *ran, bool *ok)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (ran)
        *ran = p != nullptr;
    // Set before the early return, so a failed popen leaves *ok false as well.
    if (ok)
        *ok = false;
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // The loop above has read to end of file, so the command is not left blocked on a full pipe
    // when pclose waits for it.
    int rc = pclose(p);
    if (ok)
        *ok = rc == 0;
    return out;
}

std::string xmlrpc_tool_command(const std::string &args)
{
    return std::string(LVSF_PYTHON) + " " + LVSF_SOURCE_DIR + "/tests/support/xmlrpc_tool.py " +
           args;
}

std::string xmlrpc_call_json(const std::string &body)
{
    TempDir tmp;
    std::string in = tmp.write("call.xml", body);
    std::string out = tmp.path() + "/call.json";
    if (run_command(xmlrpc_tool_command("loads " + in + " > " + out)) != 0)
        return "python could not read: " + body;
    // Trailing newlines go, so that callers can compare the JSON text exactly.
    std::string json = read_file(out);
    while (!json.empty() && json.back() == '\n')
        json.pop_back();
    return json;
}

std::string content_coded(const std::string &data, const std::string &coding)
{
    TempDir dir;
    std::string in = dir.write("plain", data);
    std::string out = dir.path() + "/coded";
    std::string script = std::string(LVSF_SOURCE_DIR) + "/tests/support/content_coding.py";
    // Failure gives "", which no valid gzip or zlib output can equal, as both carry a header even
    // for empty data.
    if (run_command(std::string("'") + LVSF_PYTHON + "' '" + script + "' " + coding + " '" + in +
                    "' '" + out + "'") != 0)
        return "";
    return read_file(out);
}

} // namespace lvsf_test
