// The readout texts of the measurement windows, as one table of values and
// what the windows show for them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/drift_beam.h"
#include "analysis/drift_integrator.h"
#include "analysis/measurements.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"

namespace {

// Each test starts from measure_init with a paused, non-recording setup at 44100 Hz and 2048
// points, so every readout below is worked from these rates.
struct readouts : ::testing::Test {
  void SetUp() override {
    vector_ops_init();
    measure_init();
    paused = 1;
    recording = 0;
    sample_rate = 44100.0;
    // 44100 / 2048 ≈ 21.533 Hz per bin, so an average of bin 46 reads 46 × 21.533 ≈ 990.5273 Hz,
    // the table's first row.
    hz_per_bin = 44100.0 / 2048.0;
    bins_per_hz = 1.0 / hz_per_bin;
    ms_per_sample = 1000.0 / 44100.0;
    base_frequency = 0.0f;
    // With 30 as full scale in log2 units, an average of 2^30 / 4 = 2^28 reads (28 − 30) × 10
    // log10 2 ≈ −6.0206 dB.
    db_calibration.full_scale_level = 30.0f;
  }
  void TearDown() override { measure_init(); }

  // Shows the window for a kind. For per-channel kinds it first maps one row to channel 0 in both
  // directions, then allocates the averages. measure_needs runs last, so it sees the window as
  // shown.
  void open(int kind) {
    measure_prepare_window(kind);
    measure_window_record& w = measure_windows[kind];
    w.shown = 1;
    if (w.per_channel) {
      w.rows = 1;
      w.row_channel[0] = 0;
      w.channel_row[0] = 0;
      // ASSERT_TRUE here returns only from open, so a failed allocation is reported but the caller
      // carries on.
      ASSERT_TRUE(measure_alloc_averages(kind));
    }
    measure_needs();
  }
  // The text a kind shows for an average.
  std::string shows(int kind, double average) {
    open(kind);
    measure_window_record& w = measure_windows[kind];
    // The average goes straight into the first ring slot of row 0, so no running-average update or
    // averaging count takes part in the result.
    w.averages[0]->ring[0] = average;
    // Every cached value is set to measure_nothing_shown, so measure_format_all finds a change and
    // writes the text. Without this, a row whose previous call showed the same number would be
    // skipped, since formatting compares values before it writes.
    for (auto& v : w.value) v.d = measure_nothing_shown;
    measure_format_all();
    // The text is taken with its stored length rather than up to a terminator.
    return std::string(w.text[0], w.length[0]);
  }
  // Gives the fractional bin of a frequency at the fixture's rate: 880 Hz is 880 / 21.533 ≈ 40.87
  // bins.
  static double bin_of(double hz) { return hz / (44100.0 / 2048.0); }
};

TEST_F(readouts, texts_by_kind) {
  struct row {
    int kind;
    double average;
    const char* text;
  } rows[] = {
      {kind_primary_hz, 46.0, "   990.5273 Hz "},
      {kind_primary_db, 0.0, "  -inf.0000 dB "},
      {kind_primary_db, std::pow(2.0, 30.0) / 4.0, "    -6.0206 dB "},
      {kind_delta_db, 9e21, "  +inf.0000 dB "},
      {kind_snr, 1e21, "  +inf.0000 dB "},  // 210 dB: 200 or more is infinite
      {kind_snr, 1e19, "  +190.0000 dB "},
      {kind_chromatic, bin_of(880.0), " 2 A  +00 cents"},
      {kind_chromatic, bin_of(440.0), " 1 A  +00 cents"},
      {kind_chromatic, bin_of(1000.0), " 2 B  +21 cents"},
      {kind_chromatic, bin_of(880.0 * std::pow(2.0, -0.3 / 12.0)), " 2 A  -30 cents"},
      {kind_chromatic, 0.0, "    zero Hz    "},
      {kind_periodicity, bin_of(1000.0), "44.1000 samples"},
      {kind_periodicity, 0.0, "+inf.00 samples"},
      {kind_rpm, bin_of(1000.0), "  20000.000 RPM"},
      {kind_enob, std::pow(2.0, 2.0 * (6.0 + 0.29248125042741796)), "   +6.0000 bits"},
  };
  // Each row goes through shows, which reopens its window, and measure_init afterwards clears it,
  // so the next row starts from the same state.
  for (const row& r : rows) {
    EXPECT_EQ(shows(r.kind, r.average), r.text) << r.kind << " " << r.average;
    measure_init();
  }
}

TEST_F(readouts, thd_in_percent) {
  open(kind_thd);
  measure_settings.thd_units = 1;
  // With thd_units 1 the ratio reads in percent: 1.1e-4 × 100 = 0.011000 %.
  EXPECT_EQ(shows(kind_thd, 1.1e-4), "    0.011000 % ");
  EXPECT_EQ(shows(kind_thd, 2e7), " +inf.000000 % ");
}

TEST_F(readouts, psd_forms) {
  level_calibration.log2_energy_rate = 10.0f;
  level_calibration.inverse_energy_rate = 1.0 / 1024.0;
  // Dividing by 1024 (inverse_energy_rate) leaves 1000, which the default PSD units show as its
  // base-10 logarithm, +3.00000.
  EXPECT_EQ(shows(kind_primary_psd, 1024.0 * 1000.0), "   +3.00000 PSD");
  measure_settings.psd_units = 3;
  // psd_units 3 shows the same scaled value in exponent form: 1024 × 1234.5 / 1024 gives
  // 1.234e+03.
  EXPECT_EQ(shows(kind_primary_psd, 1024.0 * 1234.5), "  1.234e+03 PSD");
  EXPECT_EQ(shows(kind_primary_psd, 9e21), "+inf.00e+00 PSD");
}

// The line under the cursor shows no data (a row drawn as background):
// every spectral kind shows dashes in its number's place and keeps its unit,
// 15 characters as its numbers; with the source "average", or while
// recording, the rows do not read the cursor's line and show the number.
TEST_F(readouts, a_line_without_data_shows_dashes_in_every_kind) {
  const char* const hz = "       ---- Hz ";
  const char* const db = "       ---- dB ";
  const char* const psd = "       ---- PSD";
  const char* const energy = "       ---- v^2";
  // Indexed by kind number, so the entries must follow the kinds in order from 0 to
  // measure_spectral_kinds − 1.
  const char* const dashes[measure_spectral_kinds] = {
      hz,     db, psd,    hz, db, psd, hz, db, psd,                      // peaks
      hz,     db, energy, "      ---- Hz/s", "     ----      ",          // fundamental, drift, chromatic
      "   ---- samples", "       ---- RPM",                              // periodicity, RPM
      db,     db, db,     "      ---- bits", db,                         // SNR, THD, SINAD, ENOB, SFDR
      db,     db, energy, db, energy, db};                               // power
  // Both PSD units run because the PSD kinds format their numbers differently in each, while their
  // dash text must stay the same.
  for (int psd_units : {2, 3}) {
    for (int kind = 0; kind < measure_spectral_kinds; ++kind) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", PSD units " + std::to_string(psd_units));
      measure_settings.psd_units = psd_units;
      // The plain number is read first, with line_without_data off. The two later checks compare
      // against it, so slice_source 1 and recording must each bring back exactly this text.
      const std::string number = shows(kind, 1000.0);
      measure_settings.line_without_data = 1;
      EXPECT_EQ(shows(kind, 1000.0), dashes[kind]);
      measure_settings.slice_source = 1;
      EXPECT_EQ(shows(kind, 1000.0), number);
      measure_settings.slice_source = 0;
      recording = 1;
      EXPECT_EQ(shows(kind, 1000.0), number);
      recording = 0;
      // measure_init between kinds keeps one kind's settings from reaching the next.
      measure_init();
    }
  }
  // THD in percent has its own dash text and is checked apart from the table, whose entries use
  // the default units.
  measure_settings.thd_units = 1;
  measure_settings.line_without_data = 1;
  EXPECT_EQ(shows(kind_thd, 1e-4), "        ---- % ");
}

