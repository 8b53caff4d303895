// Fixture files (the shared service answers, the project's test data), the
// Python tools that make fixtures, and the texts of the library as strings.
#pragma once

#include <string>

#include "temp_dir.h"

namespace lvsf_test {

// A file of the shared service answers.
std::string service_answer_path(const std::string &name);
std::string service_answer(const std::string &name);
// A file of the project's test data.
std::string test_data_path(const std::string &name);
// The bundled offline directory (demo/offline).
std::string demo_dir();
// A player's search_ex request for the demo video over all six subtitle
// providers: IMDb id, file name, both hashes (Shooter's four), size and the
// languages, then the extra members given (",\"rank\":\"downloads\"").
std::string demo_request(const std::string &lang, const std::string &extra = "");
// A text of the library as a string to compare: "<none>" for none.
std::string text_of(const char *s);
// Runs a shell command; its exit status.
int run_command(const std::string &command);
// Runs a shell command; what it wrote to stdout, with *ran set to whether it
// started and *ok to whether it exited with status 0.
std::string command_output(const std::string &command, bool *ran = nullptr, bool *ok = nullptr);
// The command line that runs tests/support/xmlrpc_tool.py with args.
std::string xmlrpc_tool_command(const std::string &args);
// The [method, params] JSON that Python's xmlrpc.client reads from an
// XML-RPC call, or a message quoting the call when it cannot read it.
std::string xmlrpc_call_json(const std::string &body);
// data as an HTTP content coding, made by content_coding.py with Python's
// gzip and zlib: "gzip", "deflate" (a zlib stream) or "raw-deflate".
std::string content_coded(const std::string &data, const std::string &coding);

} // namespace lvsf_test
