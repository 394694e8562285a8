// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "analysis/average.h"


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/waveform.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"

namespace {
// The accumulator adds through the chosen kernels.
const bool kernels_chosen = (vector_ops_init(), true);
}  // namespace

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

namespace {

struct accumulator_under_test {
  std::vector<float> sum;
  average_accumulator acc;
  explicit accumulator_under_test(int n) : sum(n, 0.0f) { init_accumulator(acc, sum.data(), nullptr, nullptr); }
  void fixed_drift(float bins_per_slice) {
    acc.no_drift = 0;
    acc.auto_drift = 0;
    acc.drift_bins_per_slice = bins_per_slice;
  }
  std::vector<float> natural() {
    std::vector<float> out(sum.size(), -1.0f);
    read_accumulator(acc, static_cast<int>(sum.size()), 1.0f, out.data());
    return out;
  }
};

}  // namespace

TEST(average_accumulator, plain_sum_adds_or_blends) {
  average_destination = average_destination_record{};
  accumulator_under_test a(3);
  const float s1[3] = {1, 2, 3};
  accumulate_slice(s1, 3, a.acc, 1, 0.5f);
  accumulate_slice(s1, 3, a.acc, 1, 0.5f);
  EXPECT_EQ(a.sum, (std::vector<float>{2, 4, 6}));  // no gains in this mode
  EXPECT_EQ(a.acc.count, 2u);
  // With decay on (and no paste) the blend keeps the count.
  average_destination.decay = 1;
  const float s2[3] = {4, 0, 6};
  accumulate_slice(s2, 3, a.acc, 0, 0.25f);
  EXPECT_EQ(a.sum, (std::vector<float>{2.5f, 3, 6}));
  EXPECT_EQ(a.acc.count, 2u);
  average_destination.paste = 1;  // a paste running adds again
  accumulate_slice(s2, 3, a.acc, 0, 0.25f);
  EXPECT_EQ(a.acc.count, 3u);
  average_destination = average_destination_record{};
}

TEST(average_accumulator, fixed_drift_follows_a_drifting_tone) {
  // A tone drifting up by 0.3 bins per slice stays in one sum bin.
  const int n = 16;
  accumulator_under_test a(n);
  a.fixed_drift(0.3f);
  std::vector<int> rotations;
  // Where the tone is when slice k (from 1) arrives; the small bias settles
  // the one exact tie (1.5 bins) the way single precision does.
  double tone = 4.0 + 0.3 + 0.01;
  for (int slice = 0; slice < 10; ++slice) {
    std::vector<float> spectrum(n, 0.0f);
    spectrum[static_cast<int>(std::lrint(tone))] = 1.0f;
    accumulate_slice(spectrum.data(), n, a.acc, 0, 0.0f);
    rotations.push_back(a.acc.rotation);
    EXPECT_LE(std::fabs(a.acc.fraction), 0.5f);
    tone += 0.3;
  }
  // First rotation on the second slice (0.6 > 0.5), then one bin down every
  // third or fourth slice.
  EXPECT_EQ(rotations[0], 0);
  EXPECT_EQ(rotations[1], n - 1);
  int last_change = 1;
  for (int i = 2; i < 10; ++i) {
    if (rotations[i] == rotations[i - 1]) continue;
    EXPECT_EQ(rotations[i], rotations[i - 1] - 1) << i;
    EXPECT_TRUE(i - last_change == 3 || i - last_change == 4) << i;
    last_change = i;
  }
  EXPECT_EQ(a.acc.count, 10u);
  // The whole tone sits in one sum bin.
  auto out = a.natural();
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 10.0f);
}

