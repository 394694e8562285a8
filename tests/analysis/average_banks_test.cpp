// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/spectrum_file.h"
#include "core/clock.h"
#include "core/error_dialog.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/window_functions.h"
#include "support/error_log.h"
#include "support/temp_dir.h"

namespace {

using testkit::error_log;

// Banks, collect state and the few engine values they read, fresh per test:
// 16 bins, recording, the window shown, mapping A1 magnitude.
class banks : public ::testing::Test {
 protected:
  // Each test, and each table row that calls SetUp again, starts from freed, zeroed banks. Buffers
  // are freed here rather than in TearDown, so a row's allocation is released by the next SetUp.
  void SetUp() override {
    vector_ops_init();
    for (auto& b : average_banks) {
      std::free(b.buffer);
      b = average_bank{};
    }
    average_destination = average_destination_record{};
    average_window_state = average_window_record{};
    average_window_state.placement.shown = 1;
    average_window_state.open = 1;
    drift_settings = drift_settings_record{};
    // A transform size of 32 with 16 bins gives hz_per_bin = 44100 / 32 = 1378.125, the bin width
    // the spectrum file tests build their frequencies from.
    geometry.transform_size = 32;
    geometry.transform_bins = 16;
    geometry.slide_size = 108;
    geometry.complex_spectrum = 0;
    sample_rate = 44100;
    spectrum_rate = 44100;
    hz_per_bin = spectrum_rate / geometry.transform_size;
    base_frequency = 0.0f;
    recording = 1;
    input_mappings[0].enabled = 1;
    input_mappings[0].space = space_magnitude;
    input_mappings[0].transform = 0;
    db_calibration.full_scale_level = 20.0f;
    db_calibration.calibration_scale = 0.05f;
    saved_autosave_hook = average_autosave_hook;
    // The autosave hook is swapped for one that only returns 1, and TearDown restores the saved
    // one.
    average_autosave_hook = [] { return 1; };
  }
  void TearDown() override {
    average_autosave_hook = saved_autosave_hook;
    // A test that installs a failing allocator relies on this reset so that later tests allocate
    // normally.
    average_bank_allocator = nullptr;
    recording = 0;
    average_window_state = average_window_record{};
  }
  // What a worker does with one spectrum for the destination.
  static void collect(float value) {
    std::vector<float> s(16, value);
    average_bank& b = average_banks[average_destination.bank];
    ASSERT_NE(b.accumulator.sum, nullptr);
    // Adds one 16-bin spectrum of equal values to the destination bank at the destination's
    // current decay weight. The assertion ends the test if the bank has no sum buffer.
    accumulate_slice(s.data(), 16, b.accumulator, 0, average_destination.decay_weight);
  }
  int (*saved_autosave_hook)() = nullptr;
};

}  // namespace

TEST_F(banks, timer_actions_over_periods) {
  // Rotate revisits banks and keeps adding, so F1 to F3 are each visited twice for 3 + 3 = 6.
  // Shift stops after F3 with 3 in each. Clear keeps F1 as the destination and empties it at each
  // period's end, so its count ends at 0. Stop ends collection after the first period.
  struct row {
    const char* name;
    int action, last_bank, start_bank;
    std::vector<int> destinations;  // destination after each of six periods, -1 stopped
    std::vector<uint32_t> counts;   // F1..F4 counts at the end
  } rows[] = {
      {"shift bank, last F3", average_timer_shift, 2, 0, {1, 2, -1, -1, -1, -1}, {3, 3, 3, 0}},
      {"rotate bank, last F3", average_timer_rotate, 2, 0, {1, 2, 0, 1, 2, 0}, {6, 6, 6, 0}},
      {"shift from past the last bank", average_timer_shift, 1, 3, {1, -1, -1, -1, -1, -1}, {3, 3, 0, 0}},
      {"clear", average_timer_clear, 11, 0, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},
      {"stop", average_timer_stop, 11, 0, {-1, -1, -1, -1, -1, -1}, {3, 0, 0, 0}},
  };
  // Each row runs from a fresh SetUp. After each of six periods of three ticks, the destination is
  // checked (-1 once collecting stopped), and at the end the counts of the first four banks.
  for (const auto& r : rows) {
    SetUp();
    average_window_state.timer = r.action;
    average_window_state.last_bank = r.last_bank;
    average_window_state.duration = 1;
    sample_rate = 324;  // 3 transforms per second at slide 108
    average_timer_transforms();
    EXPECT_EQ(average_destination.period_transforms, 3u) << r.name;
    average_destination.bank = r.start_bank;
    average_destination.collect_channel = -1;
    average_start_stop();  // starting with "shift bank" at or past the last bank restarts at F1
    EXPECT_EQ(average_destination.bank, 0) << r.name;
    for (int period = 0; period < 6; ++period) {
      for (int t = 0; t < 3; ++t) {
        // Once collecting stops, the rest of the period's ticks are skipped.
        if (average_destination.collect_channel == -1) break;
        collect(1.0f);
        average_tick();
      }
      const int where = average_destination.collect_channel == -1 ? -1 : average_destination.bank;
      EXPECT_EQ(where, r.destinations[period]) << r.name << " period " << period;
    }
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(average_banks[k].accumulator.count, r.counts[k]) << r.name << " F" << k + 1;
  }
}

