// Equalization curves against the weighting standard's table, the curve
// rules at their edges, the tables built from a curve, the picture's rows,
// and custom curve files good and bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "analysis/average.h"
#include "analysis/equalization.h"
#include "analysis/spectrum_file.h"
#include "core/error_dialog.h"
#include "core/rates.h"
#include "engine/geometry.h"
#include "engine/window_functions.h"
#include "support/error_log.h"
#include "support/temp_dir.h"

namespace {

using testkit::error_log;

// Each test runs at 44100 Hz with a 2048-point transform and 1024 bins. It also uses a fixed dB
// calibration. The globals that SetUp overwrites are copied first and put back in TearDown, so
// later test files see the values they had before.
class equalization_curves : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_geometry = geometry;
    saved_calibration = db_calibration;
    saved_rates[0] = sample_rate;
    saved_rates[1] = spectrum_rate;
    saved_rates[2] = hz_per_bin;
    saved_base = base_frequency;
    // Cleared before every test so that a curve type, a custom curve or tables computed by an
    // earlier test cannot change this one's results.
    equalization_state = equalization_state_record{};
    geometry.transform_size = 2048;
    geometry.transform_bins = 1024;
    geometry.complex_spectrum = 0;
    sample_rate = 44100;
    spectrum_rate = 44100;
    // 44100 / 2048 gives about 21.53 Hz per bin. The rate test further down recomputes it the same
    // way whenever it changes the spectrum rate.
    hz_per_bin = spectrum_rate / geometry.transform_size;
    base_frequency = 0.0f;
    // These two values appear in the expected table formula: the full scale of 40 becomes the
    // exponent 40, and 136 dB times 0.02 gives the divisor 2.72.
    db_calibration.full_scale_level = 40.0f;
    db_calibration.calibration_scale = 0.02f;
  }
  void TearDown() override {
    // The record is reset before the geometry is restored, so the record never holds a curve sized
    // for the test's geometry once that geometry is gone.
    equalization_state = equalization_state_record{};
    geometry = saved_geometry;
    db_calibration = saved_calibration;
    sample_rate = saved_rates[0];
    spectrum_rate = saved_rates[1];
    hz_per_bin = saved_rates[2];
    base_frequency = saved_base;
  }
  decltype(geometry) saved_geometry{};
  db_calibration_record saved_calibration{};
  // The order is sample rate, spectrum rate, then Hz per bin, and TearDown restores them in that
  // same order.
  double saved_rates[3] = {};
  float saved_base = 0.0f;
  // Copies the first transform_bins values of the correction, which is 1024 under SetUp. If a test
  // narrows the geometry, the copy narrows with it.
  static std::vector<float> curve() {
    return {equalization_state.curve_db, equalization_state.curve_db + geometry.transform_bins};
  }
};

// IEC 61672-1 (and, for B, the older sound level meter standard) at the
// exact base-ten third-octave frequencies 1000 x 10^(k/10).
struct weighting_row {
  int k;
  float a, b, c;
};
constexpr weighting_row weighting_table[] = {
    {-10, -19.1f, -5.6f, -0.3f}, {-9, -16.1f, -4.2f, -0.2f}, {-8, -13.4f, -3.0f, -0.1f},
    {-7, -10.9f, -2.0f, 0.0f},   {-6, -8.6f, -1.3f, 0.0f},   {-5, -6.6f, -0.8f, 0.0f},
    {-4, -4.8f, -0.5f, 0.0f},    {-3, -3.2f, -0.3f, 0.0f},   {-2, -1.9f, -0.1f, 0.0f},
    {-1, -0.8f, 0.0f, 0.0f},     {0, 0.0f, 0.0f, 0.0f},      {1, 0.6f, 0.0f, 0.0f},
    {2, 1.0f, 0.0f, -0.1f},      {3, 1.2f, -0.1f, -0.2f},    {4, 1.3f, -0.2f, -0.3f},
    {5, 1.2f, -0.4f, -0.5f},     {6, 1.0f, -0.7f, -0.8f},    {7, 0.5f, -1.2f, -1.3f},
    {8, -0.1f, -1.9f, -2.0f},    {9, -1.1f, -2.9f, -3.0f},   {10, -2.5f, -4.3f, -4.4f},
    {11, -4.3f, -6.1f, -6.2f},   {12, -6.6f, -8.4f, -8.5f},
};

