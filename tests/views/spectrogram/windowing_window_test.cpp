// The windowing window's preview polyline and its choices without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/window_functions.h"
#include "views/spectrogram/windowing_window.h"

namespace {

TEST(windowing_preview, PolylineRunsFromTheBottomLeftThroughEveryValueToTheBottomRight) {
  constexpr int width = windowing_preview_default, height = windowing_preview_default;
  float w[width];
  window_function(w, width, window_type_blackman, 6.0f);
  XPoint points[width + 2];
  ASSERT_EQ(windowing_preview_points(w, width, height, points, width + 2), width + 2);
  EXPECT_EQ(points[0].x, 0);
  EXPECT_EQ(points[0].y, height - 1);
  for (int i = 0; i < width; ++i) {
    EXPECT_EQ(points[i + 1].x, i);
    EXPECT_EQ(points[i + 1].y, height - 1 - static_cast<int>(std::rint((height - 1) * w[i])));
  }
  EXPECT_EQ(points[width + 1].x, width - 1);
  EXPECT_EQ(points[width + 1].y, height - 1);
  EXPECT_EQ(points[width / 2 + 1].y, 0);  // the peak touches the top
}

TEST(windowing_preview, OutOfRangeValuesStayInsideTheArea) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {2.0f, -1.0f, nan, 0.5f, std::numeric_limits<float>::infinity()};
  XPoint points[7];
  ASSERT_EQ(windowing_preview_points(values, 5, 11, points, 7), 7);
  const int rows[] = {0, 10, 10, 5, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(points[i + 1].y, rows[i]) << i;
}

TEST(windowing_preview, BadSizesWriteNothing) {
  float values[4] = {1, 1, 1, 1};
  XPoint points[6] = {};
  struct {
    const float* v;
    int count, height, capacity;
  } cases[] = {{values, 0, 10, 6}, {values, 4, 0, 6}, {values, 4, 10, 5}, {nullptr, 4, 10, 6},
               {values, -3, 10, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(windowing_preview_points(c.v, c.count, c.height, points, c.capacity), 0);
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[0].y, 0);
  }
  EXPECT_EQ(windowing_preview_points(values, 4, 10, nullptr, 6), 0);
}

// Without the window (no display) a choice still changes the engine's
// window; a repeat or a value out of range changes nothing.
TEST(windowing_choice, TypeAndBetaWithoutTheWindow) {
  const int old_type = window_type;
  const float old_beta = window_beta;
  EXPECT_EQ(windowing_choose_type(old_type), 0);
  EXPECT_EQ(windowing_choose_type(-1), 0);
  EXPECT_EQ(windowing_choose_type(window_type_count), 0);
  EXPECT_EQ(window_type, old_type);
  EXPECT_EQ(windowing_choose_type(6), 1);
  EXPECT_EQ(window_type, 6);
  EXPECT_EQ(windowing_choose_beta(4001, 1), 0);
  EXPECT_EQ(windowing_choose_beta(-1, 0), 0);
  EXPECT_EQ(windowing_choose_beta(250, 0), 1);
  EXPECT_FLOAT_EQ(window_beta, 2.5f);
  EXPECT_EQ(windowing_choose_beta(250, 1), 0);  // the committed repeat of a dragged value
  EXPECT_EQ(window_length_built > 0, true);     // the engine's window was rebuilt
  // The preview fill's sensitivity call does nothing without the window.
  windowing_preview_sensitivity(1);
  windowing_choose_type(old_type);
  windowing_choose_beta(static_cast<int>(std::lround(old_beta * 100)), 1);
  EXPECT_EQ(window_type, old_type);
}

}  // namespace
