// The measurements of lines made by the engine's own transform path (2048
// points, Blackman window, 44100 Hz) against values worked out apart: the
// physics of the synthesized signal and numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/line_feeds.h"
#include "analysis/measurements.h"
#include "core/display_settings.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "dsp/fast_log.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/transform.h"
#include "engine/window_functions.h"

namespace {

// As start-up does: the analysis models take the engine's lines.
const bool line_consumers_installed = (install_line_consumers(), true);

constexpr double pi = 3.14159265358979323846;
// 2048 points give 1024 bins of 44100 / 2048 ≈ 21.533 Hz each.
constexpr int n_points = 2048;
constexpr double rate = 44100.0;

// Runs python3 with numpy; empty when it is not there.
std::string numpy(const char* program) {
  // The program goes inside single quotes, so programs passed here use only double quotes. stderr
  // is dropped, so a missing python3 or numpy yields empty output and the callers skip.
  std::string command = "/usr/bin/python3 -c '";
  command += program;
  command += "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  // popen fails only when no shell can start; a missing interpreter otherwise shows up as empty
  // output.
  if (!p) return {};
  std::string out;
  char b[4096];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
  pclose(p);
  return out;
}

// Sets up the engine's transform path for each test: a 2048-point Blackman window with its tables,
// an aligned job workspace, and a zeroed analysis buffer per input mapping. All of these are freed
// in TearDown.
struct measure_fixture : ::testing::Test {
  unsigned char* workspace = nullptr;
  std::vector<float*> buffers;
  // Handed to the measurements as channel 0's buffer through measure_set_channel_buffer; it lives
  // as long as the fixture.
  std::vector<float> work = std::vector<float>(32768);
  pipeline_job job;

  void SetUp() override {
    vector_ops_init();
    fastlog_init();
    reset_engine_geometry();
    reset_display_settings();
    input_mapping_init();
    // The transform size is set before the tables and window are built for it; the tables take
    // n_points / 2, the bin count.
    set_transform_size(n_points);
    ASSERT_TRUE(build_transform_tables(n_points / 2));
    set_window_type(window_type_blackman);
    rebuild_window(n_points);
    update_color_scale();
    workspace = static_cast<unsigned char*>(std::aligned_alloc(64, job_workspace_bytes));
    for (int m = 0; m < input_mapping_max; ++m) {
      // Each mapping's analysis buffer starts zeroed. TearDown clears the pointers again, so no
      // mapping keeps a freed buffer.
      buffers.push_back(static_cast<float*>(std::calloc(694848, 4)));
      input_mappings[m].analysis_buffer = buffers[m];
    }
    measure_init();
    measure_set_channel_buffer(0, work.data());
    // While paused, each running-average update replaces the value (as rings_and_sums checks), so
    // a single measure call sets each reading. The noise test sets paused to 0 to average its 50
    // lines.
    paused = 1;
    recording = 0;
    base_frequency = 0.0f;
    // These must agree with n_points and rate, since hz() and the expected values both count bins
    // of 21.533 Hz.
    hz_per_bin = rate / n_points;
    bins_per_hz = 1.0 / hz_per_bin;
    sample_rate = rate;
    ms_per_sample = 1000.0 / rate;
  }

  void TearDown() override {
    measure_init();
    std::free(workspace);
    for (float* b : buffers) std::free(b);
    for (input_mapping& m : input_mappings) m.analysis_buffer = nullptr;
    paused = 1;
  }

  // Gives every kind one row, mapped to channel 0 both ways, and its averages; measure_needs runs
  // once, after all kinds are shown.
  void open(std::initializer_list<int> kinds) {
    for (int k : kinds) {
      measure_prepare_window(k);
      measure_windows[k].shown = 1;
      measure_windows[k].rows = 1;
      measure_windows[k].row_channel[0] = 0;
      measure_windows[k].channel_row[0] = 0;
      // ASSERT_TRUE returns only from open, not from the calling test.
      ASSERT_TRUE(measure_alloc_averages(k));
    }
    measure_needs();
  }

  // One line of x (full scale 1.0) through the engine, measured.
  void measure(const std::vector<double>& x) {
    job.workspace = workspace;
    reset_job_areas(job);
    job.mapping = 0;
    job.transform = transform_fourier;
    job.space = space_magnitude;
    // Transform and measurement are on and drawing is off, so the line is measured but not drawn.
    job.do_transform = 1;
    job.draw = 0;
    job.measure = 1;
    job.full_spectrum = 1;
    job.line_length = geometry.transform_bins;
    // Samples are scaled by 32767, so 1.0 is 16-bit full scale and 0.5 becomes 16383.5.
    for (int i = 0; i < n_points; ++i) job.window[i] = static_cast<float>(32767.0 * x[i]);
    run_job(job);
  }

  // Sums sines, each given by a fractional bin and an amplitude, all at phase 0.3 rad. Bin 46 is
  // 46 × 21.533 ≈ 990.53 Hz, and amplitude 0.5 is half scale, −6.0206 dB.
  static std::vector<double> tones(std::initializer_list<std::pair<double, double>> parts) {
    std::vector<double> x(n_points, 0.0);
    for (auto [bin, amplitude] : parts)
      for (int i = 0; i < n_points; ++i) x[i] += amplitude * std::sin(2.0 * pi * bin * i / n_points + 0.3);
    return x;
  }

  double value(int kind) { return running_average_value(*measure_windows[kind].averages[0]); }
  double db(int kind) {
    int inf = 0;
    // Converts log2 energy relative to full scale into dB at 10 log10 2 ≈ 3.0103 dB per unit, so
    // two units below full scale read −6.0206 dB.
    const float l = running_average_log2(*measure_windows[kind].averages[0], &inf);
    return (l - db_calibration.full_scale_level) * 10.0 * std::log10(2.0);
  }
  // Treats the average as a power ratio.
  double ratio_db(int kind) { return 10.0 * std::log10(value(kind)); }
  // The average is a fractional bin; multiplying by hz_per_bin gives Hz.
  double hz(int kind) { return value(kind) * hz_per_bin; }
};

TEST_F(measure_fixture, primary_frequency_of_a_tone_anywhere_between_bins) {
  open({kind_primary_hz, kind_fundamental_hz});
  // Offsets from 0 to half a bin cover the whole gap between bins. Both readings must stay within
  // 0.01 Hz of (46 + delta) × 21.533.
  for (double delta : {0.0, 0.1, 0.25, 0.4, 0.5}) {
    measure(tones({{46.0 + delta, 0.5}}));
    EXPECT_NEAR(hz(kind_primary_hz), (46.0 + delta) * hz_per_bin, 0.01) << delta;
    EXPECT_NEAR(hz(kind_fundamental_hz), (46.0 + delta) * hz_per_bin, 0.01) << delta;
  }
}

TEST_F(measure_fixture, levels_of_a_half_scale_tone) {
  // Equivalent noise bandwidth, in bins, of the 2048-point periodic Blackman window (2049 points
  // less the last): N Σw² / (Σw)² ≈ 1.7276.
  const std::string enbw_text = numpy(
      "import numpy as np; w = np.blackman(2049)[:-1]; print(len(w) * np.sum(w**2) / np.sum(w)**2)");
  if (enbw_text.empty()) GTEST_SKIP() << "no numpy";
  const double enbw = std::atof(enbw_text.c_str());
  ASSERT_NEAR(enbw, 1.7276, 0.001);
  open({kind_primary_db, kind_fundamental_db});
  for (double delta : {0.0, 0.25, 0.5}) {
    measure(tones({{46.0 + delta, 0.5}}));
    // Only the on-bin tone puts its full level in the peak bin; off-bin, the peak bin reads lower.
    if (delta == 0.0) { EXPECT_NEAR(db(kind_primary_db), -6.0206, 0.01); }
    // The region holds the tone's whole power, the peak bin only part.
    EXPECT_NEAR(db(kind_fundamental_db), -6.0206 + 10.0 * std::log10(enbw), 0.05) << delta;
  }
}

TEST_F(measure_fixture, secondary_and_delta_of_two_tones) {
  open({kind_primary_hz, kind_secondary_hz, kind_delta_hz, kind_delta_db});
  // The tones sit 120 − 46 = 74 bins apart, ≈ 1593.5 Hz. Their power ratio is (0.5 / 0.05)² = 100,
  // which is 20 dB.
  measure(tones({{46.0, 0.5}, {120.0, 0.05}}));
  EXPECT_NEAR(hz(kind_secondary_hz), 120.0 * hz_per_bin, 0.01);
  EXPECT_NEAR(hz(kind_delta_hz), 74.0 * hz_per_bin, 0.01);
  EXPECT_NEAR(ratio_db(kind_delta_db), 20.0, 0.01);
}

TEST_F(measure_fixture, distortion_of_two_harmonics) {
  open({kind_snr, kind_thd, kind_sinad, kind_enob, kind_sfdr});
  // The harmonics sit at 2 × 46 and 3 × 46 bins.
  measure(tones({{46.0, 0.5}, {92.0, 0.005}, {138.0, 0.0015811}}));
  // (0.005^2 + 0.0015811^2) / 0.5^2 as a power ratio.
  EXPECT_NEAR(ratio_db(kind_thd), -39.586, 0.05);
  // A power ratio of 1.1e-4 is 0.0110 percent.
  EXPECT_NEAR(value(kind_thd) * 100.0, 0.0110, 0.0002);
  // SFDR is measured against the strongest spur, the second harmonic: 0.5² / 0.005² = 10⁴, which
  // is 40 dB.
  EXPECT_NEAR(ratio_db(kind_sfdr), 40.00, 0.05);
  // With no added noise, SINAD stays close to the inverse of THD.
  EXPECT_NEAR(ratio_db(kind_sinad), 39.59, 0.1);
  int inf = 0;
  const float l = running_average_log2(*measure_windows[kind_enob].averages[0], &inf);
  // ENOB is half the log2 of the average less 0.29248…, the same conversion under which the
  // readouts table shows +6.0000 bits.
  EXPECT_NEAR(l / 2.0 - 0.29248125042741796, 6.28, 0.02);
}

TEST_F(measure_fixture, snr_of_a_tone_in_white_noise) {
  const double sigma = 0.001;
  const std::string noise = numpy(
      "import numpy as np; r = np.random.default_rng(7); "
      "print(\" \".join(repr(v) for v in r.normal(0, 0.001, 50 * 2048)))");
  if (noise.empty()) GTEST_SKIP() << "no numpy";
  std::vector<double> values;
  values.reserve(50 * n_points);
  for (const char* p = noise.c_str(); *p;) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // strtod leaves end at p when nothing converts, which ends the loop at the trailing newline.
    if (end == p) break;
    values.push_back(v);
    p = end;
  }
  ASSERT_EQ(values.size(), 50u * n_points);
  paused = 0;
  // Averaging index 9 keeps 50 lines, and all 50 are fed below.
  measure_set_averaging(9);  // 50
  open({kind_snr});
  for (int line = 0; line < 50; ++line) {
    std::vector<double> x = tones({{46.0, 0.5}});
    for (int i = 0; i < n_points; ++i) x[i] += values[static_cast<size_t>(line) * n_points + i];
    measure(x);
  }
  // The tone's power, 0.5² / 2 = 0.125, against noise σ² = 1e-6 gives 10 log10 125000 ≈ 50.97 dB.
  const double expected = 10.0 * std::log10(0.125 / (sigma * sigma));
  const double got = ratio_db(kind_snr);
  EXPECT_GE(got, expected - 0.2);
  EXPECT_LE(got, expected + 1.0);
}

TEST_F(measure_fixture, low_fundamentals_and_silence) {
  open({kind_primary_hz, kind_primary_db, kind_snr, kind_thd, kind_sinad, kind_sfdr, kind_delta_db});
  // Below 4 bins two bins per harmonic; at or below 1 bin nothing resolves.
  measure(tones({{3.0, 0.5}}));
  // 9e21 is the value the ratios hold when nothing resolves. At bin 3 SNR stays below it; at bin 1
  // it reaches it.
  EXPECT_LT(value(kind_snr), 9e21);
  measure(tones({{1.0, 0.5}}));
  EXPECT_EQ(value(kind_snr), 9e21);
  measure(std::vector<double>(n_points, 0.0));
  // Silence reads frequency 0, every ratio 9e21, and a primary-level log2 of −90000 with the
  // infinity flag set.
  EXPECT_EQ(value(kind_primary_hz), 0.0);
  for (int k : {kind_snr, kind_thd, kind_sinad, kind_sfdr, kind_delta_db}) EXPECT_EQ(value(k), 9e21) << k;
  int inf = 0;
  EXPECT_EQ(running_average_log2(*measure_windows[kind_primary_db].averages[0], &inf), -90000.0f);
  EXPECT_EQ(inf, 1);
}

TEST_F(measure_fixture, peaks_at_the_ends_use_their_own_bin) {
  std::vector<float> p(1024, 0.0f);
  // At bin 0 the centroid stays on the peak's own bin even though bin 1 holds energy; at 1023 the
  // same holds with 1022.
  p[0] = 5.0f;
  p[1] = 1.0f;
  EXPECT_EQ(peak_centroid(p.data(), 0, 1024), 0.0);
  p[0] = 0.0f;
  p[1023] = 5.0f;
  p[1022] = 1.0f;
  EXPECT_EQ(peak_centroid(p.data(), 1023, 1024), 1023.0);
  // Near the top the window shrinks symmetrically.
  p[1021] = 1.0f;
  // Peak 1022, beside the last bin, takes one bin on each side: (1021 × 1 + 1022 × 1 + 1023 × 5) /
  // 7 = 1022 + 4/7.
  EXPECT_NEAR(peak_centroid(p.data(), 1022, 1024), 1022.0 + 4.0 / 7.0, 1e-9);
  // A non-positive sum has centroid 0.
  std::vector<float> z(16, 0.0f);
  // An all-zero spectrum sums to 0, and the result is 0 rather than the given bin 5.
  EXPECT_EQ(peak_centroid(z.data(), 5, 16), 0.0);
  // A sine at the top: the region runs to the last bin.
  std::vector<float> top(1024, 1e-9f);
  top[1020] = 0.1f, top[1021] = 0.5f, top[1022] = 1.0f, top[1023] = 0.5f;
  int lo = 0, hi = 0;
  // Starting from peak 1022, the region grows upward to bin 1023, the end of the range.
  peak_region_power(top.data(), 1022, 0, 1024, &lo, &hi);
  EXPECT_EQ(hi, 1023);
}

TEST_F(measure_fixture, hostile_spectra_end) {
  open({kind_primary_hz, kind_snr, kind_thd, kind_sfdr, kind_select_db, kind_fundamental_hz});
  // Non-finite values and a negative base frequency with the fundamental
  // near 0 Hz: the harmonic walk ends.
  std::vector<float> p(1024, 0.0f);
  p[3] = NAN;
  p[7] = INFINITY;
  // NaN and infinity in the input: these calls expect nothing but a return.
  measure_spectrum(p.data(), 1024, 0, 1.0f, 0);
  base_frequency = -10.0f;
  std::vector<float> q(1024, 1e-6f);
  q[0] = 1.0f;
  q[1] = 0.5f;
  measure_spectrum(q.data(), 1024, 0, 1.0f, 0);
  base_frequency = -1.0e6f;
  measure_spectrum(q.data(), 1024, 0, 1.0f, 0);
  base_frequency = 0.0f;
  // A band beyond the spectrum is clamped where it is used.
  measure_settings.bin_start = 5000;
  measure_settings.bin_end = 900;
  measure_settings.fundamental_rule = 1;
  measure_spectrum(q.data(), 1024, 0, 1.0f, 0);
  EXPECT_NEAR(value(kind_select_db), 1e-6 * 124, 1e-9);
  SUCCEED();
}

