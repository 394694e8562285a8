// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "analysis/average.h"


#include <vector>

#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/waveform.h"

TEST(average_accumulator, count_saturates) {
  average_accumulator acc;
  acc.count = accumulator_count_limit - 2;
  bump_accumulator_count(acc);
  EXPECT_EQ(acc.count, accumulator_count_limit - 1);
  bump_accumulator_count(acc);
  bump_accumulator_count(acc);
  bump_accumulator_count(acc);
  EXPECT_EQ(acc.count, accumulator_count_limit);
}

TEST(average_accumulator, read_undoes_the_rotation) {
  std::vector<float> sum = {10, 11, 12, 13, 14};
  average_accumulator acc;
  init_accumulator(acc, sum.data(), nullptr, nullptr);
  struct row {
    int rotation;
    std::vector<float> expected;
  } rows[] = {
      {0, {20, 22, 24, 26, 28}},
      {2, {24, 26, 28, 20, 22}},  // bin i sits at (rotation + i) mod n
      {4, {28, 20, 22, 24, 26}},
      {5, {20, 22, 24, 26, 28}},
  };
  for (const auto& r : rows) {
    acc.rotation = r.rotation;
    std::vector<float> out(5, -1.0f);
    read_accumulator(acc, 5, 2.0f, out.data());
    EXPECT_EQ(out, r.expected) << r.rotation;
  }
  // A pending deferred result (rotation -1) or a rotation past n reads nothing.
  for (int bad : {-1, 6}) {
    acc.rotation = bad;
    std::vector<float> out(5, -1.0f);
    read_accumulator(acc, 5, 2.0f, out.data());
    EXPECT_EQ(out, std::vector<float>(5, -1.0f)) << bad;
  }
}

TEST(average_banks, curves_marked_stale) {
  for (auto& b : average_banks) b.curve_points = 7;
  average_invalidate_curve(3);
  EXPECT_EQ(average_banks[3].curve_points, -1);
  EXPECT_EQ(average_banks[2].curve_points, 7);
  average_invalidate_curve(12);  // out of range: ignored
  average_invalidate_curve(-2);
  EXPECT_EQ(average_banks[11].curve_points, 7);
  average_invalidate_curve(-1);
  for (auto& b : average_banks) EXPECT_EQ(b.curve_points, -1);
  EXPECT_EQ(average_window_shown(), 0);
}

TEST(average_window, level_rows) {
  struct row {
    float db, g, o;
    int want;
  } rows[] = {{0, 410, 0, 0}, {136, 410, 0, 410}, {68, 410, 0, 205}, {10, 272, 20, 20}, {-10, 136, 0, -10}};
  for (const auto& r : rows) EXPECT_EQ(db_to_row(r.db, r.g, r.o), r.want) << r.db;
}

TEST(equalization, clamped_gain_and_no_table) {
  std::vector<float> line = {1, 2, 3, 4};
  equalization_state.equalization_db_table = nullptr;
  equalize_db_clamped(line.data(), 0, 4, 3.5f);
  EXPECT_EQ(line, (std::vector<float>{1, 2, 3, 4}));
  std::vector<float> table = {1, 1, 1, 1};
  equalization_state.equalization_db_table = table.data();
  equalize_db_clamped(line.data(), 1, 3, 3.5f);
  EXPECT_EQ(line, (std::vector<float>{1, 3, 3.5f, 4}));
  equalization_state.equalization_db_table = nullptr;
}

TEST(drift_integrator, beam_off_and_rings_freed) {
  slice_ring ring;
  ring.slots = static_cast<float*>(std::malloc(64));
  ring.shift_flags = static_cast<uint8_t*>(std::malloc(8));
  ring.slot_count = 2;
  free_slice_ring(ring);
  EXPECT_EQ(ring.slots, nullptr);
  EXPECT_EQ(ring.shift_flags, nullptr);
  free_slice_ring(ring);  // twice is safe
  drift_settings.drift_rate = 1e-6f;
  drift_settings.beam_width = 0;
  update_drift_parameters(0, 0);
  EXPECT_EQ(drift_settings.no_drift, 1);
  EXPECT_EQ(drift_settings.readout_scale, 1.0f);
  drift_settings.beam_width = 4;
  drift_settings.drift_rate = 0.5f;
  update_drift_parameters(0, 0);
  EXPECT_EQ(drift_settings.no_drift, 0);
  EXPECT_EQ(drift_settings.readout_scale, 0.25f);
  drift_settings = drift_settings_record{};
}

TEST(waveform, timebase_strides) {
  struct row {
    int t, stride;
  } rows[] = {{1, 1}, {64, 1}, {65, 2}, {128, 4}, {-8, 1}, {-640, 20}};
  for (const auto& r : rows) {
    waveform_set_timebase(r.t);
    EXPECT_EQ(waveform_state.timebase, r.t);
    EXPECT_EQ(waveform_state.point_stride, r.stride) << r.t;
  }
  waveform_set_timebase(1);
}
