// A line worker adds its lines to a running average while the main thread
// formats the readouts, which refresh the average's cached sum: every line
// counts, so the average read once the worker is done is the mean of the
// last N lines' values, summed here from the values as measured.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "analysis/measurements.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "dsp/fast_log.h"
#include "dsp/vector_ops.h"

namespace {

constexpr int bins = 1024;
constexpr int averaging_1000 = 17;  // index of 1000 values: the sum is cached
constexpr int count = 1000;
// One wrap of the ring, then half of it: the sum the readouts refresh after
// the wrap must take in every line that follows.
constexpr int lines = count + count / 2;
#if defined(__SANITIZE_THREAD__)
constexpr int trials = 10;  // ThreadSanitizer tells a race without a wrong sum
#else
constexpr int trials = 150;
#endif

// One spike per line; lines a ring apart have their spikes far apart, so a
// line left out of the sum moves the average.
std::vector<float> spectrum_of(int line) {
  std::vector<float> s(bins, 0.0f);
  s[static_cast<size_t>(1 + (line * 7) % (bins - 3))] = 1.0f;
  return s;
}

TEST(MeasureAverage, LinesAddedWhileTheReadoutsRefreshTheSumAllCount) {
  vector_ops_init();
  fastlog_init();
  std::vector<float> work(bins);
  measure_init();
  paused = 0;
  recording = 1;
  hz_per_bin = 1.0;
  sample_rate = 2048.0;
  measure_set_channel_buffer(0, work.data());
  measure_set_averaging(averaging_1000);
  ASSERT_EQ(averaging_counts[averaging_1000], count);
  measure_prepare_window(kind_primary_hz);
  measure_window_record& w = measure_windows[kind_primary_hz];
  w.shown = 1;
  w.rows = 1;
  ASSERT_TRUE(measure_alloc_averages(kind_primary_hz));
  measure_needs();
  ASSERT_TRUE(measure_lines_unordered());
  running_average& a = *w.averages[0];

  std::vector<std::vector<float>> spectra;
  for (int line = 0; line < lines; ++line) spectra.push_back(spectrum_of(line));
  // Each line's value, measured alone.
  std::vector<double> value(lines);
  for (int line = 0; line < lines; ++line) {
    measure_line_values lv{};
    measure_line(spectra[static_cast<size_t>(line)].data(), bins, lv);
    value[static_cast<size_t>(line)] = lv.v[kind_primary_hz];
  }
  double expected = 0.0;
  for (int line = lines - count; line < lines; ++line) expected += value[static_cast<size_t>(line)];
  expected /= count;
  ASSERT_NE(value[0], value[count]);

  int wrong = 0;
  double worst = 0.0;
  for (int trial = 0; trial < trials; ++trial) {
    measure_reset_window_averages(kind_primary_hz);
    std::vector<long long> sequence;
    for (int line = 0; line < lines; ++line) sequence.push_back(measure_take_sequence(0));
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int line = 0; line < lines; ++line)
        measure_posted_spectrum(spectra[static_cast<size_t>(line)].data(), bins, 0, 1.0f, 0,
                                sequence[static_cast<size_t>(line)], 0);
      done.store(true);
    });
    while (!done.load()) measure_format_all();
    worker.join();
    const double got = running_average_value(a);
    if (std::fabs(got - expected) > 1e-9 * std::fabs(expected)) {
      ++wrong;
      worst = std::max(worst, std::fabs(got - expected));
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << trials << " runs; the worst off by " << worst << " bins (mean " << expected
                      << ")";
  measure_init();
  recording = 0;
  paused = 1;
}

}  // namespace
