// A file named on the command line, through the real program: until sample
// decoding exists, every file is refused with an error that names it
// exactly, and the program stays up on the empty display.
#include <gtest/gtest.h>

#include <string>

#include "support/testkit.h"

using namespace testkit;

namespace {

class audio_file_gui : public gui_test {};

TEST_F(audio_file_gui, refused_files_are_named_and_the_program_stays_up) {
  temp_dir files;
  // Hostile names: blanks, quotes, shell words, a leading dash.
  const std::string odd = "it's \"a\" $(touch pwned); tone.wav";
  ASSERT_TRUE(files.write(odd, "RIFF\x24\0\0\0WAVEfmt "));
  ASSERT_TRUE(files.write("-dash.wav", "RIFF"));
  struct row {
    std::string path;
    std::string expected;
  } rows[] = {
      {files.file("missing.wav"), "error(No such file or directory " + files.file("missing.wav") + ")"},
      {files.file(odd), "error(cannot read sample files in this build: " + files.file(odd) + ")"},
      {files.file("-dash.wav"), "error(cannot read sample files in this build: " + files.file("-dash.wav") + ")"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    auto app = start_kestrova({"-debug", r.path});
    Window main_window = wait_for_main_window();
    ASSERT_NE(main_window, 0u) << app.err_so_far();
    EXPECT_TRUE(app.wait_for_err(r.expected)) << app.err_so_far();
    Window dialog = wait_for_window(x(), {"^error message", "", true});
    EXPECT_NE(dialog, 0u) << app.err_so_far();
    EXPECT_TRUE(app.running()) << app.err_so_far();
    ASSERT_TRUE(send_wm_delete(x(), main_window));
    const auto& result = app.wait();
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
  EXPECT_FALSE(home().exists("pwned"));
  EXPECT_FALSE(files.exists("pwned"));
}

}  // namespace
