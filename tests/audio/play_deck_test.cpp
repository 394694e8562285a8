// The play deck's slider and readout arithmetic, and the pan pad's matrix
// placements, without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/audio_config.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "engine/stream_settings.h"

TEST(play_deck_arithmetic, speed_slider_both_ways) {
  struct row {
    int v;
    double speed;
  } rows[] = {{-128, 1.0 / 128.0}, {-64, 0.5}, {-1, 127.0 / 128.0}, {0, 1.0},
              {64, 2.0},           {96, 4.0},  {120, 16.0},         {128, 16.0}};
  for (const row& r : rows) EXPECT_DOUBLE_EQ(deck_speed_from_slider(r.v), r.speed) << r.v;
  struct back {
    double speed;
    int v;
  } backs[] = {{1.0, 0}, {0.5, -64}, {2.0, 64}, {16.0, 120}, {1.0 / 128.0, -127}, {1.0 / 256.0, -128}, {1.5, 43}};
  for (const back& b : backs) EXPECT_EQ(deck_slider_from_speed(b.speed), b.v) << b.speed;
}

TEST(play_deck_arithmetic, pitch_scale_slider_both_ways) {
  EXPECT_DOUBLE_EQ(deck_scale_from_slider(0), 1.0);
  EXPECT_DOUBLE_EQ(deck_scale_from_slider(1024), 8.0);
  EXPECT_DOUBLE_EQ(deck_scale_from_slider(-1024), 0.125);
  EXPECT_NEAR(deck_scale_from_slider(341), 2.0, 0.002);
  for (int v : {-1024, -500, -1, 0, 1, 341, 1024}) EXPECT_EQ(deck_slider_from_scale(deck_scale_from_slider(v)), v);
  EXPECT_EQ(deck_slider_from_scale(64.0), 1024);  // clamped
  EXPECT_EQ(deck_slider_from_scale(0.0), 0);
}

TEST(play_deck_arithmetic, hertz_to_even_steps) {
  // nearest(hz x 2048 / rate), then down to even (toward zero).
  EXPECT_EQ(deck_steps_from_hz(1000.0, 44100.0), 46);   // 46.44
  EXPECT_EQ(deck_steps_from_hz(500.0, 44100.0), 22);    // 23.22 -> 23 -> 22
  EXPECT_EQ(deck_steps_from_hz(-500.0, 44100.0), -22);
  EXPECT_EQ(deck_steps_from_hz(440.0, 0.0), 0);
}

TEST(play_deck_arithmetic, position_slider_over_the_selection) {
  // Selection [1000, 2024]: the slider runs from the end (0) to the start.
  EXPECT_EQ(deck_position_from_slider(1000, 2024, 0), 2024);
  EXPECT_EQ(deck_position_from_slider(1000, 2024, 1024), 1000);
  EXPECT_EQ(deck_position_from_slider(1000, 2024, 512), 1512);
  EXPECT_EQ(deck_slider_from_position(1000, 2024, 1512), 512);
  EXPECT_EQ(deck_slider_from_position(1000, 2024, 3000), 0);    // above the end
  EXPECT_EQ(deck_slider_from_position(1000, 2024, 10), 1024);   // below the start
  // Long selections divide the length first.
  EXPECT_EQ(deck_position_from_slider(0, 2097152, 1), 2097152 - 2048);
  EXPECT_EQ(deck_slider_from_position(0, 2097152, 2097152 - 2048), 1);
}

TEST(play_deck_arithmetic, readouts) {
  char t[32];
  deck_shift_text(0, 44100.0, t, sizeof t);
  EXPECT_EQ(std::string(t), "+00000Hz");
  deck_shift_text(0, 16000.0, t, sizeof t);
  EXPECT_EQ(std::string(t), "+0000Hz");
  deck_shift_text(-100, 48000.0, t, sizeof t);
  EXPECT_EQ(std::string(t), "-02344Hz");
  deck_filter_text(768, 44100.0, t, sizeof t);
  EXPECT_EQ(std::string(t), "16538 Hz");
  deck_filter_text(256, 8000.0, t, sizeof t);
  EXPECT_EQ(std::string(t), "1000 Hz");
}

TEST(play_deck_pan_pad, places_and_matrix) {
  init_play_engine();
  play_effects.mono_mix_down = 0;
  play_effects.surround_matrix = 1;
  set_pan_layout(1);
  EXPECT_EQ(play_deck_state.pan_dots, 1);
  EXPECT_EQ(pan_pixel_x(play_effects.pan_x[0]), 21);
  EXPECT_EQ(pan_pixel_y(play_effects.pan_y[0]), 0);
  // "S": the bottom centre, all surround.
  pan_button(4);
  EXPECT_EQ(pan_pixel_x(play_effects.pan_x[0]), 21);
  EXPECT_EQ(pan_pixel_y(play_effects.pan_y[0]), 39);
  EXPECT_NEAR(matrix_blocks[0].c, std::sqrt(0.5), 1e-6);
  EXPECT_FLOAT_EQ(matrix_blocks[0].a, 0.0f);
  EXPECT_FLOAT_EQ(matrix_blocks[0].b, 0.0f);
  // "L" and "R" corners.
  pan_button(1);
  EXPECT_FLOAT_EQ(matrix_blocks[0].a, 1.0f);
  EXPECT_FLOAT_EQ(matrix_blocks[0].b, 0.0f);
  EXPECT_FLOAT_EQ(matrix_blocks[0].c, 0.0f);
  // A jump of 2 restarts the outputs smoothly; a nudge does not.
  output_settings.output_mode = output_stdout;
  play_outputs[0].smooth_restart = 0;
  pan_button(3);
  EXPECT_FLOAT_EQ(matrix_blocks[0].b, 1.0f);
  EXPECT_EQ(play_outputs[0].smooth_restart, 1);
  play_outputs[0].smooth_restart = 0;
  nudge_pan_dot(-1, 0);
  EXPECT_NEAR(play_effects.pan_x[0], 0.95f, 1e-6);
  EXPECT_EQ(play_outputs[0].smooth_restart, 0);
  // The pointer: (px - 7.5 - 21) / 21, -(py - 7.5 - 19.5) / 19.5.
  pan_dot_to_pointer(28, 47);
  EXPECT_NEAR(play_effects.pan_x[0], -0.5 / 21.0, 1e-6);
  EXPECT_NEAR(play_effects.pan_y[0], -1.0, 1e-6);
  // Two dots: next_pan_dot alternates; under mono mix-down one dot only.
  set_pan_layout(2);
  EXPECT_EQ(play_deck_state.pan_dots, 2);
  EXPECT_FLOAT_EQ(play_effects.pan_x[0], -1.0f);
  EXPECT_FLOAT_EQ(play_effects.pan_x[1], 1.0f);
  play_deck_state.pan_current = 0;
  EXPECT_EQ(next_pan_dot(), 1);
  EXPECT_EQ(next_pan_dot(), 0);
  play_effects.mono_mix_down = 1;
  set_pan_layout(2);
  EXPECT_EQ(play_deck_state.pan_dots, 1);
  EXPECT_EQ(next_pan_dot(), 0);
  EXPECT_EQ(next_pan_dot(), 0);
  set_pan_layout(3);
  EXPECT_EQ(play_effects.pan_layout, 0);
  play_effects.mono_mix_down = 0;
  output_settings.output_mode = output_none;
}

TEST(play_deck_calls, piano_setters_keep_even_clamped_steps) {
  // Headless: the deck is not built; only the settings move.
  play_effects.lpf = play_effects.hpf = 0;
  set_filters_hz(1000.0, 500.0);
  const double rate = play_spectrum_rate();
  EXPECT_EQ(play_effects.lpf, deck_steps_from_hz(1000.0, rate));
  EXPECT_EQ(play_effects.lpf % 2, 0);
  EXPECT_EQ(play_effects.hpf % 2, 0);
  set_filters_hz(1e9, -30.0);
  EXPECT_EQ(play_effects.lpf, 1024);
  EXPECT_EQ(play_effects.hpf, 0);
  set_pitch_shift_hz(-1e9);
  EXPECT_EQ(play_effects.pitch_shift, -1024);
  set_pitch_shift_hz(0.0);
  EXPECT_EQ(play_effects.pitch_shift, 0);
  set_filter_toggles(1);
  EXPECT_EQ(play_effects.lpf_on, 1);
  EXPECT_EQ(play_effects.hpf_on, 1);
  set_filter_toggles(0);
  EXPECT_EQ(play_effects.lpf_on + play_effects.hpf_on, 0);
  // The clip light holds for 35 calls.
  show_clip(3);
  EXPECT_EQ(play_deck_state.clip_lit, 1);
  for (int i = 0; i < 34; ++i) show_clip(0);
  EXPECT_EQ(play_deck_state.clip_lit, 1);
  show_clip(0);
  EXPECT_EQ(play_deck_state.clip_lit, 0);
}

TEST(play_needle_follower, stretching_up_and_down) {
  // Up: linear interpolation over b + 1 samples.
  const float v[5] = {0.0f, 4.0f, 8.0f, 12.0f, 16.0f};
  float out[8];
  stretch_block_linear(v, 4, out, 8);
  const float up[8] = {0, 2, 4, 6, 8, 10, 12, 14};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], up[i]) << i;
  // Down: the mean of each share.
  const float w[8] = {1, 3, 5, 7, 9, 11, 13, 15};
  stretch_block_linear(w, 8, out, 4);
  const float down[4] = {2, 6, 10, 14};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], down[i]) << i;
  // Equal lengths copy; nothing gives silence.
  stretch_block_linear(w, 8, out, 8);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], w[i]);
  stretch_block_linear(w, 0, out, 8);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], 0.0f);
}

TEST(play_display_following, heard_position_clamped_or_wrapped) {
  init_play_engine();
  play_engine.range_start = 1000;
  play_engine.range_end = 11000;
  play_engine.latency_frames = 4096;
  play_engine.block_frames = 1024;
  struct row {
    int reverse, clamp, p, shown;
  } rows[] = {
      {0, 0, 5000, 9096},             // forward: older by the latency
      {0, 1, 8000, 11000},            // past the end: clamped
      {0, 0, 8000, 12096 - 11000 + 1000},  // or wrapped
      {1, 0, 8000, 3904},             // reverse: newer by the latency
      {1, 1, 3000, 2024},             // clamped at the start plus a block
      {1, 0, 3000, 11000 - (1000 - (3000 - 4096))},
  };
  for (const row& r : rows) {
    play_reverse = r.reverse;
    play_engine.cursor_clamp = r.clamp;
    EXPECT_EQ(shown_play_position(r.p), r.shown) << r.reverse << " " << r.clamp << " " << r.p;
  }
  play_reverse = 0;
}
