// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "analysis/average.h"
#include "analysis/drift_beam.h"
#include "analysis/drift_integrator.h"
#include "analysis/measurements.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/window_functions.h"
#include "dsp/vector_ops.h"
#include "support/drift_reference.h"

namespace {

const bool kernels_chosen = (vector_ops_init(), true);

enum class mode { plain, fixed, automatic };

// One mapping's beam with its own memory: a fixed-drift or plain window
// (ring of W - 1 slots) or an auto-drift beam (W + 12 slots, P paths).
struct beam_fixture {
  int m, n, w, paths;
  std::vector<float> sum, second, best, path_sums;
  std::vector<int> history, path_history;
  std::vector<average_accumulator> path_accs;
  drift_beam& b;
  beam_fixture(int mapping, int bins, int width, mode md, float drift, int path_count = 0, float step = 0.0f)
      : m(mapping), n(bins), w(width), paths(path_count), b(drift_beams[mapping]) {
    // A mapping's beam arrays are whole accumulators (resets clear the
    // transform's bins).
    sum.assign(accumulator_entries, 0.0f);
    second.assign(accumulator_entries, 0.0f);
    best.assign(accumulator_entries, -1e9f);
    average_accumulator& acc = b.accumulator;
    acc = average_accumulator{};
    init_accumulator(acc, sum.data(), second.data(), best.data());
    if (md == mode::automatic) {
      const int cap = width + beam_pending_slices;
      EXPECT_EQ(alloc_slice_ring(b.ring, width, cap, bins, path_count), 1);
      path_sums.assign(static_cast<size_t>(path_count) * 2 * bins, 0.0f);
      path_history.assign(static_cast<size_t>(path_count) * cap, 0);
      path_accs.assign(path_count, average_accumulator{});
      for (int p = 0; p < path_count; ++p) {
        float* s = path_sums.data() + static_cast<size_t>(p) * 2 * bins;
        init_accumulator(path_accs[p], s, s + bins, nullptr);
        path_accs[p].rotation_history = path_history.data() + static_cast<size_t>(p) * cap;
      }
      b.paths = path_accs.data();
      b.path_count = path_count;
      drift_settings.limiter = 1.0f;
      drift_settings.max_drift_rate = 100.0f;
      // Slices one slide apart, the slide being the optimum one.
      geometry.slide_size = 64;
      overlap_slide = 0;
      drift_settings.drift_slide_size = 64;
      drift_settings.beam_path_step = step;
      init_drift_paths(mapping);
      acc.auto_drift = 1;
      acc.no_drift = 0;
    } else {
      EXPECT_EQ(alloc_slice_ring(b.ring, width - 1, width - 1, bins, 0), 1);
      history.assign(std::max(width - 1, 1), 0);
      acc.rotation_history = history.data();
      acc.no_drift = md == mode::plain ? 1 : 0;
      acc.auto_drift = 0;
    }
    acc.drift_bins_per_slice = drift;
  }
  ~beam_fixture() {
    free_slice_ring(b.ring);
    b.paths = nullptr;
    b.path_count = 0;
    b.accumulator = average_accumulator{};
    drift_settings = drift_settings_record{};
  }
  void add(const std::vector<float>& s) {
    if (b.accumulator.no_drift)
      accumulate_slice_window_nodrift(s.data(), 0, n, b.accumulator, m);
    else
      accumulate_slice_window(s.data(), 0, n, b.accumulator, m, 0);
  }
  std::vector<float> read() {
    std::vector<float> out(n, -1.0f);
    read_accumulator_deferred(b.accumulator, n, 1.0f, out.data(), m);
    return out;
  }
};

}  // namespace

// W slices of a constant spectrum sum to exactly W x c from the W-th slice
// on, through every restart, plain and with a drift rate of 0.
TEST(beam_window, constant_spectra_sum_exactly) {
  for (mode md : {mode::plain, mode::fixed}) {
    for (int w : {2, 3, 5, 8, 64}) {
      beam_fixture f(0, 32, w, md, 0.0f);
      const std::vector<float> c(32, 1.5f);
      for (int t = 1; t <= 5 * w + 3; ++t) {
        f.add(c);
        if (t < w) continue;
        const std::vector<float> got = f.read();
        for (int i = 0; i < 32; ++i) ASSERT_EQ(got[i], w * 1.5f) << "w " << w << " slice " << t;
      }
    }
  }
}

