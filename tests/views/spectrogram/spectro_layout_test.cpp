// The split of the panel among the channel groups, the Hz factors that fit
// and the frequency scroll shift, and the arrow keys' refinement of the
// mark spacing.
#include <gtest/gtest.h>

#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/spectro_geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "views/spectrogram/spectro_events.h"

namespace {

TEST(spectro_layout, the_panel_is_shared_evenly_with_two_pixel_gaps) {
  struct split_case {
    int length;
    int active[3];
    int bins;
    int widths[3], starts[3];
    int widest;
  };
  const std::vector<split_case> cases = {
      {1000, {1, 1, 1}, 1024, {332, 332, 332}, {0, 334, 668}, 332},
      {1000, {1, 0, 0}, 1024, {1000, 0, 0}, {0, 0, 0}, 1000},
      {1000, {1, 0, 1}, 1024, {499, 0, 499}, {0, 0, 501}, 499},
      {3076, {1, 1, 1}, 1024, {1024, 1024, 1024}, {0, 1026, 2052}, 1024},
      {2048, {1, 0, 0}, 512, {512, 0, 0}, {0, 0, 0}, 512},
      {1, {1, 1, 1}, 1024, {0, 0, 0}, {0, 2, 4}, 0},
      {1000, {0, 0, 0}, 1024, {0, 0, 0}, {0, 0, 0}, 0},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(c.length);
    int widths[3], starts[3];
    EXPECT_EQ(split_panel_length(c.length, c.active, c.bins, widths, starts), c.widest);
    for (int g = 0; g < 3; ++g) {
      EXPECT_EQ(widths[g], c.widths[g]) << g;
      EXPECT_EQ(starts[g], c.starts[g]) << g;
    }
  }
  // The gaps of three groups in 1000 pixels: columns 332-333 and 666-667.
  const int all[3] = {1, 1, 1};
  int widths[3], starts[3];
  split_panel_length(1000, all, 1024, widths, starts);
  EXPECT_EQ(starts[0] + widths[0], 332);
  EXPECT_EQ(starts[1], 334);
  EXPECT_EQ(starts[1] + widths[1], 666);
  EXPECT_EQ(starts[2], 668);
}

TEST(spectro_layout, each_group_has_its_frequency_ruler_segment) {
  // Three groups in 1000 pixels: segments from each start over the width
  // + 1, the last one to the ruler's end.
  const int active[3] = {1, 1, 1}, starts[3] = {0, 334, 668}, widths[3] = {332, 332, 332};
  int seg_starts[3], seg_lengths[3], seg_groups[3];
  ASSERT_EQ(frequency_segments_for(active, starts, widths, 1000, seg_starts, seg_lengths, seg_groups), 3);
  EXPECT_EQ(seg_starts[1], 334);
  EXPECT_EQ(seg_lengths[0], 333);
  EXPECT_EQ(seg_lengths[1], 333);
  EXPECT_EQ(seg_lengths[2], 332);
  EXPECT_EQ(seg_groups[2], 2);
  // Group B off: two segments, the last still to the end.
  const int ac[3] = {1, 0, 1}, sc[3] = {0, 0, 501}, wc[3] = {499, 0, 499};
  ASSERT_EQ(frequency_segments_for(ac, sc, wc, 1000, seg_starts, seg_lengths, seg_groups), 2);
  EXPECT_EQ(seg_groups[1], 2);
  EXPECT_EQ(seg_lengths[1], 499);
  const int none[3] = {0, 0, 0};
  EXPECT_EQ(frequency_segments_for(none, sc, wc, 1000, seg_starts, seg_lengths, seg_groups), 0);
}

TEST(spectro_layout, a_hz_factor_fits_while_factor_times_width_stays_within_the_bins) {
  struct fit_case {
    int bins, widest, largest;
    std::vector<int> fitting;
  };
  const std::vector<fit_case> cases = {
      {1024, 332, 2, {1, 2}},
      {1024, 256, 4, {1, 2, 4}},
      {1024, 257, 2, {1, 2}},
      {4096, 64, 64, {1, 2, 4, 8, 16, 32, 64}},
      {1024, 1024, 1, {1}},
      {256, 1000, 1, {1}},  // 1X stays whatever the width
  };
  for (const fit_case& c : cases) {
    SCOPED_TRACE(c.widest);
    EXPECT_EQ(largest_fitting_hz_factor(c.bins, c.widest), c.largest);
    for (int f = 1; f <= 64; f *= 2) {
      const bool expected = std::find(c.fitting.begin(), c.fitting.end(), f) != c.fitting.end();
      EXPECT_EQ(hz_factor_fits(f, c.bins, c.widest), expected ? 1 : 0) << f;
    }
  }
}

TEST(spectro_layout, a_hz_zoom_step_that_does_not_fit_is_refused) {
  struct step_case {
    int current, direction, bins, widest, expected;
  };
  const step_case cases[] = {
      {4, 1, 1024, 600, 4},   // 8 x 600 > 1024: refused, not dropped to 1X
      {4, -1, 1024, 600, 2},  // smaller factors are always taken
      {1, 1, 1024, 512, 2},   {2, 1, 1024, 512, 2}, {1, -1, 1024, 512, 1},
      {64, 1, 1 << 20, 10, 64}, {32, 1, 1 << 20, 10, 64},
  };
  for (const step_case& c : cases)
    EXPECT_EQ(next_hz_factor(c.current, c.direction, c.bins, c.widest), c.expected)
        << c.current << " " << c.direction << " " << c.widest;
  // 1X to 2X halves the offset; back doubles it.
  EXPECT_EQ(hz_offset_after_factor(300, 1, 2), 150);
  EXPECT_EQ(hz_offset_after_factor(150, 2, 1), 300);
}

TEST(spectro_layout, the_frequency_offset_comes_back_or_is_restored) {
  // extent, widest, offset, bar shown, saved -> shift
  EXPECT_EQ(frequency_layout_shift(1024, 500, 100, 1, 0), 0);
  EXPECT_EQ(frequency_layout_shift(1024, 1000, 100, 1, 0), 76);  // only 24 of room left
  EXPECT_EQ(frequency_layout_shift(1024, 500, 0, 0, 200), -200);  // the saved offset restored
  EXPECT_EQ(frequency_layout_shift(1024, 900, 0, 0, 200), -124);  // as far as there is room
  EXPECT_EQ(frequency_layout_shift(512, 512, 0, 0, 200), 0);
}

TEST(spectro_layout, arrow_keys_refine_the_spacing_even_when_no_mark_fits) {
  struct refine_case {
    int spacing, steps, fit;
    float expected;
  };
  const std::vector<refine_case> cases = {
      {40, 1, 10, 40.1f},  // one pixel at the tenth mark
      {40, -3, 10, 39.7f},
      {40, 2, 1, 42.0f},
      {900, 1, 0, 901.0f},  // wider than the area: counted as one mark
      {900, -1, -5, 899.0f},
  };
  for (const refine_case& c : cases) {
    const float s = refined_mark_spacing(c.spacing, c.steps, c.fit);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_NEAR(s, c.expected, 1e-4) << c.spacing << " " << c.steps << " " << c.fit;
  }
}

}  // namespace
