// The scroll control's overlap mapping, slide steps and capture text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/buffers.h"
#include "views/spectrogram/scroll_control_window.h"
#include "engine/geometry.h"
#include "core/rates.h"

namespace {

TEST(scroll_control, overlap_values_give_slides) {
  // Resets the engine geometry first so window_length reads its reset value, which the next line
  // pins at 2048.
  reset_engine_geometry();
  const int n = window_length();
  ASSERT_EQ(n, 2048);
  EXPECT_EQ(overlap_to_slide(100, n), n);
  // Overlap 50 gives a quarter of the window, 2048 / 4 = 512; overlap 1 gives 2048 / 10000
  // rounded, held to at least 1.
  EXPECT_EQ(overlap_to_slide(50, n), n / 4);
  EXPECT_EQ(overlap_to_slide(1, n), std::max(1, static_cast<int>(std::lround(n / 10000.0))));
  // Only the scale's bottom may reach a slide of 1.
  for (int v = 2; v <= 100; ++v) EXPECT_GE(overlap_to_slide(v, n), 2) << v;
  // Out of range values are held to the scale's range.
  EXPECT_EQ(overlap_to_slide(0, n), overlap_to_slide(1, n));
  EXPECT_EQ(overlap_to_slide(500, n), n);
  // The scale follows a slide as the square root of its share.
  EXPECT_EQ(slide_to_overlap(n, n), 100);
  EXPECT_EQ(slide_to_overlap(n / 4, n), 50);
  // A slide of 0 maps to the scale's lowest value, 1.
  EXPECT_EQ(slide_to_overlap(0, n), 1);
}

TEST(scroll_control, slide_steps_stop_at_1_and_the_window_length) {
  EXPECT_EQ(stepped_slide(108, 1, 2048), 109);
  EXPECT_EQ(stepped_slide(108, 16, 2048), 124);
  EXPECT_EQ(stepped_slide(1, -16, 2048), 1);
  EXPECT_EQ(stepped_slide(2040, 16, 2048), 2048);
  // A window length of 0 still yields 1: the lower bound wins.
  EXPECT_EQ(stepped_slide(5, 1, 0), 1);
}

TEST(scroll_control, capture_time_is_hours_minutes_seconds_right_aligned_in_ten_columns) {
  char out[64];
  // 8000 samples a second, so 8000 times the seconds is the sample count; 59.999 shows as 59, cut
  // rather than rounded.
  ms_per_sample = 1000.0 / 8000;
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{3725, "  01:02:05"}, {0, "  00:00:00"}, {59.999, "  00:00:59"}, {99 * 3600 + 59 * 60 + 59, "  99:59:59"}};
  for (const auto& c : cases) {
    capture_time_text(8000.0 * c.seconds, out);
    EXPECT_STREQ(out, c.text) << c.seconds;
  }
}

TEST(scroll_control, buffers_change_nothing_until_reallocated) {
  const int lines = history_lines, budget = memory_megabytes;
  scroll_control_memory_moved(budget + 64);
  EXPECT_EQ(history_lines, lines);
  EXPECT_EQ(memory_megabytes, budget + 64);
  // The budget is a global, so it is put back for later tests.
  memory_megabytes = budget;
}

}  // namespace
