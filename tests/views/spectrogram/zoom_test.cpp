// Zoom steps and the factor arithmetic, without an X server.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/zoom.h"
#include "views/common/zoom_factors.h"

namespace {

TEST(zoom_test, steps_and_walks) {
  EXPECT_EQ(zoom_steps.size(), 58u);
  EXPECT_EQ(zoom_steps[zoom_step_unity], 1);
  for (int i = 1; i < zoom_step_count; ++i) EXPECT_LT(zoom_steps[i - 1], zoom_steps[i]);
  // Stepping past either end stays there.
  EXPECT_EQ(zoom_step_in(-512), -512);
  EXPECT_EQ(zoom_step_out(65536), 65536);
  EXPECT_EQ(zoom_step_in(1), -2);
  EXPECT_EQ(zoom_step_out(1), 2);
  EXPECT_EQ(zoom_step_out(-2), 1);
  EXPECT_EQ(zoom_step_out(10), 12);
  EXPECT_EQ(zoom_step_in(11), 10);  // not a step: the nearest one in
  EXPECT_EQ(zoom_step_index(65536), 57);
  EXPECT_EQ(zoom_step_index(11), -1);
}

TEST(zoom_test, factor_arithmetic) {
  struct row {
    int a, z, scaled, unscaled;
  };
  const row cases[] = {
      {100, 2, 200, 50}, {100, -4, 25, 400}, {7, -2, 3, 14}, {100, 1, 100, 100},
      {0x7fffffff, 65536, 0x7fffffff, 32767}, {-10, 3, -30, -3},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " at " << c.z);
    EXPECT_EQ(scale_by_factor(c.a, c.z), c.scaled);
    EXPECT_EQ(unscale_by_factor(c.a, c.z), c.unscaled);
  }
  EXPECT_FLOAT_EQ(scale_by_factor_float(7.0f, -2), 3.5f);
  EXPECT_DOUBLE_EQ(scale_by_factor_double(7.0, -2), 3.5);
  EXPECT_FLOAT_EQ(unscale_by_factor_float(7.0f, 2), 3.5f);
  EXPECT_FLOAT_EQ(unscale_by_factor_float(7.0f, -2), 14.0f);
  char text[16];
  format_time_zoom(2, text);
  EXPECT_STREQ(text, "2X");
  format_time_zoom(-4, text);
  EXPECT_STREQ(text, "1/4X");
}

TEST(zoom_test, offset_after_a_zoom_change) {
  // 1 -> 2 with the cursor 100 rows above the bottom and offset 1000: 900.
  EXPECT_EQ(zoom_offset_after(1, 2, 500, 100000, 1000, 100, 500), 900);
  // The same zoom, or a history too short for the new zoom: no change.
  EXPECT_EQ(zoom_offset_after(2, 2, 500, 100000, 1000, 100, 1000), -1);
  EXPECT_EQ(zoom_offset_after(1, 4, 500, 1999, 0, 100, 500), -1);
  // Near the oldest end the view goes to the oldest end, capped below it.
  EXPECT_EQ(zoom_offset_after(1, 2, 500, 3000, 2490, 10, 500), 1999);
  // Never below 0.
  EXPECT_EQ(zoom_offset_after(1, 4, 500, 100000, 10, 100, 500), 0);
  // Zooming in keeps the cursor's line: offset grows by l x (1 - 1/2).
  EXPECT_EQ(zoom_offset_after(1, -2, 500, 100000, 1000, 100, 500), 1050);
}

}  // namespace

namespace {

TEST(scroll_keys_test, key_table_and_repeat_filter) {
  constexpr int spectro = zoom_axis_spectrogram, wave = zoom_axis_waveform;
  struct row {
    unsigned long keysym;
    int axis, offset, expected, newest = 0;
  };
  // Step 16, page 300, maximum 1000; End goes to the newest offset given,
  // which Down and Page Down do not pass (nor leave from beyond it).
  const row cases[] = {
      {XK_Home, spectro, 10, 1000},      {XK_End, spectro, 500, 0},         {XK_Up, spectro, 10, 26},
      {XK_Down, spectro, 10, 0},         {XK_Prior, spectro, 900, 1000},    {XK_Next, spectro, 200, 0},
      {XK_Left, spectro, 10, -1},        {XK_Right, spectro, 10, -1},       {XK_Left, wave, 10, 26},
      {XK_Right, wave, 20, 4},           {XK_Up, wave, 10, -1},             {XK_Prior, wave, 10, 310},
      {XK_a, spectro, 10, -1},           {XK_End, spectro, 500, 37, 37},    {XK_End, spectro, 5, 1000, 2000},
      {XK_End, spectro, 5, 37, 37},      {XK_Next, spectro, 200, 37, 37},   {XK_Down, spectro, 50, 37, 37},
      {XK_Down, spectro, 60, 44, 37},    {XK_Down, spectro, 20, 20, 37},    {XK_Next, spectro, 0, 0, 37},
      {XK_Prior, spectro, 20, 320, 37},  {XK_Home, spectro, 20, 1000, 37},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.keysym << " axis " << c.axis);
    EXPECT_EQ(scroll_key_offset(c.keysym, c.axis, c.offset, 16, 300, 1000, c.newest), c.expected);
  }
  // Two events 10 ms apart scroll once; 15 ms later the next one counts.
  EXPECT_EQ(accept_scroll_key_time(100000), 1);
  EXPECT_EQ(accept_scroll_key_time(100010), 0);
  EXPECT_EQ(accept_scroll_key_time(100015), 1);
  EXPECT_EQ(accept_scroll_key_time(0), 1);  // no time: taken
}

}  // namespace

namespace {

TEST(scroll_position_test, cursor_row_after_a_scroll_and_following_a_sample) {
  // 300 rows, 9699 lines beyond the view.
  struct row {
    int a, m, expected;
  };
  const row scrolls[] = {
      {0, 9699, 298},     // newest end: the bottom row (kept off the edge)
      {100, 9699, 200},   // within half a window of the newest end
      {5000, 9699, 150},  // the middle
      {9600, 9699, 99},   // near the oldest end
      {50, 100, 150},     // a history shorter than the view spreads the rows
      {50, 0, 77},        // nothing beyond the view: the row stays
  };
  for (const row& c : scrolls)
    EXPECT_EQ(spectro_cursor_row_after_scroll(c.a, 300, c.m, 77), c.expected) << c.a << " " << c.m;

  struct follow {
    long long x;
    int span, z, offset, cursor;
  };
  const follow follows[] = {
      {500000, 10000, 1, 4850, 150},  // the middle: the cursor at half height
      {10000, 10000, 1, 50, 250},     // near the newest end
      {990000, 10000, 1, 9649, 50},   // near the oldest end
      {5000, 200, 1, 0, 250},         // history shorter than the view
  };
  for (const follow& c : follows) {
    int g = -1;
    EXPECT_EQ(spectro_follow_offset(c.x, 100, c.span, 300, 300, c.z, &g), c.offset) << c.x;
    EXPECT_EQ(g, c.cursor) << c.x;
  }
}

}  // namespace
