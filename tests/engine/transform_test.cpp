// The transform stage and line builders, one job at a time through run_job
// on this thread: where calibrated tones land on the colour scale, what each
// space shows, reduction, differences, rasters and the histogram, and the
// choice of redundancy masters.
#include "engine/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/display_settings.h"
#include "dsp/fast_log.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/operations.h"
#include "engine/pipeline.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The engine set up for one transform size, with one job slot of our own and
// analysis buffers for the mappings.
struct engine_fixture : ::testing::Test {
  unsigned char* workspace = nullptr;
  std::vector<float*> buffers;
  pipeline_job job;

  void SetUp() override { setup(2048); }

  void setup(int n) {
    vector_ops_init();
    fastlog_init();
    reset_engine_geometry();
    reset_display_settings();
    input_mapping_init();
    set_transform_size(n);
    ASSERT_TRUE(build_transform_tables(n / 2));
    // The half plan is built only when cross-correlation is in use.
    fft_plan_init(half_fft_plan, n / 4);
    set_window_type(window_type_blackman);
    rebuild_window(n);
    update_color_scale();
    if (!workspace) workspace = static_cast<unsigned char*>(std::aligned_alloc(64, job_workspace_bytes));
    for (int m = 0; m < input_mapping_max; ++m) {
      if (buffers.size() <= (size_t)m) buffers.push_back(static_cast<float*>(std::calloc(694848, 4)));
      input_mappings[m].analysis_buffer = buffers[m];
    }
    new_job(transform_fourier, space_magnitude);
  }

  void TearDown() override {
    std::free(workspace);
    for (float* b : buffers) std::free(b);
    for (input_mapping& m : input_mappings) m.analysis_buffer = nullptr;
  }

  void new_job(int transform, int space, int mapping = 0) {
    job.workspace = workspace;
    reset_job_areas(job);
    job.mapping = mapping;
    job.transform = transform;
    job.space = space;
    job.do_transform = 1;
    job.draw = 1;
    job.line_length = geometry.transform_bins;
    job.color_line = workspace + workspace_color_line_offset;
    std::memset(job.window, 0, sizeof(float) * (size_t)geometry.transform_size);
    std::memset(job.second_window, 0, sizeof(float) * (size_t)geometry.transform_size);
  }

  // A cosine at bin b of the transform, level in dB below full scale.
  void tone(float* x, int bin, double level_db, double phase = 0.0) {
    const int n = geometry.transform_size;
    const double a = 32767.0 * std::pow(10.0, level_db / 20.0);
    for (int i = 0; i < n; ++i) x[i] = (float)(a * std::cos(2.0 * pi * bin * i / n + phase));
  }

  uint8_t color(int column) const { return job.color_line[column]; }
};

TEST_F(engine_fixture, CalibratedTonesLandOnTheirColours) {
  // Full scale at a quarter of the rate is the calibration itself: colour 0.
  // 60 dB down lies 60 of the 136 dB below the top: rint(60 x 128 / 136).
  const int quarter = geometry.transform_bins / 2;
  struct row {
    double level_db;
    int expected;
  } rows[] = {{0.0, 0}, {-60.0, 56}};
  for (const row& r : rows) {
    new_job(transform_fourier, space_magnitude);
    tone(job.window, quarter, r.level_db);
    run_job(job);
    EXPECT_EQ(color(quarter), r.expected) << r.level_db << " dB";
    // Far from the tone the Blackman window leaves nothing visible.
    EXPECT_EQ(color(quarter / 4), 127) << r.level_db << " dB";
  }
  // Silence is the bottom of the scale everywhere.
  new_job(transform_fourier, space_magnitude);
  run_job(job);
  for (int c = 0; c < geometry.transform_bins; ++c) ASSERT_EQ(color(c), 127) << c;
}

TEST_F(engine_fixture, FullScaleToneAtAnyBinCentreIsTheTopColour) {
  for (int bin : {64, 300, 777}) {
    new_job(transform_fourier, space_magnitude);
    tone(job.window, bin, 0.0, 0.3);
    run_job(job);
    EXPECT_EQ(color(bin), 0) << bin;
    EXPECT_GT(color(bin + 20), 100) << bin;
  }
}

