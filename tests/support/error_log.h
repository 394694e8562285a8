// The program's error texts, recorded instead of shown while one of these
// lives:
//
//   testkit::error_log errors;
//   ...
//   EXPECT_EQ(errors.texts.size(), 1u);
#pragma once

#include <string>
#include <vector>

#include "core/error_dialog.h"

namespace testkit {

struct error_log {
  std::vector<std::string> texts;
  static void record(const char* text, void* data) { static_cast<error_log*>(data)->texts.emplace_back(text); }
  error_log() { set_error_hook(record, this); }
  ~error_log() { set_error_hook(nullptr, nullptr); }
  error_log(const error_log&) = delete;
  error_log& operator=(const error_log&) = delete;
};

}  // namespace testkit
