// Channel ramps, colour roles and combinations, without an X server (the
// allocated entries are checked against a real server in history_gui_test).
#include <gtest/gtest.h>

#include <cmath>

#include "views/spectrogram/color_maps.h"
#include "core/display_settings.h"

namespace {

// One expected entry: a map number, a step index, and the red, green and blue values the ramp must
// hold at that step.
struct ramp_case {
  int map, step;
  uint16_t r, g, b;
};

// Each case builds the whole ramp for one map and checks all three channels at a single step, so
// for example map 4's top step reads red 0, green 65535 and blue 45000, while map 8 reaches white.
TEST(color_maps, channel_ramp_steps) {
  // Top of every lit component is its gain; step 0 is black; unlit is 0.
  const ramp_case cases[] = {
      {4, 127, 0, 65535, 45000}, {4, 0, 0, 0, 0},         {0, 127, 65535, 0, 0},
      {3, 127, 47000, 0, 65535}, {8, 127, 65535, 65535, 65535}, {2, 0, 0, 0, 0},
      {5, 127, 65535, 65535, 0}, {7, 127, 0, 65535, 65535},
  };
  for (const auto& c : cases) {
    // Indexed as [channel][step] and zero-filled, so any channel the build leaves alone reads 0.
    uint16_t t[3][color_map_entries] = {};
    build_channel_ramp(c.map, 0, color_map_entries, t);
    EXPECT_EQ(t[0][c.step], c.r) << "map " << c.map << " step " << c.step;
    EXPECT_EQ(t[1][c.step], c.g) << "map " << c.map << " step " << c.step;
    EXPECT_EQ(t[2][c.step], c.b) << "map " << c.map << " step " << c.step;
  }
}

// The ideal divides by 127, so the top step comes out at exactly the channel's gain; this is why
// the step-127 cases above equal the gains.
TEST(color_maps, ramps_rise_and_follow_the_power_law) {
  for (int m = 0; m < channel_ramp_count; ++m) {
    uint16_t t[3][color_map_entries] = {};
    build_channel_ramp(m, 0, color_map_entries, t);
    for (int c = 0; c < 3; ++c) {
      const double gain = color_map_gains[m][c];
      for (int i = 1; i < color_map_entries; ++i) {
        EXPECT_GE(t[c][i], t[c][i - 1]) << m << "/" << c << "/" << i;
        // Close to the ideal curve computed in double precision.
        const double p = color_map_exponents[m][c];
        // A zero gain gives an ideal of 0 at every step, so an unlit channel may never rise above
        // 1.
        const double ideal = gain == 0 ? 0 : std::pow(i, p) * gain / std::pow(127.0, p);
        EXPECT_NEAR(t[c][i], ideal, 1.0) << m << "/" << c << "/" << i;
      }
    }
  }
}

// The table is filled with 7 beforehand so that any entry the build leaves alone can be spotted.
TEST(color_maps, partial_builds_touch_only_their_steps) {
  uint16_t t[3][color_map_entries];
  for (auto& row : t)
    for (auto& v : row) v = 7;
  // Only steps 120 to 127 of map 0 are built: step 119 keeps its 7, and step 127 takes map 0's red
  // gain of 65535.
  build_channel_ramp(0, 120, 128, t);
  EXPECT_EQ(t[0][119], 7);
  EXPECT_EQ(t[0][127], 65535);
  build_channel_ramp(99, 0, 128, t);  // no such map: nothing written
  EXPECT_EQ(t[0][0], 7);
}

// The three checked columns fit 127 - 4i: column 1 gives 123, and column 29 gives 127 - 116 = 3.
TEST(color_maps, swatch_columns_run_from_the_top_entry_down) {
  EXPECT_EQ(swatch_entry(0), 127);
  EXPECT_EQ(swatch_entry(1), 123);
  EXPECT_EQ(swatch_entry(29), 3);
  for (int i = 1; i < 30; ++i) EXPECT_LT(swatch_entry(i), swatch_entry(i - 1));
}

TEST(color_maps, combinations) {
  // The row fields are the group size, the maps, the expected validity, and the first two maps as
  // the call leaves them.
  struct row {
    int n;
    int maps[3];
    int valid;
    int sorted[2];
  };
  const row rows[] = {
      {0, {9, 9, 9}, 1, {9, 9}},   {1, {11, 0, 0}, 1, {11, 0}}, {2, {3, 1, 0}, 1, {1, 3}},
      {2, {3, 3, 0}, 0, {3, 3}},   {2, {2, 4, 0}, 0, {2, 4}},   {2, {2, 0, 0}, 1, {0, 2}},
      {2, {4, 0, 0}, 1, {0, 4}},   {2, {7, 0, 0}, 1, {0, 7}},   {2, {5, 2, 0}, 1, {2, 5}},
      {2, {6, 1, 0}, 1, {1, 6}},   {2, {8, 9, 0}, 0, {8, 9}},   {2, {-1, 1, 0}, 0, {-1, 1}},
      {3, {0, 1, 2}, 1, {0, 1}},   {3, {0, 1, 1}, 0, {0, 1}},   {3, {0, 1, 3}, 0, {0, 1}},
      {4, {0, 1, 2}, 0, {0, 1}},   {-1, {0, 1, 2}, 0, {0, 1}},
  };
  for (const auto& r : rows) {
    // Copied, because the call may reorder the maps it is given.
    int maps[3] = {r.maps[0], r.maps[1], r.maps[2]};
    EXPECT_EQ(valid_color_combination(r.n, maps), r.valid) << r.n << ": " << r.maps[0] << "," << r.maps[1];
    // Only pairs are checked for order. Each valid pair comes back ascending, so {3,1} becomes
    // {1,3}, while duplicate pairs such as {3,3} are refused.
    if (r.n == 2) {
      EXPECT_EQ(maps[0], r.sorted[0]);
      EXPECT_EQ(maps[1], r.sorted[1]);
    }
  }
}

TEST(color_maps, roles_defaults_and_their_inverse) {
  reset_display_settings();
  color_map_count = channel_ramp_count;
  validate_default_colors();
  // Six roles: 0 for a single map, 1 and 2 for a pair, and 3 to 5 for a triple, as the lookups
  // below show.
  const int expected[default_color_roles] = {4, 1, 3, 0, 1, 2};
  for (int r = 0; r < default_color_roles; ++r) EXPECT_EQ(colors.default_colors[r], expected[r]);

  struct row {
    int member, n, a, map;
  };
  // Each row gives member, group size, count and the expected map. Both a group of 0 and a single
  // use role 0's map 4, and a pair with only one map also falls back to 4.
  const row rows[] = {{0, 1, 1, 4}, {0, 0, 0, 4}, {0, 2, 2, 1}, {0, 2, 1, 4},
                      {1, 2, 2, 3}, {0, 3, 3, 0}, {1, 3, 3, 1}, {2, 3, 3, 2}};
  for (const auto& r : rows) EXPECT_EQ(return_default_color(r.member, r.n, r.a), r.map);
  // A member outside its group, or a group of 4, prints one line per call to stderr and answers 0.
  testing::internal::CaptureStderr();
  EXPECT_EQ(return_default_color(3, 3, 3), 0);
  EXPECT_EQ(return_default_color(0, 4, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "return_default_color(3,3,3) bad case fall thru\n"
            "return_default_color(0,4,0) bad case fall thru\n");

  // The user's pick goes to the role of the member it was made for.
  set_default_color(7, 2, 2, 2);  // first of a pair
  EXPECT_EQ(colors.default_colors[1], 7);
  set_default_color(6, 3, 3, 1);  // third of a triple
  EXPECT_EQ(colors.default_colors[5], 6);
  set_default_color(5, 1, 1, 1);  // single
  EXPECT_EQ(colors.default_colors[0], 5);
  set_default_color(2, 4, 4, 1);  // no such group: nothing stored
  EXPECT_EQ(colors.default_colors[0], 5);
  // colors and color_map_count are globals, so the test restores the defaults for the tests that
  // run after it.
  reset_display_settings();
}

TEST(color_maps, defaults_out_of_range_fall_back) {
  reset_display_settings();
  // -1 and 12 are out of range and fall back to their roles' defaults, 4 and 1.
  colors.default_colors[0] = -1;
  colors.default_colors[1] = 12;
  colors.default_colors[2] = 9;
  colors.default_colors[3] = 8;
  color_map_count = channel_ramp_count;  // no palette map
  // With only the channel ramps counted, 9 is refused and reset to role 2's 3, while 8 is kept.
  validate_default_colors();
  EXPECT_EQ(colors.default_colors[0], 4);
  EXPECT_EQ(colors.default_colors[1], 1);
  EXPECT_EQ(colors.default_colors[2], 3);
  EXPECT_EQ(colors.default_colors[3], 8);
  colors.default_colors[2] = 9;
  color_map_count = channel_ramp_count + 1;  // one palette map: 9 stays
  validate_default_colors();
  EXPECT_EQ(colors.default_colors[2], 9);
  color_map_count = channel_ramp_count;
  reset_display_settings();
}

// Each component is (a + b) / 2 truncated: (1 + 2) / 2 = 1, 65535 / 2 = 32767, and 401 / 2 = 200.
TEST(color_maps, mixing_truncates_each_component) {
  XColor a{}, b{}, m{};
  a.red = 1;
  a.green = 65535;
  a.blue = 100;
  b.red = 2;
  b.green = 0;
  b.blue = 301;
  mix_colors(&m, a, b);
  EXPECT_EQ(m.red, 1);
  EXPECT_EQ(m.green, 32767);
  EXPECT_EQ(m.blue, 200);
}

}  // namespace

namespace {

TEST(color_maps, picker_changes_within_one_timer_rebuild_once) {
  palette_updates = palette_update_state{};
  palette_maps_in_use = 1;
  // The counters are static so that the capture-less redraw lambdas can reach them.
  static int plots = 0, ramps = 0;
  plots = ramps = 0;
  palette_plot_redraw = [](int) { ++plots; };
  palette_ramp_redraw = [](int) { ++ramps; };
  // Five requests for map 0 arrive while one timer is pending. Only the first asks for a rebuild
  // and only the last for a ramp redraw, yet both flags stay raised until apply.
  for (int i = 0; i < 5; ++i)
    request_color_update(0, {.recolor = true, .rebuild = i == 0, .plot = true, .ramp = i == 4});
  EXPECT_EQ(palette_updates.timer_pending, 1);
  EXPECT_EQ(palette_updates.rebuild[0], 1);  // raised once, kept
  EXPECT_EQ(palette_updates.ramp[0], 1);
  // A single apply rebuilds once and calls each redraw hook once, then clears the flags and the
  // pending timer.
  apply_color_updates();
  EXPECT_EQ(palette_updates.rebuilds, 1);
  EXPECT_EQ(plots, 1);
  EXPECT_EQ(ramps, 1);
  EXPECT_EQ(palette_updates.timer_pending, 0);
  EXPECT_EQ(palette_updates.recolor[0], 0);
  EXPECT_EQ(palette_updates.rebuild[0], 0);
  // Requests for a palette map that is not in use wait; bad numbers are ignored.
  request_color_update(2, {.recolor = true, .rebuild = true});
  request_color_update(3, {.recolor = true, .rebuild = true, .plot = true, .ramp = true, .spectrogram = true});
  apply_color_updates();
  EXPECT_EQ(palette_updates.rebuilds, 1);
  EXPECT_EQ(palette_updates.recolor[2], 1);
  palette_plot_redraw = nullptr;
  palette_ramp_redraw = nullptr;
  palette_maps_in_use = 0;
  palette_updates = palette_update_state{};
}

}  // namespace
