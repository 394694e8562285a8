// A 1 kHz tone file named on the command line is computed and drawn: the
// spectrogram shows one bright column at the tone's frequency, the title
// names the file, and the picture holds still (paused).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/tone_picture.h"
#include "support/testkit.h"

using namespace testkit;
using namespace tone_picture;

namespace {

class tone_gui : public gui_test {};

TEST_F(tone_gui, a_tone_file_shows_a_bright_column_at_its_frequency_paused) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "2", "sine", "1000"})
                .exit_code,
            0);
  // The picture takes the whole area: no spectrum panel under it.
  auto app = start_kestrova({"-debug", "-spectrum_off", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] {
    auto name = window_name(x(), w);
    return name && name->find("tone.wav") != std::string::npos;
  })) << window_name(x(), w).value_or("");
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=88200 of 88200")) << app.err_so_far();

  long area = 0;
  Window area_window = drawing_window(window_tree(x(), w), &area);
  ASSERT_NE(area_window, 0u);
  // One pixel per bin at this width: the tone lies in bin 1000 / (44100 / 2048).
  const int column = static_cast<int>(std::lrint(1000.0 / (44100.0 / 2048.0)));
  ASSERT_EQ(column, 46);

  std::optional<window_image> img;
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), area_window);
    return img && img->width > 300 && clean_tone_rows(*img, column) >= 10;
  })) << (img ? clean_tone_rows(*img, column) : -1) << " clean rows\n"
      << app.err_so_far();
  // The brightest pixel of each such row is the tone's column (or its
  // neighbour: 46.4 bins).
  for (int y = 0; y < img->height; ++y) {
    if (level(img->at(column, y)) < 200) continue;
    int brightest = 0;
    for (int x = 0; x < img->width; ++x)
      if (level(img->at(x, y)) > level(img->at(brightest, y))) brightest = x;
    EXPECT_LE(std::abs(brightest - column), 1) << "row " << y;
  }

  // Paused: once the background lines are in, the picture holds still.
  std::optional<window_image> before, after;
  ASSERT_TRUE(wait_until([&] {
    before = capture(x(), area_window);
    sync(x());
    after = capture(x(), area_window);
    return before && after && before->pixels == after->pixels;
  }));
  // Every line lay inside the history and the rings, and the history was
  // sized for the file.
  const std::string err = app.err_so_far();
  EXPECT_EQ(err.find("error("), std::string::npos) << err;
  EXPECT_EQ(err.find("OOB get_line_"), std::string::npos) << err;
  EXPECT_EQ(err.find("pix size load error"), std::string::npos) << err;
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& result = app.wait();
  EXPECT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace
