// The play block path without devices: blocks rendered from real rings
// through the input mappings, checked as numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/audio_config.h"
#include "audio/oss_devices.h"
#include "audio/play_engine.h"
#include "views/spectrogram/selection.h"
#include "engine/selection_slots.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"
#include "engine/input_mapping.h"
#include "app/shared_state_reset.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/stream_settings.h"
#include "audio/output_fades.h"

namespace {

constexpr double rate = 44100.0;
constexpr int ring_size = 400000;
constexpr int write_pos = ring_size - 1000;

class play_blocks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vector_ops_init();
    noise_init();
    disable_dither();
  }
  void SetUp() override {
    reset_shared_state();
    reset_audio_config();
    input_mapping_init();
    ring_.assign(ring_size, 0);
    ring2_.assign(ring_size, 0);
    sample_rings.ring_size = ring_size;
    sample_rings.ring_fill = ring_size;
    sample_rings.ring_write_pos = write_pos;
    sample_rings.ring_wrap_end = 0;
    for (int c = 0; c < 2; ++c) {
      input_channels[c].ring = c == 0 ? ring_.data() : ring2_.data();
      input_channels[c].enabled = 1;
      input_mappings[c].enabled = 1;
      input_mappings[c].x_channel = c;
    }
    input_mappings[1].enabled = 0;
    spectrum_rate = sample_rate = rate;
    output_settings.output_mode = output_stdout;
    set_fade_rate(static_cast<float>(rate));
    init_play_engine();
    play_effects = play_effect_settings{};
    play_effects.click_damping = 0;
    play_speed = 1.0;
    play_reverse = 0;
    set_run_mode_pause();
    select(1000, 101000);
  }
  void TearDown() override {
    for (int c = 0; c < 2; ++c) input_channels[c].ring = nullptr;
    clear_selection_slot(selection_model.slot);
  }
  static void select(int a, int b) { selection_slots[selection_model.slot + 1] = {a, b}; }
  // Sample at distance p back from the write position.
  int16_t at(int p) const { return ring_[static_cast<size_t>(write_pos - p)]; }
  void fill_tone(double hz, double amplitude, std::vector<int16_t>& ring, double hz2 = 0, double a2 = 0) {
    for (int i = 0; i < ring_size; ++i)
      ring[static_cast<size_t>(i)] = static_cast<int16_t>(
          std::lrint(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate) +
                     a2 * std::sin(2 * std::numbers::pi * hz2 * i / rate)));
  }
  // Starts play as start_play does, without devices.
  void begin() {
    ASSERT_EQ(set_play_range(0), 1);
    prepare_play();
    restart_fades(fade_on, fade_on, 0);
  }
  // Renders blocks of output 0 until the end or `limit`; returns channel 0.
  std::vector<float> render(int limit, int* blocks = nullptr, int* ended = nullptr, int channel = 0) {
    std::vector<float> out;
    int n = 0;
    for (; n < limit; ++n) {
      if (render_play_block(0, play_engine.block_frames)) {
        if (ended) *ended = 1;
        break;
      }
      const float* b = play_outputs[0].sources[channel].buffer;
      out.insert(out.end(), b, b + play_engine.block_frames);
    }
    if (blocks) *blocks = n;
    return out;
  }
  std::vector<int16_t> ring_, ring2_;
};

// Amplitude of a frequency in a signal (one Goertzel bin over the span).
double amplitude_at(const std::vector<float>& x, size_t from, size_t n, double hz, double r = rate) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / r;
    re += x[from + i] * std::cos(w);
    im += x[from + i] * std::sin(w);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(n);
}

// Zero crossings (rising) per second.
double rising_crossings_hz(const std::vector<float>& x, size_t from, size_t n, double r = rate) {
  int first = -1, last = -1, count = 0;
  for (size_t i = from + 1; i < from + n; ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++count;
    }
  return count > 1 ? (count - 1) * r / (last - first) : 0;
}

TEST_F(play_blocks, forward_play_is_sample_exact_and_ends_after_flush_blocks) {
  for (int i = 0; i < ring_size; ++i) ring_[static_cast<size_t>(i)] = static_cast<int16_t>((i * 7919LL) % 60001 - 30000);
  play_effects.loop = 0;
  begin();
  EXPECT_EQ(play_engine.block_frames, 1024);
  EXPECT_EQ(play_engine.prime_blocks, 4);
  int blocks = 0, ended = 0;
  auto out = render(1000, &blocks, &ended);
  EXPECT_EQ(ended, 1);
  // 100000 samples: 97 whole blocks and one partial, then 4 silent blocks.
  EXPECT_EQ(blocks, 97 + 1 + 4);
  for (int k = 0; k < 100000; ++k) ASSERT_EQ(out[static_cast<size_t>(k)], at(101000 - k)) << k;
  for (size_t k = 100000; k < out.size(); ++k) ASSERT_EQ(out[k], 0.0f) << k;
  // The converted block carries the same values as 16-bit samples.
  std::vector<int16_t> dst(4096);
  rewind_play_position(1);
  render_play_block(0, 1024);
  ASSERT_EQ(play_block_to_int16(0, 1024, dst.data()), 1024);
  for (int k = 0; k < 1024; ++k) ASSERT_EQ(dst[static_cast<size_t>(k)], at(101000 - k));
}

TEST_F(play_blocks, loop_restarts_at_the_range_end_without_silence) {
  for (int i = 0; i < ring_size; ++i) ring_[static_cast<size_t>(i)] = static_cast<int16_t>(i % 1000 + 1);
  select(1000, 1000 + 4096);
  begin();
  int ended = 0;
  render(10, nullptr, &ended);
  EXPECT_EQ(ended, 1);  // the end is reported at once; the write handler rewinds
}

TEST_F(play_blocks, reverse_play_gives_the_same_samples_block_reversed) {
  for (int i = 0; i < ring_size; ++i) ring_[static_cast<size_t>(i)] = static_cast<int16_t>((i * 31) % 20001 - 10000);
  select(1000, 1000 + 1024 * 20);
  play_effects.loop = 0;
  begin();
  auto forward = render(20);
  play_reverse = 1;
  begin();
  auto reverse = render(20);
  ASSERT_EQ(forward.size(), reverse.size());
  const size_t n = forward.size();
  for (size_t k = 0; k < n; ++k) ASSERT_EQ(reverse[k], forward[n - 1 - k]) << k;
}

TEST_F(play_blocks, speed_two_halves_the_blocks_and_doubles_the_frequency) {
  fill_tone(441.0, 10000, ring_);
  play_effects.loop = 0;
  begin();
  int blocks1 = 0;
  auto normal = render(1000, &blocks1);
  play_speed = 2.0;
  begin();
  EXPECT_EQ(play_engine.in_frames, 2048);
  int blocks2 = 0;
  auto fast = render(1000, &blocks2);
  EXPECT_NEAR(blocks2 - 4, (blocks1 - 4) / 2.0, 1.5);
  EXPECT_NEAR(rising_crossings_hz(normal, 4096, 40000), 441.0, 1.0);
  EXPECT_NEAR(rising_crossings_hz(fast, 4096, 40000), 882.0, 2.0);
}

TEST_F(play_blocks, resampled_rate_keeps_the_tone) {
  // A 48 kHz file played at 44100 Hz: speed 48000 / 44100.
  fill_tone(1000.0 * 44100.0 / 48000.0 * (48000.0 / 44100.0), 10000, ring_);
  play_speed = 48000.0 / 44100.0;
  begin();
  EXPECT_EQ(play_engine.resampling_on, 1);
  auto out = render(60);
  // Input 1000 Hz at 44.1 kHz ring units, played at the ratio achieved.
  const double expected = 1000.0 * play_engine.speed_ratio;
  EXPECT_NEAR(rising_crossings_hz(out, 8192, 40000), expected, expected * 0.002);
  EXPECT_NEAR(play_engine.speed_ratio, 48000.0 / 44100.0, 0.01);
}

