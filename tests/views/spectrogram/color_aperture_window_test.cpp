// The colour aperture's linked limits, bracket and marker rows.
#include <gtest/gtest.h>

#include "views/spectrogram/color_aperture_window.h"

namespace {

TEST(color_aperture, limits_bracket_and_marker) {
  int top = -1, bottom = -1;
  aperture_bracket_rows(0, -136, &top, &bottom);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 127);  // 128 is capped
  aperture_bracket_rows(-68, -102, &top, &bottom);
  EXPECT_EQ(top, 64);
  EXPECT_EQ(bottom, 96);
  struct limit_case {
    int value, lower_max, upper_min;
  };
  const limit_case cases[] = {
      {-100, -101, -99},  // "upper" at -100 limits "lower" to -101
      {-135, -136, -134}, // "lower" at -135 keeps "upper" at -134 or above
      {0, -2, 1},         // with upper 0 the lower maximum is -2, not -1
      {-3, -4, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aperture_lower_maximum(c.value), c.lower_max) << c.value;
    EXPECT_EQ(aperture_upper_minimum(c.value), std::max(c.upper_min, -134)) << c.value;
  }
  EXPECT_EQ(aperture_marker_row(0), 0);
  EXPECT_EQ(aperture_marker_row(-68), 64);
  EXPECT_EQ(aperture_marker_row(-136), 128);
  EXPECT_EQ(aperture_marker_row(-10), 9);  // truncated
}

}  // namespace
