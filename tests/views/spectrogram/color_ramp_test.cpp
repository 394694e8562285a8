// Rows of the colour ramp against the colour aperture, and which colour maps
// get a band.
#include <gtest/gtest.h>

#include "views/spectrogram/color_ramp.h"
#include "engine/input_mapping.h"

namespace {

// With the full aperture, 0 to -136 over 256 rows, row 1 gives index 0 and row 255 gives 127. With
// -20 to -60 over 100 rows, row 10 lies above the band and gives 0, row 50 lies below it and gives
// 127, and row 30 falls inside it at 70. Heights of 0 or 1, and equal limits, give 127.
TEST(color_ramp, rows_follow_the_aperture) {
  struct row {
    int y, h, upper, lower, index;
  } rows[] = {
      {1, 256, 0, -136, 0},   {255, 256, 0, -136, 127}, {1, 100, 0, -136, 1},  {99, 100, 0, -136, 126},
      {10, 100, -20, -60, 0}, {50, 100, -20, -60, 127}, {30, 100, -20, -60, 70},
      {5, 3, 0, 0, 127},       {1, 0, 0, -136, 127},     {2, 1, 0, -136, 127},
  };
  for (const auto& r : rows)
    EXPECT_EQ(ramp_color_index(r.y, r.h, r.upper, r.lower), r.index) << r.y << "/" << r.h;
}

// The global mapping table is saved first and restored at the end. Inactive mappings add no band,
// and active colour keys 4, 4 and 2 give the two distinct maps in first-seen order.
TEST(color_ramp, bands_are_the_distinct_maps_of_active_mappings) {
  const int count = input_mapping_count;
  input_mapping saved[input_mapping_max];
  for (int i = 0; i < input_mapping_max; ++i) saved[i] = input_mappings[i];
  input_mapping_count = 3;
  for (int i = 0; i < 3; ++i) input_mappings[i].active = 0;
  int maps[input_mapping_max] = {};
  EXPECT_EQ(ramp_color_maps(maps, input_mapping_max), 0);  // background and top line only
  input_mappings[0].active = input_mappings[1].active = input_mappings[2].active = 1;
  input_mappings[0].color_key = 4;
  input_mappings[1].color_key = 4;
  input_mappings[2].color_key = 2;
  ASSERT_EQ(ramp_color_maps(maps, input_mapping_max), 2);
  EXPECT_EQ(maps[0], 4);
  EXPECT_EQ(maps[1], 2);
  for (int i = 0; i < input_mapping_max; ++i) input_mappings[i] = saved[i];
  input_mapping_count = count;
}

}  // namespace
