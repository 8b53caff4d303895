/*
 * Collects fake HTTP answers as lines of a route file and makes zip archives for tests. add()
 * normally stores its content as a new file, add_service() and add_file() point at files
 * elsewhere, and all of them end in line(), which appends to routes_. routes.txt is written only
 * by dir(), so a route added later is not on disk until dir() is called again.
 */
#include "hubshooter_fake.h"

#include <filesystem>
#include <stdexcept>

namespace lvsf_test {

void FakeRoutes::line(const std::string &method, const std::string &url_part,
                      const std::string &status, const std::string &file,
                      const std::string &body_part)
{
    // The body part goes before the status, unlike in the parameters: GET, x.test, 200, answer1
    // and - give "GET x.test - 200 answer1".
    routes_ += method + " " + url_part + " " + body_part + " " + status + " " + file + "\n";
}

void FakeRoutes::add(const std::string &method, const std::string &url_part,
                     const std::string &status, const std::string &content,
                     const std::string &body_part)
{
    // The marker moves to the file column with status 200, and content is not used.
    if (status == "!transport") {
        line(method, url_part, "200", "!transport", body_part);
        return;
    }
    // Counted up first, so each stored answer gets a file name of its own.
    std::string file = std::string("answer") + std::to_string(++files_);
    tmp_.write(file, content);
    line(method, url_part, status, file, body_part);
}

void FakeRoutes::add_service(const std::string &method, const std::string &url_part,
                             const std::string &status, const std::string &answer,
                             const std::string &body_part)
{
    add_file(method, url_part, status, service_answer_path(answer), body_part);
}

void FakeRoutes::add_file(const std::string &method, const std::string &url_part,
                          const std::string &status, const std::string &path,
                          const std::string &body_part)
{
    // Route files are named relative to the directory.
    std::string rel = std::filesystem::relative(path, tmp_.path()).string();
    // The path may climb out of the directory: /t/a/x seen from /t/b becomes ../a/x.
    line(method, url_part, status, rel, body_part);
}

std::string FakeRoutes::dir() const
{
    tmp_.write("routes.txt", routes_);
    return tmp_.path();
}

std::string make_zip(const TempDir &dir, const std::string &name, const std::string &args)
{
    std::string out = dir.path() + "/" + name;
    std::string cmd = std::string(LVSF_PYTHON) + " " + LVSF_SOURCE_DIR +
                      "/tests/support/hubshooter_zip.py '" + out + "' " + args;
    if (run_command(cmd) != 0)
        throw std::runtime_error("cannot make " + out);
    return out;
}

int run_zip_tool(const TempDir &dir, const std::string &args)
{
    // Runs inside dir, so names in args are relative to it; zip is skipped when cd fails.
    return run_command("cd '" + dir.path() + "' && zip -q " + args);
}

} // namespace lvsf_test