TEST(average_accumulator, zero_drift_never_rotates_and_gains_apply) {
  accumulator_under_test a(4);
  a.fixed_drift(0.0f);
  std::vector<float> gains = {1, 2, 3, 4};
  equalization_state.equalization_gain_table = gains.data();
  const float ones[4] = {1, 1, 1, 1};
  for (int i = 0; i < 5; ++i) accumulate_slice(ones, 4, a.acc, 1, 0.0f);
  EXPECT_EQ(a.acc.rotation, 0);
  EXPECT_EQ(a.natural(), (std::vector<float>{5, 10, 15, 20}));
  equalization_state.equalization_gain_table = nullptr;
  // A fraction that starts below -0.5 moves the origin up by one.
  a.acc.fraction = -0.6f;
  accumulate_slice(ones, 4, a.acc, 0, 0.0f);
  EXPECT_EQ(a.acc.rotation, 1);
  EXPECT_NEAR(a.acc.fraction, 0.4f, 1e-6f);
  // Auto drift only keeps the weight; a rotation being rebuilt adds nothing.
  a.acc.auto_drift = 1;
  accumulate_slice(ones, 4, a.acc, 0, 0.75f);
  EXPECT_EQ(a.acc.deferred_weight, 0.75f);
  a.acc.auto_drift = 0;
  a.acc.rotation = -1;
  const uint32_t before = a.acc.count;
  accumulate_slice(ones, 4, a.acc, 0, 0.0f);
  EXPECT_EQ(a.acc.count, before);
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
  // PSD rows from the level calibration's top (p0) and scale (p3).
  level_calibration.p0 = 10.0f;
  level_calibration.p3 = 0.5f;
  EXPECT_EQ(psd_to_row(10.0f, 100.0f, 0.0f), 0);
  EXPECT_EQ(psd_to_row(6.0f, 100.0f, 0.0f), 200);
  EXPECT_EQ(psd_to_row(6.0f, 100.0f, 1.0f), 150);
  EXPECT_EQ(psd_to_row(-1e30f, 100.0f, 0.0f), 1000000000);  // absurd values stay finite
  level_calibration = level_calibration_record{};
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
  ring.shift_flags = static_cast<int8_t*>(std::malloc(8));
  ring.capacity = 2;
  free_slice_ring(ring);
  EXPECT_EQ(ring.slots, nullptr);
  EXPECT_EQ(ring.shift_flags, nullptr);
  free_slice_ring(ring);  // twice is safe
  drift_settings.drift_rate = 1e-6f;
  drift_settings.beam_width = 0;
  update_drift_parameters(0, 0);
  EXPECT_EQ(drift_settings.no_drift, 1);
  EXPECT_EQ(drift_settings.inverse_width, 1.0f);
  drift_settings.beam_width = 4;
  drift_settings.drift_rate = 0.5f;
  update_drift_parameters(0, 0);
  EXPECT_EQ(drift_settings.no_drift, 0);
  EXPECT_EQ(drift_settings.inverse_width, 0.25f);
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

// The harmonic bars: one bar below 9 columns; from 9 on the multiples to the
// plot's edge and the sub-multiples while more than 6 columns apart; with a
// frequency offset also the negative side; nothing left of column 0.
TEST(average_harmonic_bars, columns_by_fundamental) {
  struct row {
    double q, p;
    int width, offset;
    std::vector<int> columns;
  } rows[] = {
      {8.0, 0.0, 100, 0, {8}},
      {30.0, -100.0, 200, 1, {70, 40, 10, 85, 130, 160, 190, 115}},
      {9.0, 0.0, 40, 0, {9, 18, 27, 36}},  // 9 / 2 = 4.5 lies 4.5 columns away: not drawn
      {20.0, 0.0, 50, 0, {20, 40, 10}},    // 20 / 3 is 3.3 from 10
      {40.0, 10.0, 200, 0, {30, 70, 110, 150, 190, 10, 3}},  // 13.3 is 6.7 from 20: drawn; 10 is not
      {-30.0, -100.0, 200, 1, {70, 40, 10, 85, 70}},  // a negative fundamental: one bar on the right side
      {5.0, 10.0, 100, 0, {}},  // left of column 0
  };
  for (const row& r : rows) {
    int out[64];
    const int n = average_harmonic_columns(r.q, r.p, r.width, r.offset, out, 64);
    std::vector<int> got(out, out + n);
    EXPECT_EQ(got, r.columns) << r.q << " " << r.p;
  }
  int out[4];
  EXPECT_EQ(average_harmonic_columns(1e300, 0.0, 100, 0, out, 4), 0);
  EXPECT_EQ(average_harmonic_columns(std::nan(""), 0.0, 100, 0, out, 4), 0);
  EXPECT_EQ(average_harmonic_columns(9.0, 0.0, 10000, 0, out, 4), 4);  // never past max
}

// A best rate within 2 bins of the edge of the spectrum its drift heads
// for cannot be ranked against the faster paths through the same point,
// which end past the edge: marked at the limit on that side. 257 bins,
// rates searched to +-1077.59 Hz/s, a path moving 0.32 bins further per
// Hz/s over the slices, no score at either limit.
TEST(average_accumulator, best_rate_at_the_edge_of_the_spectrum_is_unresolved) {
  const int n = 257;
  std::vector<float> sum(n, 1.0f), best(n, 0.0f), high(n, 0.0f), low(n, 0.0f);
  average_accumulator t;
  init_accumulator(t, sum.data(), nullptr, best.data());
  t.limit_high = high.data();
  t.limit_low = low.data();
  t.searched_low = -1077.59f;
  t.searched_high = 1077.59f;
  t.limit_reach = 0.32f;
  const struct {
    int bin;
    float rate;
    int side;
  } rows[] = {
      {256, 683.2444f, 1}, {255, 683.2444f, 1}, {254, 693.7883f, 1}, {253, 683.2444f, 0},
      {128, 683.2444f, 0}, {255, -683.2444f, 0}, {0, -683.2444f, -1}, {2, -400.0f, -1},
      {3, -400.0f, 0},     {256, 0.0f, 0},      {0, 0.0f, 0},
  };
  for (const auto& r : rows) {
    best[r.bin] = r.rate;
    EXPECT_EQ(unresolved_limit_side(t, r.bin, n), r.side) << r.bin << " " << r.rate;
    best[r.bin] = 0.0f;
  }
}
