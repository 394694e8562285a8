// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "audio/output_fades.h"
#include "audio/tone_generator.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"

namespace {

constexpr double pi = std::numbers::pi;

// A generator at `rate` with the given wave and modulation, 0 dB (gain
// 32767), key fades off unless asked.
void start_generator(float rate, int wave, int modulation, int fades = 0) {
  // Every test calls this first, so each starts from a newly initialised generator and these
  // globals, not from the previous test's state.
  vector_ops_init();
  noise_init();
  // Dither is off so rendered values can be compared exactly, as the tests that expect exact zeros
  // and a peak of 32767 need.
  disable_dither();
  tone_generator_init();
  input_config.device_sample_rate = rate;
  // The tests derive their sample counts from `rate` alone, so the calibration is held at 1.
  rate_calibration = 1.0;
  // With JACK output off the gain is in 16-bit units (0 dB is 32767); with it on, full scale is
  // 1.0, as plain_sine_and_gain checks.
  jack_output.enabled = 0;
  // `key_fades` decides whether a pulse fades in and out; only the key-fade test passes 1.
  key_fades = fades;
  piano_keys_shown = 0;
  set_fade_rate(rate);
  // Both fades start on, so the output fade passes samples unchanged from the first block; the
  // key-fade test switches them off afterwards to see a fade in.
  restart_fades(fade_on, fade_on, 0);
  // Picks up input_config.device_sample_rate; tone_faults shows that a zero or negative rate keeps
  // the previous one.
  tone_set_sample_rate(1, 0);
  tone_select_wave(wave);
  tone_select_modulation(modulation, 0);
  tone_set_gain_db(0);
}

void set_frequencies(double main, double lower, double upper) {
  // The increments are recomputed at once, so the very next render uses the new frequencies.
  tone_set_frequencies(main, lower, upper);
  tone_update_increments(1);
}

// The block writer's order: synthesiser, then the output's fade.
std::vector<float> render(int n, int block) {
  std::vector<float> out(static_cast<std::size_t>(n));
  // When `block` does not divide `n` the last block is shorter: 20000 in blocks of 1027 is 19 full
  // blocks and one of 487.
  for (int i = 0; i < n; i += block) {
    const int k = std::min(block, n - i);
    tone_render(out.data() + i, k);
    fade_in_place(0, out.data() + i, k);
  }
  return out;
}

double power_at(const std::vector<float>& x, double f, double rate) {
  // One bin of a discrete Fourier transform at any `f`, not only at bin centres; dividing the
  // squared magnitude by the length keeps sums over bins comparable.
  std::complex<double> s = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    s += static_cast<double>(x[i]) * std::polar(1.0, -2 * pi * f * static_cast<double>(i) / rate);
  return std::norm(s) / static_cast<double>(x.size());
}

}  // namespace

TEST(tone_waves, shapes_at_their_edges) {
  start_generator(48000, 1, 0);
  struct row {
    float (*fn)(float);
    float x, want;
  } rows[] = {
      {wave_triangle, static_cast<float>(pi / 2), 1.0f},
      {wave_triangle, static_cast<float>(3 * pi / 2), -1.0f},
      {wave_triangle, 0.0f, 0.0f},
      {wave_ramp_up, 0.0f, -1.0f},
      {wave_ramp_down, 0.0f, 1.0f},
      {wave_square, 1.0f, 1.0f},
      {wave_square, 4.0f, -1.0f},
      {wave_soft_square, static_cast<float>(pi), 0.0f},
      {wave_soft_square, static_cast<float>(pi + 0.05), -1.0f},
      {wave_soft_square, 0.025f, 0.5f},
      {wave_soft_ramp_up, 0.0f, -1.0f},
      {wave_soft_ramp_down, 0.0f, -1.0f},
      {wave_soft_ramp_down, 0.1f, 1.0f},
      {wave_off, 2.0f, 0.0f},
  };
  // 2e-6 allows for float rounding at these arguments.
  for (const row& r : rows) EXPECT_NEAR(r.fn(r.x), r.want, 2e-6) << r.x;
  // Indices 12 and 13 of the name table fix which noise is which.
  EXPECT_STREQ(tone_wave_names[12], "brown noise");
  EXPECT_STREQ(tone_wave_names[13], "Brownian motion");
}

