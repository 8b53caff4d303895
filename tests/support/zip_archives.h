// Zip archives for the zip reader tests, written by Python's zipfile
// (make_zip.py) or by the zip tool.
#pragma once

#include <string>

#include "fixtures.h"

namespace lvsf_test {

// Runs make_zip.py (see there) to write dir/name; its full path.
std::string make_zip(const TempDir &dir, const std::string &name, const std::string &args);
// Runs the zip tool in dir with the given arguments; its exit status.
int run_zip_tool(const TempDir &dir, const std::string &args);

} // namespace lvsf_test