TEST(running_averages, rings_and_sums) {
  measure_init();
  running_average a;
  running_average_reset(a);
  paused = 1;
  running_average_update(a, 3.0);
  running_average_update(a, 7.0);
  EXPECT_EQ(running_average_value(a), 7.0);  // pause replaces
  paused = 0;
  // Index 0 is a count of 1, so each update replaces the value.
  measure_set_averaging(0);  // count 1 replaces
  running_average_update(a, 9.0);
  EXPECT_EQ(running_average_value(a), 9.0);
  struct row {
    int index, count, values;
    double expected;
  } rows[] = {{5, 10, 25, 20.5}, {5, 10, 7, 4.0}, {21, 5000, 12000, 9500.5}, {21, 5000, 20, 10.5},
              {9, 50, 60, 35.5}};
  // Each row feeds 1 to n and expects the mean of the last count values. For example, 16..25 gives
  // 20.5, and 7 values under a count of 10 give the mean of all 7, 4.0. 7001..12000 gives 9500.5,
  // and 11..60 gives 35.5.
  for (const row& r : rows) {
    measure_set_averaging(r.index);
    ASSERT_EQ(measure_settings.averaging_n, r.count);
    running_average_reset(a);
    for (int v = 1; v <= r.values; ++v) {
      running_average_update(a, v);
      // Reads between the updates keep the running sum in step.
      if (v % 7 == 0) running_average_value(a);
    }
    EXPECT_DOUBLE_EQ(running_average_value(a), r.expected) << r.count << " " << r.values;
    // The latest value is the last one fed, which equals the number of values.
    EXPECT_EQ(running_average_latest(a), r.values);
  }
  // The recomputation beyond 15 values matches a double sum.
  measure_set_averaging(9);
  running_average_reset(a);
  double sum = 0.0;
  for (int i = 0; i < 50; ++i) {
    // Irregular values up to ±1000 make rounding in the running sum show against the plain double
    // sum.
    const double v = std::sin(i) * 1e3;
    running_average_update(a, v);
    sum += v;
  }
  EXPECT_NEAR(running_average_value(a), sum / 50.0, 1e-9);
  // A size that is a multiple of alignof(double) keeps the doubles aligned in arrays of running
  // averages.
  EXPECT_EQ(sizeof(running_average) % alignof(double), 0u);
  paused = 1;
  measure_init();
}

TEST(running_averages, rule_two_selects_rule_zero) {
  measure_init();
  measure_options v;
  // Every option starts at −1 except the two set here.
  for (int& x : v) x = -1;
  v[measure_ac_coupling] = 0;
  v[measure_fundamental_rule] = 2;
  measure_apply_options(v);
  EXPECT_EQ(measure_settings.fundamental_rule, 0);
}

TEST(measure_clips, counted_only_at_full_scale_and_while_shown) {
  measure_init();
  const float floats[] = {-32768.0f, 32767.0f, 32766.9f, -32767.9f, 40000.0f, 0.0f};
  const int16_t shorts[] = {32767, -32768, 32766, -32767, 0};
  // Of the floats, −32768, 32767 and 40000 count as clips, while 32766.9 and −32767.9 do not,
  // giving 3. Of the int16 values, 32767 and −32768 give 2.
  count_clips_float(floats, 6, 0, 0);
  count_clips_int16(shorts, 5, 0);
  EXPECT_EQ(measure_windows[kind_clips].clips[0], 0u);  // closed: nothing counts
  measure_prepare_window(kind_clips);
  measure_windows[kind_clips].shown = 1;
  // Channel c is shown in row c, so every channel's clips land in its own row.
  for (int c = 0; c < measure_channel_count; ++c) measure_windows[kind_clips].channel_row[c] = c;
  count_clips_float(floats, 6, 0, 0);
  EXPECT_EQ(measure_windows[kind_clips].clips[0], 3u);
  count_clips_int16(shorts, 5, 1);
  EXPECT_EQ(measure_windows[kind_clips].clips[1], 2u);
  // Interleaved: per channel, and never past the rows (17 channels here).
  std::vector<int16_t> frames(17 * 3, 0);
  for (int f = 0; f < 3; ++f) {
    frames[f * 17 + 2] = 32767;
    frames[f * 17 + 16] = -32768;
  }
  count_clips_int16_interleaved(frames.data(), 3, 17);
  EXPECT_EQ(measure_windows[kind_clips].clips[2], 3u);
  // Counts saturate.
  measure_windows[kind_clips].clips[3] = 0xfffffffeu;
  const float many[] = {32767.0f, 32767.0f, 32767.0f};
  count_clips_float(many, 3, 3, 1);
  EXPECT_EQ(measure_windows[kind_clips].clips[3], 0xffffffffu);
  measure_init();
}

}  // namespace