TEST(tone_waves, impulses_at_zero_hertz_and_the_brown_walk) {
  start_generator(48000, 6, 0);
  set_frequencies(0.0, 0.0, 90.0);
  // At 0 Hz the impulses give 1 only at phase exactly 0 and 0 at any other phase, however close.
  EXPECT_EQ(wave_unit_impulse(0.0f), 1.0f);
  EXPECT_EQ(wave_unit_impulse(1e-6f), 0.0f);
  EXPECT_EQ(wave_doublet_impulse(0.0f), 1.0f);
  EXPECT_EQ(wave_doublet_impulse(0.5f), 0.0f);
  // 0 Hz: the walk stays where it is.
  const float first = wave_brown_noise(0.0f);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(wave_brown_noise(0.0f), first);
  // A fast walk never leaves [-1, 1].
  set_frequencies(20000.0, 0.0, 24000.0);
  float lo = 0, hi = 0;
  for (int i = 0; i < 200000; ++i) {
    const float v = wave_brown_noise(0.0f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GE(lo, -1.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_LT(lo, -0.5f);
  EXPECT_GT(hi, 0.5f);
}

TEST(tone_waves, gaussian_source_returns_both_values_of_a_pair) {
  start_generator(48000, 10, 0);
  // The source makes two values at a time: the first call leaves one cached and the second uses it
  // up, so the flag goes 0, 1, 0.
  EXPECT_EQ(tone_gaussian_cached(), 0);
  wave_gaussian_noise(0.0f);
  EXPECT_EQ(tone_gaussian_cached(), 1);
  wave_gaussian_noise(0.0f);
  EXPECT_EQ(tone_gaussian_cached(), 0);
  double sum = 0, sum2 = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double v = wave_gaussian_noise(0.0f);
    sum += v;
    sum2 += v * v;
  }
  // Standard deviation as the root of the mean square less the squared mean.
  const double sd = std::sqrt(sum2 / n - (sum / n) * (sum / n));
  EXPECT_NEAR(sd, 0.2, 0.005);
}

TEST(tone_waves, pink_80hz_chain_per_rate) {
  struct row {
    int rate, doublings, three_halves, refill, filter_rate;
  } rows[] = {
      {44100, 6, 0, 32, 44100}, {48000, 6, 1, 16, 48000}, {8000, 4, 0, 128, 8000},
      {192000, 8, 1, 4, 192000}, {5510, 3, 0, 256, 5510},
      // Outside the three families: the nearest family rate, never more
      // than the nine stages.
      {7000, 4, 0, 128, 8000}, {100000, 7, 1, 8, 96000},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.rate);
    // The layout is read straight after start_generator at each row's rate.
    start_generator(static_cast<float>(r.rate), 9, 0);
    const tone_pink80_layout l = tone_pink80_info();
    EXPECT_EQ(l.doublings, r.doublings);
    EXPECT_EQ(l.three_halves, r.three_halves);
    EXPECT_EQ(l.refill_count, r.refill);
    EXPECT_EQ(l.filter_rate, r.filter_rate);
    // At 192000 Hz this is 8 + 1, the full nine stages.
    EXPECT_LE(l.doublings + l.three_halves, 9);
    // Whatever the layout, every output must stay within [-1, 1].
    for (int i = 0; i < 5000; ++i) {
      const float v = wave_pink_80hz(0.0f);
      ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
    }
  }
}

TEST(tone_waves, pink_80hz_falls_off_above_80_hz) {
  // At 8000 Hz, 32768 samples are about 4 s; nine bins from 30 to 50 Hz are summed against nine
  // from 380 to 400 Hz, and the low band must be more than 30 dB stronger.
  start_generator(8000, 9, 0);
  std::vector<float> x(32768);
  for (float& v : x) v = wave_pink_80hz(0.0f);
  // Averaged over neighbouring frequencies: in band against well above.
  double low = 0, high = 0;
  for (double f = 30; f <= 50; f += 2.5) low += power_at(x, f, 8000);
  for (double f = 380; f <= 400; f += 2.5) high += power_at(x, f, 8000);
  EXPECT_GT(10 * std::log10(low / high), 30.0);
}

TEST(tone_synth, plain_sine_and_gain) {
  start_generator(48000, 1, 0);
  set_frequencies(1000.0, 20.0, 2000.0);
  const std::vector<float> x = render(4800, 1024);
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  // Within half a unit of 32767: 0 dB under 16-bit scaling.
  EXPECT_NEAR(peak, 32767.0f, 0.5f);
  for (int i = 0; i + 48 < 4800; i += 97) EXPECT_NEAR(x[i], x[i + 48], 0.2f);  // 48-sample period
  tone_set_gain_db(-20);
  // -20 dB is a factor of 0.1, so 32767 × 0.1 = 3276.7.
  EXPECT_NEAR(tone_gain(), 3276.7f, 0.01f);
  // Enabling JACK output changes the scale only once the gain is set again; then -20 dB is 0.1 of
  // a full scale of 1.0.
  jack_output.enabled = 1;
  tone_set_gain_db(-20);
  EXPECT_NEAR(tone_gain(), 0.1f, 1e-6f);
  tone_set_gain_db(0);
  EXPECT_EQ(tone_gain(), 1.0f);
  jack_output.enabled = 0;
}

TEST(tone_synth, fm_swings_between_lower_and_upper_at_the_modulator_rate) {
  // With FM and a 1 Hz modulator the main frequency should swing between the lower 20 Hz and the
  // upper 90 Hz.
  start_generator(8000, 1, 1);
  tone_store_mod_frequency(1.0);
  set_frequencies(50.0, 20.0, 90.0);
  double lo = 1e9, hi = 0;
  int rises = 0;
  double previous = 0;
  // Each 80-sample block at 8000 Hz is 10 ms, and the main frequency is read once per block.
  for (int b = 0; b < 400; ++b) {  // 4 s in blocks of 80 samples
    render(80, 80);
    const double f = tone_main_frequency();
    lo = std::min(lo, f);
    hi = std::max(hi, f);
    // 55 Hz is halfway between 20 and 90; counting upward crossings counts modulator cycles, with
    // the first block left out.
    if (b > 0 && previous < 55.0 && f >= 55.0) ++rises;
    previous = f;
  }
  EXPECT_NEAR(lo, 20.0, 0.1);
  EXPECT_NEAR(hi, 90.0, 0.1);
  EXPECT_EQ(rises, 3);  // once a second after the start
}

TEST(tone_synth, am_depth_and_soft_shapes) {
  for (int depth : {100, 0}) {
    SCOPED_TRACE(depth);
    start_generator(8000, 3, 2);  // a square carrier: |out| is the envelope
    // A 5 Hz modulator over 8000 samples at 8000 Hz is five whole cycles, so the envelope reaches
    // both of its ends.
    tone_store_mod_frequency(5.0);
    set_frequencies(100.0, 20.0, 200.0);
    tone_set_depth(depth);
    const std::vector<float> x = render(8000, 512);
    float lo = 1e9f, hi = 0;
    for (float v : x) {
      lo = std::min(lo, std::fabs(v));
      hi = std::max(hi, std::fabs(v));
    }
    EXPECT_NEAR(hi / 32767.0f, 1.0f, 1e-3f);
    // Depth 100 takes the envelope down to 0; depth 0 leaves it at full scale throughout.
    EXPECT_NEAR(lo / 32767.0f, depth == 100 ? 0.0f : 1.0f, 1e-3f);
  }
  // Square, ramp up and ramp down modulators are soft-edged only under AM.
  start_generator(8000, 1, 2);
  // Mod wave 3 is the square: under AM at phase 0.01 it is still rising at 0.2, while after
  // switching to FM it is already at 1.
  tone_select_mod_wave(3);
  EXPECT_NEAR(tone_mod_wave_value(0.01f), 0.2f, 1e-6f);
  tone_select_modulation(1, 0);
  EXPECT_EQ(tone_mod_wave_value(0.01f), 1.0f);
  // Mod wave 4 under FM is the plain ramp x/π − 1, near +1 at 6.25, just short of 2π; under AM the
  // soft ramp is already below 0 there.
  tone_select_mod_wave(4);
  EXPECT_NEAR(tone_mod_wave_value(6.25f), static_cast<float>(6.25 / pi - 1), 1e-6f);
  tone_select_modulation(2, 0);
  EXPECT_LT(tone_mod_wave_value(6.25f), 0.0f);
}

TEST(tone_synth, pulses_by_cycles_and_their_zero_crossing_end) {
  start_generator(48000, 1, 3);
  set_frequencies(1000.0, 20.0, 2000.0);
  // 1000 Hz at 48000 Hz is a 48-sample cycle, so half a cycle leaves 24 samples to run.
  tone_set_pulse_duration(0);  // half a cycle
  tone_trigger_start();
  EXPECT_EQ(tone_trigger_remaining(), 24);
  std::vector<float> x = render(64, 64);
  // The pulse is the positive half of the sine: 0 at the start, positive through sample 23, then
  // silence from 24.
  EXPECT_EQ(x[0], 0.0f);  // positive phase starts at 0
  for (int i = 1; i < 24; ++i) EXPECT_GT(x[i], 0.0f) << i;
  for (int i = 24; i < 64; ++i) EXPECT_EQ(x[i], 0.0f) << i;

  start_generator(48000, 1, 3);
  // At 0 Hz there is no cycle to count, so the trigger is left with nothing to run.
  set_frequencies(0.0, 0.0, 2000.0);
  tone_set_pulse_duration(-4);
  tone_trigger_start();
  EXPECT_EQ(tone_trigger_remaining(), 0);
}

TEST(tone_synth, a_finish_running_into_the_next_block_gets_the_decay_tail) {
  start_generator(48000, 1, 3);
  set_frequencies(100.0, 20.0, 2000.0);  // 480-sample period
  tone_set_pulse_duration(1);            // 48 samples, then up to the crossing at 240
  tone_trigger_start();
  std::vector<float> blocks[4];
  // Four blocks of 64 cover 256 samples, past the crossing at 240.
  for (auto& b : blocks) b = render(64, 64);
  for (int i = 1; i < 64; ++i) EXPECT_GT(blocks[1][i], 0.0f);  // still finishing
  const std::vector<float>& last = blocks[3];
  // Crossing at sample 240 = 48 of the fourth block; the tail runs from 23.
  for (int i = 23; i < 49; ++i) {
    EXPECT_GE(last[i], 0.0f);
    EXPECT_LE(last[i], last[i - 1] + 1e-3f) << i;
  }
  // The tail has reached 0 at 47, one sample before the crossing.
  EXPECT_EQ(last[47], 0.0f);
  for (int i = 48; i < 64; ++i) EXPECT_EQ(last[i], 0.0f);
  // The generator's last output sample is 0 as well.
  EXPECT_EQ(tone_last_sample(), 0.0f);
}

TEST(tone_synth, a_pulse_with_key_fades_fades_in_then_out_then_is_silent) {
  // Key fades on, and the output fades reset to off, so the pulse has to fade in from silence.
  start_generator(48000, 1, 3, 1);
  restart_fades(fade_off, fade_off, 0);
  set_frequencies(1000.0, 20.0, 2000.0);
  tone_set_pulse_duration(100);  // 4800 samples
  tone_trigger_start();
  std::vector<float> b[9];
  // Nine blocks of 1024 cover 9216 samples; the pulse ends at 4800, inside the fifth block (4096
  // to 5119).
  for (auto& x : b) x = render(1024, 1024);
  // The fade out starts with the block holding the end (the fifth) and
  // takes whole blocks until it is off.
  const int fade_blocks =
      static_cast<int>(std::ceil(std::numbers::pi_v<float> / output_settings.fade_out_step / 1024.0));
  // The fade out advances by fade_out_step per sample through a half turn of π, so it lasts π /
  // fade_out_step samples, rounded up to whole blocks, and must fit in the nine.
  ASSERT_LT(4 + fade_blocks, 9);
  EXPECT_LT(std::fabs(b[0][12]), 200.0f);  // fading in
  float peak4 = 0;
  for (int i = 0; i < 1024; ++i) peak4 = std::max(peak4, std::fabs(b[4][i]));
  EXPECT_GT(peak4, 30000.0f);                  // the block holding the end sounds whole
  // The last fading block still starts non-zero, and every block after the fade is exact silence.
  EXPECT_GT(std::fabs(b[4 + fade_blocks - 1][0]), 0.0f);
  for (int k = 4 + fade_blocks; k < 9; ++k)
    for (float v : b[k]) ASSERT_EQ(v, 0.0f) << k;
  EXPECT_EQ(tone_trigger_remaining(), 0);
}

TEST(tone_synth, sweeps_linear_and_exponential) {
  for (int up : {1, 0}) {
    SCOPED_TRACE(up);
    start_generator(44100, 1, 4);
    set_frequencies(50.0, 20.0, 90.0);
    // A 1000 ms sweep at 44100 Hz is 44100 samples to run.
    tone_set_sweep_duration(1000);
    // The second flag 0 selects the linear sweep and the third its direction, 1 going up.
    tone_set_flags(-1, 0, up);
    tone_trigger_start();
    EXPECT_EQ(tone_trigger_remaining(), 44100);
    int samples = 0;
    // 100000 caps the loop if the trigger never runs out; the count must come to exactly 100
    // blocks of 441.
    while (tone_trigger_remaining() > 0 && samples < 100000) {
      render(441, 441);
      samples += 441;
    }
    EXPECT_EQ(samples, 44100);
    // Going up the sweep ends on the upper frequency, going down on the lower.
    EXPECT_NEAR(tone_main_frequency(), up ? 90.0 : 20.0, 1e-9);
  }
  // Exponential with lower 0: the start is 0.0001 Hz, the values stay finite
  // and rise to the upper frequency.
  start_generator(8000, 1, 4);
  set_frequencies(50.0, 0.0, 1000.0);
  tone_set_flags(-1, 1, 1);
  tone_trigger_start();
  // At the log of start over upper, 0.0001 / 1000, the exponential sweep wave is at its start, −1.
  EXPECT_NEAR(wave_exp_sweep(static_cast<float>(std::log(0.0001 / 1000.0))), -1.0f, 1e-4f);
  double previous = -1;
  while (tone_trigger_remaining() > 0) {
    render(80, 80);
    const double f = tone_main_frequency();
    ASSERT_TRUE(std::isfinite(f));
    // Non-decreasing, with 1e-6 Hz of slack for rounding.
    EXPECT_GE(f, previous - 1e-6);
    previous = f;
  }
  EXPECT_NEAR(tone_main_frequency(), 1000.0, 1e-9);
}

TEST(tone_synth, manual_trigger_during_a_pulse_stops_it_at_the_next_block) {
  start_generator(48000, 1, 3);
  set_frequencies(1000.0, 20.0, 2000.0);
  // 1000 ms is 48000 samples, so after one block of 1024 most of the pulse is still to come.
  tone_set_pulse_duration(1000);
  tone_trigger_start();
  render(1024, 1024);
  EXPECT_GT(tone_trigger_remaining(), 1024);
  // Stopping leaves one sample counted, so the pulse ends during the next rendered block rather
  // than at once.
  tone_trigger_stop();
  EXPECT_EQ(tone_trigger_remaining(), 1);
  std::vector<float> x = render(1024, 1024);
  EXPECT_EQ(tone_trigger_remaining(), 0);
  int zeros_at_end = 0;
  for (int i = 1023; i >= 0 && x[i] == 0.0f; --i) ++zeros_at_end;
  // The pulse ends early in that block and the rest, more than 900 samples, is exact silence.
  EXPECT_GT(zeros_at_end, 900);
}

TEST(tone_faults, frequencies_and_rates_that_would_divide_by_zero) {
  start_generator(48000, 1, 0);
  // Frequencies near 200000 Hz are limited so that lower stays below upper with at least 0.01 Hz
  // between them.
  tone_set_frequencies(99999.99 * 2, 99999.99 * 1.05, 99999.99 * 1.1);
  EXPECT_LT(tone_lower_frequency(), tone_upper_frequency());
  EXPECT_GE(tone_upper_frequency() - tone_lower_frequency(), 0.01 - 1e-9);
  // Negative inputs still end with lower below upper.
  tone_set_frequencies(-5.0, -3.0, -1.0);
  EXPECT_LT(tone_lower_frequency(), tone_upper_frequency());
  // A rate of 0 keeps the previous one.
  const double before = tone_rate();
  input_config.device_sample_rate = 0.0f;
  tone_set_sample_rate(1, 0);
  EXPECT_DOUBLE_EQ(tone_rate(), before);
  input_config.device_sample_rate = -5.0f;
  tone_set_sample_rate(0, 0);
  EXPECT_DOUBLE_EQ(tone_rate(), before);
  // After all of these inputs a render gives only finite samples.
  std::vector<float> x = render(256, 256);
  for (float v : x) ASSERT_TRUE(std::isfinite(v));
}

TEST(tone_output, jack_blocks_one_port_and_refused_periods) {
  start_generator(48000, 1, 0);
  jack_output.enabled = 1;
  // -20 dB under JACK scaling gives a peak of 0.1; the buffers start at 5, so any sample left
  // unwritten would show.
  tone_set_gain_db(-20);
  set_frequencies(1000.0, 20.0, 2000.0);
  std::vector<float> l(1024, 5.0f), r(1024, 5.0f);
  // In surround mode the right channel is the negated left.
  tone_set_channel_mode(tone_surround);
  tone_jack_block(l.data(), r.data(), 1024);
  float peak = 0;
  for (int i = 0; i < 1024; ++i) {
    EXPECT_EQ(r[i], -l[i]);
    peak = std::max(peak, std::fabs(l[i]));
  }
  EXPECT_NEAR(peak, 0.1f, 1e-4f);
  // One port: only the left buffer, whatever the mode.
  std::vector<float> one(1024, 7.0f);
  // With no right buffer only the left one is written, even in right-only mode.
  tone_set_channel_mode(tone_right);
  tone_jack_block(one.data(), nullptr, 1024);
  EXPECT_NEAR(*std::max_element(one.begin(), one.end()), 0.1f, 1e-4f);
  // A period longer than the work buffer is silence, counted.
  std::vector<float> big(tone_jack_frames_max + 8, 3.0f), big_r(tone_jack_frames_max + 8, 3.0f);
  // A period of tone_jack_frames_max + 8 frames is refused: both buffers are cleared to silence
  // and the refusal is counted once.
  tone_jack_block(big.data(), big_r.data(), tone_jack_frames_max + 8);
  EXPECT_EQ(tone_counters.refused_jack_periods.load(), 1);
  EXPECT_EQ(*std::max_element(big.begin(), big.end()), 0.0f);
  EXPECT_EQ(*std::max_element(big_r.begin(), big_r.end()), 0.0f);
  jack_output.enabled = 0;
}

TEST(tone_output, standard_output_passes_and_the_analysis_guard) {
  start_generator(48000, 1, 0);
  set_frequencies(1000.0, 20.0, 2000.0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved_fd = stdout_stream.fd;
  // The stream writes to the pipe's write end until it is restored at the end of the test.
  stdout_stream.fd = fds[1];
  const long long frames = stdout_stream.frames_written;
  // One block of 1024 stereo frames per pass.
  EXPECT_EQ(tone_write_blocks(-1, fds[1]), 1);
  EXPECT_EQ(stdout_stream.frames_written - frames, 1024);
  char buffer[8192];
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 4096);
  // The analysis lags: the tone channel's FIFO would pass 262144 samples.
  tone_input_on = 1;
  // With the tone fed to analysis on channel 2, a FIFO filled to 1000 below the guard has no room
  // for another block, so the pass returns −2 and counts a wait instead.
  tone_input_channel = 2;
  input_channels[2].short_fifo_in.fill = tone_fifo_guard - 1000;
  EXPECT_EQ(tone_write_blocks(-1, fds[1]), -2);
  EXPECT_EQ(tone_counters.stdout_waits.load(), 1);
  input_channels[2].short_fifo_in.fill = 0;
  tone_input_on = 0;
  // A reader gone: the copy ends, nothing crashes (the program ignores
  // SIGPIPE as here).
  signal(SIGPIPE, SIG_IGN);
  ::close(fds[0]);
  // With the read end closed the write fails; the pass still returns 1 and counts the failure.
  EXPECT_EQ(tone_write_blocks(-1, fds[1]), 1);
  EXPECT_EQ(tone_counters.stdout_failures.load(), 1);
  ::close(fds[1]);
  stdout_stream.fd = saved_fd;
}

// The plain sine's own sine: within a float's resolution of sin() over the
// whole turn, for block lengths that are not multiples of its chunks, with
// the phase carried from block to block.
TEST(tone_blocks, plain_sine_follows_sin_across_blocks) {
  // Lengths such as 3 and 1027 split the render unevenly, so the phase has to carry over every
  // block edge.
  for (const int block : {1, 3, 256, 1000, 1027}) {
    start_generator(48000, tone_wave_sine, tone_mod_off);
    set_frequencies(997.3, 20.0, 2000.0);
    const std::vector<float> out = render(20000, block);
    // The reference keeps its phase in double, wraps it at 2π and takes the float sine of it.
    const double inc = 997.3 * 2 * pi / 48000;
    double phase = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      worst = std::max(worst, std::abs(out[i] - 32767.0 * std::sin(static_cast<float>(phase))));
      phase += inc;
      if (phase >= 2 * pi) phase -= 2 * pi;
    }
    EXPECT_LT(worst, 0.01) << "block " << block;  // in 16-bit steps
  }
  // The edges of the turn.
  start_generator(48000, tone_wave_sine, tone_mod_off);
  set_frequencies(12000.0, 20.0, 20000.0);  // a quarter turn per sample
  const std::vector<float> q = render(8, 8);
  // 12000 Hz at 48000 Hz visits the four points of the turn, 0, full scale, 0 and negative full
  // scale, twice over.
  const float want[] = {0.0f, 32767.0f, 0.0f, -32767.0f};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(q[static_cast<std::size_t>(i)], want[i % 4], 0.01f) << i;
}
