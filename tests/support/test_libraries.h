// Paths of the test-only shared libraries built beside the tests.
#pragma once

#include <string>

namespace testkit {

// The built library for a tests/support/<stem>.c source, e.g.
// "preload_allocfail" gives .../tests/libpreload_allocfail.so.
std::string test_library_path(const std::string& stem);

}  // namespace testkit