// A best drift rate at the fastest path the beam searches may be faster
// still: ">" or "<" stands before it.
float beam_rate = 0.0f;
// Installed as measure_drift_hook: it reports the beam as not idle and returns whatever beam_rate
// holds, so each row sets the rate the drift window formats.
float rate_of_beam(int, int, int* idle) {
  *idle = 0;
  return beam_rate;
}

TEST_F(readouts, drift_rate_at_the_search_limit_is_marked) {
  // Only the first and last paths carry drift rates. With ±57.96 Hz/s there, a rate equal to
  // either end gets ">" or "<".
  average_accumulator paths[3];
  paths[0].drift_hz_per_s = -57.96f;
  paths[2].drift_hz_per_s = 57.96f;
  drift_beams[0].paths = paths;
  drift_beams[0].path_count = 3;
  drift_settings.auto_drift = 1;
  recording = 1;
  measure_drift_hook = rate_of_beam;
  const struct {
    float rate;
    const char* text;
  } rows[] = {
      {12.5f, "  +12.5000 Hz/s"},
      {57.96f, " >+57.9600 Hz/s"},
      {-57.96f, " <-57.9600 Hz/s"},
      {-3.25f, "   -3.2500 Hz/s"},
  };
  for (const auto& r : rows) {
    beam_rate = r.rate;
    // The average passed (10.0) appears in no expected text; the shown rate comes from the hook.
    EXPECT_EQ(shows(kind_drift_rate, 10.0), r.text) << r.rate;
  }
  // The same rate once the search reaches further: only the mark changes,
  // and the text follows it.
  beam_rate = 57.96f;
  EXPECT_EQ(shows(kind_drift_rate, 10.0), " >+57.9600 Hz/s");
  paths[0].drift_hz_per_s = -100.0f;
  paths[2].drift_hz_per_s = 100.0f;
  // Only the limits change here, and no value is reset, yet the mark drops. Formatting therefore
  // takes the path limits into account, not only the stored value.
  measure_format_all();
  const measure_window_record& drift = measure_windows[kind_drift_rate];
  EXPECT_EQ(std::string(drift.text[0], drift.length[0]), "  +57.9600 Hz/s");
  // A rate is no level: 200 Hz/s and more read as numbers, not "+inf"; a
  // number filling its width keeps its sign beside the mark.
  paths[0].drift_hz_per_s = -1953.125f;
  paths[2].drift_hz_per_s = 1953.125f;
  const struct {
    float rate;
    const char* text;
  } fast[] = {
      {199.99f, " +199.9900 Hz/s"},
      {200.0f, " +200.0000 Hz/s"},
      {201.25f, " +201.2500 Hz/s"},
      {400.5f, " +400.5000 Hz/s"},
      {-250.0f, " -250.0000 Hz/s"},
      {-1500.5f, "-1500.5000 Hz/s"},
      {1953.125f, ">+1953.1250 Hz/s"},
      {-1953.125f, "<-1953.1250 Hz/s"},
  };
  for (const auto& r : fast) {
    beam_rate = r.rate;
    EXPECT_EQ(shows(kind_drift_rate, 10.0), r.text) << r.rate;
  }
  measure_drift_hook = nullptr;
  recording = 0;
  drift_settings.auto_drift = 0;
  // paths points at this test's stack array, so the beam is cleared along with the hook before the
  // array goes out of scope.
  drift_beams[0].paths = nullptr;
  drift_beams[0].path_count = 0;
}

