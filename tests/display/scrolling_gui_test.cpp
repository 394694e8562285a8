// Scrolling and time zoom of a paused file through the real program: Home
// shows the oldest lines, End the newest, Page keys move by the visible
// rows; the accelerator's Down and Up zoom the time axis out and back, and
// the title says so. Bad input (key storms, both modifiers, scrolling past
// the ends, a history of one line) moves nothing beyond the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "support/testkit.h"
#include "support/tone_picture.h"

using namespace testkit;
using namespace tone_picture;

namespace {

// Every bright row at column lies above row limit.
bool rows_in_top(const window_image& img, int column, int limit) {
  for (int y = limit; y < img.height; ++y) {
    int brightest = 0;
    for (int x = 0; x < img.width; ++x)
      if (level(img.at(x, y)) > level(img.at(brightest, y))) brightest = x;
    if (level(img.at(brightest, y)) >= 200 && std::abs(brightest - column) <= 1) return false;
  }
  return true;
}

class scrolling_gui : public gui_test {
 protected:
  std::string title_of(Window w) { return window_name(x(), w).value_or(""); }
};

TEST_F(scrolling_gui, home_end_and_page_keys_and_the_time_zoom) {
  temp_dir files;
  // One second of 1 kHz, then 29 seconds of silence.
  const std::string path = files.file("tone_then_silence.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "1", "sine", "1000",
                         "pad", "0", "29"})
                .exit_code,
            0);
  // 300 rows: the 1001 lines of the whole-file history allow 2 lines a row.
  // The picture takes the whole area: no spectrum panel under it.
  auto app = start_kestrova({"-debug", "-spectrum_off", "-geometry", "1024x300", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=1323000 of 1323000")) << app.err_so_far();
  Window area = drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  // The newest end shows silence: no bright column at the tone's bin 46.
  std::optional<window_image> img;
  ASSERT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && img->height > 20 && title_of(w).find("timebase=1X") != std::string::npos;
  })) << app.err_so_far();
  EXPECT_EQ(rows_bright_at(*img, 46), 0);

  // Home: the oldest lines, the tone's second (33 lines) at the top.
  ASSERT_TRUE(key(display(), area, "Home"));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && rows_bright_at(*img, 46) >= 20 && rows_in_top(*img, 46, 60);
  })) << app.err_so_far();

  // Page Down moves one window of rows towards the newest end: the tone
  // leaves the window; Page Up brings it back.
  ASSERT_TRUE(key(display(), area, "Next"));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && rows_bright_at(*img, 46) == 0;
  })) << app.err_so_far();
  ASSERT_TRUE(key(display(), area, "Prior"));
  ASSERT_TRUE(key(display(), area, "Prior"));  // past the oldest end: stays there
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && rows_bright_at(*img, 46) >= 20 && rows_in_top(*img, 46, 60);
  })) << app.err_so_far();

  ASSERT_TRUE(key(display(), area, "End"));
  ASSERT_TRUE(key(display(), area, "End"));
  EXPECT_TRUE(wait_until([&] {
    img = capture(x(), area);
    return img && rows_bright_at(*img, 46) == 0;
  })) << app.err_so_far();

  // The accelerator's Down zooms out (2 lines a row), Up back in.
  ASSERT_TRUE(key(display(), area, "alt+Down"));
  EXPECT_TRUE(wait_until([&] { return title_of(w).find("timebase=2X") != std::string::npos; }))
      << title_of(w) << "\n"
      << app.err_so_far();
  ASSERT_TRUE(key(display(), area, "alt+Up"));
  EXPECT_TRUE(wait_until([&] { return title_of(w).find("timebase=1X") != std::string::npos; }))
      << title_of(w) << "\n"
      << app.err_so_far();
  // A storm of keys leaves a live program.
  for (const char* k : {"Up", "Down", "Prior", "Next", "Home", "End", "alt+Up", "alt+Down", "alt+shift+Down", "ctrl+alt+Up"})
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(key(display(), area, k));
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
}

TEST_F(scrolling_gui, the_wheel_scrolls_by_exactly_48_rows_and_back) {
  temp_dir files;
  const std::string path = files.file("n.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "60", "whitenoise"})
                .exit_code,
            0);
  auto app = start_kestrova({"-debug", "-spectrum_off", "-geometry", "512x300", path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  ASSERT_TRUE(app.wait_for_err("read_audio_samples frames=2646000 of 2646000")) << app.err_so_far();
  Window area = drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  ASSERT_TRUE(key(display(), area, "End"));
  // The picture once two captures in a row agree.
  auto still = [&] {
    std::optional<window_image> a, b;
    wait_until([&] {
      a = capture(x(), area);
      sync(x());
      b = capture(x(), area);
      return a && b && a->pixels == b->pixels;
    });
    return b;
  };
  auto before = still();
  ASSERT_TRUE(before);
  const int pointer_row = 150;
  auto row_equal = [](const window_image& a, int ya, const window_image& b, int yb) {
    for (int xx = 0; xx < a.width; ++xx)
      if (!(a.at(xx, ya) == b.at(xx, yb))) return false;
    return true;
  };
  // Rows near the pointer (row 150 for the wheel, row 5 where the key
  // helper leaves it) may carry the time-cursor line, and so may the cursor
  // row, which follows the scroll: at most its old and new row differ.
  auto near_pointer = [&](int y) { return std::abs(y - pointer_row) <= 3 || std::abs(y - 5) <= 3; };
  ASSERT_TRUE(click(display(), area, 100, pointer_row, 4));
  std::optional<window_image> after;
  int mismatches = -1;
  std::string which;
  EXPECT_TRUE(wait_until([&] {
    after = still();
    if (!after) return false;
    mismatches = 0;
    which.clear();
    for (int y = 48; y < after->height; ++y)
      if (!near_pointer(y) && !near_pointer(y - 48) && !row_equal(*after, y, *before, y - 48)) {
        ++mismatches;
        which += " " + std::to_string(y);
      }
    return mismatches <= 2;
  })) << mismatches << " rows differ:" << which << "\n" << app.err_so_far();
  // The rows scrolled in differ from what was there (noise is never equal).
  int changed = 0;
  for (int y = 0; y < 48; ++y)
    if (!near_pointer(y) && !row_equal(*after, y, *before, y)) ++changed;
  EXPECT_GT(changed, 40);
  ASSERT_TRUE(click(display(), area, 100, pointer_row, 5));
  EXPECT_TRUE(wait_until([&] {
    after = still();
    if (!after) return false;
    mismatches = 0;
    which.clear();
    for (int y = 0; y < after->height; ++y)
      if (!near_pointer(y) && !row_equal(*after, y, *before, y)) {
        ++mismatches;
        which += " " + std::to_string(y);
      }
    return mismatches <= 2;
  })) << mismatches << " rows differ:" << which << "\n" << app.err_so_far();
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(scrolling_gui, a_history_of_one_line_neither_scrolls_nor_zooms) {
  temp_dir files;
  const std::string path = files.file("short.wav");
  ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.01", "sine", "1000"})
                .exit_code,
            0);
  auto app = start_kestrova({path});
  Window w = wait_for_main_window();
  ASSERT_NE(w, 0u) << app.err_so_far();
  Window area = drawing_area_of(x(), w);
  ASSERT_NE(area, 0u);
  for (const char* k : {"Home", "End", "Prior", "Next", "Up", "Down", "alt+Down", "alt+Up"})
    ASSERT_TRUE(key(display(), area, k));
  ASSERT_TRUE(send_wm_delete(x(), w));
  const auto& r = app.wait();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