TEST_F(equalization_curves, WeightingsFollowTheStandardTableFrom100HzTo16kHz) {
  for (const weighting_row& r : weighting_table) {
    // For example, k = -10 gives 100 Hz and k = 12 gives about 15849 Hz. The 0.2 dB tolerance
    // allows for the table's one-decimal rounding.
    const float f = static_cast<float>(1000.0 * std::pow(10.0, r.k / 10.0));
    SCOPED_TRACE(f);
    EXPECT_NEAR(equalization_curve_value(equalization_a, f, 1.0f), r.a, 0.2);
    EXPECT_NEAR(equalization_curve_value(equalization_b, f, 1.0f), r.b, 0.2);
    EXPECT_NEAR(equalization_curve_value(equalization_c, f, 1.0f), r.c, 0.2);
    // D weighting is computed as the C curve.
    EXPECT_EQ(equalization_curve_value(equalization_d, f, 1.0f), equalization_curve_value(equalization_c, f, 1.0f));
  }
}

struct point_case {
  int type;
  float f, alpha, expected, tolerance;
};
// The X-curve row at 20 kHz works out like this. 10 kHz lies log2(5) = 2.3219 octaves above 2 kHz,
// which at -3 dB per octave gives -6.966. The octave from 10 to 20 kHz adds -6, for -12.966 in
// total. Similarly, alpha 2 at 1024 Hz = 2^10 expects -20, and alpha 10 at 20 kHz would fall below
// -135, so it expects the floor.
constexpr point_case point_cases[] = {
    {equalization_a, 1000.0f, 1.0f, 0.0002f, 0.00005f},
    {equalization_alpha, 1024.0f, 2.0f, -20.0f, 1e-5f},
    {equalization_alpha, 20000.0f, 10.0f, -135.0f, 0.0f},  // its floor
    {equalization_alpha, 1.0f, 2.0f, 0.0f, 0.0f},
    {equalization_pinking, 4096.0f, 1.0f, -36.0f, 1e-5f},
    {equalization_pinking, 1.0e9f, 1.0f, -50.0f, 0.0f},
    // The N-curve: its flat part includes 100 Hz, then three slopes.
    {equalization_n, 100.0f, 1.0f, 0.0f, 0.0f},
    {equalization_n, 40.0f, 1.0f, -7.0f, 1e-4f},
    {equalization_n, 5000.0f, 1.0f, -10.0f, 1e-4f},
    {equalization_n, 8000.0f, 1.0f, -18.0f, 1e-4f},
    // The X-curve: flat to 2 kHz, -3 dB per octave to 10 kHz, then -6.
    {equalization_x, 2000.0f, 1.0f, 0.0f, 0.0f},
    {equalization_x, 4000.0f, 1.0f, -3.0f, 1e-5f},
    {equalization_x, 20000.0f, 1.0f, -12.965784f, 1e-4f},
    // Bin 0 with no offset: the floors, or 0.
    {equalization_a, 0.0f, 1.0f, -50.0f, 0.0f},
    {equalization_b, 0.0f, 1.0f, -50.0f, 0.0f},
    {equalization_c, 0.0f, 1.0f, -50.0f, 0.0f},
    {equalization_n, 0.0f, 1.0f, -50.0f, 0.0f},
    {equalization_x, 0.0f, 1.0f, 0.0f, 0.0f},
    {equalization_alpha, 0.0f, 1.0f, 0.0f, 0.0f},
    {equalization_pinking, 0.0f, 1.0f, 0.0f, 0.0f},
};

TEST_F(equalization_curves, CurvesAtTheirEdges) {
  for (const point_case& c : point_cases) {
    SCOPED_TRACE(std::string(equalization_curve_names[c.type]) + " at " + std::to_string(c.f));
    // A tolerance of 0 makes the floors and the zeros exact matches.
    EXPECT_NEAR(equalization_curve_value(c.type, c.f, c.alpha), c.expected, c.tolerance);
  }
}

