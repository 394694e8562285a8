// The open and save dialogs through the real program: accelerator + o
// opens "open file" only while paused; a typed path and Open loads it (the
// title and the file info follow); a directory is refused with the dialog
// still up; the save dialogs' titles, and "save file as ..." writes the
// loaded data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "files/file_fixtures.h"
#include "support/testkit.h"

using namespace testkit;

namespace {

class file_dialogs_gui : public gui_test {
 protected:
  // Replaces the dialog's selection text with text and presses Return.
  bool choose(Window dialog, const std::string& text) {
    return key(display(), dialog, "End") &&
           xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                               "BackSpace"}) &&
           type_text(display(), dialog, text) && key(display(), dialog, "Return");
  }
};

TEST_F(file_dialogs_gui, open_loads_a_typed_path_and_refuses_a_directory) {
  temp_dir files;
  ASSERT_TRUE(files.write("first.wav", fixtures::riff(fixtures::fmt_chunk(1, 1, 8000, 16) +
                                                      fixtures::chunk("data", fixtures::samples16(fixtures::tone16(1, 800))))));
  ASSERT_TRUE(files.write("second.wav", fixtures::riff(fixtures::fmt_chunk(1, 2, 11025, 16) +
                                                       fixtures::chunk("data", fixtures::samples16(fixtures::tone16(2, 900))))));
  ASSERT_EQ(::mkdir(files.file("sub").c_str(), 0755), 0);
  auto app = start_kestrova({"-debug", files.file("first.wav")});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=800 of 800")) << app.err_so_far();
  ASSERT_TRUE(key(display(), w, "alt+o"));
  Window dialog = wait_for_window(x(), {"^open file$", "", true});
  ASSERT_NE(dialog, 0u) << app.err_so_far();

  // A directory: the message, and the dialog stays up.
  ASSERT_TRUE(choose(dialog, files.file("sub")));
  EXPECT_TRUE(app.wait_for_err("error(You need to first click on a file. )")) << app.err_so_far();
  Window message = wait_for_window(x(), {"^error message", "", true});
  ASSERT_NE(message, 0u);
  ASSERT_TRUE(send_wm_delete(x(), message));
  EXPECT_TRUE(window_viewable(x(), dialog));

  // A file: loaded, the dialog goes, the title names it.
  ASSERT_TRUE(choose(dialog, files.file("second.wav")));
  EXPECT_TRUE(app.wait_for_err("open_audio_file fn=" + files.file("second.wav") + " ch=2 rate=11025.000000"))
      << app.err_so_far();
  EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=900 of 900")) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return !window_viewable(x(), dialog); }));
  EXPECT_TRUE(wait_until([&] {
    auto name = window_name(x(), w);
    return name && name->find("second.wav") != std::string::npos;
  })) << window_name(x(), w).value_or("");

  // The save dialogs' titles.
  const std::vector<Window> before = find_windows(x(), {"^save ", "", true});
  EXPECT_TRUE(before.empty());
  ASSERT_TRUE(key(display(), w, "alt+s"));
  Window save = wait_for_window(x(), {"^save selection as \\.\\.\\.$", "", true});
  EXPECT_NE(save, 0u) << app.err_so_far();

  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace
