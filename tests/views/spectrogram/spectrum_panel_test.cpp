// The spectrum panel's pixel rule per display space, and peak hold: with a
// decay of 0 every column keeps its highest level until cleared.
#include <gtest/gtest.h>

#include <Xm/ToggleB.h>

#include <cmath>
#include <limits>

#include "core/display_settings.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/spectrum_panel.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"

namespace {

// Each row gives a transform and display space, the colour scale family it must map to, that
// family's reference level, and its pixels per unit for a 107-pixel panel. For the logarithmic
// row, 62 units span 107 pixels, so 107 / 62 ≈ 1.726 pixels per unit from the reference of 31.
TEST(spectrum_panel, families_references_and_scales) {
  struct row {
    int transform, space, family;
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
    const int f = panel_scale_family(r.transform, r.space);
    EXPECT_EQ(f, r.family) << r.space;
    EXPECT_DOUBLE_EQ(panel_reference(f, r.transform), r.ref) << r.space;
    // The scale is derived from the family and the transform, not the space. So the bit-raster AGC
    // row gets half the plain linear scale, and its reference is 65534 rather than 32767.
    EXPECT_NEAR(panel_pixels_per_unit(f, r.transform, 107), r.scale_for_107, 1e-9) << r.space;
  }
  // Every space of the ratio transform is drawn as a magnitude.
  for (int s : {space_phase, space_re, space_linear, space_logarithmic})
    EXPECT_EQ(panel_scale_family(transform_fourier_ratio, s), color_scale_magnitude);
  // Spaces outside the table fall into other families; these two cover the second-derivative
  // magnitude and the imaginary part.
  EXPECT_EQ(panel_scale_family(1, space_magnitude_d2), color_scale_magnitude);
  EXPECT_EQ(panel_scale_family(1, space_im), color_scale_re_im);
}

// The rows fit a pixel of (ref - v) * scale, rounded and kept within 0 to 32767. With ref 31 and
// scale 107 / 62: v = 0 gives 53.5, so 54; v = 40 gives -15.5, so 0; -1e9 overflows to 32767. NaN
// and -inf land on 32767 and +inf on 0.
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
  for (const row& r : rows) EXPECT_EQ(panel_pixel(r.ref, r.scale, r.v), r.pixel) << r.v;
}

// Held values are rows, so a smaller value is a higher level. Each column keeps its minimum over
// the three frames: 40, 60 and 20.
TEST(spectrum_panel, peak_hold_keeps_the_highest_level_until_cleared) {
  channel_groups[0].active = 1;
  peaks.decay = 0;
  set_peak_decay_step(86.0, 1);
  // Starts from empty columns, so earlier tests' peaks cannot leak into the minimum.
  reset_peak_hold();
  const int frames[][3] = {{50, 60, 70}, {40, 80, 75}, {90, 90, 20}};
  for (const auto& f : frames) {
    for (int i = 0; i < 3; ++i) update_peak_hold(0, i, f[i]);
    // A decay of 0 makes every step 0, so the held rows never move between frames.
    apply_peak_decay(next_peak_decay());
  }
  EXPECT_EQ(peaks.values[0][0], 40);
  EXPECT_EQ(peaks.values[0][1], 60);
  EXPECT_EQ(peaks.values[0][2], 20);
  reset_peak_hold();
  // Clearing refills the columns with peak_values, which the next update then replaces.
  EXPECT_EQ(peaks.values[0][0], peak_values);
  // With a decay the held values sink (grow in rows) between frames.
  peaks.decay = 4096;
  set_peak_decay_step(86.0, 1);
  update_peak_hold(0, 0, 10);
  apply_peak_decay(next_peak_decay());
  EXPECT_GT(peaks.values[0][0], 10);
  // Leaves the shared decay at 8, as the popup test does at its end.
  peaks.decay = 8;
}