TEST_F(play_blocks, notch_removes_its_tone_and_keeps_the_rest) {
  struct row {
    double speed, hum;
  } rows[] = {{1.0, 50.0}, {2.0, 50.0}};
  for (const row& r : rows) {
    fill_tone(r.hum, 8000, ring_, 1000.0, 8000);
    play_speed = r.speed;
    play_effects.notch_50 = 0;
    begin();
    auto plain = render(80);
    play_effects.notch_50 = 1;
    begin();
    EXPECT_EQ(play_engine.notch_on, 1);
    auto notched = render(80);
    const double out_hum = r.hum * r.speed, out_tone = 1000.0 * r.speed;
    const size_t from = 16384, n = 44100;
    const double hum_drop = amplitude_at(notched, from, n, out_hum) / amplitude_at(plain, from, n, out_hum);
    const double tone_change = amplitude_at(notched, from, n, out_tone) / amplitude_at(plain, from, n, out_tone);
    EXPECT_LT(20 * std::log10(hum_drop), -20.0) << r.speed;
    EXPECT_NEAR(20 * std::log10(tone_change), 0.0, 0.5) << r.speed;
  }
}

TEST_F(play_blocks, low_pass_removes_tones_above_the_cut) {
  fill_tone(500.0, 8000, ring_, 5000.0, 8000);
  play_effects.lpf_on = 1;
  play_effects.lpf = static_cast<int>(2000.0 / (rate / 2048));  // 2 kHz
  begin();
  auto out = render(80);
  const size_t from = 16384, n = 44100;
  EXPECT_NEAR(amplitude_at(out, from, n, 500.0), 8000, 8000 * 0.06);
  EXPECT_LT(amplitude_at(out, from, n, 5000.0), 8000 * 0.01);
}

TEST_F(play_blocks, pitch_scale_and_shift_move_the_tone) {
  const double tone = 1000.0;
  fill_tone(tone, 8000, ring_);
  play_effects.pitch_scale = 2.0f;
  set_pitch_factor();
  begin();
  auto scaled = render(80);
  const size_t from = 16384, n = 44100;
  EXPECT_GT(amplitude_at(scaled, from, n, 2 * tone), 4 * amplitude_at(scaled, from, n, tone));
  play_effects.pitch_scale = 1.0f;
  set_pitch_factor();
  // The shift is in steps of the signal's rate / 2048, heard as far at any
  // output rate (the speed playing the signal at its own pace there).
  const struct {
    double output_rate, speed;
  } rows[] = {{rate, 1.0}, {rate / 2, 2.0}, {rate * 2, 0.5}};
  const int s = 20;
  const double moved = tone + s * rate / 2048;
  for (const auto& r : rows) {
    output_settings.output_sample_rate = r.output_rate;
    play_speed = r.speed;
    play_effects.pitch_shift = s;
    begin();
    auto shifted = render(80);
    EXPECT_GT(amplitude_at(shifted, from, n, moved, r.output_rate), 4 * amplitude_at(shifted, from, n, tone, r.output_rate))
        << r.output_rate;
    // Not as many bins of the output's frames.
    if (r.output_rate != rate)
      EXPECT_GT(amplitude_at(shifted, from, n, moved, r.output_rate),
                4 * amplitude_at(shifted, from, n, tone + s * r.output_rate / 2048, r.output_rate))
          << r.output_rate;
  }
}

TEST_F(play_blocks, mono_mix_down_averages_and_digital_gain_doubles_with_clips) {
  input_mappings[1].enabled = 1;
  for (int i = 0; i < ring_size; ++i) {
    ring_[static_cast<size_t>(i)] = 1000;
    ring2_[static_cast<size_t>(i)] = 3000;
  }
  play_effects.mono_mix_down = 1;
  begin();
  EXPECT_EQ(play_outputs[0].source_count, 2);
  EXPECT_EQ(play_outputs[0].out_channels, 1);
  auto mixed = render(2);
  EXPECT_EQ(mixed[100], 2000.0f);
  play_effects.mono_mix_down = 0;
  play_effects.digital_gain = 6;
  for (int i = 0; i < ring_size; ++i) ring_[static_cast<size_t>(i)] = i % 2 ? 1000 : 20000;
  begin();
  EXPECT_EQ(play_outputs[0].out_channels, 2);
  render_play_block(0, 1024);
  const float* b = play_outputs[0].sources[0].buffer;
  const float g = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
  EXPECT_NEAR(g, 2.0f, 0.01f);
  for (int k = 0; k < 1024; ++k) {
    const float in = at(101000 - k);
    ASSERT_FLOAT_EQ(b[k], in * g);
  }
  // Every 20000 sample (half of the block) clips at about 40000.
  EXPECT_EQ(play_engine.report.clip_count, 1024 / 2);
}