// A tone drifting at exactly the set rate stays in one sum bin: its window
// mean is the tone's power; summed at rate 0 it is spread.
TEST(beam_window, drifting_tone_stays_in_one_bin) {
  struct row {
    float tone_rate, beam_rate;
    bool sharp;
  } rows[] = {{0.25f, 0.25f, true}, {-0.25f, -0.25f, true}, {0.6f, 0.6f, true}, {-0.9f, -0.9f, true},
              {0.25f, 0.0f, false}, {-0.25f, 0.0f, false}, {0.25f, -0.25f, false}};
  const int n = 256, w = 16;
  const float power = 7.0f;
  for (const row& r : rows) {
    beam_fixture f(1, n, w, mode::fixed, r.beam_rate);
    average_accumulator tone;  // the tone's own drift rule
    tone.drift_bins_per_slice = r.tone_rate;
    int bin = 128;
    for (int t = 0; t < 120; ++t) {  // the tone never reaches an edge
      bin += drift_flag(tone);  // a shift moves the sum frame with the tone
      const int at = (bin % n + n) % n;  // the sum wraps as the spectrum does
      std::vector<float> s(n, 0.0f);
      s[at] = power;
      f.add(s);
      if (t < w) continue;
      const std::vector<float> got = f.read();
      const float peak = *std::max_element(got.begin(), got.end()) / w;
      if (r.sharp) {
        ASSERT_NEAR(got[at] / w, power, power * 1e-5f) << r.tone_rate << " slice " << t;
      } else {
        ASSERT_LT(peak, 0.5f * power) << r.tone_rate << " at " << r.beam_rate;
      }
    }
  }
}

// After 10,000 random slices (and on the way) the window equals the last W
// slices summed afresh along the drift.
TEST(beam_window, sum_never_drifts_from_a_recomputation) {
  struct row {
    mode md;
    float dps;
    int w;
  } rows[] = {{mode::plain, 0.0f, 7}, {mode::fixed, 0.3f, 7}, {mode::fixed, -0.3f, 7},
              {mode::fixed, 0.97f, 5}, {mode::fixed, -0.51f, 12}, {mode::fixed, 0.0f, 3}};
  const int n = 64;
  for (const row& r : rows) {
    beam_fixture f(2, n, r.w, r.md, r.dps);
    brute_window ref(n, r.w, r.md == mode::plain ? 0.0f : r.dps);
    std::mt19937 rng(77);
    for (int t = 1; t <= 10000; ++t) {
      const std::vector<float> s = random_slice(rng, n);
      f.add(s);
      ref.add(s);
      if (t % 997 != 0 && t != 10000) continue;
      const std::vector<float> got = f.read();
      for (int i = 0; i < n; ++i) {
        const double want = ref.at(i);
        ASSERT_NEAR(got[i], want, 1e-4 * std::max(std::fabs(want), 1e-2)) << r.dps << " bin " << i << " t " << t;
      }
    }
  }
}

// The auto-drift beam against every path summed slice by slice with the
// fixed-drift rule: per-bin maxima and the winning path's rate.
TEST(beam_auto_drift, maxima_match_the_paths_summed_one_by_one) {
  struct row {
    int w, read_every;
    unsigned seed;
  } rows[] = {{10, 1, 1}, {10, 4, 2}, {10, 12, 3}, {10, 13, 4}, {3, 5, 5}, {25, 7, 6}};
  const int n = 96, paths = 9;
  const float step = 0.25f;
  measure_requests.drift_beam = 1;
  for (const row& r : rows) {
    beam_fixture f(3, n, r.w, mode::automatic, 0.0f, paths, step);
    std::vector<brute_window> refs;
    for (int p = 0; p < paths; ++p) refs.emplace_back(n, r.w, f.path_accs[p].drift_bins_per_slice);
    std::mt19937 rng(r.seed);
    average_accumulator tone;
    tone.drift_bins_per_slice = 0.5f;
    int bin = 20;
    for (int t = 1; t <= 300; ++t) {
      std::vector<float> s = random_slice(rng, n);
      bin += drift_flag(tone);
      s[bin % n] += 40.0f;
      f.add(s);
      for (auto& ref : refs) ref.add(s);
      if (t % r.read_every != 0) continue;
      const std::vector<float> got = f.read();
      for (int i = 0; i < n; ++i) {
        double top = -1.0, second_top = -1.0;
        int winner = -1;
        for (int p = 0; p < paths; ++p) {
          const double v = refs[p].at(i);
          if (v > top) {
            second_top = top;
            top = v;
            winner = p;
          } else if (v > second_top) {
            second_top = v;
          }
        }
        ASSERT_NEAR(got[i], top, 1e-5 * std::max(top, 1.0)) << "w " << r.w << " t " << t << " bin " << i;
        if (top - second_top > 1e-5 * std::max(top, 1.0)) {
          ASSERT_EQ(f.best[i], f.path_accs[winner].drift_hz_per_s) << "t " << t << " bin " << i;
        }
      }
    }
  }
  measure_requests.drift_beam = 0;
}