// The popup's decay items set the held decay (0 holds) and its step; the
// reduction items choose how a column's bins combine; an item being unset
// changes nothing.
TEST(spectrum_panel, decay_and_reduction_items) {
  // Only the set field of the toggle struct is read; an all-zero struct stands for an item being
  // unset. Both the decay and the reduction mode are shared state, so they are saved here and put
  // back at the end.
  XmToggleButtonCallbackStruct set{};
  set.set = 1;
  XmToggleButtonCallbackStruct unset{};
  const float decay = spectro.peak_decay;
  const int reduction = geometry.reduction_mode;
  // The item's value travels as the callback's client data: 0 means hold.
  peak_decay_cb(nullptr, reinterpret_cast<XtPointer>(0), &set);
  EXPECT_EQ(spectro.peak_decay, 0.0f);
  EXPECT_EQ(peaks.decay, 0);
  EXPECT_EQ(next_peak_decay(), 0);
  peak_decay_cb(nullptr, reinterpret_cast<XtPointer>(64), &unset);
  EXPECT_EQ(spectro.peak_decay, 0.0f);
  peak_decay_cb(nullptr, reinterpret_cast<XtPointer>(64), &set);
  EXPECT_EQ(spectro.peak_decay, 64.0f);
  EXPECT_EQ(peaks.decay, 64);
  reduction_cb(nullptr, reinterpret_cast<XtPointer>(3), &set);
  EXPECT_EQ(geometry.reduction_mode, 3);
  // A value of 7 is not taken; the mode stays at 3.
  reduction_cb(nullptr, reinterpret_cast<XtPointer>(7), &set);
  EXPECT_EQ(geometry.reduction_mode, 3);
  reduction_cb(nullptr, reinterpret_cast<XtPointer>(0), &unset);
  EXPECT_EQ(geometry.reduction_mode, 3);
  spectro.peak_decay = decay;
  peaks.decay = 8;
  set_reduction_mode(reduction);
}

}  // namespace

namespace {

// The layout presets every enabled mapping's points to its group's columns
// and every active group's peak points likewise; a disabled mapping or an
// inactive group gets none.
TEST(spectrum_panel, point_templates_follow_the_group_layout) {
  // Each layout gives three channel groups, the group of each of four mappings, and whether each
  // mapping is enabled.
  struct layout {
    channel_group groups[3];
    int mapping_groups[4];
    int enabled[4];
  } layouts[] = {
      {{{1, 0, 0, 1024}, {}, {}}, {0, 0, 0, 0}, {1, 1, 0, 1}},
      {{{1, 0, 0, 682}, {1, 684, 684, 681}, {1, 1367, 1367, 681}}, {0, 1, 2, 2}, {1, 1, 1, 1}},
      {{{0, 0, 0, 0}, {1, 0, 0, 300}, {1, 302, 302, 2048}}, {1, 2, 1, 0}, {1, 1, 1, 1}},
  };
  // The groups and the mapping count are globals shared with other tests, so they are saved here
  // and restored after the loop.
  const channel_group saved_groups[3] = {channel_groups[0], channel_groups[1], channel_groups[2]};
  const int saved_count = input_mapping_count;
  for (size_t l = 0; l < std::size(layouts); ++l) {
    SCOPED_TRACE(l);
    const layout& c = layouts[l];
    for (int g = 0; g < 3; ++g) channel_groups[g] = c.groups[g];
    input_mapping_count = 4;
    for (int m = 0; m < 4; ++m) {
      input_mappings[m].channel_group = c.mapping_groups[m];
      input_mappings[m].enabled = c.enabled[m];
    }
    set_panel_point_templates();
    for (int m = 0; m < 4; ++m) {
      const channel_group& g = c.groups[c.mapping_groups[m]];
      // A mapping gets one point per column of its group, capped at panel_columns_max, and none
      // when disabled. In the third layout, mapping 3 is enabled but points at group 0 of width 0,
      // so it gets 0 points.
      const int n = c.enabled[m] ? std::min(g.width, panel_columns_max) : 0;
      ASSERT_EQ(panel_templates.mapping_count[m], n) << m;
      // Point j sits at the group's window start plus j; in the second layout, group 1's first
      // point is at x 684.
      for (int j = 0; j < n; ++j) ASSERT_EQ(panel_templates.mapping_columns[m][j].x, g.window_start + j) << m;
    }
    for (int g = 0; g < 3; ++g) {
      // Peak points follow the group's own active flag rather than any mapping's enabled flag.
      const int n = c.groups[g].active ? std::min(c.groups[g].width, panel_columns_max) : 0;
      ASSERT_EQ(panel_templates.peak_count[g], n) << g;
      for (int j = 0; j < n; ++j) ASSERT_EQ(panel_templates.peak_points[g][j].x, c.groups[g].window_start + j) << g;
    }
  }
  for (int g = 0; g < 3; ++g) channel_groups[g] = saved_groups[g];
  input_mapping_count = saved_count;
}

}  // namespace
