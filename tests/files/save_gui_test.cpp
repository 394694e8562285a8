// Writing samples out through the real program: the paste-to-standard-
// output shortcut sends the whole loaded data raw, byte-exact without
// dither, and only when "-stdout" was given, under the "paste stdout"
// progress bar; "save selection as ..." of everything selected writes a
// WAVE file equal to the loaded one, under the "save file" progress bar.
#include <gtest/gtest.h>

#include <string>

#include "support/testkit.h"

using namespace testkit;

namespace {

class save_gui : public gui_test {};

TEST_F(save_gui, paste_stdout_writes_the_whole_data_only_with_stdout_on) {
  temp_dir files;
  const std::string path = files.file("stereo.wav");
  ASSERT_EQ(run_process({"sox", "-D", "-n", "-r", "8000", "-c", "2", "-b", "16", path, "synth", "1.5", "sine", "1000",
                         "sine", "300"})
                .exit_code,
            0);
  const std::string wav = read_file(path);
  ASSERT_EQ(wav.size(), 44u + 12000 * 4);
  const std::string data = wav.substr(44);
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "-stdout" : "no -stdout");
    std::vector<std::string> args = {"-debug", "-nodither", path};
    if (on) args.insert(args.begin(), "-stdout");
    auto app = start_kestrova(args);
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=12000 of 12000")) << app.err_so_far();
    ASSERT_TRUE(key(display(), w, "alt+backslash"));
    if (on) {
      EXPECT_TRUE(wait_until([&] { return app.out_so_far().size() >= data.size(); })) << app.out_so_far().size();
      // A second paste with the bar key sends the same again.
      ASSERT_TRUE(key(display(), w, "alt+bar"));
      EXPECT_TRUE(wait_until([&] { return app.out_so_far().size() >= 2 * data.size(); }))
          << app.out_so_far().size();
      // The paste ran under the progress bar, which keeps its title.
      EXPECT_FALSE(find_windows(x(), {"^paste stdout$", "", false}).empty());
    } else {
      // The key went through the event loop: a later request is answered.
      ASSERT_TRUE(key(display(), w, "alt+backslash"));
    }
    ASSERT_TRUE(send_wm_delete(x(), w));
    const auto& result = app.wait();
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    if (on) {
      ASSERT_EQ(result.out.size(), 2 * data.size());
      EXPECT_TRUE(result.out.substr(0, data.size()) == data);
      EXPECT_TRUE(result.out.substr(data.size()) == data);
    } else {
      EXPECT_EQ(result.out.size(), 0u);
    }
  }
}

TEST_F(save_gui, save_selection_dialog_writes_the_selected_whole_data) {
  temp_dir files;
  const std::string path = files.file("stereo.wav");
  ASSERT_EQ(run_process({"sox", "-D", "-n", "-r", "8000", "-c", "2", "-b", "16", path, "synth", "1.5", "sine", "1000",
                         "sine", "300"})
                .exit_code,
            0);
  const std::string wav = read_file(path);
  ASSERT_EQ(wav.size(), 44u + 12000 * 4);
  auto app = start_kestrova({"-debug", "-nodither", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=12000 of 12000")) << app.err_so_far();
  // Everything selected, then "save selection as ...".
  ASSERT_TRUE(key(display(), w, "alt+a"));
  ASSERT_TRUE(key(display(), w, "alt+s"));
  Window dialog = wait_for_window(x(), {"^save selection as \\.\\.\\.$", "", true});
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  const std::string out = files.file("out.wav");
  ASSERT_TRUE(key(display(), dialog, "End"));
  ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(dialog), "--repeat", "300", "--delay", "0",
                                  "BackSpace"}));
  ASSERT_TRUE(type_text(display(), dialog, out));
  ASSERT_TRUE(key(display(), dialog, "Return"));
  EXPECT_TRUE(wait_for_window_gone(x(), dialog)) << app.err_so_far();
  // The same samples and header, written under the "save file" progress bar.
  EXPECT_TRUE(wait_until([&] { return read_file(out).size() == wav.size(); })) << read_file(out).size();
  EXPECT_TRUE(read_file(out) == wav);
  EXPECT_FALSE(find_windows(x(), {"^save file$", "", false}).empty());
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace
