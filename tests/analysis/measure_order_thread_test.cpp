// Lines measured by several threads reach the running averages in the order
// their sequence numbers were drawn, whatever order the threads post them
// in, and a thread far ahead of an unposted line waits for it instead of
// overwriting its place.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "analysis/measurements.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "dsp/fast_log.h"
#include "dsp/vector_ops.h"

namespace {

constexpr int bins = 1024;
constexpr int lines = 1500;       // well past what the posting ring holds
constexpr int averaging_2000 = 18;  // index of 2000 values: every line kept

// One spike per line, its bin following the line's number.
std::vector<float> spectrum_of(int line) {
  std::vector<float> s(bins, 0.0f);
  s[static_cast<size_t>(1 + line % (bins - 2))] = 1.0f;
  return s;
}

struct ring_copy {
  int next = 0, wrapped = 0;
  std::vector<double> values;
};

ring_copy primary_ring() {
  const running_average& a = *measure_windows[kind_primary_hz].averages[0];
  ring_copy r;
  r.next = a.next;
  r.wrapped = a.wrapped;
  r.values.assign(a.ring, a.ring + lines);
  return r;
}

TEST(MeasureOrder, PostedLinesAreAveragedInSequenceOrder) {
  vector_ops_init();
  fastlog_init();
  std::vector<float> work(bins);
  measure_init();
  paused = 0;
  recording = 1;
  hz_per_bin = 1.0;
  sample_rate = 2048.0;
  measure_set_channel_buffer(0, work.data());
  measure_set_averaging(averaging_2000);
  ASSERT_EQ(averaging_counts[averaging_2000], 2000);
  measure_prepare_window(kind_primary_hz);
  measure_window_record& w = measure_windows[kind_primary_hz];
  w.shown = 1;
  w.rows = 1;
  ASSERT_TRUE(measure_alloc_averages(kind_primary_hz));
  measure_needs();
  ASSERT_TRUE(measure_lines_unordered());

  // Reference: every line measured at once, in order.
  std::vector<std::vector<float>> spectra;
  for (int line = 0; line < lines; ++line) spectra.push_back(spectrum_of(line));
  for (int line = 0; line < lines; ++line) measure_spectrum(spectra[(size_t)line].data(), bins, 0, 1.0f, 0);
  const ring_copy expected = primary_ring();
  ASSERT_EQ(expected.next, lines);
  ASSERT_NE(expected.values[0], expected.values[1]);

  measure_reset_window_averages(kind_primary_hz);
  std::vector<long long> sequence;
  for (int line = 0; line < lines; ++line) sequence.push_back(measure_take_sequence(0));
  // The first line is posted last: the later thread runs far ahead of it
  // and must wait for it to be posted before reusing its place.
  std::atomic<int> posted{0};
  std::thread later([&] {
    for (int line = 1; line < lines; ++line) {
      measure_posted_spectrum(spectra[(size_t)line].data(), bins, 0, 1.0f, 0, sequence[(size_t)line], 0);
      posted.store(line);
    }
  });
  std::thread first([&] {
    while (posted.load() < 400) std::this_thread::yield();
    // Nothing may be averaged while the oldest line is missing.
    EXPECT_EQ(measure_windows[kind_primary_hz].averages[0]->next, 0);
    measure_posted_spectrum(spectra[0].data(), bins, 0, 1.0f, 0, sequence[0], 0);
  });
  first.join();
  later.join();
  const ring_copy got = primary_ring();
  EXPECT_EQ(got.next, expected.next);
  EXPECT_EQ(got.wrapped, expected.wrapped);
  EXPECT_EQ(got.values, expected.values);
  measure_init();
  recording = 0;
}

}  // namespace
