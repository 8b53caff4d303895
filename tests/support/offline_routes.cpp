/*
 * Builds a directory of canned HTTP answers and hands it to the library as its transport. Each add
 * method appends one line to a text kept in memory, while answer files are written straight away;
 * install() writes the collected text as routes.txt and passes the directory on. Files outside the
 * directory are named by relative paths, and another directory's routes can be read back and
 * merged in.
 */
#include "offline_routes.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lvsubfetch.h"

namespace lvsf_test {

void FakeRoutes::route(const std::string &method, const std::string &url_part,
                       const std::string &status, const std::string &file,
                       const std::string &body_part, const std::string &header_file)
{
    // The fields are separated by spaces and their order differs from the parameters': body_part
    // comes before status. A field containing a space would shift the ones after it.
    routes_ += method + " " + url_part + " " + body_part + " " + status + " " + file;
    if (!header_file.empty())
        routes_ += " " + header_file;
    routes_ += "\n";
}

void FakeRoutes::add(const std::string &method, const std::string &url_part,
                     const std::string &status, const std::string &content,
                     const std::string &body_part)
{
    if (status == "!transport") {
        // The marker moves from the status to the file field, with 200 filling the status column;
        // no answer file is written.
        route(method, url_part, "200", "!transport", body_part);
        return;
    }
    // The counter gives every answer its own file, answer1, answer2 and so on, so equal routes do
    // not overwrite each other's content.
    route(method, url_part, status, file("answer" + std::to_string(++files_), content), body_part);
}

void FakeRoutes::add_service(const std::string &method, const std::string &url_part,
                             const std::string &status, const std::string &answer_name,
                             const std::string &body_part)
{
    route(method, url_part, status, answer(answer_name), body_part);
}

void FakeRoutes::add_file(const std::string &method, const std::string &url_part,
                          const std::string &status, const std::string &path,
                          const std::string &body_part)
{
    // Route files are named relative to the directory.
    route(method, url_part, status, std::filesystem::relative(path, dir_.path()).string(), body_part);
}

std::vector<RouteLine> route_lines(const std::string &dir)
{
    std::vector<RouteLine> lines;
    std::ifstream in(dir + "/routes.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        RouteLine r;
        // Lines with fewer than five fields, blank ones included, are skipped, as are those whose
        // first field starts with '#'.
        if (!(fields >> r.method >> r.url_part >> r.body_part >> r.status >> r.file) ||
            r.method[0] == '#')
            continue;
        // The sixth field is optional: when it is absent, header_file stays empty.
        fields >> r.header_file;
        lines.push_back(r);
    }
    return lines;
}

void FakeRoutes::add_routes_of(const std::string &other_dir)
{
    // Names are relative to the directory that holds them, so they are rebased: "answer1" from
    // /tmp/a becomes "../a/answer1" in /tmp/b. "-" and names starting with '!' are not paths and
    // stay as they are. Nothing is copied, so other_dir has to outlive the use of these routes.
    const auto moved = [&](const std::string &name) {
        return name == "-" || name[0] == '!'
                   ? name
                   : std::filesystem::relative(other_dir + "/" + name, dir_.path()).string();
    };
    for (const RouteLine &r : route_lines(other_dir))
        route(r.method, r.url_part, r.status, moved(r.file), r.body_part,
              r.header_file.empty() ? "" : moved(r.header_file));
}

std::string FakeRoutes::file(const std::string &name, const std::string &content) const
{
    dir_.write(name, content);
    return name;
}

std::string FakeRoutes::answer(const std::string &name) const
{
    return std::filesystem::relative(service_answer_path(name), dir_.path()).string();
}

int FakeRoutes::install() const
{
    // Routes added after this call reach the file only through another install().
    dir_.write("routes.txt", routes_);
    return lvsubfetch_set_fake_http(dir_.path().c_str());
}

} // namespace lvsf_test