TEST_F(equalization_curves, CustomValuesAtOrBelowMinus136CountAsMinus135) {
  // Values are stored with their sign flipped. -10 becomes 10 and -135.5 becomes 135.5, while
  // -136, -200, NaN and +infinity all become 135.
  const float values[] = {0.0f, -200.0f, -136.0f, -135.5f, -10.0f, NAN, INFINITY};
  set_custom_equalization(values, 7);
  const float expected[] = {0.0f, 135.0f, 135.0f, 135.5f, 10.0f, 135.0f, 135.0f};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(equalization_state.curve_db[i], expected[i]) << i;
  // A huge spread stays finite.
  const float wide[] = {3.0e38f, -3.0e38f};
  set_custom_equalization(wide, 2);
  EXPECT_TRUE(std::isfinite(equalization_state.curve_db[1]));
}

// Type A at level -10. Bin 0 sits on the -50 dB floor and the weighting peaks at about +1.27 dB,
// so the correction there is 51.27. Adding the level gives a largest correction of 41.27.
TEST_F(equalization_curves, WeightingBecomesACorrectionWithItsTables) {
  equalization_state.curve_type = equalization_a;
  equalization_state.level = -10;
  compute_equalization({});
  const std::vector<float> c = curve();
  // The least correction is 0, at the weighting's peak; the lowest bins
  // carry the floor's 51.27 dB.
  EXPECT_EQ(*std::min_element(c.begin(), c.end()), 0.0f);
  EXPECT_NEAR(c[0], 50.0 + 1.2713, 1e-3);
  EXPECT_NEAR(equalization_state.max_correction, 50.0 + 1.2713 - 10.0, 1e-3);
  // The tables: offset g u and gain (2^F - 1) / (2^(F - g u) - 1).
  const double u = 1.0 / (136.0 * 0.02);
  ASSERT_NE(equalization_state.equalization_db_table, nullptr);
  for (int i : {0, 1, 56, 500, 1023}) {
    const double g = c[i] - 10.0;
    EXPECT_NEAR(equalization_state.equalization_db_table[i], g * u, 1e-4) << i;
    const double t = std::exp2(40.0 - g * u) - 1.0;
    EXPECT_NEAR(equalization_state.equalization_gain_table[i] / ((std::exp2(40.0) - 1.0) / t), 1.0, 1e-5) << i;
    EXPECT_TRUE(std::isfinite(equalization_state.equalization_gain_table[i]));
  }
}

// The tables are first computed for pinking and then checked after switching to flat. Flat zeroes
// the curve and the largest correction but leaves the pinking tables exactly as they were.
TEST_F(equalization_curves, FlatLeavesTheTablesAndSwitchesOff) {
  equalization_state.curve_type = equalization_pinking;
  compute_equalization({});
  const std::vector<float> db(equalization_state.equalization_db_table,
                              equalization_state.equalization_db_table + 1024);
  equalization_state.curve_type = equalization_flat;
  compute_equalization({});
  EXPECT_EQ(equalization_state.max_correction, 0.0f);
  for (float v : curve()) ASSERT_EQ(v, 0.0f);
  EXPECT_TRUE(std::equal(db.begin(), db.end(), equalization_state.equalization_db_table));
}

// The curve is overwritten with 7 dB in between, so only reading the text values back can restore
// it. Float equality is exact, so the round trip must lose nothing.
TEST_F(equalization_curves, TextValuesReadBackRestoreTheCorrection) {
  equalization_state.curve_type = equalization_b;
  compute_equalization({});
  const std::vector<float> before = curve();
  std::vector<float> text(1024);
  ASSERT_EQ(equalization_text_values(text.data(), 0), 1024);
  std::fill_n(equalization_state.curve_db, 1024, 7.0f);
  set_custom_equalization(text.data(), 1024);
  EXPECT_EQ(curve(), before);
}

