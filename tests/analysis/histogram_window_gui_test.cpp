// The histogram window through the real program: a tone file pasted with
// button 2 draws the amplitude distribution of a sine, tallest at its two
// extremes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;

namespace {

class histogram_gui : public gui_test {};

// Lowest row of column x that is not background in rows 0..height-1, from
// the top; height when the column is empty.
int bar_top(const window_image& img, int x) {
  for (int y = 0; y < img.height; ++y) {
    const rgb c = img.at(x, y);
    if (c.r + c.g + c.b > 60) return y;
  }
  return img.height;
}

TEST_F(histogram_gui, paste_counts_a_sine) {
  temp_dir dir;
  const std::string path = dir.file("tone.wav");
  // No dither: the sine keeps to -16384..16384.
  ASSERT_EQ(run_process({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "2", "sine",
                         "990.52734375", "vol", "0.5"})
                .exit_code,
            0);
  auto app = start_kestrova({"-histogram", path});
  ASSERT_NE(wait_for_main_window(), 0u) << app.err_so_far();
  Window w = wait_for_window(x(), {"^histogram ", "", true});
  ASSERT_NE(w, 0u) << app.err_so_far();
  EXPECT_TRUE(wait_until([&] { return window_name(x(), w).value_or("") == "histogram  bins=512 zoom=1X"; }))
      << window_name(x(), w).value_or("");
  Window plot = tone_picture::drawing_area_of(x(), w);
  ASSERT_NE(plot, 0u);
  std::optional<window_image> img;
  ASSERT_TRUE(wait_until([&] {
    click(display(), plot, 250, 200, 2);
    img = capture(x(), plot);
    return img && img->height == 256 && bar_top(*img, 383) < 10;
  })) << app.err_so_far();
  // The tallest bar: -16384 in column 383, reaching row 1; +16384 in 127/128.
  EXPECT_EQ(bar_top(*img, 383), 1);
  EXPECT_NEAR(bar_top(*img, 128), 19, 3);
  for (int x = 0; x < img->width; ++x) {
    if (x >= 127 && x <= 383) continue;
    for (int y = 20; y < img->height; ++y) {
      const rgb c = img->at(x, y);
      ASSERT_LT(c.r + c.g + c.b, 60) << "column " << x << " row " << y;
    }
  }
  // Button 3 posts the window's own menu.
  const std::vector<Window> before = find_windows(x(), {"", "", true});
  ASSERT_TRUE(click(display(), plot, 200, 200, 3));
  EXPECT_NE(wait_for_new_menu(before), 0u) << app.err_so_far();
  ASSERT_TRUE(xdotool(display(), {"key", "Escape"}));
  // Delete empties it.
  ASSERT_TRUE(key(display(), plot, "Delete"));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), plot);
    return img && bar_top(*img, 383) > 200;
  }));
  EXPECT_TRUE(app.running()) << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), wait_for_main_window()));
  app.wait();
}

}  // namespace
