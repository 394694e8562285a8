// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "analysis/measurements.h"
#include "views/analysis/measurements_window.h"


namespace {
// Marks every option as not given (-1) except ac_coupling, which is set to 0, the value it stores
// as by default; applying this then changes only the option a row sets.
void none_given(measure_options& v) {
  for (int& x : v) x = -1;
  v[measure_ac_coupling] = 0;
}
}  // namespace

// With nothing applied after measure_init, ac_coupling stores as 0 and the listed options as -1,
// while the bin range and PSD units come back as numbers: bins 0 to 32768 and units 2.
TEST(measure_options, defaults_store_as_not_given) {
  measure_init();
  measure_options v;
  measure_store_options(v);
  EXPECT_EQ(v[measure_ac_coupling], 0);
  for (int i : {measure_slice_source, measure_channel_mask, measure_fundamental_rule, measure_record_averaging,
                measure_precision_digits, measure_font_size, measure_rpm_cycle, measure_rpm_cylinders})
    EXPECT_EQ(v[i], -1) << i;
  EXPECT_EQ(v[measure_bin_start], 0);
  EXPECT_EQ(v[measure_bin_end], 32768);
  EXPECT_EQ(v[measure_units_psd], 2);
}

// Each row applies one value and reads it back: an accepted value returns unchanged, and a
// rejected one leaves the default, which is -1 or, for PSD units, 2.
TEST(measure_options, each_value_applied_only_when_valid) {
  struct row {
    int option, value;
    int stored;  // what measure_store_options gives back afterwards
  } rows[] = {
      {measure_ac_coupling, 1, 1},
      {measure_slice_source, 1, 1},      {measure_slice_source, 2, -1},
      {measure_channel_mask, 5, 5},      {measure_channel_mask, 0, 0},
      {measure_fundamental_rule, 5, 5},  {measure_fundamental_rule, 2, -1},  // 2 counts as 0
      {measure_fundamental_rule, 6, -1},
      {measure_record_averaging, 0, 0},  {measure_record_averaging, 21, 21},
      {measure_record_averaging, 22, -1},
      {measure_precision_digits, 8, 8},  {measure_precision_digits, 9, -1},
      {measure_font_size, 10, 10},       {measure_font_size, 1600, 1600},
      {measure_font_size, 9, -1},        {measure_font_size, 1601, -1},
      {measure_bin_start, 100, 100},     {measure_bin_end, 200, 200},
      {measure_units_psd, 3, 3},         {measure_units_psd, 1, 2},
      {measure_rpm_cycle, 0, 0},         {measure_rpm_cycle, 6, -1},
      {measure_rpm_cylinders, 23, 23},   {measure_rpm_cylinders, 0, -1},
      {measure_rpm_cylinders, 24, -1},
  };
  for (const auto& r : rows) {
    // Resetting before each row keeps a value accepted in one row from showing up as the stored
    // result of the next.
    measure_init();
    measure_options given;
    none_given(given);
    given[r.option] = r.value;
    measure_apply_options(given);
    measure_options back;
    measure_store_options(back);
    EXPECT_EQ(back[r.option], r.stored) << "option " << r.option << " value " << r.value;
  }
}

// Placement kind 31 is accepted and kind 32 is dropped; reading a placement clears the shell and
// gives back the stored x and y.
TEST(measure_windows, placements_and_nothing_active) {
  measure_init();
  EXPECT_EQ(measure_requests.active, 0);
  measure_set_placement(31, 1, 100, 200);
  measure_set_placement(32, 1, 5, 5);  // no such kind: ignored
  // The shell starts non-null so the test can see that get_placement writes null into it.
  Widget shell = reinterpret_cast<Widget>(1);
  int x = 0, y = 0;
  EXPECT_EQ(measure_get_placement(31, &shell, &x, &y), 0);
  EXPECT_EQ(shell, nullptr);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);
  EXPECT_EQ(measure_get_desktop(31), 1);
  // An unknown kind still returns 0 and reports x as -1.
  EXPECT_EQ(measure_get_placement(-1, &shell, &x, &y), 0);
  EXPECT_EQ(x, -1);
  testing::internal::CaptureStderr();
  // With no measurement active, the log header holds only the time column.
  measure_log_header();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "# seconds\n");
}
