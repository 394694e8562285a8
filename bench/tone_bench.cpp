// Samples per second of the tone generator's block synthesisers and of the
// pink 80 Hz source at 48 kHz, beside a plain sinf loop over the same
// double-precision phase accumulation, measured in the same run.
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/audio_config.h"
#include "audio/output_fades.h"
#include "audio/tone_generator.h"
#include "bench_timing.h"
#include "core/rates.h"
#include "dsp/noise.h"
#include "dsp/vector_ops.h"
#include "engine/stream_settings.h"

namespace {

constexpr int block = 1024;
float out[block];
// Volatile, so the last sample of each block is stored and the compiler cannot drop the otherwise
// unused loops.
volatile float sink_value;

void setup(int wave, int modulation) {
  tone_generator_init();
  input_config.device_sample_rate = 48000.0f;
  rate_calibration = 1.0;
  key_fades = 0;
  tone_set_sample_rate(1, 0);
  tone_select_wave(wave);
  tone_select_modulation(modulation, 0);
  tone_set_gain_db(0);
  // The start, low and high frequencies used by the modulations; the increments are computed
  // afterwards from these and the rate.
  tone_set_frequencies(1000.0, 20.0, 2000.0);
  tone_update_increments(0);
}

// Samples per second from the time per call: 10 µs for 1024 samples gives 102.4 Msamples/s.
double rate_of(void (*fill)()) { return block / seconds_per_call(fill); }

void plain_loop() {
  static double phase = 0.0;
  // About 0.1309 rad per sample for 1000 Hz at 48 kHz; the phase is kept in double, wrapped at 2π,
  // and cast to float only for the sine.
  const double inc = 1000.0 * 2.0 * M_PI / 48000.0;
  for (int i = 0; i < block; ++i) {
    out[i] = 32767.0f * std::sin(static_cast<float>(phase));
    phase += inc;
    if (phase >= 2.0 * M_PI) phase -= 2.0 * M_PI;
  }
  sink_value = out[block - 1];
}

void render_block() {
  tone_render(out, block);
  sink_value = out[block - 1];
}

// Pulses and sweeps restart whenever they end, so every block synthesises.
void render_triggered() {
  // Restarting once at most one block remains means no block runs past a pulse's or sweep's end.
  if (tone_trigger_remaining() <= block) tone_trigger_start();
  render_block();
}

}  // namespace

int main() {
  vector_ops_init();
  noise_init();
  const double reference = rate_of(plain_loop);
  std::printf("%-28s %12.1f Msamples/s\n", "plain sinf loop (reference)", reference / 1e6);
  struct row {
    const char* name;
    int wave, modulation, exponential;
    void (*fill)();
  } rows[] = {
      {"plain sine", 1, tone_mod_off, 0, render_block},
      {"FM", 1, tone_mod_fm, 0, render_block},
      {"AM", 1, tone_mod_am, 0, render_block},
      {"pulse (1 s)", 1, tone_mod_pulse, 0, render_triggered},
      {"linear sweep (10 s)", 1, tone_mod_sweep, 0, render_triggered},
      {"exponential sweep (10 s)", 1, tone_mod_sweep, 1, render_triggered},
      {"pink 80Hz LPF", 9, tone_mod_off, 0, render_block},
  };
  for (const row& r : rows) {
    setup(r.wave, r.modulation);
    tone_set_pulse_duration(1000);
    tone_set_sweep_duration(10000);
    // Only the exponential flag differs between the rows.
    tone_set_flags(-1, r.exponential, 1);
    const double rate = rate_of(r.fill);
    std::printf("%-28s %12.1f Msamples/s  %.2fx the reference\n", r.name, rate / 1e6, rate / reference);
  }
  return 0;
}