TEST_F(banks, decay_weights_after_a_clear) {
  // A 60-second duration with decay on; clear_average_banks(0) leaves bank 0 with a count of 1.
  average_window_state.duration = 60;
  average_timer_transforms();
  average_decay_cb(1);
  clear_average_banks(0);
  EXPECT_EQ(average_banks[0].accumulator.count, 1u);  // a running mean, divisor 1
  std::vector<float> weights;
  for (int k = 0; k < 5; ++k) {
    weights.push_back(average_destination.decay_weight);
    collect(static_cast<float>(k + 2));
    if (k == 0) {
      // Right after a clear the bank is the first spectrum itself.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(average_banks[0].accumulator.sum[i], 2.0f);
    }
    average_tick();
  }
  EXPECT_EQ(weights[0], 1.0f);
  // The weights after the clear run 1, 16/17, 16/18, 16/19, 16/20. For example, the third spectrum
  // goes in at 16/18 ≈ 0.889.
  for (int k = 1; k < 5; ++k) EXPECT_FLOAT_EQ(weights[k], 16.0f / (16.0f + k)) << k;
  EXPECT_EQ(average_banks[0].accumulator.count, 1u);  // blending never counts
}

TEST_F(banks, decay_carries_into_the_next_bank) {
  average_window_state.timer = average_timer_rotate;
  average_window_state.duration = 1;
  sample_rate = 324;
  // Three transforms make up each one-second period, so the third tick ends the period and rotates
  // to bank 1.
  average_timer_transforms();
  average_decay_cb(1);
  clear_average_banks(0);
  for (int t = 0; t < 3; ++t) {
    collect(4.0f);
    average_tick();
  }
  EXPECT_EQ(average_destination.bank, 1);
  // The new bank starts from bank 0's content, and the weight is 16/18, not the 1 that follows a
  // clear.
  EXPECT_EQ(average_banks[1].accumulator.sum[5], average_banks[0].accumulator.sum[5]);
  EXPECT_EQ(average_destination.decay_ramp, 0);
  EXPECT_FLOAT_EQ(average_destination.decay_weight, 16.0f / 18.0f);
}

TEST(average_period, transforms_per_period) {
  struct row {
    int duration;
    double rate;
    int slide;
    uint32_t want;
  } rows[] = {
      {-25, 44100, 108, 10},        // rint(408.33 x -25) = -10208: 10
      {-25, 441, 108, 1},           // less than one transform: 1
      {0, 44100, 108, 1},
      {10, 44100, 108, 4083},
      {86400, 192000, 1, accumulator_count_limit},  // 1.7e10 in double, clamped
      {1, 0, 108, 1},
  };
  // For the second row, 441 / 108 ≈ 4.08 transforms per second over 25 ms is about 0.1, which
  // comes out as 1. For the fourth row, 408.33 × 10 = 4083.3 comes out as 4083.
  for (const auto& r : rows) EXPECT_EQ(average_period_for(r.duration, r.rate, r.slide), r.want) << r.duration;
}

TEST_F(banks, clear_all_shows_every_bank_and_restarts_at_f1) {
  // Every bank is hidden first, so display 1 afterwards shows that clearing all banks shows each
  // one.
  for (auto& b : average_banks) b.display = 0;
  average_window_state.timer = average_timer_shift;
  average_destination.bank = 5;
  clear_average_banks(1);
  EXPECT_EQ(average_destination.bank, 0);
  for (int k = 0; k < average_bank_count; ++k) {
    EXPECT_EQ(average_banks[k].display, 1) << k;
    EXPECT_NE(average_banks[k].buffer, nullptr) << k;
    EXPECT_EQ(average_banks[k].curve[2 * 100], 100) << k;  // curve x preset
  }
  // Without shift or rotate the destination stays.
  average_window_state.timer = average_timer_clear;
  average_destination.bank = 5;
  clear_average_banks(1);
  EXPECT_EQ(average_destination.bank, 5);
}

TEST_F(banks, paste_adds_unless_something_forces_a_clear) {
  recording = 0;
  struct row {
    const char* name;
    int autoclear, decay, space;
    uint32_t want;
  } rows[] = {
      {"same kind adds", 0, 0, space_magnitude, 4},
      {"auto clear", 1, 0, space_magnitude, 2},
      {"decay", 0, 1, space_magnitude, 2},
      {"another kind", 0, 0, space_magnitude + 1, 2},
  };
  // Each row collects two spectra after a forced sync, for a count of 2. A second sync, as the
  // paste does, then either keeps the bank (count 4 after two more spectra) or clears it (count
  // 2). Auto clear, decay and a change of mapping space each clear it.
  for (const auto& r : rows) {
    SetUp();
    // SetUp sets recording to 1, so each row clears it again for the paste case.
    recording = 0;
    input_mappings[0].space = space_magnitude;
    average_sync_channel({.force = true});  // first paste: a new kind clears
    collect(1.0f);
    collect(1.0f);
    ASSERT_EQ(average_banks[0].accumulator.count, 2u) << r.name;
    average_window_state.auto_clear = r.autoclear;
    average_destination.decay = r.decay;
    input_mappings[0].space = r.space;
    average_sync_channel({.force = true, .clear_bank = r.decay != 0});  // as the paste does
    average_destination.paste = 1;         // the workers add while a paste runs
    collect(1.0f);
    collect(1.0f);
    average_destination.paste = 0;
    EXPECT_EQ(average_banks[0].accumulator.count, r.want) << r.name;
  }
  input_mappings[0].space = space_magnitude;
}

TEST_F(banks, out_of_memory_stops_collecting_and_hides_the_bank) {
  error_log log;
  // An allocator that always returns null makes the clear's buffer allocation fail.
  average_bank_allocator = [](std::size_t) -> void* { return nullptr; };
  clear_average_banks(0);
  EXPECT_EQ(average_destination.collect_channel, -1);
  EXPECT_EQ(average_banks[0].display, 0);
  EXPECT_EQ(average_banks[0].buffer, nullptr);
  ASSERT_FALSE(log.texts.empty());
  EXPECT_EQ(log.texts[0], "average buffer out of memory ERROR ");
  EXPECT_EQ(average_bank_empty(0), 1);
  // With collect_channel at -1, a tick must not touch the missing buffer.
  average_tick();  // nothing collects: nothing happens
}

TEST_F(banks, autosave_needs_ten_seconds) {
  error_log log;
  // 5 seconds is under the 10-second minimum, so turning auto save on is refused with one report
  // and the flag stays off.
  average_window_state.duration = 5;
  EXPECT_EQ(average_autosave_cb(1), 0);
  EXPECT_EQ(average_window_state.auto_save, 0);
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0], "Duration less than the minimum 10 seconds. Auto save disabed.");
  average_window_state.duration = 10;
  EXPECT_EQ(average_autosave_cb(1), 1);
  ASSERT_EQ(log.texts.size(), 2u);
  EXPECT_NE(log.texts[1].find("Use with caution"), std::string::npos);
  // A millisecond duration chosen later turns it off again.
  average_duration_cb(-25);
  EXPECT_EQ(average_window_state.auto_save, 0);
  average_duration_cb(7);  // not a menu duration: ignored
  EXPECT_EQ(average_window_state.duration, -25);
}

TEST_F(banks, paste_progress_thresholds) {
  struct row {
    int cache, size, overlap;
    long long span;
    int want;
  } rows[] = {
      {1, 4096, 1, 1199999, 0}, {1, 4096, 1, 1200000, 1}, {1, 8192, 1, 600000, 1}, {0, 4096, 1, 149999, 0},
      {0, 4096, 1, 150000, 1},  {0, 8192, 1, 75000, 1},   {0, 8192, 2, 75000, 0},   {0, 8192, -2, 37500, 1},
      {0, 8192, 0, 75000, 1},  // overlap "OFF" counts as factor 1
  };
  // In these rows, the span needed halves when the transform size doubles (150000 at 4096, 75000
  // at 8192 without the cache). It doubles with overlap 2, and 37500 is enough with overlap -2.
  // With the transform cache on it is eight times larger (1200000 against 150000); 149999 stays
  // under and 150000 reaches it.
  for (const auto& r : rows) {
    transform_cache.transform_cache_on = r.cache;
    geometry.transform_size = r.size;
    drift_settings.optimum_overlap = r.overlap;
    EXPECT_EQ(paste_needs_progress(r.span, 0), r.want) << r.span << " " << r.overlap;
  }
  // A second argument of 1 asks for progress even for a span of 0.
  EXPECT_EQ(paste_needs_progress(0, 1), 1);
}

// ---- spectrum text files ----

namespace {

void fill_bank(int bank, const std::vector<float>& sums, uint32_t count) {
  // The raw sums are written after the bank is prepared with the given count, so the raw file
  // later shows sum / count.
  ASSERT_EQ(average_bank_prepare(bank, count, 1), 1);
  for (std::size_t i = 0; i < sums.size(); ++i) average_banks[bank].accumulator.sum[i] = sums[i];
}

std::vector<float> values_of(int bank, int raw, int psd) {
  std::vector<float> v(16, 0.0f);
  const int n = average_bank_values(v.data(), bank, raw, psd);
  // A negative result gives an empty vector, which the callers' size assertions catch.
  if (n < 0) return {};
  v.resize(static_cast<std::size_t>(n));
  return v;
}

}  // namespace

TEST_F(banks, spectrum_files_round_trip_in_every_unit) {
  testkit::temp_dir dir;
  std::vector<float> sums(16);
  // The sums are 4 × 2^(i mod 7) × (i + 1): bin 0 is 4, bin 1 is 16 and bin 6 is 1792, so each
  // unit is tried over a wide range of values.
  for (int i = 0; i < 16; ++i) sums[i] = 4.0f * std::exp2(static_cast<float>(i % 7)) * (1 + i);
  struct row {
    int raw, psd;
    double tolerance;  // relative, in the file's unit
  } rows[] = {{0, 0, 1e-5}, {1, 0, 1e-6}, {0, 1, 1e-6}, {1, 1, 1e-6}};
  for (const auto& r : rows) {
    average_window_state.save_raw = r.raw;
    average_window_state.save_psd = r.psd;
    fill_bank(2, sums, 4);
    const std::string path = dir.file("bank.txt");
    ASSERT_EQ(save_spectrum_file(path.c_str(), 2, -1), 1);
    ASSERT_EQ(load_spectrum_file(path.c_str(), 5, 1, 0), 1);
    const auto a = values_of(2, r.raw, r.psd), b = values_of(5, r.raw, r.psd);
    ASSERT_EQ(a.size(), 16u);
    ASSERT_EQ(b.size(), 16u);
    for (int i = 0; i < 16; ++i) {
      // The tolerance is relative to the value, with values under 1 compared as if they were 1,
      // plus 2e-6 absolute.
      const double scale = std::max(1.0, std::fabs(static_cast<double>(a[i])));
      EXPECT_NEAR(b[i], a[i], r.tolerance * scale + 2e-6) << r.raw << r.psd << " bin " << i;
    }
    // Whatever the saved bank's count, a loaded bank gets count 1 and space 0 and is marked
    // equalized.
    EXPECT_EQ(average_banks[5].accumulator.count, 1u);
    EXPECT_EQ(average_banks[5].space, 0);
    EXPECT_EQ(average_banks[5].accumulator.equalized, 1);
  }
  // The lines: "%f %f", frequency i x hz_per_bin.
  average_window_state.save_raw = 1;
  average_window_state.save_psd = 0;
  fill_bank(2, sums, 4);
  ASSERT_EQ(save_spectrum_file(dir.file("raw.txt").c_str(), 2, -1), 1);
  const std::string text = dir.read("raw.txt");
  char first[64];
  // The raw lines carry the mean: sums[0] / 4 = 4 / 4 = 1 at 0 Hz, and sums[1] / 4 = 16 / 4 = 4 at
  // 1378.125 Hz.
  std::snprintf(first, sizeof first, "0.000000 %f\n1378.125000 %f\n", sums[0] / 4.0, sums[1] / 4.0);
  EXPECT_EQ(text.substr(0, std::strlen(first)), first);
}

