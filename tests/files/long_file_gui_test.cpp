// A file longer than the history can hold at the chosen transform size is
// shown in part, and the user is told how much and how to see all of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace tone_picture;

namespace {

class long_file_gui : public gui_test {};

TEST_F(long_file_gui, a_file_past_the_history_is_named_as_partial_and_a_size_that_holds_it_given) {
  temp_dir files;
  const std::string path = files.file("long.wav");
  // 100 s at 44.1 kHz: 34,455 lines of 128 points (over 32,767), 17,228 of 256.
  ASSERT_TRUE(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "100", "sine", "1000"})
                  .exit_code == 0);
  struct row {
    const char* size;
    bool partial;
  } rows[] = {{"128", true}, {"256", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    auto app = start_kestrova({"-debug", "-fftsize", r.size, path});
    // 64 or 128 columns: too narrow for the title to start with the name.
    Window w = wait_for_window(x(), {"<F1>", "kestrova", true});
    ASSERT_NE(w, 0u) << app.err_so_far();
    EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=")) << app.err_so_far();
    if (r.partial) {
      // 32,765 lines of 128 samples: 4,193,920 frames.
      EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=4193920 of 4410000")) << app.err_so_far();
      EXPECT_TRUE(app.wait_for_err("error(file longer than the history holds: showing the first 00:01:35.100 of "
                                   "00:01:40.000; \"-fftsize 256\" or larger shows all of it)"))
          << app.err_so_far();
      EXPECT_NE(wait_for_window(x(), {"^error message", "", true}), 0u) << app.err_so_far();
    } else {
      EXPECT_TRUE(app.wait_for_err("read_audio_samples frames=4410000 of 4410000")) << app.err_so_far();
    }
    ASSERT_TRUE(send_wm_delete(x(), w));
    const auto& result = app.wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    if (!r.partial) {
      EXPECT_EQ(result.err.find("error(file longer"), std::string::npos) << result.err;
    }
  }
}

// The samples of a WAVE file's data chunk.
std::vector<int16_t> wave_samples(const std::string& bytes) {
  const size_t at = bytes.find("data");
  if (at == std::string::npos || at + 8 > bytes.size()) return {};
  uint32_t length = 0;
  std::memcpy(&length, bytes.data() + at + 4, 4);
  const size_t n = std::min<size_t>(length, bytes.size() - at - 8) / 2;
  std::vector<int16_t> out(n);
  std::memcpy(out.data(), bytes.data() + at + 8, n * 2);
  return out;
}

std::vector<int16_t> raw_samples(const std::string& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// The part of a file that the history holds is all of the history: Home
// shows it from its first sample, and select all + save writes the very
// samples that the paste of the whole data writes, the file's first ones.
TEST_F(long_file_gui, a_file_past_the_history_is_shown_from_its_start_and_saved_as_pasted) {
  temp_dir files;
  const std::string path = files.file("long.wav");
  // 100 s at 44.1 kHz, its first half second silent: at 128 points no zoom
  // step of the rows holds the 32,765 lines the load keeps.
  ASSERT_TRUE(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "99.5", "whitenoise",
                           "vol", "0.5", "pad", "0.5", "0"})
                  .exit_code == 0);
  const std::vector<int16_t> source = wave_samples(read_file(path));
  ASSERT_EQ(source.size(), 4410000u);
  const size_t kept = 4193920;  // 32,765 lines of 128
  const std::vector<int16_t> expected(source.begin(), source.begin() + kept);

  auto app = start_kestrova({"-debug", "-stdout", "-nodither", "-fftsize", "128", path});
  Window w = wait_for_window(x(), {"<F1>", "kestrova", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=4193920 of 4410000")) << app.err_so_far();
  Window dialog = wait_for_window(x(), {"^error message", "", true});
  ASSERT_NE(dialog, 0u) << app.err_so_far();
  ASSERT_TRUE(key(display(), dialog, "Return"));
  ASSERT_TRUE(wait_for_window_gone(x(), dialog));
  Window area = settled_area_after_load(x(), w, app, "read_audio_samples");
  ASSERT_NE(area, 0u) << app.err_so_far();

  // Home: one zero line before the file, the half second of silence (172
  // lines of 128), then the noise.
  const auto g = geometry(x(), area);
  ASSERT_TRUE(g);
  int first = -1;
  EXPECT_TRUE(wait_until([&] {
    // Pressed again while the load's last scroll may still come after it.
    if (!key(display(), area, "Home")) return false;
    const auto img = steady_picture(x(), area);
    first = img ? noise_extent(*img, g->height - 120).first : -1;
    return first >= 168 && first <= 178;
  })) << "first lit row at Home " << first << "\n"
      << app.err_so_far();

  // The whole data pasted, then all of it selected and saved.
  ASSERT_TRUE(key(display(), area, "alt+backslash"));
  EXPECT_TRUE(wait_until([&] { return app.out_so_far().size() >= kept * 2; })) << app.out_so_far().size();
  ASSERT_TRUE(key(display(), area, "alt+a"));
  ASSERT_TRUE(key(display(), area, "alt+s"));
  const Window save = wait_for_window(x(), {"^save selection as \\.\\.\\.$", "", true});
  ASSERT_NE(save, 0u) << app.err_so_far();
  const std::string out = files.file("out.wav");
  ASSERT_TRUE(key(display(), save, "End"));
  ASSERT_TRUE(xdotool(display(), {"key", "--window", window_id_text(save), "--repeat", "300", "--delay", "0",
                                  "BackSpace"}));
  ASSERT_TRUE(type_text(display(), save, out));
  ASSERT_TRUE(key(display(), save, "Return"));
  EXPECT_TRUE(wait_for_window_gone(x(), save)) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return wave_samples(read_file(out)).size() >= kept; }))
      << wave_samples(read_file(out)).size();
  const auto& result = close_main_window(app, w);
  EXPECT_EQ(result.err.find("load_padding"), std::string::npos) << result.err;
  const std::vector<int16_t> pasted = raw_samples(result.out);
  const std::vector<int16_t> saved = wave_samples(read_file(out));
  EXPECT_EQ(pasted.size(), kept);
  EXPECT_TRUE(pasted == expected) << "the paste is not the file's first samples";
  EXPECT_EQ(saved.size(), kept);
  EXPECT_TRUE(saved == expected) << "the saved selection is not the file's first samples";
}

}  // namespace
