// Play effects: speed through the polyphase resampler; notches, pass
// filters, pitch scale and pitch shift in one overlap-save spectral stage
// (2048-sample frames, 1024 hop) with kernels redesigned on every change;
// mono mix-down, surround matrix and digital gain.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "audio/play_engine.h"
#include "core/rates.h"
#include "core/views.h"
#include "dsp/fft.h"
#include "dsp/filters.h"
#include "dsp/resampler.h"

// One matrix state per pan block: compute_matrix_coefficients fills entry 0, and entry 1 only when
// pan_layout is 2. mix_play_channels runs source s through entry s.
matrix_block matrix_blocks[2];

namespace {

constexpr int frame = effect_frame_floats;  // 2048 samples, 1024 complex bins
constexpr int response_bins = 512;
constexpr int fir_taps = 1024;

// Shared spectral state. init_play_kernels builds it once. design_notch_filters and
// design_pass_filters overwrite notch and pass. set_pitch_factor rewrites pitch_map while holding
// the JACK lock.
struct kernel_tables {
  fft_plan plan;
  int indexes[1024];
  float twiddles[1024];
  float cosines[1024];
  float cosine[fir_taps];   // cos(2 pi i / 1024)
  float window[fir_taps];   // Hanning
  float notch[frame];
  float pass[frame];
  float pitch[4][frame];
  int16_t pitch_map[256];
  int ready = 0;
};
kernel_tables kernels;

// A magnitude response of 512 bins (bin k at k x rate / 1024) as a
// zero-phase windowed FIR of 1024 taps centred on tap 512.
void fir_from_response(float* response, float gain, float* fir) {
  // This writes into the caller's array, so the lowest two bins and the top bin of every designed
  // kernel are always zero.
  response[0] = response[1] = response[response_bins - 1] = 0.0f;
  for (int n = 0; n < fir_taps; ++n) {
    const int t = n - fir_taps / 2;
    double sum = response[0];
    for (int k = 1; k < response_bins; ++k) {
      if (response[k] == 0.0f) continue;
      // The table lookup gives cos(2 pi k t / 1024). k*t is negative for taps before the centre,
      // so the remainder is folded twice into 0..1023: k=3, t=-512 gives -1536 % 1024 = -512, then
      // +1024 = 512.
      const int at = ((k * t) % fir_taps + fir_taps) % fir_taps;
      sum += 2.0 * response[k] * kernels.cosine[at];
    }
    // The sum is normalised by the tap count, scaled by gain and tapered by the Hann window.
    fir[n] = static_cast<float>(gain * sum / fir_taps) * kernels.window[n];
  }
}

// The FIR's spectrum over a 2048-sample frame, its centre at sample 0 so
// that filtering adds no delay; DC and Nyquist 0.
void fir_to_kernel_spectrum(const float* fir, float* kernel) {
  std::fill(kernel, kernel + frame, 0.0f);
  // Tap n goes to sample n-512 modulo 2048. Tap 512 lands on 0, taps 0..511 wrap to 1536..2047 and
  // taps 513..1023 go to 1..511, so the symmetric FIR becomes a circularly symmetric frame.
  for (int n = 0; n < fir_taps; ++n) kernel[(n - fir_taps / 2 + frame) % frame] = fir[n];
  fft_real_forward(kernel, kernels.plan);
  kernel[0] = kernel[1] = 0.0f;
}

void design_kernel(float* response, float gain, float* kernel) {
  // A single static buffer, so two design_kernel calls must not run at the same time.
  static float fir[fir_taps];
  fir_from_response(response, gain, fir);
  fir_to_kernel_spectrum(fir, kernel);
}

// Packed real spectrum: x[0] and x[1] are the two purely real bins and are scaled as reals. Every
// later pair is one complex bin, multiplied as complex numbers.
void multiply_spectrum(float* x, const float* k) {
  x[0] *= k[0];
  x[1] *= k[1];
  for (int i = 2; i < frame; i += 2) {
    const float re = x[i] * k[i] - x[i + 1] * k[i + 1];
    const float im = x[i] * k[i + 1] + x[i + 1] * k[i];
    x[i] = re;
    x[i + 1] = im;
  }
}

int nearest(double x) { return static_cast<int>(std::nearbyint(x)); }

// Response bin g covers g x rate / 1024. The notch zeroes bins g and g+1 and puts fractional dips
// on their neighbours. At 44100 Hz and 50 Hz, f = 1.16, g = 1, t = 0.16: bin 0 gets 0.026, bins 1
// and 2 get 0, and bin 3 gets 0.70. The range test keeps g-1..g+2 inside 0..511. A frequency below
// one bin gives g = 0 and no notch.
void notch_spectrum_at(double frequency, double rate, float* response) {
  if (!(rate > 0.0)) return;
  const double f = frequency / rate * 1024.0;
  const int g = static_cast<int>(f);
  if (!(g > 0 && g < 510)) return;
  const float t = static_cast<float>(f - g);
  response[g - 1] = std::min(response[g - 1], t * t);
  response[g] = response[g + 1] = 0.0f;
  response[g + 2] = std::min(response[g + 2], (1.0f - t) * (1.0f - t));
}

// Four band-limited copies of the spectrum are made. Group g takes 8 complex bins starting at 4g-4
// from copy g%4 and adds them at pitch_map[g], so pitch_map alone sets where each group lands.
void pitch_scale_spectrum(float* x) {
  static float copies[4][frame];
  constexpr int n = frame / 2;  // complex bins
  x[1] = 0.0f;
  for (int k = 0; k < 4; ++k) {
    std::memcpy(copies[k], x, sizeof copies[k]);
    multiply_spectrum(copies[k], kernels.pitch[k]);
  }
  std::fill(x, x + frame, 0.0f);
  // The first 4 complex bins come from copy 0 unmoved.
  std::memcpy(x, copies[0], 4 * 2 * sizeof(float));
  for (int g = 1;; ++g) {
    const int from = 4 * g - 4;
    const int to = kernels.pitch_map[g];
    const float* c = copies[g % 4];
    for (int b = 0; b < 8; ++b) {
      // Source or destination bins past the top bin are dropped.
      if (to + b >= n || from + b >= n) break;
      x[2 * (to + b)] += c[2 * (from + b)];
      x[2 * (to + b) + 1] += c[2 * (from + b) + 1];
    }
    // The walk ends when the next source group starts past n, the destination nears the top, or g
    // reaches the 256 entries of pitch_map.
    if (!(4 * (g + 1) < n && to + 8 < n && g + 1 < 256)) break;
  }
  x[0] = x[1] = 0.0f;
}

// Moves complex bins 1..n-1 by s and zeroes the vacated ones. DC stays put. For s = 3, bins
// 1..1020 move to 4..1023 and bins 1..3 are cleared. For s = -3, bins 4..1023 move to 1..1020 and
// bins 1021..1023 are cleared.
void shift_spectrum_bins(float* x, int s) {
  constexpr int n = frame / 2;
  if (s > 0) {
    if (s >= n) s = n - 1;
    std::memmove(x + 2 * (1 + s), x + 2, static_cast<size_t>(2 * (n - 1 - s)) * sizeof(float));
    std::fill(x + 2, x + 2 * (1 + s), 0.0f);
  } else if (s < 0) {
    s = -s;
    if (s >= n) s = n - 1;
    std::memmove(x + 2, x + 2 * (1 + s), static_cast<size_t>(2 * (n - 1 - s)) * sizeof(float));
    std::fill(x + 2 * (n - s), x + frame, 0.0f);
  }
  x[0] = x[1] = 0.0f;
}

// One sub-block of at most 1024 frames that divides 2048.
void spectral_piece(mapping_play_state& s, float* b, int frames) {
  std::memcpy(s.ring + s.write_index, b, static_cast<size_t>(frames) * sizeof(float));
  s.write_index += frames;
  if (s.write_index >= frame) s.write_index = 0;
  if (s.fill + frames < frame) {
    s.fill += frames;
  } else {
    float* w = s.work;
    // Samples from write_index to the end of the ring are the oldest ones.
    const int older = frame - s.write_index;
    std::memcpy(w, s.ring + s.write_index, static_cast<size_t>(older) * sizeof(float));
    std::memcpy(w + older, s.ring, static_cast<size_t>(s.write_index) * sizeof(float));
    fft_real_forward(w, kernels.plan);
    if (play_engine.notch_on) multiply_spectrum(w, kernels.notch);
    if (play_engine.pitch_scale_on) pitch_scale_spectrum(w);
    if (play_engine.shift_bins != 0) shift_spectrum_bins(w, play_engine.shift_bins);
    if (play_engine.pass_on) multiply_spectrum(w, kernels.pass);
    fft_real_inverse(w, kernels.plan);
    // Only the 1024 samples that are ever read out get the 1/1024 scale.
    for (int i = 512; i < 1536; ++i) w[i] *= 1.0f / 1024.0f;
    s.fill = 1024;
    s.read_index = 512;
  }
  if (s.read_index + frames > 1536) s.read_index = 1536 - frames;  // a changed block size
  std::memcpy(b, s.work + s.read_index, static_cast<size_t>(frames) * sizeof(float));
  s.read_index += frames;
}

// Kernel k passes response bins 2k, 2k+8, ... at gain 2. Response bin b sits at frame bin 2b, so
// copy g%4 peaks at frame bin 4g. That is the centre of the 8 bins group g takes from 4g-4.
void build_pitch_kernels() {
  static float response[response_bins];
  for (int k = 0; k < 4; ++k) {
    std::fill(response, response + response_bins, 0.0f);
    for (int b = 2 * k; b < response_bins; b += 8) response[b] = 1.0f;
    design_kernel(response, 2.0f, kernels.pitch[k]);
  }
}

}  // namespace

