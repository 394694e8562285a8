/*
 * Joins the build directory, tests/lib, the stem and .so into one library path.
 */
#include "support/test_libraries.h"

namespace testkit {

std::string test_library_path(const std::string& stem) {
  return std::string(KESTROVA_BUILD_DIR) + "/tests/lib" + stem + ".so";
}

}  // namespace testkit