// Paths with equal sums: the earlier path keeps the bin.
TEST(beam_auto_drift, ties_keep_the_earlier_path) {
  const int n = 16;
  measure_requests.drift_beam = 1;
  beam_fixture f(4, n, 4, mode::automatic, 0.0f, 3, 0.0f);  // three paths of one rate
  for (int p = 0; p < 3; ++p) f.path_accs[p].drift_hz_per_s = 10.0f * (p + 1);
  std::mt19937 rng(9);
  for (int t = 0; t < 9; ++t) f.add(random_slice(rng, n));
  f.read();
  for (int i = 0; i < n; ++i) EXPECT_EQ(f.best[i], 10.0f) << i;
  measure_requests.drift_beam = 0;
}

// Paths run from -limiter in single-precision steps; their rates scale to
// the maximum drift rate.
TEST(beam_auto_drift, path_rates) {
  beam_fixture f(5, 8, 4, mode::automatic, 0.0f, 5, 0.5f);
  const float want[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(f.path_accs[p].drift_bins_per_slice, want[p]);
    EXPECT_EQ(f.path_accs[p].drift_hz_per_s, want[p] * 100.0f);
  }
  // The maximum rate is stated per optimum slide: slices taken half an
  // optimum slide apart drift twice as many Hz per second per bin.
  overlap_slide = 128;
  init_drift_paths(5);
  for (int p = 0; p < 5; ++p) EXPECT_EQ(f.path_accs[p].drift_hz_per_s, want[p] * 200.0f);
  overlap_slide = 0;
}

// Where the browse walk restarts, the drift's fraction matches the slice's
// place in time, for the beam and each of its paths; an auto-drift beam
// restarts its window then. reset_beam empties the ring and the sums.
TEST(beam_auto_drift, drift_origin_and_reset) {
  const int m = 6;
  input_mapping saved = input_mappings[m];
  const int saved_count = input_mapping_count;
  input_mappings[m].enabled = 1;
  input_mappings[m].active = 1;
  input_mapping_count = 9;
  {
    beam_fixture f(m, 32, 4, mode::automatic, 0.3f, 3, 0.7f);
    drift_settings.beam_width = 4;
    drift_settings.auto_drift = 1;
    drift_settings.drift_per_slice = 0.3f;
    for (float slice : {0.0f, 1.0f, 2.0f, 7.0f, 1001.0f}) {
      set_drift_origin(slice);
      const float x = slice * 0.3f;
      EXPECT_EQ(f.b.accumulator.fraction, x - std::rint(x)) << slice;
      EXPECT_EQ(f.b.accumulator.restart_countdown, 4);
      for (int p = 0; p < 3; ++p) {
        const float y = slice * f.path_accs[p].drift_bins_per_slice;
        EXPECT_EQ(f.path_accs[p].fraction, y - std::rint(y)) << slice << " path " << p;
      }
    }
    std::mt19937 rng(4);
    for (int t = 0; t < 9; ++t) f.add(random_slice(rng, 32));
    f.read();
    reset_beam(1, 0);
    EXPECT_EQ(f.b.ring.fill, 4);
    EXPECT_EQ(f.b.accumulator.count, 0u);
    EXPECT_EQ(f.b.accumulator.auto_drift, 1);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(f.path_accs[p].fraction, 0.0f);
      EXPECT_EQ(*std::max_element(f.path_accs[p].sum, f.path_accs[p].sum + 32), 0.0f);
    }
  }
  input_mappings[m] = saved;
  input_mapping_count = saved_count;
}
