// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/geometry.h"
#include "engine/window_functions.h"

#include "analysis/histogram.h"
#include "analysis/waveform.h"

namespace {
// Full scale is 20 log10(65536), about 96.33 dB.
const float full_scale_db = static_cast<float>(20.0 * std::log10(65536.0));  // 10^(L/20) - 1 = 65535
}

// In these rows a level moves (10^(|L|/20) - 1) / 65535 of (h - 1) rows away from z, multiplied by
// the zoom. Full scale from z 180 moves 180 rows to row 0; at zoom 2 it moves 360 rows to -180.
TEST(waveform_scales, levels_and_samples_to_rows) {
  waveform_state = waveform_state_record{};
  amplitude_calibration = amplitude_calibration_record{};
  struct row {
    float zoom, level, z;
    int h, want;
  } rows[] = {
      {1, 0.0f, 90.4f, 181, 90},
      {1, full_scale_db, 180.0f, 181, 0},
      {1, -full_scale_db, 0.0f, 181, 180},
      {2, full_scale_db, 180.0f, 181, -180},
      {1, 20.0f, 90.0f, 181, 90},     // 9 / 65535 of the pane: still the zero row
      {1, 400.0f, 90.0f, 181, -1000000000},  // absurd levels stay finite
  };
  for (const auto& r : rows) {
    waveform_state.amplitude_zoom = r.zoom;
    // The level 400 row expects -1000000000 rather than an overflowed value.
    EXPECT_EQ(waveform_level_to_row(r.level, r.z, r.h), r.want) << r.level << " zoom " << r.zoom;
  }
  waveform_state.amplitude_zoom = 1;
  // Sample 0 at z 89.6 lands on row 90.
  EXPECT_EQ(waveform_sample_to_row(0.0f, 89.6f, 180), 90);
  // 16383.75 is a quarter of 65535, so it moves 180 / 4 = 45 rows from z: up to row 45, or down to
  // 135 for the negative sample.
  EXPECT_EQ(waveform_sample_to_row(16383.75f, 90.0f, 180), 45);
  EXPECT_EQ(waveform_sample_to_row(-16383.75f, 90.0f, 180), 135);
  amplitude_calibration = {1, 2.0f};
  // With calibration {1, 2.0f} the same sample moves twice as far, 90 rows, and reaches row 0.
  EXPECT_EQ(waveform_sample_to_row(16383.75f, 90.0f, 180), 0);
  // The calibration is reset so that later tests start from the default.
  amplitude_calibration = amplitude_calibration_record{};
}

// Turning a row back into a sample is the reverse mapping: 180 rows out of h - 1 = 180 gives 32767
// (or -32768 below), and one row gives 65535 / 180 = 364. A pane of height 1 gives sample 0.
TEST(waveform_scales, rows_to_levels) {
  waveform_state = waveform_state_record{};
  struct row {
    int x, h;
    int sample;
    char sign;
  } rows[] = {{180, 181, 32767, '+'}, {-180, 181, -32768, '-'}, {1, 181, 364, '+'},
              {-1, 181, -364, '-'},   {0, 181, 0, '+'},          {5, 1, 0, '+'}};
  for (const auto& r : rows) {
    int s = 99;
    char sign = '?';
    const float level = waveform_row_to_level(r.x, r.h, &s, &sign);
    EXPECT_EQ(s, r.sample) << r.x;
    EXPECT_EQ(sign, r.sign) << r.x;
    // The expected level is 20 log10(|sample| + 1), and exactly 0 for sample 0.
    const float want = r.sample == 0 ? 0.0f : static_cast<float>(20.0 * std::log10(std::abs(r.sample) + 1.0));
    EXPECT_FLOAT_EQ(level, want) << r.x;
    // Without a sign result the level carries the sign.
    EXPECT_FLOAT_EQ(waveform_row_to_level(r.x, r.h, nullptr, nullptr), r.sample < 0 ? -want : want) << r.x;
  }
}

