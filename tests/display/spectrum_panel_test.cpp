// The spectrum panel's pixel rule per display space, and peak hold: with a
// decay of 0 every column keeps its highest level until cleared.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "display/history.h"
#include "display/spectrum_panel.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"

namespace {

// Each row pairs a transform and display space with the scale family, reference level and pixels
// per unit expected for a panel whose last row is 107.
TEST(spectrum_panel, families_references_and_scales) {
  struct row {
    int transform, space, family;
    // Pixels per unit for 107 rows: the log family spans 31 down to -31, so 107 / 62.
    double ref, scale_for_107;
  } rows[] = {
      {1, space_phase, color_scale_phase, -3.1415927, -107 / (2 * 3.14159265358979)},
      {1, space_group_delay, color_scale_phase, -3.1415927, -107 / (2 * 3.14159265358979)},
      {1, space_linear, color_scale_linear, 32767, 107 / 65534.0},
      {transform_bit_raster, space_agc_linear, color_scale_linear, 65534, 107 / 65534.0 / 2},
      {1, space_logarithmic, color_scale_log, 31, 107 / 62.0},
      {transform_histogram, space_agc_log, color_scale_histogram_log, 33, 107 / 16.5},
  };
  for (const row& r : rows) {
    // The family found here feeds both later calls, so the reference and the scale are checked per
    // family and transform.
    const int f = panel_scale_family(r.transform, r.space);
    EXPECT_EQ(f, r.family) << r.space;
    EXPECT_DOUBLE_EQ(panel_reference(f, r.transform), r.ref) << r.space;
    EXPECT_NEAR(panel_pixels_per_unit(f, r.transform, 107), r.scale_for_107, 1e-9) << r.space;
  }
  // Every space of the ratio transform is drawn as a magnitude.
  for (int s : {space_phase, space_re, space_linear, space_logarithmic})
    EXPECT_EQ(panel_scale_family(transform_fourier_ratio, s), color_scale_magnitude);
  EXPECT_EQ(panel_scale_family(1, space_magnitude_d2), color_scale_magnitude);
  EXPECT_EQ(panel_scale_family(1, space_im), color_scale_re_im);
}

// A value at the reference lands on row 0 and lower values on higher rows: with reference 31 and
// 107 / 62 pixels per unit, 0 gives 31 * 107 / 62 = 53.5, row 54.
TEST(spectrum_panel, pixels_are_clamped_to_the_panel_range) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct row {
    double ref, scale;
    float v;
    int pixel;
  } rows[] = {
      {31, 107 / 62.0, 31, 0},   {31, 107 / 62.0, 0, 54},  {31, 107 / 62.0, -31, 107}, {31, 107 / 62.0, 40, 0},
      {31, 1e9, -1e9f, 32767},   {31, 1, nan, 32767},      {31, 1, inf, 0},            {31, 1, -inf, 32767},
  };
  // Values above the reference and +inf clamp to 0; NaN, -inf and far-off values clamp to 32767.
  for (const row& r : rows) EXPECT_EQ(panel_pixel(r.ref, r.scale, r.v), r.pixel) << r.v;
}

// Levels are rows, so the highest level is the smallest value: column 0 keeps 40 of 50, 40 and 90.
TEST(spectrum_panel, peak_hold_keeps_the_highest_level_until_cleared) {
  channel_groups[0].active = 1;
  peaks.decay = 0;
  // The decay step is set again after each change of peaks.decay, before any decay is applied.
  set_peak_decay_step(86.0, 1);
  reset_peak_hold();
  const int frames[][3] = {{50, 60, 70}, {40, 80, 75}, {90, 90, 20}};
  for (const auto& f : frames) {
    for (int i = 0; i < 3; ++i) update_peak_hold(0, i, f[i]);
    apply_peak_decay(next_peak_decay());
  }
  EXPECT_EQ(peaks.values[0][0], 40);
  EXPECT_EQ(peaks.values[0][1], 60);
  EXPECT_EQ(peaks.values[0][2], 20);
  reset_peak_hold();
  EXPECT_EQ(peaks.values[0][0], peak_values);
  // With a decay the held values sink (grow in rows) between frames.
  peaks.decay = 4096;
  set_peak_decay_step(86.0, 1);
  update_peak_hold(0, 0, 10);
  apply_peak_decay(next_peak_decay());
  EXPECT_GT(peaks.values[0][0], 10);
  // Leaves the shared global decay at 8 rather than 4096.
  peaks.decay = 8;
}

}  // namespace