// Repeated calls do nothing once ready is set. The design functions call it first so the plan and
// tables exist.
void init_play_kernels() {
  if (kernels.ready) return;
  build_resampler_prototype();
  setup_resampler(1.0f);
  fft_set_tables(kernels.plan, kernels.indexes, kernels.twiddles, kernels.cosines);
  fft_plan_init(kernels.plan, frame / 2);
  for (int i = 0; i < fir_taps; ++i) {
    kernels.cosine[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * i / fir_taps));
    kernels.window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / fir_taps));
  }
  build_pitch_kernels();
  // Entry g is 4g-4, the same as the source offset in pitch_scale_spectrum, so pitch scaling
  // starts as the identity.
  for (int i = 0; i < 256; ++i) kernels.pitch_map[i] = static_cast<int16_t>(std::max(4 * i - 4, 0));
  kernels.ready = 1;
}

// A non-positive spectrum_rate falls back to 44100 Hz.
float play_spectrum_rate() { return spectrum_rate > 0.0 ? static_cast<float>(spectrum_rate) : 44100.0f; }

// fill and write_index at 1024 treat the ring as already holding 1024 zeros, so the first
// transform comes after 1024 inputs. Until then, reads from 512 return zeros.
void reset_play_effects(mapping_play_state& s) {
  std::fill(s.ring, s.ring + frame, 0.0f);
  std::fill(s.work, s.work + frame, 0.0f);
  s.write_index = 1024;
  s.fill = 1024;
  s.read_index = 512;
}

