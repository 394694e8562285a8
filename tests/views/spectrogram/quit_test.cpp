// Quitting with the settings saved goes through the writer the program
// installs; without one the quit still ends the program, and says nothing
// was saved.
#include <gtest/gtest.h>

#include <cstdio>

#include "views/spectrogram/quit.h"

namespace {

void marked_writer() { std::fputs("settings written\n", stderr); }

class Quit : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { quit_hooks = {}; }
};

TEST_F(Quit, SavesThroughTheInstalledWriter) {
  quit_hooks.save_settings = marked_writer;
  EXPECT_EXIT(quit_program(1), testing::ExitedWithCode(0), "^settings written\n$");
  EXPECT_EXIT(quit_program(0), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(quit_program_status(1, 3), testing::ExitedWithCode(3), "^settings written\n$");
}

TEST_F(Quit, WithoutAWriterEndsAndSaysNothingWasSaved) {
  EXPECT_EXIT(quit_program(1), testing::ExitedWithCode(0),
              "^kestrova: settings not saved: no settings writer installed\n$");
  EXPECT_EXIT(quit_program(0), testing::ExitedWithCode(0), "^$");
}

}  // namespace