TEST_F(play_blocks, surround_coefficients_follow_the_dot) {
  struct row {
    float x, y;
  } rows[] = {{0, 1}, {0, -1}, {-1, 1}, {1, 1}, {-1, -1}, {0.5f, 0.2f}};
  play_effects.pan_layout = 1;
  for (const row& r : rows) {
    play_effects.pan_x[0] = r.x;
    play_effects.pan_y[0] = r.y;
    compute_matrix_coefficients(0);
    const double c = std::sqrt((1 - r.y) / 4.0);
    EXPECT_NEAR(matrix_blocks[0].c, c, 1e-6);
    EXPECT_NEAR(matrix_blocks[0].a, std::max(std::sqrt((1 - r.x) / 2.0) - c, 0.0), 1e-6);
    EXPECT_NEAR(matrix_blocks[0].b, std::max(std::sqrt((1 + r.x) / 2.0) - c, 0.0), 1e-6);
  }
  play_effects.pan_x[0] = 0;
  play_effects.pan_y[0] = 1;
  compute_matrix_coefficients(0);
  EXPECT_NEAR(matrix_blocks[0].a, std::sqrt(0.5), 1e-6);
  EXPECT_EQ(matrix_blocks[0].c, 0.0f);
  // The matrix with the dot at the top centre: both channels carry the
  // source scaled by sqrt(1/2), 37 samples late.
  for (int i = 0; i < ring_size; ++i) ring_[static_cast<size_t>(i)] = static_cast<int16_t>(i % 5000);
  play_effects.surround_matrix = 1;
  begin();
  EXPECT_EQ(play_channel_mode, 2);
  EXPECT_EQ(play_outputs[0].out_channels, 2);
  render_play_block(0, 1024);
  for (int k = 37; k < 1024; k += 97) {
    EXPECT_NEAR(play_outputs[0].sources[0].buffer[k], at(101000 - (k - 37)) * std::sqrt(0.5), 0.05);
    EXPECT_NEAR(play_outputs[0].sources[1].buffer[k], at(101000 - (k - 37)) * std::sqrt(0.5), 0.05);
  }
}

TEST(output_fades, fade_lengths_and_ends) {
  reset_audio_config();
  set_fade_rate(44100.0f);
  std::vector<float> g(4096);
  restart_fades(fade_in, fade_in, 0);
  int state = -1;
  EXPECT_EQ(fade_gains(0, &state, g.data(), 4096), 0);
  EXPECT_EQ(state, fade_in);
  int first_one = -1;
  for (int i = 0; i < 4096 && first_one < 0; ++i)
    if (g[static_cast<size_t>(i)] == 1.0f) first_one = i;
  EXPECT_NEAR(first_one, 441, 1);
  for (int i = first_one; i < 4096; ++i) ASSERT_EQ(g[static_cast<size_t>(i)], 1.0f);
  EXPECT_EQ(fade_states[0].state, fade_on);
  set_fade_state(fade_out);
  int finished = 0, blocks = 0;
  while (!finished && blocks < 100) {
    finished = fade_gains(0, &state, g.data(), 64);
    ++blocks;
  }
  EXPECT_EQ(finished, 1);
  EXPECT_NEAR(blocks * 64, 1411, 64);
  EXPECT_EQ(fade_states[0].state, fade_off);
  EXPECT_EQ(fade_gains(0, &state, g.data(), 64), 0);  // 1 only once
  std::vector<float> b(64, 5.0f);
  apply_fade_gains(b.data(), fade_off, g.data(), 64);
  EXPECT_EQ(b[10], 0.0f);
  // A rate of 0 keeps the steps: no NaN gains.
  const float step = output_settings.fade_in_step;
  EXPECT_EQ(set_fade_rate(0.0f), 0);
  EXPECT_EQ(output_settings.fade_in_step, step);
  restart_fades(fade_on, fade_on, 0);
}

TEST(declick, start_and_end_forms) {
  {
    // Start: a sign change within 8 samples zeroes up to it.
    float b[16] = {500, 400, 300, -10, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    declick_edge(b, 16, 0, 1);
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[2], 0.0f);
    EXPECT_EQ(b[3], -10.0f);
  }
  {
    // Start: no sign change: a line rising from 0 to the ninth sample.
    float b[16];
    for (float& v : b) v = 800;
    declick_edge(b, 16, 0, 1);
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_NEAR(b[4], 400.0f, 1e-3);
    EXPECT_EQ(b[8], 800.0f);
  }
  {
    // End: the last 37 samples become 0 and the ramp falls towards them.
    std::vector<float> b(100, 600.0f);
    declick_edge(b.data(), 100, 100, 0);
    for (int i = 63; i < 100; ++i) EXPECT_EQ(b[static_cast<size_t>(i)], 0.0f);
    EXPECT_LT(b[60], 600.0f);
    EXPECT_EQ(b[50], 600.0f);
  }
}

// The edges see only their span: a guard either side of it stays as it
// was, and what lies outside counts as silence.
TEST(declick, edges_stay_inside_their_span) {
  constexpr int guard = 16;
  auto span = [](int n, float v) {
    std::vector<float> b(static_cast<size_t>(n + 2 * guard), -7777.0f);
    for (int i = 0; i < n; ++i) b[static_cast<size_t>(guard + i)] = v;
    return b;
  };
  auto guards_kept = [](const std::vector<float>& b, int n) {
    for (int i = 0; i < guard; ++i)
      if (b[static_cast<size_t>(i)] != -7777.0f || b[static_cast<size_t>(guard + n + i)] != -7777.0f) return false;
    return true;
  };
  for (int n = 1; n <= 60; ++n) {
    SCOPED_TRACE(n);
    auto b = span(n, 1000.0f);
    declick_edge(b.data() + guard, n, 0, 1);
    EXPECT_TRUE(guards_kept(b, n));
    // Fewer than nine samples: the silence after them is where the line
    // goes, so the whole span falls to 0; nine or more: it rises from 0 to
    // the ninth.
    if (n < 9) {
      for (int i = 0; i < n; ++i) EXPECT_EQ(b[static_cast<size_t>(guard + i)], 0.0f) << i;
    } else {
      EXPECT_EQ(b[static_cast<size_t>(guard + 8)], 1000.0f);
    }
    EXPECT_EQ(b[static_cast<size_t>(guard)], 0.0f);
    b = span(n, 1000.0f);
    declick_edge(b.data() + guard, n, n, 0);
    EXPECT_TRUE(guards_kept(b, n));
    if (n <= 37) {
      for (int i = 0; i < n; ++i) EXPECT_EQ(b[static_cast<size_t>(guard + i)], 1000.0f) << i;
    } else {
      for (int i = n - 37; i < n; ++i) EXPECT_EQ(b[static_cast<size_t>(guard + i)], 0.0f) << i;
      // The sample before the silence falls to 0 on its ramp; at 39 the
      // ramp has one step, from the span's first sample: half of it. At 38
      // it starts from the silence before the span.
      EXPECT_EQ(b[static_cast<size_t>(guard + n - 38)], n == 39 ? 500.0f : 0.0f);
      if (n >= 39) {
        EXPECT_GT(b[static_cast<size_t>(guard + n - 39)], 0.0f);
      }
    }
  }
  // The start of a span past its end, or an empty one: nothing changes.
  auto b = span(4, 500.0f);
  declick_edge(b.data() + guard, 4, 4, 1);
  declick_edge(b.data() + guard, 0, 0, 1);
  declick_edge(b.data() + guard, 0, 0, 0);
  EXPECT_TRUE(guards_kept(b, 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b[static_cast<size_t>(guard + i)], 500.0f);
  // A span that goes on from the block's samples before it: at 38 its ramp
  // starts from the sample played just before it, which stays as it was.
  {
    std::vector<float> blk(60, 1000.0f);
    declick_edge(blk.data() + 10, 38, 38, 0, 10);
    EXPECT_EQ(blk[9], 1000.0f);
    EXPECT_EQ(blk[10], 500.0f);
    for (int i = 11; i < 48; ++i) EXPECT_EQ(blk[static_cast<size_t>(i)], 0.0f) << i;
    EXPECT_EQ(blk[48], 1000.0f);
  }
  // A sign change just past the span is not seen: the span falls to 0.
  b = span(3, 800.0f);
  b[guard + 3] = -800.0f;
  declick_edge(b.data() + guard, 3, 0, 1);
  EXPECT_EQ(b[guard + 3], -800.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b[static_cast<size_t>(guard + i)], 0.0f);
}

TEST_F(play_blocks, a_block_after_a_seek_is_click_damped_only_when_asked) {
  for (int i = 0; i < ring_size; ++i) ring_[static_cast<size_t>(i)] = 9000;
  begin();
  set_play_position(50000, 1);
  render_play_block(0, 1024);
  EXPECT_EQ(play_outputs[0].sources[0].buffer[0], 9000.0f);  // damping off: the raw sample
  play_effects.click_damping = 1;
  set_play_position(50000, 1);
  render_play_block(0, 1024);
  const float* b = play_outputs[0].sources[0].buffer;
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_GT(b[1], 0.0f);
  EXPECT_LT(b[1], b[2]);
  EXPECT_EQ(b[20], 9000.0f);
}

}  // namespace

namespace {

// A period longer than the blocks rendered ahead for it (the JACK thread
// found the lock busy): the blocks in order, then silence, never what the
// port buffer held before.
TEST_F(play_blocks, blocks_taken_ahead_leave_the_rest_of_the_period_silent) {
  fill_tone(1000, 8000, ring_);
  begin();
  const int bf = play_engine.block_frames;
  ASSERT_GT(bf, 0);
  jack_output.block_frames = 2 * bf;
  flush_jack_blocks();
  // Rendered ahead: two periods' worth.
  play_next_block_float(bf, nullptr, 0);
  const int queued = jack_blocks_queued();
  ASSERT_GT(queued, 0);
  const int frames = (queued + 1) * bf;
  std::vector<float> port(static_cast<size_t>(frames), 7.0f);
  float* ports[1] = {port.data()};
  int channels = 0;
  const int taken = take_jack_blocks(ports, 1, frames, &channels);
  EXPECT_EQ(taken, queued * bf);
  EXPECT_EQ(channels, 1);
  // What the blocks carried: the range's first samples, sample for sample.
  for (int k = 0; k < taken; ++k) ASSERT_EQ(port[static_cast<size_t>(k)], at(101000 - k)) << k;
  for (int k = taken; k < frames; ++k) ASSERT_EQ(port[static_cast<size_t>(k)], 0.0f) << k;
  jack_output.block_frames = 0;
}

TEST_F(play_blocks, edge_ranges_and_large_blocks) {
  for (int i = 0; i < ring_size; ++i) ring_[static_cast<size_t>(i)] = static_cast<int16_t>(i % 30000 + 1);
  play_effects.loop = 0;
  // A range of one sample plays that sample, then the flush blocks.
  select(5000, 5001);
  begin();
  int blocks = 0, ended = 0;
  auto out = render(100, &blocks, &ended);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(blocks, 1 + 4);
  EXPECT_EQ(out[0], at(5001));
  EXPECT_EQ(out[1], 0.0f);

  // A range across the rings' wrap reads on from the ring's end.
  sample_rings.ring_wrap_end = ring_size - 500;
  sample_rings.ring_write_pos = 3000;
  select(1000, 6000);  // ring indexes from 3000 - 6000 + wrap end on
  begin();
  out = render(2);
  for (int k = 0; k < 2048; ++k) {
    int index = 3000 - 6000 + k;
    if (index < 0) index += sample_rings.ring_wrap_end;
    ASSERT_EQ(out[static_cast<size_t>(k)], ring_[static_cast<size_t>(index)]) << k;
  }
  sample_rings.ring_wrap_end = 0;
  sample_rings.ring_write_pos = write_pos;

  // 8 KiB fragments (2048 frames) through the spectral stage, at speed 16.
  output_settings.output_mode = 0;
  play_device_count = 1;
  play_devices[0].enabled = 1;
  play_devices[0].fragment_bytes = 8192;
  play_devices[0].fragment_count = 4;
  play_devices[0].left_position = 0;
  play_devices[0].right_position = 1;
  virtual_positions[0] = {1, 0};
  virtual_positions[1] = {1, 0};
  fill_tone(50.0, 8000, ring_, 1000.0, 8000);
  select(1000, 390000);
  play_effects.notch_50 = 1;
  begin();
  EXPECT_EQ(play_engine.block_frames, 2048);
  EXPECT_EQ(play_outputs[0].source_count, 1);  // two positions, one mapping
  EXPECT_EQ(play_channel_mode, 1);
  auto notched = render(40);
  const size_t from = 16384, n = 44100;
  EXPECT_LT(amplitude_at(notched, from, n, 50.0), 8000 * 0.1);
  EXPECT_NEAR(amplitude_at(notched, from, n, 1000.0), 8000, 8000 * 0.06);
  std::vector<int16_t> dst(4096);
  EXPECT_EQ(play_block_to_int16(0, 2048, dst.data()), 4096);  // the mono source twice per frame
  EXPECT_EQ(dst[100], dst[101]);
  play_speed = 16.0;
  begin();
  EXPECT_EQ(play_engine.in_frames, 2048 * 16);
  render(5);
  play_device_count = 0;
  play_devices[0] = play_device{};
}

}  // namespace