// With reset, the history and carry are cleared as well. Otherwise only pending and phase restart.
void reset_all_play_resamplers(int reset) {
  for (mapping_play_state* s : mapping_play_states) {
    if (!s) continue;
    if (reset) {
      std::fill(s->history, s->history + resample_history_floats, 0.0f);
      s->history_index = 0;
      s->carry_count = 0;
    }
    s->pending = 0;
    s->phase = 0;
  }
}

// Non-positive or non-finite speeds become 1, and the result is clamped to 1/128..16. At a ratio
// of exactly 1, resampling turns off and all resampler history is cleared.
float set_play_speed(float speed, int lock) {
  mark_changed(view_state::play_speed);
  if (lock) jack_lock();
  if (!(speed > 0.0f) || !std::isfinite(speed)) speed = 1.0f;
  speed = std::clamp(speed, 1.0f / 128.0f, 16.0f);
  const float ratio = static_cast<float>(setup_resampler(speed));
  if (ratio == 1.0f) {
    play_engine.resampling_on = 0;
    reset_all_play_resamplers(1);
  } else {
    play_engine.resampling_on = 1;
    reset_all_play_resamplers(0);
  }
  // A position is the next sample a block reads, whatever its length: the
  // next block goes on from there at the new speed.
  const int n = static_cast<int>(static_cast<float>(play_engine.block_frames) * ratio);
  play_engine.in_frames = n;
  play_engine.latency_frames = n * play_engine.prime_blocks;
  play_engine.speed_ratio = ratio;
  int slack = 1;
  if (ratio > 0.0f) {
    slack = play_engine.block_frames - static_cast<int>(static_cast<float>(n) / ratio);
    if (slack == 0 && ratio < 1.0f) slack = 1;
  }
  if (n > 65535) slack = 0;
  play_engine.resample_slack = slack;
  // Notch and pass bins scale with the ratio, so they are redesigned. lock is 0 because this
  // function already holds the lock when asked to.
  if (play_effects.notch_50 || play_effects.notch_60) design_notch_filters(0, ratio, 0);
  if (play_effects.lpf_on || play_effects.hpf_on || play_effects.pitch_shift) design_pass_filters(0, ratio, 0);
  if (lock) jack_unlock();
  return ratio;
}

