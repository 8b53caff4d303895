// The backends a cancel or an interrupt must reach, as parameters of a
// black-box test suite:
//
//     INSTANTIATE_TEST_SUITE_P(Backends, Cancel, ::testing::ValuesIn(lvsf_test::k_cancel_backends),
//                              lvsf_test::backend_case_name);
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tavrin_http.h"

namespace lvsf_test {

struct backend_case {
    const char *name;
    const tavrin_http *table; // nullptr: the built-in backend itself
};
void PrintTo(const backend_case &c, std::ostream *os);

// The built-in backend, a shell's layer over it (as a player's progress
// display is) and a shell's own socket backend.
extern const backend_case k_cancel_backends[3];

// The case's name with its letters and digits only, for test names.
std::string backend_case_name(const ::testing::TestParamInfo<backend_case> &info);

} // namespace lvsf_test
