// The zoom control's mapping between slider percentages and zoom steps.
#include <gtest/gtest.h>

#include <string>

#include "views/spectrogram/zoom.h"
#include "views/common/zoom_factors.h"
#include "views/spectrogram/zoom_control_window.h"

namespace {

TEST(zoom_control, step_indexes_of_factors) {
  struct row {
    int factor, at_or_above, floor;
  } rows[] = {{-3, 0, 7},  {0, 0, 0},   {1, 9, 9},   {11, 19, 18}, {12, 19, 19},
              {-600, 0, 0}, {65536, 57, 57}, {100000, 57, 57}, {-2, 0, 8}};
  for (const auto& r : rows) {
    EXPECT_EQ(zoom_step_index_of(r.factor), r.at_or_above) << r.factor;
    EXPECT_EQ(zoom_floor_index(r.factor), r.floor) << r.factor;
  }
}

TEST(zoom_control, fewer_lines_than_rows_magnify_and_every_slider_position_is_one_to_one) {
  const int factor = zoom_fit_factor(100, 300);
  EXPECT_EQ(factor, -3);
  const int limit = zoom_floor_index(factor);
  EXPECT_LT(limit, zoom_step_unity);
  for (int p = 0; p <= 100; p += 5) EXPECT_EQ(zoom_steps[zoom_slider_index(limit, p, 0)], 1) << p;
  EXPECT_EQ(zoom_fit_factor(0, 300), 1);
  EXPECT_EQ(zoom_fit_factor(3000, 0), 1);
  EXPECT_EQ(zoom_fit_factor(3000, 300), 10);
}

TEST(zoom_control, slider_positions) {
  EXPECT_EQ(zoom_slider_percent(1, 30, 0), 0);    // 1:1 at the left
  EXPECT_EQ(zoom_slider_percent(-4, 30, 0), 0);
  EXPECT_EQ(zoom_slider_percent(8, 5, 0), 100);   // limit at or below 1:1
  EXPECT_EQ(zoom_slider_percent(zoom_steps[29], 29, 0), 100);
  EXPECT_EQ(zoom_slider_percent(zoom_steps[19], 29, 0), 50);
  // Half way in table steps between 1:1 and the limit.
  EXPECT_EQ(zoom_slider_index(29, 50, 0), 19);
  EXPECT_EQ(zoom_slider_index(29, 0, 0), zoom_step_unity);
  EXPECT_EQ(zoom_slider_index(29, 100, 0), 29);
  // Dual lock: the spectrogram at 50 % puts the waveform halfway in its own
  // table steps (limit 41: index 25), and a magnifying limit stays reachable.
  EXPECT_EQ(zoom_slider_index(41, 50, 1), 25);
  EXPECT_EQ(zoom_slider_index(3, 50, 1), 6);
  // The waveform's slider may reach magnifying steps.
  EXPECT_EQ(zoom_slider_index(5, 100, 1), 5);
  EXPECT_EQ(zoom_slider_index(5, 100, 0), zoom_step_unity);
}

// A slider put where the zoom control shows a step gives that step back
// (a drag's release hands over the shown position): every step from 1:1 to
// every limit above it, with and without magnifying positions. Each
// position's step also shows at a position giving that same step.
TEST(zoom_control, positions_and_steps_round_trip_for_every_limit) {
  std::string lost;  // "limit/step@percent" of each position that loses its step
  for (int limit = zoom_step_unity + 1; limit < zoom_step_count; ++limit) {
    auto where = [&](int index, int percent) {
      return " " + std::to_string(zoom_steps[limit]) + "X/" + std::to_string(zoom_steps[index]) + "X@" +
             std::to_string(percent);
    };
    for (int index = zoom_step_unity; index <= limit; ++index) {
      const int percent = zoom_slider_percent(zoom_steps[index], limit, 0);
      if (percent < 0 || percent > 100 || zoom_slider_index(limit, percent, 0) != index ||
          zoom_slider_index(limit, percent, 1) != index)
        lost += where(index, percent);
    }
    for (int p = 0; p <= 100; ++p) {
      const int index = zoom_slider_index(limit, p, 0);
      const int shown = zoom_slider_percent(zoom_steps[index], limit, 0);
      if (shown > p || zoom_slider_index(limit, shown, 0) != index) lost += where(index, p);
    }
  }
  // The waveform's slider under a magnifying limit: from 1:1 at its start
  // to the limit at its end.
  for (int limit = 0; limit < zoom_step_unity; ++limit) {
    auto where = [&](int index, int percent) {
      return " 1/" + std::to_string(-zoom_steps[limit]) + "X/" + std::to_string(zoom_steps[index]) + "@" +
             std::to_string(percent);
    };
    for (int index = limit; index <= zoom_step_unity; ++index) {
      const int percent = zoom_slider_percent(zoom_steps[index], limit, 1);
      if (percent < 0 || percent > 100 || zoom_slider_index(limit, percent, 1) != index) lost += where(index, percent);
    }
    for (int p = 0; p <= 100; ++p) {
      const int index = zoom_slider_index(limit, p, 1);
      const int shown = zoom_slider_percent(zoom_steps[index], limit, 1);
      if (shown > p || zoom_slider_index(limit, shown, 1) != index) lost += where(index, p);
    }
  }
  EXPECT_EQ(lost, "");
  // The spectrogram's slider never magnifies: a magnified zoom shows at 1:1.
  EXPECT_EQ(zoom_slider_percent(-2, 5, 0), 0);
  // The two of the reports: 2X of a 4X limit, 2X of a 16X limit.
  EXPECT_EQ(zoom_slider_percent(2, 12, 0), 34);
  EXPECT_EQ(zoom_slider_index(12, 34, 1), 10);
  EXPECT_EQ(zoom_slider_percent(2, 21, 0), 9);
  EXPECT_EQ(zoom_slider_index(21, 9, 0), 10);
}

}  // namespace