// Case one has 2048 bins over 512 columns, so each column takes 4 bins. Its 136 dB bin wins, which
// maps to row 152, the bottom. Case two has 256 bins, so each bin fills two columns at row
// rint(value x 152/136): column 100 shows bin 50, giving 55.88, which rounds to 56. A huge value
// is capped at 32767.
TEST_F(equalization_curves, ColumnsTakeTheLargestOfTheirBinsOrRepeatABin) {
  std::vector<float> c(2048);
  for (int i = 0; i < 2048; ++i) c[i] = static_cast<float>(i % 4 == 2 ? 136 : 0);
  int rows[512];
  equalization_curve_rows(c.data(), 2048, rows);
  for (int x = 0; x < 512; ++x) ASSERT_EQ(rows[x], 152) << x;  // 136 dB is the bottom
  for (int i = 0; i < 256; ++i) c[i] = static_cast<float>(i);
  equalization_curve_rows(c.data(), 256, rows);
  for (int x = 0; x < 512; ++x) ASSERT_EQ(rows[x], static_cast<int>(std::rint((x / 2) * 1.117647f))) << x;
  c[0] = 1.0e9f;
  equalization_curve_rows(c.data(), 256, rows);
  EXPECT_EQ(rows[0], 32767);
}

// In these cases alpha is accepted from 0 to 1000. Levels -10 and -140 pass, while -5, -1, 10 and
// -150 are refused.
TEST_F(equalization_curves, OptionValues) {
  for (int a : {0, 100, 1000}) EXPECT_TRUE(equalization_alpha_valid(a)) << a;
  for (int a : {-1, 1001}) EXPECT_FALSE(equalization_alpha_valid(a)) << a;
  for (int l : {0, -10, -140}) EXPECT_TRUE(equalization_level_valid(l)) << l;
  for (int l : {10, -5, -150, -1}) EXPECT_FALSE(equalization_level_valid(l)) << l;
}

// A spectrum text file of n bins at rate as the program writes one.
std::string spectrum_text(int n, double rate, const std::function<double(int)>& value) {
  std::string text;
  char line[64];
  for (int i = 0; i < n; ++i) {
    // Bin i is written at i x rate / 2 / n Hz, so n bins reach up to, but not including, half the
    // rate. At 48000 Hz with 1024 bins, bin 1 is at 23.4375 Hz.
    std::snprintf(line, sizeof line, "%f %f\n", i * rate / 2.0 / n, value(i));
    text += line;
  }
  return text;
}

TEST_F(equalization_curves, BadCurveFilesLeaveTheCurveAlone) {
  testkit::temp_dir dir;
  struct file_case {
    const char* name;
    std::string text;  // empty name text: the file is not made
    bool accepted;
  };
  std::string many;
  // 40000 pairs spread evenly from 0 to 22050 Hz, each at -3 dB.
  for (int i = 0; i < 40000; ++i) many += std::to_string(i * 22050.0 / 39999) + " -3\n";
  const file_case cases[] = {
      {"missing", "", false},
      {"one_pair", "100 -3\n", false},
      {"junk", "hello world\n# nothing\n\n1e 2e\n", false},
      {"not_finite", "0 nan\n100 inf\n200 -inf\n300 nan\n", false},
      {"huge", "0 1e30\n100 -1e30\n200 1e25\n", false},
      // "Open File" reads without the rate check.
      {"other_rate", spectrum_text(1024, 48000.0, [](int i) { return -i * 0.01; }), true},
      {"too_many_pairs", many, true},
      {"junk_between", "0 -1\nxx\n22050 -2\n", true},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "missing" case writes no file, so its path names nothing.
    if (!c.text.empty()) { ASSERT_TRUE(dir.write(c.name, c.text)); }
    // Each case starts from a freshly computed X curve. A refused file must leave that curve, its
    // type and finite gain tables in place, and must report exactly one error.
    equalization_state = equalization_state_record{};
    equalization_state.curve_type = equalization_x;
    compute_equalization({});
    const std::vector<float> before = curve();
    error_log log;
    // What the window's "Open File" does.
    const int r = load_spectrum_file(dir.file(c.name).c_str(), -1, 1, 0);
    if (c.accepted) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(equalization_state.curve_type, equalization_custom);
      EXPECT_TRUE(log.texts.empty());
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(equalization_state.curve_type, equalization_x);
      EXPECT_EQ(curve(), before);
      ASSERT_EQ(log.texts.size(), 1u);
      // The missing file's message is not checked; every other refusal must mention that no data
      // was found.
      if (std::string(c.name) != "missing") {
        EXPECT_NE(log.texts[0].find("empty, no data in"), std::string::npos) << log.texts[0];
      }
    }
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(std::isfinite(equalization_state.equalization_gain_table[i]));
  }
}