TEST_F(engine_fixture, FourierRatioOfEqualInputsIsTheMiddleColour) {
  for (int space : {space_magnitude, space_magnitude_d1}) {
    new_job(transform_fourier_ratio, space);
    tone(job.window, 100, -10.0, 0.7);
    std::memcpy(job.second_window, job.window, sizeof(float) * (size_t)geometry.transform_size);
    for (int i = 0; i < geometry.transform_size; ++i) job.window[i] += (float)(i % 7);
    std::memcpy(job.second_window, job.window, sizeof(float) * (size_t)geometry.transform_size);
    run_job(job);
    for (int c = 0; c < geometry.transform_bins; ++c) ASSERT_EQ(color(c), 64) << space << " column " << c;
  }
}

TEST_F(engine_fixture, PhaseScaleRunsFromMinusPiAtTheTopToPlusPiAtTheBottom) {
  const color_scale_pair& pair = geometry.color_scale[color_scale_phase];
  EXPECT_EQ(quantize_color(-(float)pi, pair), 0);
  EXPECT_EQ(quantize_color(0.0f, pair), 64);
  EXPECT_EQ(quantize_color((float)pi, pair), 127);
  // Through a job: a positive constant has phase 0 at DC, a tone at a bin
  // centre with a sine phase has -pi/2 there.
  new_job(transform_fourier, space_phase);
  for (int i = 0; i < geometry.transform_size; ++i) job.window[i] = 1000.0f;
  run_job(job);
  EXPECT_EQ(color(0), 64);
  new_job(transform_fourier, space_phase);
  tone(job.window, 200, -6.0, -pi / 2);
  run_job(job);
  // sin(+2 pi j k / n) transform convention: a cosine shifted by -pi/2 is a
  // sine, whose bin is purely imaginary.
  const int c = color(200);
  EXPECT_TRUE(c == 32 || c == 96) << c;
}

TEST_F(engine_fixture, ComplexFourierPutsDcInTheMiddle) {
  // I constant, Q zero: all power at DC, which sits at column B/2; the line
  // is symmetric around it only for a real signal, so check the peak alone.
  new_job(transform_complex_fourier, space_magnitude);
  for (int i = 0; i < geometry.transform_bins; ++i) {
    job.window[i] = 20000.0f;
    job.second_window[i] = 0.0f;
  }
  run_job(job);
  const int middle = geometry.transform_bins / 2;
  for (int c = 0; c < geometry.transform_bins; ++c) {
    if (c != middle) {
      ASSERT_GE(color(c), color(middle)) << c;
    }
  }
  EXPECT_GT(color(middle / 2), 100);
}

TEST_F(engine_fixture, QuantisationRoundsHalvesToEvenAndClampsNaN) {
  const color_scale_pair pair{0.0f, 1.0f};
  struct row {
    float value;
    int expected;
  } rows[] = {{-0.5f, 0}, {-1.5f, 2}, {-2.5f, 2}, {-63.5f, 64}, {-126.5f, 126},
              {-127.5f, 127}, {-1000.0f, 127}, {5.0f, 0}, {NAN, 127}, {-INFINITY, 127},
              {INFINITY, 0}};
  for (const row& r : rows) {
    EXPECT_EQ(quantize_color(r.value, pair), r.expected) << r.value;
    uint8_t c = 255;
    quantize_line(&r.value, 1, pair, &c);
    EXPECT_EQ(c, r.expected) << r.value;
  }
}

TEST_F(engine_fixture, ReductionModesCombineBinsPerColumn) {
  // Four bins per column: 1 5 3 2 | 8 -1 0 4.
  const float source[8] = {1, 5, 3, 2, 8, -1, 0, 4};
  struct row {
    int mode, mapping;
    float c0, c1;
  } rows[] = {{0, 0, 1, -1}, {1, 0, 5, 8}, {2, 0, 5, 8}, {2, 1, 1, -1}, {2, 4, 1, -1},
              {2, 7, 1, -1}, {2, 2, 5, 8}, {3, 0, 11.0f / 4, 11.0f / 4}, {4, 0, 11, 11}};
  for (const row& r : rows) {
    set_reduction_mode(r.mode);
    float out[2] = {-99, -99};
    reduce_bins(source, r.mapping, 0, 2, 4, 1.0f, 0, out);
    EXPECT_FLOAT_EQ(out[0], r.c0) << "mode " << r.mode << " mapping " << r.mapping;
    EXPECT_FLOAT_EQ(out[1], r.c1) << "mode " << r.mode << " mapping " << r.mapping;
  }
  // A scale applies to the sum; any other mode leaves the columns alone.
  set_reduction_mode(4);
  float out[2];
  reduce_bins(source, 0, 0, 2, 4, 0.5f, 0, out);
  EXPECT_FLOAT_EQ(out[0], 5.5f);
  geometry.reduction_mode = 7;
  out[0] = out[1] = 42;
  reduce_bins(source, 0, 0, 2, 4, 1.0f, 0, out);
  EXPECT_EQ(out[0], 42);
  // In place, as the builders call it.
  set_reduction_mode(1);
  float line[8];
  std::memcpy(line, source, sizeof line);
  reduce_bins(line, 0, 0, 2, 4, 1.0f, 0, line);
  EXPECT_EQ(line[0], 5);
  EXPECT_EQ(line[1], 8);
}

