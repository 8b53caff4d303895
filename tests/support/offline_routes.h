// lvsf_test::FakeRoutes builds a directory for the offline transport
// (lvsubfetch_set_fake_http): routes.txt and the answer files it names.
//
//     FakeRoutes routes;
//     routes.add("GET", "/api/hub", "200", "[]");             // an answer given as text
//     routes.add_service("POST", "subapi", "200", "shooter-search.json", "lang=eng");
//     routes.add("GET", "/down", "!transport", "");           // fails the request
//     routes.route("GET", "/moved", "302", "-", "-", routes.file("moved.hdr", "Location: /x\n"));
//     ASSERT_EQ(routes.install(), 0);
//
// Routes match in the order they were added; a body_part other than "-" must
// occur in the request body. The directory goes with the object.
#pragma once

#include <string>
#include <vector>

#include "fixtures.h"

namespace lvsf_test {

// One route of an offline directory's routes.txt; file and header_file as
// written there ("-", "!transport" or a name below the directory; header_file
// "" when the line has none).
struct RouteLine {
    std::string method, url_part, body_part, status, file, header_file;
};
// The routes of an offline directory, in order.
std::vector<RouteLine> route_lines(const std::string &dir);

class FakeRoutes {
public:
    // A route whose answer is content, kept in a file of its own; a status of
    // "!transport" makes the route fail the request instead.
    void add(const std::string &method, const std::string &url_part, const std::string &status,
             const std::string &content, const std::string &body_part = "-");
    // A route answering with one of the shared service answers.
    void add_service(const std::string &method, const std::string &url_part,
                     const std::string &status, const std::string &answer,
                     const std::string &body_part = "-");
    // A route answering with any file, given by its full path.
    void add_file(const std::string &method, const std::string &url_part,
                  const std::string &status, const std::string &path,
                  const std::string &body_part = "-");
    // One route line as routes.txt holds it: file is a name below the
    // directory (see file() and answer()), "-" for an empty body or
    // "!transport"; header_file, when given, names a file of header lines.
    void route(const std::string &method, const std::string &url_part, const std::string &status,
               const std::string &file, const std::string &body_part = "-",
               const std::string &header_file = "");
    // Every route of another offline directory (its routes.txt), answered
    // with that directory's files, after the routes added so far.
    void add_routes_of(const std::string &other_dir);
    // Writes a file below the directory; its name there.
    std::string file(const std::string &name, const std::string &content) const;
    // A shared service answer, named as route() wants it.
    std::string answer(const std::string &name) const;
    // Writes routes.txt and installs the offline transport on the directory.
    int install() const;

private:
    TempDir dir_;
    std::string routes_;
    int files_ = 0;
};

} // namespace lvsf_test