TEST_F(readouts, values_are_compared_before_formatting) {
  open(kind_primary_hz);
  measure_window_record& w = measure_windows[kind_primary_hz];
  w.averages[0]->ring[0] = 46.0;
  measure_format_all();
  // The first format after the new average marks the window dirty. The second, with the value
  // unchanged, leaves the cleared flag at 0.
  EXPECT_EQ(w.dirty, 1);
  w.dirty = 0;
  measure_format_all();
  EXPECT_EQ(w.dirty, 0);
  // The drift rate's dash text is written once.
  open(kind_drift_rate);
  measure_window_record& d = measure_windows[kind_drift_rate];
  // The drift window shows dashes here, and formatting it a second time finds nothing new and
  // leaves dirty at 0.
  measure_format_all();
  EXPECT_EQ(std::string(d.text[0]), "      ---- Hz/s");
  d.dirty = 0;
  measure_format_all();
  EXPECT_EQ(d.dirty, 0);
}

TEST_F(readouts, delta_selected_and_frequency_range) {
  open(kind_delta_selected);
  measure_window_record& w = measure_windows[kind_delta_selected];
  measure_delta_dashes();
  EXPECT_EQ(std::string(w.text[0]), "       ------  ");
  // Zero seconds shows 0 s in row 0 and its reciprocal frequency, infinite, in row 1. 0.5 s then
  // gives 1 / 0.5 = 2 Hz.
  show_delta_seconds(0.0);
  EXPECT_EQ(std::string(w.text[0]), "     0.0000 s  ");
  EXPECT_EQ(std::string(w.text[1]), "  +inf.0000 Hz ");
  show_delta_seconds(0.5);
  EXPECT_EQ(std::string(w.text[1]), "     2.0000 Hz ");
  // 44100 samples at 44100 Hz is 1 second.
  show_delta_samples(44100.0);
  EXPECT_EQ(std::string(w.text[0]), "     1.0000 s  ");
  show_delta_frequency_time(0.0);
  EXPECT_EQ(std::string(w.text[1]), "  +inf.0000 s  ");
  measure_settings.precision = 2;
  // After show_delta_frequency_time the rows hold a frequency, so reformatting with precision 2
  // rewrites row 0 as 0.00 Hz.
  measure_reformat_delta_and_range();
  EXPECT_EQ(std::string(w.text[0]), "       0.00 Hz ");

  open(kind_frequency_range);
  measure_window_record& r = measure_windows[kind_frequency_range];
  measure_settings.ratio_row = 1;
  // With ratio_row on and three rows, the ratio of the range ends shows in row 2.
  r.rows = 3;
  show_frequency_range(300, 100, 0, 1, 0);  // reversed and clamped
  EXPECT_EQ(measure_settings.bin_start, 100);
  EXPECT_EQ(measure_settings.bin_end, 300);
  // Bins 100 to 300 give the plain ratio 300 / 100 = 3.00, marked "/".
  EXPECT_EQ(std::string(r.text[2]), "        3.00 / ");
  measure_settings.ratio_inverted = 1;
  update_frequency_range(1.0f);
  // Inverted, the ratio is 100 / 300 ≈ 0.33, marked "\"; update_frequency_range rewrites it after
  // the setting changes.
  EXPECT_EQ(std::string(r.text[2]), "        0.33 \\ ");
  // A range from 0 to 5 gives 0 / 5 = 0.00 when inverted, and 5 / 0, read as +inf, when plain.
  show_frequency_range(0, 5, 0, 1, 0);
  EXPECT_EQ(std::string(r.text[2]), "        0.00 \\ ");
  measure_settings.ratio_inverted = 0;
  update_frequency_range(1.0f);
  EXPECT_EQ(std::string(r.text[2]), "     +inf.00 / ");
}

TEST_F(readouts, clip_rows) {
  open(kind_clips);
  measure_window_record& w = measure_windows[kind_clips];
  w.rows = 2;
  // The largest unsigned 32-bit count is shown in full. clear_clip_counts sets it back to 0 and
  // rewrites the row.
  w.clips[1] = 4294967295u;
  show_clip_counts();
  EXPECT_EQ(std::string(w.text[0]), "           0 # ");
  EXPECT_EQ(std::string(w.text[1]), "  4294967295 # ");
  clear_clip_counts();
  EXPECT_EQ(std::string(w.text[1]), "           0 # ");
}

TEST_F(readouts, chromatic_calibration_of_zero_shows_no_note) {
  // With calibration 0, a nonzero frequency shows dashes where the note would be, while 0 Hz keeps
  // its own text.
  measure_set_calibration(0.0f);
  char b[64];
  chromatic_text(440.0, b);
  EXPECT_EQ(std::string(b), "     ----      ");
  chromatic_text(0.0, b);
  EXPECT_EQ(std::string(b), "    zero Hz    ");
}

}  // namespace