// With shift 0 the zero column is 32767 and a sample s lands on column 32767 - s, the scroll
// offset is subtracted from that, and fractions are dropped (100.9 gives the same column as 100).
// Shift 4 puts the zero column at 2047.
TEST(histogram_scales, columns_levels_and_samples_agree) {
  histogram_window_state = histogram_window_record{};
  amplitude_calibration = amplitude_calibration_record{};
  struct row {
    int shift, scroll;
    float sample;
    int column;
  } rows[] = {
      {0, 0, 0, 32767},  {0, 0, 100, 32667}, {0, 0, -100, 32867}, {0, 100, 100, 32567},
      {4, 0, 0, 2047},   {4, 0, 8, 2046},    {4, 0, -8, 2048},     {4, 0, 7, 2046},
      {4, 0, 9, 2047},   {0, 0, 100.9f, 32667},
  };
  for (const auto& r : rows) {
    histogram_window_state.bin_shift = r.shift;
    histogram_window_state.scroll_offset = r.scroll;
    EXPECT_EQ(histogram_sample_to_bin(r.sample), r.column) << r.sample << " shift " << r.shift;
  }
  histogram_window_state.bin_shift = 0;
  histogram_window_state.scroll_offset = 0;
  // The zero column, and levels that land on the columns of their samples.
  int r = -1;
  EXPECT_EQ(histogram_level_to_bin(0.0f, &r), 32767);
  EXPECT_EQ(r, 1);
  const float level_100 = static_cast<float>(20.0 * std::log10(101.0));
  EXPECT_EQ(histogram_level_to_bin(level_100, nullptr), 32667);
  EXPECT_EQ(histogram_level_to_bin(-level_100, nullptr), 32867);
  EXPECT_GT(histogram_level_to_bin(-500.0f, nullptr), 32767);  // absurd levels stay finite
  // And back: a column's sample value and level.
  int sample = 0;
  char sign = '?';
  EXPECT_FLOAT_EQ(histogram_bin_to_level(32667, &sample, &sign), level_100);
  EXPECT_EQ(sample, 100);
  EXPECT_EQ(sign, '+');
  EXPECT_EQ(histogram_bin_to_level(32767, &sample, &sign), 0.0f);
  EXPECT_EQ(sample, 0);
  EXPECT_FLOAT_EQ(histogram_bin_to_level(32867, nullptr, nullptr), -level_100);
  // Columns at or before the first give the top value.
  EXPECT_EQ(histogram_bin_to_level(-5, &sample, nullptr), static_cast<float>(20.0 * std::log10(32768.0)));
  EXPECT_EQ(sample, 32767);
  // With calibration {1, 0.5f}, sample 200 lands on the column that sample 100 uses without
  // calibration.
  amplitude_calibration = {1, 0.5f};
  EXPECT_EQ(histogram_sample_to_bin(200.0f), 32667);
  amplitude_calibration = amplitude_calibration_record{};
}

// Each row checks the curve's y values, the point count, and the lead, which is
// window_edge_samples = 10 divided by the timebase (5 for 2, 10 for 1), by twice that for complex
// spectra (2), times 3 for timebase -3, and 0 for timebase 0. Timebases 0 and -3 also print a
// message to standard error.
TEST(waveform_windowing, overlay_points_follow_the_window) {
  const float window[8] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f};
  window_edge_samples = 10;
  struct row {
    int complex, timebase, capacity;
    std::vector<short> ys;
    int lead;
    bool reported;
  } rows[] = {
      {0, 2, 64, {100, 99, 50, 0, 75, 100}, 5, false},
      {1, 2, 64, {100, 99, 75, 100}, 2, false},  // complex: stride doubled
      {0, 1, 64, {100, 99, 75, 50, 25, 0, 25, 50, 75, 100}, 10, false},
      {0, 0, 64, {100, 99, 75, 50, 25, 0, 25, 50, 75, 100}, 0, true},
      {0, -3, 64, {100, 99, 75, 50, 25, 0, 25, 50, 75, 100}, 30, true},
      {0, 1, 4, {100, 99, 75, 100}, 10, false},  // never beyond the buffer
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "timebase " << r.timebase << " complex " << r.complex);
    geometry.complex_spectrum = r.complex;
    // Four spare points filled with 7 let the test detect any write past the returned count.
    std::vector<curve_point> points(r.capacity + 4, curve_point{7, 7});
    testing::internal::CaptureStderr();
    const int count = scale_windowing_lines(window, 8, points.data(), r.capacity, 100, r.timebase);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(count, static_cast<int>(r.ys.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(points[i].y, r.ys[i]) << i;
    EXPECT_EQ(points[count].y, 7);  // nothing written past the end
    // The count includes two more points than windowing_curve_points.
    EXPECT_EQ(waveform_state.windowing_curve_points, count - 2);
    EXPECT_EQ(waveform_state.windowing_lead, r.lead);
    EXPECT_EQ(err.find("need to fix vvvv the scale_windowing_lines() stride=") == 0, r.reported) << err;
  }
  // Without a buffer only the lead is computed.
  geometry.complex_spectrum = 0;
  // Without a buffer nothing is written and 0 comes back, but the lead is still set: 10 / 5 = 2.
  EXPECT_EQ(scale_windowing_lines(window, 8, nullptr, 0, 100, 5), 0);
  EXPECT_EQ(waveform_state.windowing_lead, 2);
  // window_edge_samples is set back to 0 so later tests are not affected by it.
  window_edge_samples = 0;
}