TEST_F(banks, spectrum_file_resampling) {
  testkit::temp_dir dir;
  const double w = hz_per_bin;  // 1378.125 Hz per bin at 16 bins
  auto line = [](double f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%f %f\n", f, v);
    return std::string(b);
  };
  // dB values every 2 bins from bin 2 to 10: the bins between interpolate,
  // bin 0 and bins above 10 read -136; the largest value is +3: read 3 lower.
  std::string every2;
  // The file holds -20, -40, +3, -80 and -100 at bins 2, 4, 6, 8 and 10. Lowered by 3, these
  // become -23, -43, 0, -83 and -103. The bins between take the midpoint, so bin 5 = (-43 + 0) / 2
  // = -21.5.
  for (int k = 2; k <= 10; k += 2) every2 += line(k * w, k == 6 ? 3.0 : -10.0 * k);
  ASSERT_TRUE(dir.write("every2", every2));
  ASSERT_EQ(load_spectrum_file(dir.file("every2").c_str(), 0, 1, 0), 1);
  auto v = values_of(0, 0, 0);
  ASSERT_EQ(v.size(), 16u);
  // Bin 1 is filled from bin 0 before bin 0 gets its -136.
  const double want[16] = {-139, -13,  -23,  -33,  -43,  -21.5, 0,    -41.5,
                           -83,  -93,  -103, -139, -139, -139,  -139, -139};
  // Bin 1 = (0 + -20) / 2 - 3 = -13, using bin 0's value of 0 before bin 0 is set to -136, which
  // shows as -139.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(v[i], want[i], 2e-3) << i;
  // Two pairs rounding to one bin are averaged.
  ASSERT_TRUE(dir.write("two", line(4 * w, -20) + line(4 * w + 100, -10) + line(5 * w, -30)));
  // 4w and 4w + 100 Hz both round to bin 4, since 100 Hz is far under half of 1378.125, and their
  // mean is -15. With every value negative, nothing is lowered here.
  ASSERT_EQ(load_spectrum_file(dir.file("two").c_str(), 1, 1, 0), 1);
  v = values_of(1, 0, 0);
  ASSERT_EQ(v.size(), 16u);
  EXPECT_NEAR(v[4], -15.0, 2e-3);
  EXPECT_NEAR(v[5], -30.0, 2e-3);
}

TEST_F(banks, spectrum_files_refused_leave_the_bank_alone) {
  testkit::temp_dir dir;
  std::vector<float> sums(16, 1000.0f);
  // Bank 3 holds count 2 and 1000 in each bin. Each refused load must leave both untouched, return
  // -1 and log exactly one message ending in the path.
  fill_bank(3, sums, 2);
  average_window_state.save_raw = 1;
  // A 44100 Hz spectrum of 16 bins: frequencies 0 .. 15 x 1378.125.
  std::string good;
  // Sixteen pairs at i × 1378.125 Hz with value 7, a spectrum at this rate. With the rate check
  // on, it is refused below while spectrum_rate is 48000.
  for (int i = 0; i < 16; ++i) good += std::to_string(i * 1378.125) + " 7\n";
  ASSERT_TRUE(dir.write("44100", good));
  struct row {
    const char* name;
    std::string text;  // empty: use the named file
    std::string file;
    int rate_check;
    std::string message;  // the one report
  } rows[] = {
      {"single pair", "100 1\n", "", 0, "empty, no data in "},
      {"empty file", " ", "", 0, "empty, no data in "},
      {"junk only", "abc def\nx\r\n\x01\x02\xff\n", "", 0, "empty, no data in "},
      {"non-finite", "nan 1\ninf 2\n1 inf\n1e999 3\n", "", 0, "empty, no data in "},
      {"other rate", "", "44100", 1, "empty, no data in "},
      {"two pairs halved by a complex spectrum", "0 1\n0 1\n", "", 1, "empty, no data in "},
      {"directory", "", ".", 0, "Is a directory "},
      {"missing", "", "nothing-here", 0, "No such file or directory "},
      // Nothing waits for a writer or reads without end.
      {"fifo", "", "fifo", 0, "not a regular file: "},
      {"device", "", "zero", 0, "not a regular file: "},
      {"too big", "", "sparse", 0, "File too large "},
      // One line with no end: bounded, skipped.
      {"endless line", std::string(1 << 20, '7'), "", 0, "empty, no data in "},
  };
  // The sparse file is made one byte over spectrum_text_size_max by truncate, so it reports that
  // size without writing its data.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
  ASSERT_TRUE(dir.write("sparse", ""));
  ASSERT_EQ(truncate(dir.file("sparse").c_str(), spectrum_text_size_max + 1), 0);
  spectrum_rate = 48000;
  for (const auto& r : rows) {
    // Only the row whose name contains "complex" turns complex_spectrum on.
    geometry.complex_spectrum = std::string(r.name).find("complex") != std::string::npos;
    // An empty file field means in.txt, written from the row's text; "." means the temporary
    // directory itself.
    std::string path = r.file.empty() ? dir.file("in.txt") : (r.file == "." ? dir.path() : dir.file(r.file));
    if (r.file.empty()) {
      ASSERT_TRUE(dir.write("in.txt", r.text));
    }
    error_log log;
    EXPECT_EQ(load_spectrum_file(path.c_str(), 3, 1, r.rate_check), -1) << r.name;
    ASSERT_EQ(log.texts.size(), 1u) << r.name;
    EXPECT_EQ(log.texts[0], r.message + path) << r.name;
    EXPECT_EQ(average_banks[3].accumulator.count, 2u) << r.name;
    EXPECT_EQ(average_banks[3].accumulator.sum[7], 1000.0f) << r.name;
  }
  geometry.complex_spectrum = 0;
  // The same file passes the check at its own rate; junk, CRLF, negative and
  // huge frequencies around good pairs are skipped.
  spectrum_rate = 44100;
  // At 44100 the rate check passes, and bin 7 reads the file's 7.
  ASSERT_EQ(load_spectrum_file(dir.file("44100").c_str(), 3, 1, 1), 1);
  EXPECT_NEAR(average_banks[3].accumulator.sum[7], 7.0f, 1e-5f);
  ASSERT_TRUE(dir.write("mixed", "junk\r\n0 5\r\n-3000 9\r\n1e30 9\r\nnan nan\r\n20671.875 5\r\n"));
  // Of the mixed lines, only "0 5" (bin 0) and 20671.875 = 15 × 1378.125 (bin 15) are kept.
  ASSERT_EQ(load_spectrum_file(dir.file("mixed").c_str(), 4, 1, 0), 1);
  EXPECT_NEAR(average_banks[4].accumulator.sum[0], 5.0f, 1e-5f);
  EXPECT_NEAR(average_banks[4].accumulator.sum[15], 5.0f, 1e-5f);
}

TEST_F(banks, saving_an_empty_bank_or_into_a_bad_place) {
  testkit::temp_dir dir;
  ASSERT_TRUE(dir.write("old.txt", "1 2\n3 4\n"));
  error_log log;
  // Saving the empty bank 6 returns 1, yet the existing file keeps its content and nothing is
  // reported.
  EXPECT_EQ(save_spectrum_file(dir.file("old.txt").c_str(), 6, -1), 1);
  EXPECT_EQ(dir.read("old.txt"), "1 2\n3 4\n");
  EXPECT_TRUE(log.texts.empty());
  // Auto save into a missing directory: one report, however many periods.
  fill_bank(0, std::vector<float>(16, 10.0f), 1);
  const std::string missing = dir.file("gone");
  EXPECT_EQ(average_autosave_to(missing.c_str(), nullptr), -1);
  EXPECT_EQ(average_autosave_to(missing.c_str(), nullptr), -1);
  ASSERT_EQ(log.texts.size(), 1u);
  // rfind at position 0 checks a prefix: the error text, the directory, then the generated name
  // starting with average_.
  EXPECT_EQ(log.texts[0].rfind("No such file or directory " + missing + "/average_", 0), 0u) << log.texts[0];
  // Once it works again the next failure is reported again.
  EXPECT_EQ(average_autosave_to(dir.path().c_str(), "live"), 1);
  EXPECT_EQ(average_autosave_to(missing.c_str(), nullptr), -1);
  EXPECT_EQ(log.texts.size(), 2u);
}

TEST(average_autosave, names) {
  record_epoch_state epoch;
  epoch.year = 2007;
  epoch.month = 2;
  epoch.day = 14;
  epoch.relative = 0;
  // 12:30:45.123456 written as microseconds since midnight.
  epoch.microseconds_of_day = ((12 * 60.0 + 30) * 60 + 45) * 1e6 + 123456;
  struct row {
    const char* directory;
    const char* session;
    const char* want;
  } rows[] = {
      {nullptr, "live", "live_average_2007:03:15-12:30:45.123456.txt"},
      {nullptr, nullptr, "average_2007:03:15-12:30:45.123456.txt"},
      {"/tmp/x", nullptr, "/tmp/x/average_2007:03:15-12:30:45.123456.txt"},
      {"/tmp/x/", "live", "/tmp/x/live_average_2007:03:15-12:30:45.123456.txt"},
      {"", nullptr, "average_2007:03:15-12:30:45.123456.txt"},
  };
  // The month and day fields print one higher than stored. A directory is joined with exactly one
  // slash whether or not it ends in one, an empty directory adds nothing, and a session adds its
  // name and an underscore before average_.
  for (const auto& r : rows) {
    char out[256];
    EXPECT_STREQ(average_autosave_name(r.directory, r.session, epoch, 0.0, out, sizeof out), r.want);
  }
  // The wall clock taken as UTC: 2007-03-15 12:30:45.123456 is 1173961845.
  timeval now{1173961845, 123456};
  record_epoch_state utc;
  // Converting the timeval as UTC gives the same name as the epoch built by hand above.
  average_utc_epoch(now, utc);
  char out[256];
  EXPECT_STREQ(average_autosave_name(nullptr, "live", utc, 0.0, out, sizeof out),
               "live_average_2007:03:15-12:30:45.123456.txt");
}

TEST_F(banks, drift_from_the_last_partial_column) {
  // Bank 0 gets count 3; the loop below sets the sums to i mod 5 and the drift of each bin to 100
  // + i.
  ASSERT_EQ(average_bank_prepare(0, 3, 1), 1);
  average_accumulator& acc = average_banks[0].accumulator;
  drift_settings.auto_drift = 1;  // a bank collects auto drift only with the setting on
  acc.auto_drift = 1;
  acc.no_drift = 0;
  for (int i = 0; i < 16; ++i) {
    acc.sum[i] = static_cast<float>(i % 5);
    acc.best_drift[i] = 100.0f + i;
  }
  average_window_state.zoom[0] = 6;  // columns of 6 bins: the third has 4
  // 16 bins in columns of 6 put bins 12 to 15 in column 2. The largest sum there is 4, at bin 14,
  // whose drift is 114.
  average_drift_from_mouse(2);
  EXPECT_EQ(drift_settings.drift_rate, 114.0f);  // bins 12..15 hold 2, 3, 4, 0: bin 14
  average_drift_from_mouse(-3);                    // negative counts as column 0
  // Column 0 is bins 0 to 5, holding 0, 1, 2, 3, 4, 0, so bin 4 and its drift 104 are taken.
  EXPECT_EQ(drift_settings.drift_rate, 104.0f);
  drift_settings.drift_rate = 7.0f;
  // Column 3 would start at bin 18, past the 16 bins.
  average_drift_from_mouse(3);                     // past the bins: nothing
  EXPECT_EQ(drift_settings.drift_rate, 7.0f);
  acc.auto_drift = 0;
  average_drift_from_mouse(0);                     // not auto drift: nothing
  EXPECT_EQ(drift_settings.drift_rate, 7.0f);
}
