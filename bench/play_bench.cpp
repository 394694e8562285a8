// The play block path rendering a 10-minute stereo 44.1 kHz signal to
// memory (no device), as real-time factors: (a) no effects, (b) speed 1.37,
// (c) notch 50 + low pass + high pass + pitch scale 1.5 + surround matrix.
// Beside them, in the same run, sox on the same samples: "speed 1.37" and
// "highpass 100 lowpass 5000 pitch 700".
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_config.h"
#include "audio/play_engine.h"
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
constexpr int seconds = 600;
constexpr int frames = static_cast<int>(rate) * seconds;
// The signal is padded by this many samples on each side; the play range covers only the unpadded
// frames.
constexpr int margin = 8192;

std::vector<int16_t> left, right;

// 440 Hz on the left and 660 Hz on the right at amplitude 8000, each with noise from a fixed-seed
// generator, so every run renders the same samples. Bits from different positions of the same
// state give two 10-bit values in 0..1023, shifted to −512..511, so peaks stay within 8511, well
// inside int16.
void make_signal() {
  left.resize(frames + 2 * margin);
  right.resize(frames + 2 * margin);
  uint32_t x = 12345;
  for (size_t i = 0; i < left.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / rate;
    left[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t) + ((x >> 20) & 1023) - 512);
    right[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 660 * t) + ((x >> 10) & 1023) - 512);
  }
}

void set_up_rings() {
  reset_shared_state();
  reset_audio_config();
  input_mapping_init();
  sample_rings.ring_size = static_cast<int>(left.size());
  sample_rings.ring_fill = sample_rings.ring_size;
  // The ring spans the whole buffer and is full; the write position sits margin samples before its
  // end, just past the last sample of the play range.
  sample_rings.ring_write_pos = sample_rings.ring_size - margin;
  input_channels[0].ring = left.data();
  input_channels[1].ring = right.data();
  for (int c = 0; c < 2; ++c) {
    input_channels[c].enabled = 1;
    input_mappings[c].enabled = 1;
    input_mappings[c].x_channel = c;
  }
  spectrum_rate = sample_rate = rate;
  // Output to standard output rather than a device, so no audio hardware paces the loop.
  output_settings.output_mode = output_stdout;
  set_fade_rate(static_cast<float>(rate));
  set_run_mode_pause();
}

// Seconds to render the whole range once.
double render_all(double speed, bool effects) {
  // Each call starts from a freshly initialised engine and default effects, so runs share no
  // state.
  init_play_engine();
  play_effects = play_effect_settings{};
  play_effects.loop = 0;
  play_speed = speed;
  if (effects) {
    play_effects.notch_50 = 1;
    play_effects.lpf_on = 1;
    // The cutoffs are in units of rate/2048, about 21.53 Hz: 5000 Hz becomes 232 and 100 Hz
    // becomes 4.
    play_effects.lpf = static_cast<int>(5000 / (rate / 2048));
    play_effects.hpf_on = 1;
    play_effects.hpf = static_cast<int>(100 / (rate / 2048));
    play_effects.pitch_scale = 1.5f;
    play_effects.surround_matrix = 1;
    play_effects.pan_layout = 1;
    play_effects.pan_y[0] = 0.0f;
    set_pitch_factor();
  }
  // The range is inclusive, from the first unpadded sample to the last.
  selection_slots[selection_model.slot + 1] = {margin, margin + frames - 1};
  set_play_range(0);
  prepare_play();
  restart_fades(fade_on, fade_on, 0);
  // Room for 2048 × 9 samples; static, so the buffer is not on the stack.
  static int16_t out[2048 * 9];
  const auto start = std::chrono::steady_clock::now();
  long long blocks = 0;
  // Each block is also converted to int16, so the conversion is part of the timed work; the loop
  // ends when render_play_block returns non-zero.
  while (!render_play_block(0, play_engine.block_frames)) {
    play_block_to_int16(0, play_engine.block_frames, out);
    ++blocks;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "  (%lld blocks)\n", blocks);
  return s;
}

// Returns the wall time of the command, or −1 when it exits with non-zero status, which main
// prints as a factor of 0.
double time_command(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int r = std::system(command.c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r == 0 ? s : -1.0;
}

}  // namespace

int main() {
  vector_ops_init();
  noise_init();
  make_signal();
  set_up_rings();
  // The same samples as a file for sox.
  const std::string wav = "/tmp/kestrova_play_bench.wav";
  {
    const std::string raw = "/tmp/kestrova_play_bench.raw";
    FILE* f = std::fopen(raw.c_str(), "wb");
    if (!f) return 1;
    std::vector<int16_t> frame(2);
    for (int i = 0; i < frames; ++i) {
      frame[0] = left[margin + i];
      frame[1] = right[margin + i];
      // One stereo frame per write: two 2-byte samples, without the margins.
      std::fwrite(frame.data(), 2, 2, f);
    }
    std::fclose(f);
    const std::string cmd = "sox -t raw -r 44100 -e signed-integer -b 16 -L -c 2 " + raw + " " + wav;
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sox could not make the file\n");
    std::remove(raw.c_str());
  }
  const double a = render_all(1.0, false);
  const double b = render_all(1.37, false);
  const double c = render_all(1.0, true);
  const double sox_speed = time_command("sox " + wav + " -t raw /dev/null speed 1.37");
  const double sox_chain = time_command("sox " + wav + " -t raw /dev/null highpass 100 lowpass 5000 pitch 700");
  std::remove(wav.c_str());
  std::printf("play block path, %d s stereo 44.1 kHz, real-time factor (x):\n", seconds);
  // Real-time factor is 600 s over the render time: a 2-second render prints 300.0.
  std::printf("  (a) no effects                  %8.1f\n", seconds / a);
  std::printf("  (b) speed 1.37                  %8.1f   sox speed 1.37             %8.1f\n", seconds / b,
              sox_speed > 0 ? seconds / sox_speed : 0.0);
  std::printf("  (c) notch+lpf+hpf+pitch+matrix  %8.1f   sox highpass lowpass pitch %8.1f\n", seconds / c,
              sox_chain > 0 ? seconds / sox_chain : 0.0);
  return 0;
}