TEST_F(engine_fixture, DifferencesKeepTheirEdgesAtTheOffset) {
  const float o = db_calibration.calibration_offset;
  float v[6] = {1, 4, 9, 16, 25, 36};  // squares: second difference 2, third 0
  float d1[6], d2[6], d3[6];
  std::memcpy(d1, v, sizeof v);
  std::memcpy(d2, v, sizeof v);
  std::memcpy(d3, v, sizeof v);
  diff1_bins(d1, 6);
  diff2_bins(d2, 6);
  diff3_bins(d3, 6);
  EXPECT_FLOAT_EQ(d1[0], o);
  for (int i = 1; i < 6; ++i) EXPECT_FLOAT_EQ(d1[i], o + v[i - 1] - v[i]);
  EXPECT_FLOAT_EQ(d2[0], o);
  EXPECT_FLOAT_EQ(d2[5], o);
  for (int i = 1; i < 5; ++i) EXPECT_FLOAT_EQ(d2[i], o + 2.0f);
  EXPECT_FLOAT_EQ(d3[0], o);
  EXPECT_FLOAT_EQ(d3[4], o);
  EXPECT_FLOAT_EQ(d3[5], o);
  for (int i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(d3[i], o);
  // Lines too short for the difference are all offset, never read past.
  float short_line[2] = {3, 7};
  diff3_bins(short_line, 2);
  EXPECT_FLOAT_EQ(short_line[0], o);
  EXPECT_FLOAT_EQ(short_line[1], o);
}

TEST_F(engine_fixture, RasterAndHistogramTransforms) {
  float bits[32];
  const float samples[2] = {-1.0f, 1.0f};
  bit_raster(samples, bits, 32);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bits[i], 32767.0f) << i;
  for (int i = 16; i < 31; ++i) EXPECT_EQ(bits[i], -32768.0f) << i;
  EXPECT_EQ(bits[31], 32767.0f);
  // A partial sample gives its leading bits only.
  float partial[20];
  for (float& f : partial) f = 7.0f;
  const float two[2] = {0.0f, -32768.0f};
  bit_raster(two, partial, 19);
  EXPECT_EQ(partial[16], 32767.0f);
  EXPECT_EQ(partial[17], -32768.0f);
  EXPECT_EQ(partial[18], -32768.0f);
  EXPECT_EQ(partial[19], 7.0f);

  // One slide can hold 65536 samples of one class: the count must not wrap.
  std::vector<float> loud(65536, 32767.0f);
  std::vector<float> classes(64, -1.0f);
  sample_histogram(loud.data(), classes.data(), 64, 65536);
  EXPECT_EQ(classes[0], 65536.0f);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(classes[i], 0.0f);
  // Class 0 holds the largest values, the last one the most negative.
  const float spread[3] = {32767.0f, 0.0f, -32768.0f};
  sample_histogram(spread, classes.data(), 64, 3);
  EXPECT_EQ(classes[0], 1.0f);
  EXPECT_EQ(classes[32], 1.0f);
  EXPECT_EQ(classes[63], 1.0f);
}

TEST_F(engine_fixture, AutocorrelationFoldsNyquistIntoDc) {
  // +1 -1 +1 ... through the square window: all power at Nyquist; it joins
  // DC, so every lag has the same value instead of alternating signs.
  set_window_type(0);
  rebuild_window(geometry.transform_size);
  new_job(transform_autocorrelation, space_linear);
  for (int i = 0; i < geometry.transform_size; ++i) job.window[i] = (i & 1) ? -1000.0f : 1000.0f;
  run_job(job);
  const float* out = job.transform_output;
  for (int i = 0; i < geometry.transform_size; i += 7) {
    ASSERT_GT(out[i], 0.0f) << i;
    ASSERT_NEAR(out[i] / out[0], 1.0f, 1e-3f) << i;
  }
}

