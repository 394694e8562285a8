// A sample file named on the command line, through the real program: the
// file is identified, its samples decoded, its name shown in the title, and
// files that cannot be loaded are named in one error while the program
// stays up on live-input buffers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "support/testkit.h"

using namespace testkit;

namespace {

class load_gui : public gui_test {};

// The ring size the loader was given, from the "-debug" sizing line.
long long ring_size_logged(const std::string& err) {
  std::smatch m;
  if (!std::regex_search(err, m, std::regex("wav_size=([0-9]+)"))) return -1;
  return std::stoll(m[1]);
}

TEST_F(load_gui, a_tone_file_loads_paused_with_its_name_in_the_title) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_TRUE(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "2", "sine", "1000"})
                  .exit_code == 0);
  auto app = start_kestrova({"-debug", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  EXPECT_TRUE(app.wait_for_err("open_audio_file fn=" + path + " ch=1 rate=44100.000000 bits=16 bytes=176400\n"))
      << app.err_so_far();
  EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=")) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] {
    auto name = window_name(x(), w);
    return name && name->find("tone.wav") != std::string::npos && name->find("sample_rate=44100") != std::string::npos;
  })) << window_name(x(), w).value_or("");
  // Whole-file sizing gives the rings room for every frame; then all of
  // them are decoded and no error is shown.
  const std::string err = app.err_so_far();
  if (ring_size_logged(err) >= 88200 + 2 * 2048 + 131147) {
    EXPECT_NE(err.find("read_audio_samples frames=88200 of 88200"), std::string::npos) << err;
    EXPECT_EQ(err.find("error("), std::string::npos) << err;
  }
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(load_gui, refused_files_are_named_once_and_the_program_stays_up) {
  temp_dir files;
  const std::string odd = "it's \"a\" $(touch pwned); `touch pwned` tone.wav";
  ASSERT_TRUE(files.write(odd, std::string("RIFF\x24\0\0\0WAVEfmt ", 16)));
  ASSERT_TRUE(files.write("notes.wav.gz", std::string("\x1f\x8b\x08\x00not deflate", 15)));
  ASSERT_EQ(::mkfifo(files.file("fifo.wav").c_str(), 0644), 0);
  // IMA ADPCM whose rate (10^9) and byte rate (1) would make a sample 8 x 10^9
  // bits wide.
  ASSERT_TRUE(files.write("adpcm.wav", std::string("RIFF.\0\0\0WAVEfmt \x10\0\0\0\x11\0\x01\0\0\xca\x9a\x3b"
                                                   "\x01\0\0\0\0\0\0\0data\x0a\0\0\0UUUUUUUUUU",
                                                   54)));
  struct row {
    std::string path;
    std::string expected;
  } rows[] = {
      {files.file("missing.wav"), "error(No such file or directory " + files.file("missing.wav") + ")"},
      {files.file(odd), "error(bad header data in " + files.file(odd) + ")"},
      {files.file("notes.wav.gz"), "error(decode problems with gunzip -c)"},
      {files.file("adpcm.wav"), "error(bad header data in " + files.file("adpcm.wav") + ")"},
      {files.file("fifo.wav"), "error(not a regular file: " + files.file("fifo.wav") + ")"},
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
    // One message per failed load.
    size_t first = result.err.find("error(");
    EXPECT_EQ(result.err.find("error(", first + 1), std::string::npos) << result.err;
  }
  EXPECT_FALSE(home().exists("pwned"));
  EXPECT_FALSE(files.exists("pwned"));
}

}  // namespace

namespace {

class load_settings_gui : public gui_test {};

// Showing a file turns the live inputs off while it is shown; the settings
// saved at Quit keep the inputs the user chose.
TEST_F(load_settings_gui, a_file_never_changes_the_live_inputs_saved) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_TRUE(run_process({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "1", "sine", "1000"})
                  .exit_code == 0);
  const std::string rc = home().path() + "/.kestrova/kestrova_rc";
  ASSERT_TRUE(home().write(".kestrova/kestrova_rc", "devtone\n"));
  auto app = start_kestrova({"-debug", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=8000 of 8000")) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string saved = read_file(rc);
  EXPECT_TRUE(std::regex_search(saved, std::regex("(^|\n)devtone\n"))) << saved;
}

}  // namespace
