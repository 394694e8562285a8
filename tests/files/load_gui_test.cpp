// A sample file named on the command line, through the real program: the
// file is identified, its samples decoded, its name shown in the title, and
// files that cannot be loaded are named in one error while the program
// stays up on live-input buffers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "files/file_fixtures.h"
#include "support/testkit.h"
#include "support/tone_picture.h"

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

// With the drift integrator's transform cache on, a QuickTime file of two
// mono tracks draws the picture of the stereo WAVE with the same samples:
// the rows drawn while the first track loaded, when the second track's
// channel still held zeros, are not kept for it.
TEST_F(load_gui, a_second_quicktime_track_is_drawn_with_the_transform_cache_on) {
  temp_dir files;
  ASSERT_TRUE(fixtures::run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", files.file("a.wav"), "synth",
                             "6", "sine", "300"}));
  ASSERT_TRUE(fixtures::run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", files.file("b.wav"), "synth",
                             "6", "sine", "7000"}));
  ASSERT_TRUE(fixtures::run({"sox", "-M", files.file("a.wav"), files.file("b.wav"), files.file("ab.wav")}));
  const std::string made = files.file("made.mov");
  ASSERT_TRUE(fixtures::run({"ffmpeg", "-y", "-loglevel", "error", "-i", files.file("a.wav"), "-i",
                             files.file("b.wav"), "-map", "0:a", "-map", "1:a", "-c:a", "pcm_s16be", made}));
  ASSERT_TRUE(files.write("tracks.mov", fixtures::mdat_first(read_file(made))));
  // The pointer away from the window: no cursor row in the pictures.
  ASSERT_TRUE(xdotool(display(), {"mousemove", "1270", "1010"}));
  std::vector<window_image> pictures;
  for (const char* name : {"ab.wav", "tracks.mov"}) {
    SCOPED_TRACE(name);
    temp_home own_home;
    auto app = start_kestrova({"-debug", "-driftintegrator.transformcache", "-spectro.geometry", "700x450+0+0",
                               files.file(name)},
                              env_changes{}.put("HOME", own_home.path()));
    Window w = wait_for_main_window();
    ASSERT_NE(w, 0u) << app.err_so_far();
    const Window area = tone_picture::settled_area_after_load(x(), w, app, "read_audio_samples frames=264600 of 264600");
    ASSERT_NE(area, 0u) << app.err_so_far();
    // The spectrogram's rows, above the spectrum panel.
    auto rows = steady_picture(x(), [&]() -> std::optional<window_image> {
      auto img = capture(x(), area);
      if (!img) return img;
      return crop(*img, 0, 0, img->width, img->height - 110);
    });
    ASSERT_TRUE(rows) << app.err_so_far();
    pictures.push_back(*rows);
    app.stop();
  }
  ASSERT_EQ(pictures.size(), 2u);
  ASSERT_EQ(pictures[0].width, pictures[1].width);
  ASSERT_EQ(pictures[0].height, pictures[1].height);
  // Both tones stand in the picture as columns far apart, and the two
  // files draw it alike.
  std::vector<int> tone_columns;
  for (int c = 0; c < pictures[0].width; ++c)
    if (lit_in_column(pictures[0], c) > pictures[0].height / 2) tone_columns.push_back(c);
  ASSERT_GE(tone_columns.size(), 2u);
  EXPECT_GT(tone_columns.back() - tone_columns.front(), 50);
  EXPECT_EQ(differing_pixels(pictures[0], pictures[1]), 0);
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