TEST_F(engine_fixture, EverySpaceOfEveryTransformStaysInTheColourRange) {
  // Builders of all 9 x 13 combinations over a noisy two-input signal, also
  // with four bins per column: colours 0..127 everywhere, float lines finite.
  unsigned seed = 11;
  for (int k : {1, 4}) {
    spectro.hz_scale = k;
    for (int t = 1; t < 9; ++t) {
      for (int s = 0; s < 13; ++s) {
        new_job(t, s, 1);
        job.line_length = geometry.transform_bins / k;
        for (int i = 0; i < geometry.transform_size; ++i) {
          seed = seed * 1103515245u + 12345u;
          job.window[i] = (float)((int)(seed >> 16) % 20000 - 10000);
          job.second_window[i] = job.window[i] * 0.5f + 100.0f;
        }
        std::memset(job.color_line, 200, 32768);
        run_job(job);
        for (int c = 0; c < job.line_length; ++c) {
          ASSERT_LE(job.color_line[c], 127) << t << "/" << s << " k " << k << " column " << c;
          ASSERT_TRUE(std::isfinite(job.float_line[c])) << t << "/" << s << " k " << k << " column " << c;
        }
        ASSERT_EQ(job.color_line[job.line_length], 200) << "wrote past the line";
        // Samples that are not numbers still give colours in range.
        job.window[3] = NAN;
        job.window[9] = INFINITY;
        job.second_window[5] = -INFINITY;
        const uint8_t* colors = job.color_line;
        new_job(t, s, 1);
        job.line_length = geometry.transform_bins / k;
        job.window[3] = NAN;
        job.window[9] = INFINITY;
        job.second_window[5] = -INFINITY;
        run_job(job);
        for (int c = 0; c < job.line_length; ++c)
          ASSERT_LE(colors[c], 127) << "bad samples " << t << "/" << s << " column " << c;
        // "group delay" carries them in its previous phase until a reset.
        std::fill_n(buffers[1] + mapping_group_delay_offset, 32768, 0.0f);
      }
    }
  }
}

TEST_F(engine_fixture, LinearAndLogSpacesOfTheRasters) {
  // A sample raster of the slide's samples: linear shows each sample value
  // (0 is the middle colour), the rest of the line is the bottom.
  set_slide_size(100);
  new_job(transform_sample_raster, space_linear);
  for (int i = 0; i < geometry.transform_size; ++i) job.window[i] = 0.0f;
  job.window[0] = 32767.0f;
  run_job(job);
  EXPECT_EQ(color(0), 0);
  EXPECT_EQ(color(1), 64);
  EXPECT_EQ(color(99), 64);
  EXPECT_EQ(color(100), 127);
  new_job(transform_sample_raster, space_logarithmic);
  job.window[0] = 32767.0f;
  run_job(job);
  EXPECT_EQ(color(1), 64);  // 0 is 68 dB down on the log scale too
  EXPECT_LT(color(0), 10);
}

TEST(Redundancy, SameInputOperationAndTransformShareOneMaster) {
  input_mapping_init();
  auto set = [](int m, int x, int transform, int space) {
    input_mapping& a = input_mappings[m];
    a.enabled = 1;
    a.active = transform != 0;
    a.x_channel = x;
    a.transform = transform;
    a.space = space;
    a.second_input = transform == 2 || transform == 3 || transform == 5;
    a.second_channel = a.second_input ? 1 : -1;
  };
  for (int m = 0; m < 9; ++m) set(m, 0, 0, 0);
  set(0, 0, transform_fourier, space_magnitude);
  set(1, 0, transform_fourier, space_phase);
  set(2, 0, transform_fourier, space_group_delay);
  set(3, 1, transform_fourier, space_magnitude);
  set(4, 0, transform_fourier_ratio, space_magnitude);
  set(5, 0, transform_fourier_ratio, space_magnitude);
  set(6, 0, transform_complex_fourier, space_magnitude);
  set(7, 0, transform_complex_fourier, space_re);
  set(8, 0, transform_complex_fourier, space_im);
  input_mappings[8].second_channel = 2;
  calc_redundancy(0);
  const int expected[9] = {0, 0, 0, -1, -1, -1, 6, 6, -1};
  for (int m = 0; m < 9; ++m) EXPECT_EQ(input_mappings[m].master, expected[m]) << m;
  EXPECT_EQ(hilbert_lookahead, 0);
  set_mapping_operation(3, operation_hilbert);
  calc_redundancy(0);
  EXPECT_EQ(hilbert_lookahead, 1);
  set_mapping_operation(3, 0);
  input_mapping_init();
}

}  // namespace
