// Engine geometry: slide clamping and rescaling, the browse line batch, the
// jump step, the transform rates, the colour scale, the level factors, the
// early ring wrap and the window pointers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "analysis/drift_integrator.h"
#include "audio/audio_config.h"
#include "app/apply_options.h"
#include "core/display_settings.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/input_readers.h"
#include "engine/channel_decimators.h"
#include "engine/pipeline.h"
#include "engine/window_functions.h"
#include "app/shared_state_reset.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/mapping_buffer.h"
#include "engine/stream_settings.h"

namespace {

// Every test starts from reset shared state and geometry, with the nine mappings set up again by
// input_mapping_init. TearDown frees any analysis buffer a test allocated and nulls the pointer
// before the next init. It also puts the run mode back to pause, so a test that switched to
// recording does not leave that behind.
struct geometry_fixture : ::testing::Test {
  void SetUp() override {
    reset_shared_state();
    reset_engine_geometry();
    input_mapping_init();
  }
  void TearDown() override {
    for (input_mapping& m : input_mappings) {
      std::free(m.analysis_buffer);
      m.analysis_buffer = nullptr;
    }
    reset_engine_geometry();
    input_mapping_init();
    set_run_mode_pause();
  }
};

using slide = geometry_fixture;

TEST_F(slide, clamps_to_one_and_the_window_length) {
  struct slide_case {
    int size, complex_on, request, expected;
  };
  // A request below one gives 1, and one above the transform size gives the size. With
  // complex_spectrum on, the cap is half the size: 2000 at 2048 gives 1024, and 65536 at 65536
  // gives 32768.
  const slide_case cases[] = {
      {2048, 0, 0, 1},       {2048, 0, -5, 1},     {2048, 0, 108, 108},
      {2048, 0, 2048, 2048}, {2048, 0, 2049, 2048}, {2048, 1, 2000, 1024},  // complex: N / 2
      {128, 0, 100000, 128}, {65536, 1, 65536, 32768},
  };
  for (const slide_case& c : cases) {
    set_transform_size(c.size);
    geometry.complex_spectrum = c.complex_on;
    EXPECT_EQ(clamp_slide_size(c.request), c.expected) << c.size << " " << c.request;
  }
}

TEST_F(slide, rescaling_keeps_an_out_of_range_slide_when_nothing_changes) {
  set_transform_size(1024);
  geometry.slide_size = 5000;  // out of range on purpose
  // When the new and old values are equal the slide is left untouched, even at 5000, which is out
  // of range for a size of 1024.
  rescale_slide_size(2048, 2048);
  EXPECT_EQ(geometry.slide_size, 5000);
  rescale_slide_size_float(1.5f, 1.5f);
  EXPECT_EQ(geometry.slide_size, 5000);

  struct rescale_case {
    int start, new_value, old_value, expected;
  };
  // The slide is scaled by new/old and rounded: 108 x 4096/2048 = 216 and 108 x 1024/2048 = 54.
  // Then 3/2 = 1.5 and 5/2 = 2.5 both give 2. 1/4 = 0.25 is held at the lower bound 1, and 1000 x
  // 8 = 8000 is capped at the size of 1024 set above.
  const rescale_case cases[] = {
      {108, 4096, 2048, 216}, {108, 1024, 2048, 54}, {3, 1, 2, 2},  // 1.5 rounds to even
      {5, 1, 2, 2},           {1, 1, 4, 1},          {1000, 8, 1, 1024},
  };
  for (const rescale_case& c : cases) {
    geometry.slide_size = c.start;
    rescale_slide_size(c.new_value, c.old_value);
    EXPECT_EQ(geometry.slide_size, c.expected) << c.start << " " << c.new_value << "/" << c.old_value;
  }
  geometry.slide_size = 100;
  // 100 x 44100 / 48000 = 91.875, which rounds to 92.
  rescale_slide_size_float(44100.0f, 48000.0f);
  EXPECT_EQ(geometry.slide_size, 92);
}

TEST(line_batch, follows_size_threads_pipeline_and_auto_drift) {
  struct batch_case {
    int size, threads, pipeline, paths, expected;
  };
  // With no threads and no paths, the batch halves each time the size doubles, from 1024:32 down
  // to 32768:1, with 128 and 256 both giving 128. At 2048, 4 threads with pipeline 8 raise it to
  // 64, while 1 thread with pipeline 2 stays at 16. Sixteen paths halve it to 8, seven leave 16
  // and 200 drop it to 1. At 128, two threads with 8 paths give 256, above the inline 128.
  const batch_case cases[] = {
      {2048, 4, 8, 0, 64},  {2048, 1, 2, 0, 16},   {65536, 0, 1, 0, 1}, {128, 0, 1, 0, 128},
      {256, 0, 1, 0, 128},  {512, 0, 1, 0, 64},    {1024, 0, 1, 0, 32}, {4096, 0, 1, 0, 8},
      {8192, 0, 1, 0, 4},   {16384, 0, 1, 0, 2},   {32768, 0, 1, 0, 1}, {2048, 0, 1, 16, 8},
      {2048, 0, 1, 7, 16},  {2048, 0, 1, 200, 1},  {32768, 8, 64, 0, 64}, {128, 2, 1, 8, 256},
  };
  for (const batch_case& c : cases)
    EXPECT_EQ(line_batch_for(c.size, c.threads, c.pipeline, c.paths), c.expected)
        << c.size << " " << c.threads << " " << c.pipeline << " " << c.paths;
}

using rates = geometry_fixture;

TEST_F(rates, jump_step_is_one_in_pause_and_follows_the_interrupt_rate_while_recording) {
  // A setting of -1 leaves the step to be derived, and in pause the derived step is 1.
  geometry.jump_step_setting = -1;
  set_run_mode_pause();
  update_jump_step();
  EXPECT_EQ(geometry.jump_step, 1);
  geometry.jump_step_setting = 300;  // given: used unchanged, even above 256
  update_jump_step();
  EXPECT_EQ(geometry.jump_step, 300);

  struct jump_case {
    float fft_rate;
    double target;
    int expected;
  };
  // With 1000 lines per second and 40 interrupts per second the step is 24. 480 / 120 gives 4. A
  // million lines over 10 is capped at 256. A rate below the target, a zero target and a negative
  // target each give 1.
  const jump_case cases[] = {
      {1000.0f, 40.0, 24}, {1000.0f, 0.0, 1},  {10.0f, 40.0, 1},
      {1.0e6f, 10.0, 256}, {480.0f, 120.0, 4}, {1000.0f, -5.0, 1},
  };
  for (const jump_case& c : cases)
    EXPECT_EQ(jump_step_for(c.fft_rate, c.target), c.expected) << c.fft_rate << " " << c.target;

  // Recording from devices at 1000 lines per second, 40 interrupts per second.
  geometry.jump_step_setting = -1;
  // 48000 / 48 = 1000 lines per second against 40 interrupts per second, the first case above, so
  // recording gives 24.
  sample_rate = 48000.0;
  geometry.slide_size = 48;
  output_settings.interrupts_per_second = 40.0;
  set_run_mode_record();
  update_jump_step();
  EXPECT_EQ(geometry.jump_step, 24);
}

TEST_F(rates, transform_rate_counts_mappings_with_their_own_transform) {
  sample_rate = 48000.0;
  geometry.slide_size = 100;
  // All three are Fourier mappings. A1 and A2 compute their own transform, and A3 names A1 as its
  // master.
  for (int i = 0; i < 3; ++i) {
    input_mappings[i].enabled = 1;
    input_mappings[i].active = 1;
    input_mappings[i].transform = transform_fourier;
    input_mappings[i].master = i == 2 ? 0 : -1;  // the third reuses the first
  }
  // The line rate is 48000 / 100 = 480 per second. The transform rate counts only the two mappings
  // without a master: 2 x 480 = 960.
  EXPECT_FLOAT_EQ(compute_fft_rate(), 480.0f);
  EXPECT_FLOAT_EQ(geometry.transform_rate, 960.0f);
  // 0.96 x (960 - 4) = 917.76, less a half, rounded
  EXPECT_EQ(geometry.transform_rate_floor, 917);
}

using scales = geometry_fixture;

TEST_F(scales, colour_scale_maps_full_scale_to_colour_0_and_the_aperture_floor_to_127) {
  db_calibration.full_scale_level = 20.0f;
  db_calibration.calibration_scale = 0.0441f;
  colors.aperture_upper_db = 0;
  colors.aperture_lower_db = -136;
  // D = 20 and S = 0.0441 with a 0 to -136 dB aperture.
  update_color_scale();
  const float d = 20.0f, s = 0.0441f;
  // With the default aperture each pair is (X, k).
  EXPECT_FLOAT_EQ(geometry.color_scale[color_scale_magnitude].offset, d);
  EXPECT_FLOAT_EQ(geometry.color_scale[color_scale_magnitude].scale, 128.0f * s);
  // The phase scale spans 2 pi over 128 steps (2 pi x 20.371832 is about 128). By the index checks
  // below, -pi lands on 0, 0 on 64 and pi on 127.
  EXPECT_FLOAT_EQ(geometry.color_scale[color_scale_phase].scale, -20.371832f);
  EXPECT_FLOAT_EQ(geometry.color_scale[color_scale_linear].offset, 32767.0f);
  EXPECT_FLOAT_EQ(geometry.color_scale[color_scale_log].scale, 2.064516f);
  EXPECT_FLOAT_EQ(geometry.color_scale[color_scale_histogram_log].scale, 7.757576f);

  // A value v in log2 power units lies (v - D) x 136 S dB from full scale.
  auto index = [](const color_scale_pair& p, float v) {
    // The colour index is rint((offset - v) x scale), clamped to 0..127. Levels above the top
    // therefore go to colour 0, and levels below the floor to 127.
    const float r = std::rint((p.offset - v) * p.scale);
    return r < 0 ? 0 : r > 127 ? 127 : static_cast<int>(r);
  };
  const color_scale_pair& mag = geometry.color_scale[color_scale_magnitude];
  // This inverts the magnitude mapping: v = D + dB / (136 S). With the default pair, the index
  // becomes rint(-dB x 128 / 136), so -136 dB gives 128, clamped to 127.
  auto level_at_db = [&](float db) { return d + db / (136.0f * s); };
  EXPECT_EQ(index(mag, level_at_db(0.0f)), 0);
  EXPECT_EQ(index(mag, level_at_db(-60.0f)), 56);  // 60 x 128 / 136 = 56.47
  EXPECT_EQ(index(mag, level_at_db(-136.0f)), 127);
  EXPECT_EQ(index(mag, level_at_db(-200.0f)), 127);
  EXPECT_EQ(index(mag, level_at_db(+10.0f)), 0);
  const color_scale_pair& phase = geometry.color_scale[color_scale_phase];
  EXPECT_EQ(index(phase, -3.14159265f), 0);
  EXPECT_EQ(index(phase, 0.0f), 64);
  EXPECT_EQ(index(phase, 3.14159265f), 127);

  // A narrower aperture: -20 dB is the top, -80 dB the bottom.
  colors.aperture_upper_db = -20;
  colors.aperture_lower_db = -80;
  // The 60 dB from -20 to -80 now span the 128 steps. -50 dB is 30 below the top, and 30 x 128 /
  // 60 = 64.
  update_color_scale();
  const color_scale_pair& narrow = geometry.color_scale[color_scale_magnitude];
  EXPECT_EQ(index(narrow, level_at_db(-20.0f)), 0);
  EXPECT_EQ(index(narrow, level_at_db(-50.0f)), 64);
  EXPECT_EQ(index(narrow, level_at_db(-80.0f)), 127);
  EXPECT_EQ(index(narrow, level_at_db(-10.0f)), 0);

  // A closed aperture never divides by zero.
  colors.aperture_upper_db = colors.aperture_lower_db = -30;
  // Upper equal to lower gives a zero-width aperture. Every pair must still come out finite.
  update_color_scale();
  for (const color_scale_pair& p : geometry.color_scale) {
    EXPECT_TRUE(std::isfinite(p.offset));
    EXPECT_TRUE(std::isfinite(p.scale));
  }
  // The default aperture is put back for the tests that follow.
  colors.aperture_upper_db = 0;
  colors.aperture_lower_db = -136;
}

TEST_F(scales, level_factors_follow_the_panel_height) {
  db_calibration.full_scale_level = 16.0f;
  db_calibration.calibration_scale = 0.05f;
  spectro.panel_height = 101;
  average_window_state.plot_height = 200;
  average_window_state.db_zoom = 2.0f;
  // The expected factors use p = 100, one less than the panel height of 101, and g = 400, the plot
  // height of 200 times the dB zoom of 2. Entry i of each array is the factor for colour scale i.
  update_display_scales();
  const float p = 100.0f, g = 400.0f;
  const float panel[] = {p * 0.05f, p * -0.15915494f, p / 32.0f, p / 65534.0f, p / 62.0f, p / 16.5f};
  const float average[] = {g * 0.05f, g * -0.15915494f, g * 0.05f * 0.5f,
                           g / 65534.0f, g / 62.0f, g / 16.5f};
  for (int i = 0; i < color_scale_count; ++i) {
    EXPECT_FLOAT_EQ(geometry.panel_level_factors[i], panel[i]) << i;
    EXPECT_FLOAT_EQ(geometry.average_level_factors[i], average[i]) << i;
  }
}

TEST_F(scales, transform_tables_set_power_norm_and_phase_delay_weights) {
  EXPECT_EQ(build_transform_tables(1024), 1);
  // The power norm is 1 / (N x N) / 32767 for N = 1024.
  EXPECT_FLOAT_EQ(geometry.power_norm, 1.0f / (1024.0f * 1024.0f) / 32767.0f);
  EXPECT_EQ(transform_fft_plan.n, 1024);
  EXPECT_EQ(phase_delay_weights[0], 0.0f);
  EXPECT_FLOAT_EQ(phase_delay_weights[1], -1.0f);
  // Weight k is log(k) / log(N) - 1. That is -1 at k = 1, rising towards 0 at N - 1, while index 0
  // is exactly 0.
  EXPECT_NEAR(phase_delay_weights[32], std::log(32.0) / std::log(1024.0) - 1.0, 1e-6);
  EXPECT_NEAR(phase_delay_weights[1023], 0.0, 2e-4);
  // Sizes that are not transform sizes are refused and change nothing.
  EXPECT_EQ(build_transform_tables(1000), 0);
  EXPECT_EQ(build_transform_tables(0), 0);
  EXPECT_EQ(build_transform_tables(-64), 0);
  EXPECT_EQ(transform_fft_plan.n, 1024);
  EXPECT_EQ(build_transform_tables(32768), 1);
  EXPECT_EQ(transform_fft_plan.n, 32768);
  // The tables are rebuilt at the reset geometry's size, so later tests do not find the 32768
  // plan.
  build_transform_tables(geometry.transform_bins);
}

using resets = geometry_fixture;

TEST_F(resets, a_slide_in_the_last_slide_of_the_ring_wraps_it_at_once) {
  sample_rings.ring_size = 100000;
  geometry.slide_size = 108;
  sample_rings.ring_write_pos = 99950;
  sample_rings.ring_wrap_end = 0;
  // From 99950, a slide of 108 would run to 100058, past the ring size of 100000. The write
  // position wraps to 0 at once, and wrap_end keeps 99950.
  apply_slide_size(0, 0);
  EXPECT_EQ(sample_rings.ring_write_pos, 0);
  EXPECT_EQ(sample_rings.ring_wrap_end, 99950);
  // Anywhere earlier nothing moves.
  sample_rings.ring_write_pos = 5000;
  // From 5000 a full slide fits, so neither the position nor the earlier wrap_end changes.
  apply_slide_size(0, 0);
  EXPECT_EQ(sample_rings.ring_write_pos, 5000);
  EXPECT_EQ(sample_rings.ring_wrap_end, 99950);
}

TEST_F(resets, decimator_levels_follow_the_decimation) {
  const int factors[] = {1, 2, 4, 8, 4096, 0, -4};
  // A power-of-two factor above one needs log2 + 1 levels: 2 gives 2, 8 gives 4 and 4096 = 2^12
  // gives 13. One, zero and negative factors need none.
  const int levels[] = {0, 2, 3, 4, 13, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(decimator_levels(factors[i]), levels[i]) << factors[i];
}

TEST_F(resets, decimators_reset_only_the_levels_in_use_of_the_channels_asked) {
  // Both stages of every level of the first three channels are marked with a 1 in the first
  // history slot, so a reset shows as a 0.
  auto dirty = [] {
    for (int c = 0; c < 3; ++c)
      for (int l = 0; l < decimation_level_count; ++l) {
        channel_decimators[c].first[l].history[0] = 1.0f;
        channel_decimators[c].second[l].history[0] = 1.0f;
      }
  };
  dirty();
  input_config.decimate_by = 1;
  reset_decimators(input_channel_max);
  EXPECT_EQ(channel_decimators[0].first[0].history[0], 1.0f);  // no decimation: untouched
  input_config.decimate_by = 8;
  // Decimating by 8 uses four levels, so only levels 0 to 3 of channels 0 and 1 are cleared.
  // Channel 2 and the higher levels keep their mark.
  reset_decimators(2);
  for (int c = 0; c < 3; ++c)
    for (int l = 0; l < decimation_level_count; ++l) {
      const float expected = c < 2 && l < 4 ? 0.0f : 1.0f;
      EXPECT_EQ(channel_decimators[c].first[l].history[0], expected) << c << " " << l;
      EXPECT_EQ(channel_decimators[c].second[l].history[0], expected) << c << " " << l;
    }
  input_config.decimate_by = 1;
  // A channel count past input_channel_max is clamped. With 4096, the 13 levels reach index 12, so
  // channel 2's level 12 is cleared.
  reset_decimators(input_channel_max + 5);  // beyond the channels: clamped
  input_config.decimate_by = 4096;
  reset_decimators(input_channel_max + 5);
  EXPECT_EQ(channel_decimators[2].first[12].history[0], 0.0f);
  input_config.decimate_by = 1;
}

TEST_F(resets, window_pointers_sit_in_the_fixed_or_the_sliding_area) {
  input_mappings[0].analysis_buffer = static_cast<float*>(std::calloc(mapping_buffer_floats, 4));
  ASSERT_NE(input_mappings[0].analysis_buffer, nullptr);
  float* b = input_mappings[0].analysis_buffer;
  // With the last argument 1, the windows sit at fixed offsets b + 2048 and b + 4096. With 0, each
  // window ends at b + 4096 + 65536, starting its own length before that.
  reset_window_pointers(2048, 1024, 1);
  EXPECT_EQ(input_mappings[0].first_window, b + 2048);
  EXPECT_EQ(input_mappings[0].second_window, b + 4096);
  reset_window_pointers(2048, 1024, 0);
  EXPECT_EQ(input_mappings[0].first_window, b + 4096 + 65536 - 2048);
  EXPECT_EQ(input_mappings[0].second_window, b + 4096 + 65536 - 1024);
  // Lengths beyond the sliding area stay inside it.
  reset_window_pointers(1 << 20, -7, 0);
  EXPECT_EQ(input_mappings[0].first_window, b + 4096);
  EXPECT_EQ(input_mappings[0].second_window, b + 4096 + 65536);
  // Mapping 1 has no buffer, so its pointer stays null.
  EXPECT_EQ(input_mappings[1].first_window, nullptr);
}

}  // namespace