// Returns 1 only when nothing spectral is active and reset_when_off asked for every mapping's
// overlap-save state to be cleared.
int update_spectral_flag(int reset_when_off) {
  if (play_engine.notch_on || play_engine.pitch_scale_on || play_engine.pass_on || play_effects.pitch_shift != 0) {
    play_engine.spectral_on = 1;
    return 0;
  }
  if (!reset_when_off) return 0;
  play_engine.spectral_on = 0;
  for (mapping_play_state* s : mapping_play_states)
    if (s) reset_play_effects(*s);
  return 1;
}

void lock_pitch_to_speed() {
  if (!play_effects.keep_pitch_constant) return;
  // The pitch heard moves with the deck's pace, not with the speed that
  // also carries the output rate's ratio to the signal's.
  const double s = deck_pace > 0.0 ? deck_pace : 1.0;
  // Pace 2 gives scale 0.5. The scale is kept within 1/8..8.
  play_effects.pitch_scale = static_cast<float>(std::clamp(1.0 / s, 1.0 / 8.0, 8.0));
  set_pitch_factor();
}

void set_pitch_factor() {
  mark_changed(view_state::play_speed);
  jack_lock();
  const double scale = play_effects.pitch_scale;
  play_engine.pitch_scale_on = scale != 1.0;
  update_spectral_flag(0);
  for (int i = 0; i < 256; ++i)
    kernels.pitch_map[i] = static_cast<int16_t>(std::max(2 * nearest(2.0 * i * scale) - 4, 0));
  jack_unlock();
}

// Notches sit at 50 and 60 Hz times the speed ratio, placed against the spectrum rate.
void design_notch_filters(int reset_when_off, float ratio, int lock) {
  if (lock) jack_lock();
  init_play_kernels();
  if (play_effects.notch_50 || play_effects.notch_60) {
    static float response[response_bins];
    std::fill(response, response + response_bins, 1.0f);
    const double rate = play_spectrum_rate();
    if (play_effects.notch_50) notch_spectrum_at(50.0 * ratio, rate, response);
    if (play_effects.notch_60) notch_spectrum_at(60.0 * ratio, rate, response);
    design_kernel(response, 1.0f, kernels.notch);
    play_engine.notch_on = 1;
  } else {
    play_engine.notch_on = 0;
  }
  update_spectral_flag(reset_when_off);
  if (lock) jack_unlock();
}

namespace {

// The deck's shift is heard as steps x the signal's rate / 2048 Hz whatever
// the output rate: in bins of the output's frames it scales with their ratio.
int output_shift_bins() {
  const int steps = play_effects.pitch_shift;
  const double out = output_settings.output_sample_rate;
  if (steps == 0 || !(out > 0.0)) return steps;
  // Example: 10 steps, spectrum rate 44100 and output 48000 give 9.19, which rounds to 9 bins. The
  // result stays within one bin short of n either way.
  const double bins = steps * static_cast<double>(play_spectrum_rate()) / out;
  if (!std::isfinite(bins)) return steps;
  return nearest(std::clamp(bins, 1.0 - frame / 2, frame / 2 - 1.0));
}

}  // namespace