// The strongest bin against a plain scan: first of equal maxima, values
// that are not numbers passed over, ranges across the block edges.
TEST(strongest_bin, matches_a_plain_scan) {
  // Ranges shorter than two bins return first. top grows only through >, which is false against
  // NaN, so a NaN elsewhere never becomes top. A NaN in the first bin, however, stays top, matches
  // nothing and returns first. The second scan returns the first bin equal to the maximum.
  auto plain = [](const std::vector<float>& v, int first, int end) {
    if (end - first < 2) return first;
    float top = v[first];
    for (int i = first; i < end; ++i) top = v[i] > top ? v[i] : top;
    for (int i = first; i < end; ++i)
      if (v[i] == top) return i;
    return first;
  };
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct row {
    int length, first, end;
    std::vector<std::pair<int, float>> set;  // bins given a value over the ramp
  };
  const row rows[] = {
      {1000, 0, 1000, {{700, 5.0f}}},
      {1000, 0, 1000, {{3, 5.0f}, {900, 5.0f}}},              // ties: the first
      {1000, 0, 1000, {{255, 5.0f}, {256, 5.0f}}},            // across a block edge
      {1000, 10, 700, {{800, 9.0f}, {650, 5.0f}}},            // beyond the range
      {1000, 0, 1000, {{0, nan}, {500, 5.0f}}},               // first not a number
      {1000, 0, 1000, {{300, nan}, {301, 5.0f}, {999, 5.0f}}},
      {1000, 0, 1000, {{998, inf}, {10, inf}}},
      {257, 0, 257, {{256, 5.0f}}},                           // the tail after a block
      {256, 0, 256, {{255, 5.0f}}},
      {513, 1, 513, {{512, 5.0f}, {257, 5.0f}}},
      {1000, 0, 1000, {}},                                    // all equal
      {3, 0, 3, {{1, -1.0f}}},
      {1, 0, 1, {}},
  };
  for (const row& r : rows) {
    // All bins start at 0.5, so only the bins in set stand out; an empty set leaves every bin
    // equal and the answer first.
    std::vector<float> v(static_cast<size_t>(r.length), 0.5f);
    for (const auto& [bin, value] : r.set) v[static_cast<size_t>(bin)] = value;
    EXPECT_EQ(strongest_bin(v.data(), r.first, r.end), plain(v, r.first, r.end))
        << r.length << " " << r.first << ".." << r.end;
  }
  // Random spectra of every length up to 600.
  unsigned seed = 7;
  for (int n = 1; n <= 600; ++n) {
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) {
      // A linear congruential generator with a fixed seed. Values from 0 to 49 give many ties,
      // testing the first-of-equals rule at every length.
      seed = seed * 1103515245u + 12345u;
      x = static_cast<float>((seed >> 16) % 50);
    }
    // first runs from 0 to 3 once n > 4, so ranges also start after bin 0.
    const int first = n > 4 ? static_cast<int>(seed % 4) : 0;
    EXPECT_EQ(strongest_bin(v.data(), first, n), plain(v, first, n)) << n;
  }
}