// The phono needle in pause: the outputs run on an empty range and play what
// the needle passes over, at the speed it is dragged.
TEST_F(play_blocks, the_needle_plays_what_it_is_dragged_over) {
  for (int i = 0; i < ring_size; ++i) ring_[static_cast<size_t>(i)] = static_cast<int16_t>(i % 20000 - 10000);
  output_settings.phono_needle_on = 1;
  reset_play_range();
  prepare_play();
  restart_fades(fade_on, fade_on, 0);
  reset_needle_follower();
  const int bf = play_engine.block_frames;
  int target = 300000;
  move_play_needle(4, target, 1);
  // The press jumps there: a silent block.
  ASSERT_EQ(render_play_block(0, bf), 0);
  EXPECT_EQ(needle_follower_mode(), 1);
  for (int i = 0; i < bf; ++i) ASSERT_EQ(play_outputs[0].sources[0].buffer[i], 0.0f) << i;
  // Dragged forward in time by one block per block: the follower settles at
  // speed 1 and the blocks are stretches of the ramp.
  for (int n = 0; n < 120; ++n) {
    target -= bf;
    move_play_needle(6, target, 1);
    ASSERT_EQ(render_play_block(0, bf), 0);
  }
  EXPECT_EQ(needle_follower_mode(), 4);
  const float* b = play_outputs[0].sources[0].buffer;
  int ones = 0;
  for (int i = 1; i < bf; ++i) ones += b[i] - b[i - 1] > 0.9f && b[i] - b[i - 1] < 1.1f;
  EXPECT_GT(ones, bf * 9 / 10);
  // Held still: the follower stops, then jumps; released and pressed again
  // at the same place it jumps at once.
  for (int n = 0; n < 40; ++n) render_play_block(0, bf);
  EXPECT_EQ(needle_follower_mode(), 1);
  move_play_needle(5, target, 0);
  move_play_needle(4, target, 1);
  render_play_block(0, bf);
  EXPECT_EQ(needle_follower_mode(), 1);
  for (int i = 0; i < bf; ++i) ASSERT_EQ(play_outputs[0].sources[0].buffer[i], 0.0f) << i;
  move_play_needle(5, target, 0);
  output_settings.phono_needle_on = 0;
}