void design_pass_filters(int reset_when_off, float ratio, int lock) {
  if (lock) jack_lock();
  init_play_kernels();
  // The shift in bins is stored on every call, even when the pass kernel is switched off.
  const int shift = play_engine.shift_bins = output_shift_bins();
  if (play_effects.lpf_on || play_effects.hpf_on || shift != 0) {
    static float response[response_bins];
    std::fill(response, response + response_bins, 1.0f);
    if (play_effects.lpf_on) {
      // The cutoff value halves into a response bin, scaled by the ratio. The cutoff bin keeps 0.3
      // and everything above is zeroed. The high-pass mirrors this below its bin.
      const int k = std::min(nearest(play_effects.lpf / 2.0 * ratio), response_bins - 1);
      if (k >= 0) {
        response[k] *= 0.3f;
        for (int b = k + 1; b < response_bins; ++b) response[b] = 0.0f;
      }
    }
    if (play_effects.hpf_on) {
      const int k = std::min(nearest(play_effects.hpf / 2.0 * ratio), response_bins - 1);
      if (k >= 0) {
        response[k] *= 0.3f;
        for (int b = 0; b < k; ++b) response[b] = 0.0f;
      }
    }
    // Shifting up empties the low frame bins. Response bin b covers frame bins 2b and 2b+1, so
    // bins up to shift/2 + 3 are masked. For shift = -100, response bins 461..511 are masked over
    // the emptied frame bins 924..1023.
    if (shift > 0) {
      const int low = std::min(shift / 2 + 3, response_bins);
      for (int b = 0; b < low; ++b) response[b] = 0.0f;
    } else if (shift < 0) {
      for (int b = 0; b <= 3; ++b) response[b] = 0.0f;
      for (int b = std::max((shift + 1024) / 2 - 1, 0); b < response_bins; ++b) response[b] = 0.0f;
    }
    design_kernel(response, 1.0f, kernels.pass);
    play_engine.pass_on = 1;
  } else {
    play_engine.pass_on = 0;
  }
  update_spectral_flag(reset_when_off);
  if (lock) jack_unlock();
}

namespace {

// Pieces of at most 1024 frames that divide 2048: the frame holds no more.
int spectral_piece_frames(int frames) {
  // frames & -frames is the largest power of two dividing frames, capped at 1024: 480 gives 32,
  // and 4096 gives 1024.
  const int piece = frames & -frames;
  return piece > 1024 ? 1024 : piece;
}

}  // namespace

int spectral_lag_input(int frames) {
  if (frames <= 0) return 0;
  // A frame is taken every 1024 inputs and read out from its sample 512 on,
  // one piece after its last input arrived.
  const int lag = 1536 - spectral_piece_frames(frames);
  if (!play_engine.resampling_on) return lag;
  return static_cast<int>(std::ceil(static_cast<double>(lag) * play_engine.speed_ratio));
}

void spectral_effects(int mapping, float* buffer, int frames) {
  // Out-of-range mappings, absent states and empty blocks leave the buffer untouched.
  if (mapping < 0 || mapping >= play_source_max || !mapping_play_states[mapping] || frames <= 0) return;
  const int piece = spectral_piece_frames(frames);
  for (int done = 0; done < frames; done += piece) spectral_piece(*mapping_play_states[mapping], buffer + done, piece);
}

void compute_matrix_coefficients(int jump) {
  const int blocks = play_effects.pan_layout == 2 ? 2 : 1;
  for (int i = 0; i < blocks; ++i) {
    const float x = play_effects.pan_x[i], y = play_effects.pan_y[i];
    // Example: x = 0, y = 1 gives c = 0 and a = b = 0.707, so only the direct path plays. With y =
    // -1, c = 0.707 and a = b = 0, so only the Hilbert path plays. Every coefficient is floored at
    // 0.
    const float c = std::sqrt(std::max((1.0f - y) / 4.0f, 0.0f));
    matrix_blocks[i].c = c;
    matrix_blocks[i].a = std::max(std::sqrt(std::max((1.0f - x) / 2.0f, 0.0f)) - c, 0.0f);
    matrix_blocks[i].b = std::max(std::sqrt(std::max((1.0f + x) / 2.0f, 0.0f)) - c, 0.0f);
  }
  // With jump set, the JACK or stdout output and each enabled device get a smooth restart.
  if (!jump) return;
  const int mode = output_settings.output_mode;
  if (mode == output_jack || mode == output_stdout) play_outputs[0].smooth_restart = 1;
  for (int i = 0; i < play_output_count && mode >= 0; ++i)
    if (play_devices[i].enabled) play_outputs[i].smooth_restart = 1;
}

