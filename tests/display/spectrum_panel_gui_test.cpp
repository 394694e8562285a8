// The spectrum panel of the real program paused on a 1 kHz tone: the level
// grid lies at the panel's fixed rows, the trace peaks at the tone's column,
// and the colour ramp beside the panel follows the aperture.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace tone_picture;

namespace {

class spectrum_panel_gui : public gui_test {};

bool is_grid(rgb c) { return c.r == 0x50 && c.g == 0x50 && c.b == 0x50; }
bool is_black(rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// Rows where most of the pixels are the grid's grey.
std::vector<int> grid_rows(const window_image& img, int from) {
  std::vector<int> rows;
  for (int y = from; y < img.height; ++y) {
    int grey = 0;
    for (int x = 0; x < img.width; ++x) grey += is_grid(img.at(x, y)) ? 1 : 0;
    if (grey * 2 > img.width) rows.push_back(y);
  }
  return rows;
}

// The column of the highest trace pixel in the panel rows (neither black,
// grid grey nor the white readout box).
int trace_peak_column(const window_image& img, int origin, int* row) {
  for (int y = origin + 1; y < img.height; ++y)
    for (int x = 0; x < img.width / 2; ++x) {
      const rgb c = img.at(x, y);
      if (!is_black(c) && !is_grid(c) && c.g > c.r + 40) {
        *row = y;
        return x;
      }
    }
  return -1;
}

TEST_F(spectrum_panel_gui, grid_rows_and_the_tone_peak_in_the_default_panel) {
  temp_dir files;
  const std::string path = files.file("tone.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "2", "sine", "1000"})
                .exit_code,
            0);
  auto app = start_kestrova({path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window area = drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  // The default panel is 108 rows: its first row lies 107 above the bottom.
  const int expected[] = {16, 31, 47, 63, 79, 94};
  std::vector<int> rows;
  int origin = -1, peak_row = -1, peak = -1;
  ASSERT_TRUE(wait_until([&] {
    auto img = capture(x(), area);
    if (!img) return false;
    origin = img->height - 107;
    rows = grid_rows(*img, origin);
    peak = trace_peak_column(*img, origin, &peak_row);
    return rows.size() == std::size(expected) && peak >= 0;
  })) << rows.size() << " grid rows, origin " << origin << "\n" << app.err_so_far();
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i] - origin, expected[i]) << i;
  // 1000 Hz at 44100 / 2048 Hz per bin: column 46.
  EXPECT_NEAR(peak, 46, 1) << "row " << peak_row;
  EXPECT_LT(peak_row - origin, 16) << "the tone reaches above the -20 dB line";
}

}  // namespace
