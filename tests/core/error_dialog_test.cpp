#include <gtest/gtest.h>

#include "core/error_dialog.h"


#include <string>
#include <vector>

#include "core/error_dialog_widgets.h"
#include "core/options.h"

namespace {

std::vector<std::string> seen;
void capture(const char* text, void*) { seen.emplace_back(text); }

class ErrorReport : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    set_error_hook(capture, nullptr);
  }
  void TearDown() override {
    set_error_hook(nullptr, nullptr);
    settings_resources.debug = False;
  }
};

TEST_F(ErrorReport, ComposesMessageAndDetail) {
  char out[error_text_max + 1];
  EXPECT_STREQ(compose_error_text("empty, no data in", "/tmp/x.wav", out), "empty, no data in /tmp/x.wav");
  EXPECT_STREQ(compose_error_text("device buffer out of memory ERROR", nullptr, out),
               "device buffer out of memory ERROR");
  EXPECT_STREQ(compose_error_text("msg", "", out), "msg ");
  EXPECT_STREQ(compose_error_text(nullptr, nullptr, out), "");
  std::string long_detail(5000, 'x');
  std::string text = compose_error_text("popen error doing", long_detail.c_str(), out);
  EXPECT_EQ(text.size(), error_text_max);
  EXPECT_EQ(text.substr(0, 18), "popen error doing ");
}

TEST_F(ErrorReport, WithoutDisplayGoesToStandardError) {
  testing::internal::CaptureStderr();
  error("empty, no data in", "/tmp/x.wav");
  error("second", nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("empty, no data in /tmp/x.wav\n"), std::string::npos);
  EXPECT_NE(err.find("second\n"), std::string::npos);
  EXPECT_EQ(err.find("error("), std::string::npos);  // no debug line without -debug
  EXPECT_EQ(seen, (std::vector<std::string>{"empty, no data in /tmp/x.wav", "second"}));
  EXPECT_EQ(error_dialog_widget(), nullptr);
}

TEST_F(ErrorReport, DebugAddsTheTraceLine) {
  settings_resources.debug = True;
  testing::internal::CaptureStderr();
  error("popen error doing", "flac -d");
  error("alone", nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("error(popen error doing flac -d)\n"), std::string::npos);
  EXPECT_NE(err.find("error(alone (null))\n"), std::string::npos);
}

}  // namespace