void clear_matrix_history() {
  for (matrix_block& m : matrix_blocks) {
    reset_hilbert(m.hilbert);
    std::fill(m.delay, m.delay + 37, 0.0f);
  }
}

// The same clearing plus a flush of queued JACK blocks, done under the lock.
void clear_matrix_history_locked() {
  jack_lock();
  clear_matrix_history();
  flush_jack_blocks();
  jack_unlock();
}

void apply_digital_gain_setting() {
  // A decibel value becomes a linear factor: 6 dB gives about 1.995, and 0 gives exactly 1.
  play_effects.gain_factor =
      play_effects.digital_gain ? static_cast<float>(std::pow(10.0, play_effects.digital_gain / 20.0)) : 1.0f;
}

void mix_play_channels(int output, int source_count, int frames) {
  play_output& o = play_outputs[output];
  // Mono mix-down sums every present source into source 0. It applies mix_gain only when there are
  // two or more sources, then treats the output as a single source.
  if (play_effects.mono_mix_down && source_count >= 1 && o.sources[0].buffer) {
    float* first = o.sources[0].buffer;
    for (int k = 1; k < source_count; ++k)
      if (o.sources[k].buffer)
        for (int i = 0; i < frames; ++i) first[i] += o.sources[k].buffer[i];
    if (source_count >= 2)
      for (int i = 0; i < frames; ++i) first[i] *= o.mix_gain;
    source_count = 1;
  }
  // The matrix runs only in channel mode 2 with both of the first two buffers present. It
  // overwrites them with the left and right results.
  if (play_channel_mode != 2 || !o.sources[0].buffer || !o.sources[1].buffer) return;
  static float left[play_block_frames_max], right[play_block_frames_max], h[play_block_frames_max],
      d[play_block_frames_max];
  // Frames beyond the static scratch size are left unprocessed.
  frames = std::min(frames, play_block_frames_max);
  const int n = std::min(source_count, 2);
  for (int s = 0; s < n; ++s) {
    matrix_block& m = matrix_blocks[s];
    const float* src = o.sources[s].buffer;
    if (m.c > 0.0f) {
      hilbert_filter(src, frames, h, m.hilbert);
    } else {
      // With no Hilbert share, the filter is still primed so its state follows the signal.
      hilbert_prime(src, frames, m.hilbert);
      std::fill(h, h + frames, 0.0f);
    }
    // The direct path lags the input by 37 samples, taken from the previous block's tail.
    for (int i = 0; i < frames; ++i) d[i] = i < 37 ? m.delay[i] : src[i - 37];
    // The delay line keeps the last 37 inputs. For blocks shorter than 37, older entries shift
    // down before the new samples are appended.
    if (frames >= 37) {
      std::memcpy(m.delay, src + frames - 37, sizeof m.delay);
    } else {
      std::memmove(m.delay, m.delay + frames, static_cast<size_t>(37 - frames) * sizeof(float));
      std::memcpy(m.delay + 37 - frames, src, static_cast<size_t>(frames) * sizeof(float));
    }
    for (int i = 0; i < frames; ++i) {
      const float l = m.a * d[i] + m.c * h[i];
      const float r = m.b * d[i] - m.c * h[i];
      if (s == 0) {
        left[i] = l;
        right[i] = r;
      } else {
        left[i] += l;
        right[i] += r;
      }
    }
  }
  std::memcpy(o.sources[0].buffer, left, static_cast<size_t>(frames) * sizeof(float));
  std::memcpy(o.sources[1].buffer, right, static_cast<size_t>(frames) * sizeof(float));
}