TEST_F(equalization_curves, ACurveOfAnotherRateWaitsForAFileOfItsRate) {
  testkit::temp_dir dir;
  ASSERT_TRUE(dir.write("curve", spectrum_text(1024, 48000.0, [](int i) { return i < 100 ? -30.0 : 0.0; })));
  const std::string path = dir.file("curve");
  // At start-up with "custom" selected: refused for its rate, silently flat.
  equalization_state.curve_type = equalization_custom;
  error_log log;
  // The file's rate of 48000 differs from the current 44100. With custom selected this load falls
  // back to flat without any message, but it still records the file's rate.
  load_custom_equalization_file(path.c_str());
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(equalization_state.curve_type, equalization_flat);
  EXPECT_NEAR(equalization_state.custom_rate, 48000.0f, 1.0f);
  // A missing file, or none named: flat, silently, and nothing remembered.
  for (const char* missing : {"/nonexistent/kestrova/curve", static_cast<const char*>(nullptr)}) {
    equalization_state.curve_type = equalization_custom;
    load_custom_equalization_file(missing);
    EXPECT_EQ(equalization_state.curve_type, equalization_flat);
  }
  EXPECT_TRUE(log.texts.empty());
  EXPECT_NEAR(equalization_state.custom_rate, 48000.0f, 1.0f);
  // A file at 44100 Hz leaves it; the record forgets the rate.
  equalization_state.custom_rate = 48000.0f;
  // At 44100 Hz the remembered rate does not match, so the curve stays flat and the rate is set to
  // -1.
  restore_custom_curve_for_rate();
  EXPECT_EQ(equalization_state.curve_type, equalization_flat);
  EXPECT_EQ(equalization_state.custom_rate, -1.0f);
  // A file at 48000 Hz brings it back (through the same reader).
  equalization_state.custom_rate = 48000.0f;
  spectrum_rate = 48000.0;
  // The rate and Hz per bin are changed together, giving 48000 / 2048 = 23.4375 Hz per bin.
  hz_per_bin = spectrum_rate / geometry.transform_size;
  equalization_state.curve_type = equalization_custom;
  load_custom_equalization_file(path.c_str());
  EXPECT_EQ(equalization_state.curve_type, equalization_custom);
  EXPECT_EQ(equalization_state.custom_stale, 0);
  // Bins below 100 were written as -30 dB and are stored with the sign flipped, as 30. Bin 500 was
  // written as 0.
  EXPECT_NEAR(equalization_state.curve_db[10], 30.0f, 1e-4);
  EXPECT_NEAR(equalization_state.curve_db[500], 0.0f, 1e-4);
  EXPECT_NEAR(equalization_state.custom_curve_db[10], 30.0f, 1e-4);
}

TEST_F(equalization_curves, SuspendingACustomCurveMakesItFlatAndStale) {
  const float values[] = {0.0f, -6.0f, -12.0f, -3.0f};
  // Only four bins are used, so the four values fill the whole curve.
  geometry.transform_bins = 4;
  set_custom_equalization(values, 4);
  select_custom_equalization();
  EXPECT_EQ(equalization_state.curve_type, equalization_custom);
  EXPECT_EQ(equalization_state.custom_curve_db[2], 12.0f);
  // Suspending switches the curve to flat and marks it stale. The stored custom values, such as
  // the 12 above, are what a later reload at the right rate would bring back.
  suspend_custom_equalization();
  EXPECT_EQ(equalization_state.curve_type, equalization_flat);
  EXPECT_EQ(equalization_state.custom_stale, 1);
}

}  // namespace
