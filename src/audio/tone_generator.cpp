/*
 * Synthesises the test tone and delivers it to a play device as interleaved 16-bit frames, to
 * standard output, to JACK as floats, and optionally into an input channel for analysis. All of
 * its state lives in one record shared by the main thread, which changes settings, and the JACK
 * rendering thread, which calls tone_render through the chosen block function; most setters hold
 * the JACK lock through jack_guard while they write. tone_generator_init comes first, then
 * tone_set_sample_rate to derive the per-sample increments, and tone_select_wave and
 * tone_select_modulation to install the wave and block functions; until then tone_render outputs
 * silence. While FM or a sweep runs, the renderer publishes the sounding frequency in
 * moved_frequency, and main-thread readers take it back before they use main_frequency.
 */
#include "audio/tone_generator.h"

#include <X11/Intrinsic.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "audio/audio_hooks.h"
#include "audio/jack_client.h"
#include "audio/mixers.h"
#include "audio/oss_devices.h"
#include "audio/oss_handlers.h"
#include "audio/oss_io.h"
#include "audio/output_fades.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/stream_counters.h"
#include "dsp/filters.h"
#include "dsp/noise.h"
#include "engine/engine_hooks.h"
#include "engine/stdout_queue.h"
#include "engine/stream_settings.h"
#include "engine/toolkit_input_id.h"
#include "engine/input_readers.h"
#include "engine/live_loop.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/run_mode.h"

// Set to 1 by tone_update_input_link when the tone's input channel is on but no tone can reach it
// (the tone is off or the output mode is none).
int tone_input_idle = 0;
// While nonzero, each block written to a play device is also gathered and queued to standard
// output; init and a failed standard-output write clear it.
int tone_to_stdout = 0;
// Atomic counters of blocks, refused JACK periods, standard-output waits and failures, and FIFO
// drops; tone_generator_init zeroes every one.
tone_counters_record tone_counters;

// Indexed by wave number. main_wave_table covers 0 to 12, so the last entry is reachable only as a
// modulation wave (mod_wave_for's case 13).
const char* const tone_wave_names[tone_wave_count] = {
    "OFF",          "sine",         "triangle",      "square",        "ramp up",
    "ramp down",    "unit impulse", "doublet impulse", "pink noise",  "pink 80Hz LPF",
    "white Gaussian noise", "white uniform noise", "brown noise", "Brownian motion"};
const char* const tone_modulation_names[tone_modulation_count] = {"OFF", "FM", "AM", "pulse", "sweep"};
// Indexed by channel mode; tone_set_channel_mode accepts only 0 to 4, one per name.
const char* const tone_channel_names[5] = {"left", "right", "left & right", "surround", "complex"};

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double pi = std::numbers::pi;
// Upper bound of clamp_frequency; negative and NaN frequencies become 0 there.
constexpr double max_frequency = 99999.99;
// Size of the 80 Hz noise buffer, and the cap on the block length one refill may produce.
constexpr int pink80_length = 2048;
// Number of interpolation stages available to the 80 Hz chain: both the doubling loop and the 3/2
// stage index noise.stages below this.
constexpr int pink80_stage_count = 9;

using wave_fn_t = float (*)(float);

// The oscillator, modulation and trigger state. Fields read per sample by the renderer are changed
// under the JACK lock; window position and visibility are touched only by the main thread.
struct tone_state_record {
  int on = 0;
  int visible = 1;
  // Stored and returned for the window; -1 means not set.
  int desktop = -1, x = -1, y = -1;
  // 1 while FM or a sweep runs (set by tone_select_modulation); the renderer then owns the
  // frequency and moved_frequency is the value to trust.
  int frequency_moves = 0;
  // Rate factors from tone_set_sample_rate: 2pi/rate, rate/2pi and 4/rate. At 48000 Hz
  // radians_per_hz is about 1.309e-4, so 72 Hz gives a phase step of about 0.00942 rad a sample.
  double radians_per_hz = 0.0, hz_per_radian = 0.0, walk_per_hz = 0.0;
  // Wave number; wave_fn is its entry in main_wave_table, or null (played as wave_off).
  int wave = tone_wave_sine;
  wave_fn_t wave_fn = nullptr;
  // In Hz; the setters keep lower <= main <= upper, as these defaults already are.
  double main_frequency = 72.0, lower_frequency = 20.0, upper_frequency = 90.0;
  int modulation = tone_mod_off;
  // Chosen by tone_select_modulation; while null, tone_render writes zeros.
  tone_block_fn block_fn = nullptr;
  int mod_wave = tone_wave_sine;
  wave_fn_t mod_wave_fn = nullptr;
  // In Hz; settings carry it in millihertz.
  double mod_frequency = 0.372;
  // Percent of AM depth. am_depth is depth/200 and am_offset 1 - am_depth, so the default 90 gives
  // 0.45 and 0.55: the envelope runs from 0.1 to 1 of the gain as the modulation wave runs from -1
  // to 1.
  int depth = 90;
  float am_depth = 0.45f, am_offset = 0.55f;
  // Read by tone_trigger_start: above 0 it is milliseconds, 0 means half a period, and a negative
  // value -d means d whole periods.
  int pulse_duration = 100;
  int sweep_duration = 1000;
  int positive_phase = 1, up_direction = 1, exponential = 0;
  // 1 when the pulse length is counted in periods; tone_pulse_budget then ends the pulse itself
  // instead of through a fade-out.
  int trigger_cycles = 0;
  // Samples left of the running pulse or sweep; 0 when none runs.
  int trigger_remaining = 0;
  int channel_mode = tone_both;
  int gain_db = -20;
  // Linear gain from tone_set_gain_db, scaled to 16-bit full scale unless JACK output is on.
  float gain = 0.0f;
  // phase stays in [0, 2pi); phase_inc is the step per sample.
  double phase = 0.0, phase_inc = 0.0;
  // Marks of the main oscillator's last step, which the impulses go by: the
  // phase wrapped into the sample now due (a period's first sample), and the
  // sample before it was a period's first.
  int period_start = 0, after_period_start = 0;
  // The modulator's phase and step. An exponential sweep runs mod_phase between log(lower/upper)
  // and 0 instead of around a turn.
  double mod_phase = 0.0, mod_inc = 0.0;
  // Half-sum and half-difference of the lower and upper increments, so center + deviation * m
  // spans lower to upper as m runs from -1 to 1; with 20 and 90 Hz that is 55 Hz plus or minus 35
  // Hz.
  double fm_center_inc = 0.0, fm_deviation_inc = 0.0;
  // Copies of lower and upper for the sweep, taken with the increments so
  // that the rendering thread never reads the window's values.
  double sweep_lower = 20.0, sweep_upper = 90.0;
  // The last pulse or sweep sample. A trigger resets the phase only while it is 0, and a stopping
  // pulse runs on until its sign changes.
  float last_sample = 0.0f;
  // Map exp(mod_phase), which runs from exp_floor to 1, onto -1 to 1 in wave_exp_sweep.
  float exp_floor = 0.0f, exp_scale = 0.0f;
  // Per-sample steps of the two random walks: the frequency times 4/rate, so 72 Hz at 48000 Hz
  // moves 0.006 a sample.
  float walk_step = 0.0f, mod_walk_step = 0.0f;
};
tone_state_record tone_state;

// The frequency FM and sweeps move, written by the rendering thread and read
// by the display.
std::atomic<double> moved_frequency{72.0};

// State of the noise waves: the Gaussian pair cache, the pink filter's seven terms, both walks,
// and the 80 Hz chain (a low-rate lowpass, then interpolation stages up to the output rate).
struct noise_state_record {
  // The polar method makes two values a draw; the second waits here for the next call.
  int gauss_cached = 0;
  float gauss_value = 0.0f;
  float b[7] = {};
  float brown_walk = 0.0f, brownian_walk = 0.0f;
  fir_state lowpass;
  fir_state stages[pink80_stage_count];
  float buffer[pink80_length] = {};
  // At pink80_length the next read refills first, which is also how every reset takes effect.
  int read_pos = pink80_length;
  // Low-rate samples made per refill, as chosen with the lowpass filter (at least 1).
  int refill_count = 32;
  // Output samples one refill yields; reads wrap to a refill at this index.
  int block_length = pink80_length;
  // When set, a 3/2 interpolation follows the doublings.
  int three_halves = 0;
  int doublings = 6;
  // The table rate whose filter is in use, which may differ from the device rate.
  int filter_rate = 44100;
  // Last rate warned about, so each unsupported rate is reported once.
  int warned_rate = 0;
};
noise_state_record noise;

// The Hilbert filter for the complex channel mode and the direct channel's delay carried across
// blocks: the 16-bit line for device output, the float line for JACK.
struct quadrature_record {
  hilbert_state hilbert;
  int16_t delay16[tone_quadrature_delay] = {};
  float delay_f[tone_quadrature_delay] = {};
};
quadrature_record quadrature;

// Fixed buffers of the block writers.
float block_floats[tone_block_max];
int16_t block_shorts[tone_block_max];
// Interleaved stereo frames of one block, two values per frame.
int16_t block_frames[2 * tone_block_max];
int16_t quad_shorts[tone_block_max];
// The standard-output copy gathered over one write pass, tone_gather_frames frames at most.
int16_t gather[2 * tone_gather_frames];
// JACK work buffers; periods longer than tone_jack_frames_max are refused.
float jack_floats[tone_jack_frames_max];
float jack_quad[tone_jack_frames_max];

int stdout_waiting = 0;     // the 10 ms retry timer of standard output is pending
// tone_write_blocks returns -1 at once while this is set, so a handler entered again during a wait
// does not render into the shared buffers.
int writing = 0;            // a pass is running (a wait for standard output pumps events)

// mHz to Hz rounded to 0.01 Hz.
double centi_hz(int millihertz) { return std::rint(millihertz / 1000.0 * 100.0) * 0.01; }
// Inverse of centi_hz, without its 0.01 Hz rounding: 72.0 Hz gives 72000.
int to_millihertz(double hz) { return static_cast<int>(std::lrint(hz * 1000.0)); }

// Subtracts whole turns, so a frequency above the rate aliases into the turn: at 48000 Hz, 50000
// Hz steps like 2000 Hz. Negative values are left as they are.
double reduce_turn(double x) {
  while (x >= two_pi) x -= two_pi;
  return x;
}

// A new main phase, set rather than reached by a step: no marks.
void set_main_phase(double phase) {
  tone_state.phase = phase;
  tone_state.period_start = tone_state.after_period_start = 0;
}

// One step of the main oscillator: the phase moves by inc and wraps into
// [0, 2pi), once or as often as needed. A phase rounded to float cannot tell
// a period's first sample from one just short of the increment, so the step
// leaves marks for the impulses.
inline void step_main_phase(double& phase, double inc, bool wrap_all) {
  // A previous step that wrapped, or a phase of exactly 0, makes the sample now due the second of
  // a period, which the doublet impulse reads.
  tone_state_record& t = tone_state;
  t.after_period_start = t.period_start || phase == 0.0;
  t.period_start = 0;
  phase += inc;
  if (phase >= two_pi) {
    phase -= two_pi;
    t.period_start = 1;
    // Plain blocks pass false because their increment is already reduced below a turn; FM, AM and
    // sweeps pass true because their increment (fm_center_inc and fm_deviation_inc are not
    // reduced) may exceed one.
    if (wrap_all)
      while (phase >= two_pi) phase -= two_pi;
  }
}

double clamp_frequency(double f) {
  // The negated test also catches NaN, which compares false.
  if (!(f >= 0.0)) return 0.0;
  return f > max_frequency ? max_frequency : f;
}

// Takes the JACK lock only when asked, and releases it when the scope ends; copying is deleted so
// the lock is released once.
struct jack_guard {
  bool held;
  explicit jack_guard(int lock) : held(lock != 0) {
    if (held) jack_lock();
  }
  ~jack_guard() {
    if (held) jack_unlock();
  }
  jack_guard(const jack_guard&) = delete;
  jack_guard& operator=(const jack_guard&) = delete;
};

// The caller holds the JACK lock or runs where the renderer cannot. Derives every per-sample value
// from the frequencies and the rate factors, and copies lower and upper for the sweep.
void update_increments_unlocked() {
  tone_state_record& t = tone_state;
  t.phase_inc = reduce_turn(t.main_frequency * t.radians_per_hz);
  t.mod_inc = reduce_turn(t.mod_frequency * t.radians_per_hz);
  t.fm_center_inc = (t.radians_per_hz * t.lower_frequency + t.radians_per_hz * t.upper_frequency) * 0.5;
  t.fm_deviation_inc = (t.radians_per_hz * t.upper_frequency - t.radians_per_hz * t.lower_frequency) * 0.5;
  t.walk_step = static_cast<float>(t.main_frequency * t.walk_per_hz);
  t.mod_walk_step = static_cast<float>(t.mod_frequency * t.walk_per_hz);
  t.sweep_lower = t.lower_frequency;
  t.sweep_upper = t.upper_frequency;
}

// While FM or a sweep runs the rendering side owns the frequency; the main
// thread takes the published copy before it works with main_frequency.
void take_moved_frequency() {
  // Only while the frequency moves; otherwise main_frequency is already the sounding value.
  if (tone_state.frequency_moves) tone_state.main_frequency = moved_frequency.load(std::memory_order_relaxed);
}

// Indexed by wave number 0 to 12 in the order of tone_wave_names.
constexpr wave_fn_t main_wave_table[13] = {
    wave_off,           wave_sine,          wave_triangle,        wave_square,        wave_ramp_up,
    wave_ramp_down,     wave_unit_impulse,  wave_doublet_impulse, wave_pink_noise,    wave_pink_80hz,
    wave_gaussian_noise, wave_uniform_noise, wave_brown_noise};

// AM gets softened square and ramps, whose jumps are spread over 0.05 or 0.1 rad. Waves 6 to 12
// give null, which the block functions play as wave_off.
wave_fn_t mod_wave_for(int wave, int am) {
  switch (wave) {
    case 0: return wave_off;
    case 1: return wave_sine;
    case 2: return wave_triangle;
    case 3: return am ? wave_soft_square : wave_square;
    case 4: return am ? wave_soft_ramp_up : wave_ramp_up;
    case 5: return am ? wave_soft_ramp_down : wave_ramp_down;
    case 13: return wave_brownian_motion;
    default: return nullptr;
  }
}

// The rates the 80 Hz chain has filters for.
constexpr int pink80_rates[] = {4000,  5510,  8000,  11025, 12000, 16000,  22050, 24000,
                                32000, 44100, 48000, 64000, 88200, 96000, 176400, 192000};

// Nearest by log ratio: 50000 Hz is 0.041 from 48000 and 0.247 from 64000, so 48000 wins. A rate
// of 0 or below is measured from 44100 and so gets 44100.
int nearest_pink80_rate(int rate) {
  int best = 44100;
  double best_distance = 1e300;
  for (int r : pink80_rates) {
    const double d = rate > 0 ? std::fabs(std::log(static_cast<double>(rate) / r)) : std::fabs(44100.0 - r);
    if (d < best_distance) {
      best_distance = d;
      best = r;
    }
  }
  return best;
}

// Takes the nearest table rate when the exact one is missing; a failing chooser or a start count
// below 1 leaves start_n at 1.
void rebuild_pink80(int rate) {
  int use = rate;
  if (std::find(std::begin(pink80_rates), std::end(pink80_rates), rate) == std::end(pink80_rates)) {
    use = nearest_pink80_rate(rate);
    if (noise.warned_rate != rate) {
      std::fprintf(stderr, "pink 80Hz LPF: no filter for %d Hz, using the one for %d Hz\n", rate, use);
      noise.warned_rate = rate;
    }
  }
  int start_n = 1, length = pink80_length, flag = 0;
  if (choose_lpf_80Hz_filter(use, noise.lowpass, &start_n, &length, &flag) < 0 || start_n < 1) start_n = 1;
  noise.refill_count = start_n;
  noise.block_length = std::clamp(length, 1, pink80_length);
  noise.three_halves = flag;
  noise.filter_rate = use;
  // Counts the doublings by the same test tone_pink80_refill uses, so tone_pink80_info reports the
  // chain it runs: a start of 32 and length 2048 doubles through 64 to 2048, six times.
  int count = start_n, doublings = 0;
  while (noise.block_length / 2 >= count && doublings < pink80_stage_count) {
    count *= 2;
    ++doublings;
  }
  noise.doublings = doublings;
  // Clears the filters and forces a refill, so no samples made for the old rate are played.
  tone_pink80_reset();
}

// 16-bit quadrature frames: left the delayed signal, right the Hilbert output.
void quadrature_frames(const float* floats, const int16_t* samples, int n, int16_t* frames) {
  // Left is the input delayed by tone_quadrature_delay samples, the first ones taken from the
  // delay line, so the delay runs on across blocks.
  hilbert_filter_to_short(floats, n, quad_shorts, quadrature.hilbert);
  for (int j = 0; j < n; ++j) {
    frames[2 * j] = j < tone_quadrature_delay ? quadrature.delay16[j] : samples[j - tone_quadrature_delay];
    frames[2 * j + 1] = quad_shorts[j];
  }
  // Keeps the last tone_quadrature_delay samples for the next block; a block shorter than the
  // delay shifts the old ones down and appends its n samples after them.
  if (n >= tone_quadrature_delay) {
    std::memcpy(quadrature.delay16, samples + n - tone_quadrature_delay, sizeof quadrature.delay16);
  } else {
    std::memmove(quadrature.delay16, quadrature.delay16 + n, (tone_quadrature_delay - n) * sizeof(int16_t));
    std::memcpy(quadrature.delay16 + tone_quadrature_delay - n, samples, n * sizeof(int16_t));
  }
}

// The float twin of quadrature_frames for JACK, using delay_f.
void quadrature_floats(const float* in, int n, float* left, float* right) {
  hilbert_filter(in, n, jack_quad, quadrature.hilbert);
  for (int j = 0; j < n; ++j) {
    left[j] = j < tone_quadrature_delay ? quadrature.delay_f[j] : in[j - tone_quadrature_delay];
    right[j] = jack_quad[j];
  }
  if (n >= tone_quadrature_delay) {
    std::memcpy(quadrature.delay_f, in + n - tone_quadrature_delay, sizeof quadrature.delay_f);
  } else {
    std::memmove(quadrature.delay_f, quadrature.delay_f + n, (tone_quadrature_delay - n) * sizeof(float));
    std::memcpy(quadrature.delay_f + tone_quadrature_delay - n, in, n * sizeof(float));
  }
}

// Spreads mono samples over interleaved stereo frames by the channel mode,
// eight frames at a time.
void spread_frames(const float* floats, const int16_t* s, int n, int mode, int16_t* f) {
  // Left and right give one channel and silence the other, surround negates the right channel, and
  // any other mode copies to both.
  if (mode == tone_complex) {
    quadrature_frames(floats, s, n, f);
    return;
  }
  auto one = [mode](int16_t v, int16_t* frame) {
    switch (mode) {
      case tone_left: frame[0] = v; frame[1] = 0; break;
      case tone_right: frame[0] = 0; frame[1] = v; break;
      case tone_surround: frame[0] = v; frame[1] = static_cast<int16_t>(-v); break;
      default: frame[0] = v; frame[1] = v; break;
    }
  };
  // For n = 13, eight frames go in the loop of eights and five in the tail.
  const int groups = n / 8 * 8;
  for (int i = 0; i < groups; i += 8)
    for (int k = 0; k < 8; ++k) one(s[i + k], f + 2 * (i + k));
  for (int i = groups; i < n; ++i) one(s[i], f + 2 * i);
}

void add_noise_at(float* samples, int n, float level) {
  // Shares the Gaussian cache with the Gaussian wave, so output noise and that wave draw from one
  // sequence.
  for (int i = 0; i < n; ++i) samples[i] += level * wave_gaussian_noise(0.0f);
}

// Makes one mono 16-bit block of n samples (n <= tone_block_max) for output p.
void make_block(int p, int n) {
  // Render, fade by output (standard output, p < 0, uses fade 0), add output noise, dither to 16
  // bits, then spread to frames; the mono 16-bit block is also what the input channel receives.
  tone_render(block_floats, n);
  fade_in_place(p < 0 ? 0 : p, block_floats, n);
  if (output_settings.output_noise_on) add_output_noise(block_floats, n);
  for (int i = 0; i < n; ++i) block_shorts[i] = dither_to_16(block_floats[i]);
  spread_frames(block_floats, block_shorts, n, tone_state.channel_mode, block_frames);
  ++tone_counters.blocks;
}

bool devtone_channel_valid() {
  return tone_input_on && tone_input_channel >= 0 && tone_input_channel < input_channel_max;
}

// Ends the tone's standard-output copy after a failed write (reader gone).
void end_stdout_output() {
  ++tone_counters.stdout_failures;
  tone_to_stdout = 0;
  // Stops the standard-output watch as well, so its handler is not called again for the ended
  // stream.
  if (stdout_stream.input_id != no_input_id && app_context) {
    XtRemoveInput(stdout_stream.input_id);
    stdout_stream.input_id = no_input_id;
  }
}

void stdout_retry_cb(XtPointer, XtIntervalId*) {
  // Cleared first so a later lag can start another timer; the watch comes back only while the tone
  // is still on, recording runs, output goes to standard output and no watch exists.
  stdout_waiting = 0;
  if (tone_state.on && recording && output_settings.output_mode == output_stdout &&
      stdout_stream.input_id == no_input_id && app_context)
    stdout_stream.input_id =
        XtAppAddInput(app_context, stdout_stream.fd, output_watch_condition(),
                      reinterpret_cast<XtInputCallbackProc>(tone_write_cb), int_data(-1));
}

}  // namespace

// ---- settings ------------------------------------------------------------------

void tone_generator_init() {
  tone_state = tone_state_record{};
  moved_frequency.store(tone_state.main_frequency);
  // The seven pink terms, both walks and the Gaussian cache are cleared along with the chain, so
  // noise starts fresh after init.
  for (fir_state& s : noise.stages) select_decimation_fir(s, 8);
  noise.gauss_cached = 0;
  std::fill(std::begin(noise.b), std::end(noise.b), 0.0f);
  noise.brown_walk = noise.brownian_walk = 0.0f;
  noise.read_pos = pink80_length;
  for (std::atomic<long long>* c : {&tone_counters.blocks, &tone_counters.refused_jack_periods,
                                     &tone_counters.stdout_waits, &tone_counters.stdout_failures,
                                     &tone_counters.fifo_drops})
    c->store(0, std::memory_order_relaxed);
  tone_to_stdout = 0;
  // Publishes the write handler for the output code that installs input watches.
  tone_write_handler = reinterpret_cast<XtInputCallbackProc>(tone_write_cb);
}

// Fields below 0 keep their value, except the pulse duration, whose negative values mean periods,
// and the gain, taken only when at most 0 dB. Only fields are stored: no function pointer or
// increment changes here.
void tone_apply_settings(const tone_settings& v) {
  tone_state_record& t = tone_state;
  if (v[tone_f_type] >= 0 && v[tone_f_type] <= 12) t.wave = v[tone_f_type];
  if (v[tone_f_lower_frequency] >= 0) t.lower_frequency = centi_hz(v[tone_f_lower_frequency]);
  if (v[tone_f_upper_frequency] >= 0) t.upper_frequency = centi_hz(v[tone_f_upper_frequency]);
  // Lower must stay below upper: lower 50 and upper 40 become 49 and 50; lower 0.5 makes upper
  // 1.5.
  if (t.lower_frequency >= t.upper_frequency) {
    if (t.lower_frequency >= 1.0) {
      t.upper_frequency = t.lower_frequency;
      t.lower_frequency -= 1.0;
    } else {
      t.upper_frequency = t.lower_frequency + 1.0;
    }
  }
  if (v[tone_f_main_frequency] >= 0) t.main_frequency = centi_hz(v[tone_f_main_frequency]);
  if (t.main_frequency < t.lower_frequency) t.main_frequency = t.lower_frequency;
  if (t.main_frequency > t.upper_frequency) t.main_frequency = t.upper_frequency;
  moved_frequency.store(t.main_frequency);
  if (v[tone_m_type] >= 0 && v[tone_m_type] <= 4) t.modulation = v[tone_m_type];
  // Modulation waves 1 to 5 and 13 only; 0 is not accepted from settings.
  if ((v[tone_m_f_type] >= 1 && v[tone_m_f_type] <= 5) || v[tone_m_f_type] == 13) t.mod_wave = v[tone_m_f_type];
  if (v[tone_m_f_frequency] >= 0) t.mod_frequency = v[tone_m_f_frequency] / 1000.0;
  if (v[tone_m_amplitude_depth] >= 0) t.depth = v[tone_m_amplitude_depth];
  t.pulse_duration = v[tone_m_pulse_duration];
  if (v[tone_m_sweep_duration] >= 0) t.sweep_duration = v[tone_m_sweep_duration];
  if (v[tone_m_positive_phase] >= 0) t.positive_phase = v[tone_m_positive_phase];
  if (v[tone_m_up_direction] >= 0) t.up_direction = v[tone_m_up_direction];
  if (v[tone_m_exponential_sweep] >= 0) t.exponential = v[tone_m_exponential_sweep];
  if (v[tone_dual_channel_mode] >= 0 && v[tone_dual_channel_mode] <= 4) t.channel_mode = v[tone_dual_channel_mode];
  if (v[tone_digital_gain_db] <= 0) t.gain_db = v[tone_digital_gain_db];
}

void tone_get_settings(tone_settings& v) {
  tone_state_record& t = tone_state;
  // Takes the moving frequency first, so a saved FM or sweep frequency is the one sounding.
  take_moved_frequency();
  v[tone_f_type] = t.wave;
  v[tone_f_main_frequency] = to_millihertz(t.main_frequency);
  v[tone_f_lower_frequency] = to_millihertz(t.lower_frequency);
  v[tone_f_upper_frequency] = to_millihertz(t.upper_frequency);
  v[tone_m_type] = t.modulation;
  v[tone_m_f_type] = t.mod_wave;
  v[tone_m_f_frequency] = to_millihertz(t.mod_frequency);
  v[tone_m_amplitude_depth] = t.depth;
  v[tone_m_pulse_duration] = t.pulse_duration;
  v[tone_m_sweep_duration] = t.sweep_duration;
  v[tone_m_positive_phase] = t.positive_phase;
  v[tone_m_up_direction] = t.up_direction;
  v[tone_m_exponential_sweep] = t.exponential;
  v[tone_output_card] = -1;  // never applied, never written
  v[tone_dual_channel_mode] = t.channel_mode;
  v[tone_digital_gain_db] = t.gain_db;
}

double tone_main_frequency() {
  take_moved_frequency();
  return tone_state.main_frequency;
}
double tone_lower_frequency() { return tone_state.lower_frequency; }
double tone_upper_frequency() { return tone_state.upper_frequency; }
double tone_frequency() { return tone_main_frequency(); }
double tone_mod_frequency() { return tone_state.mod_frequency; }

void tone_generator_set_desktop(int desktop) { tone_state.desktop = desktop; }
void tone_generator_set_position(int x, int y) {
  tone_state.x = x;
  tone_state.y = y;
}
void tone_generator_get_position(int* x, int* y) {
  if (x) *x = tone_state.x;
  if (y) *y = tone_state.y;
}
int tone_generator_desktop() { return tone_state.desktop; }
int tone_is_on() { return tone_state.on; }
void tone_set_on(int on) {
  // Taken under the lock because the JACK thread reads the flag.
  jack_guard hold(1);  // the JACK thread reads it
  tone_state.on = on ? 1 : 0;
}
void tone_set_visible(int visible) { tone_state.visible = visible ? 1 : 0; }

void tone_update_input_link() {
  tone_input_idle = 0;
  // The tone's input channel is disabled while the tone cannot feed it.
  if (tone_input_on && (!tone_state.on || output_settings.output_mode == output_none)) {
    if (tone_input_channel >= 0 && tone_input_channel < input_channel_max)
      input_channels[tone_input_channel].enabled = 0;
    tone_input_idle = 1;
  }
}

// ---- rate, frequencies, gain -------------------------------------------------------

void tone_set_sample_rate(int rebuild, int lock) {
  // The calibrated rate; the pink chain below is rebuilt from the uncalibrated device rate.
  const double r = static_cast<double>(input_config.device_sample_rate) * rate_calibration;
  {
    jack_guard hold(lock);
    // A rate of 0 (an unset JACK or device rate) would make every increment
    // infinite: the previous values stay.
    if (r > 0.0 && std::isfinite(r)) {
      tone_state.radians_per_hz = two_pi / r;
      tone_state.hz_per_radian = r / two_pi;
      tone_state.walk_per_hz = 4.0 / r;
    }
    // A new rate restarts both phases and ends any running pulse or sweep before the increments
    // are derived again.
    set_main_phase(0.0);
    tone_state.mod_phase = 0.0;
    tone_state.trigger_remaining = 0;
    update_increments_unlocked();
  }
  if (rebuild) {
    // Rounded to whole Hz for the filter table; the Hilbert state and delay are cleared as well.
    rebuild_pink80(static_cast<int>(std::lrint(input_config.device_sample_rate)));
    tone_reset_quadrature();
  }
}

// Recovers the calibrated rate; 0 until a valid rate has been set.
double tone_rate() { return tone_state.hz_per_radian * two_pi; }

void tone_update_increments(int lock) {
  jack_guard hold(lock);
  update_increments_unlocked();
}

void tone_set_main_frequency(double f, int round, int lock) {
  jack_guard hold(lock);
  // With round set, 72.346 Hz becomes 72.35 Hz.
  tone_state.main_frequency = round ? std::rint(f * 100.0) * 0.01 : f;
  moved_frequency.store(tone_state.main_frequency, std::memory_order_relaxed);
  update_increments_unlocked();
}

void tone_set_frequencies(double main, double lower, double upper) {
  tone_state_record& t = tone_state;
  // A gap under 0.01 Hz is widened: lower and upper both 50 give 49.99 and 50; both 0 give 0 and
  // 0.01.
  lower = clamp_frequency(lower);
  upper = clamp_frequency(upper);
  main = clamp_frequency(main);
  // Keep lower below upper: the slider and the exponential sweep divide by
  // their difference and ratio.
  if (upper - lower < 0.01) {
    if (upper >= 0.01)
      lower = upper - 0.01;
    else
      upper = lower + 0.01;
  }
  main = std::clamp(main, lower, upper);
  t.main_frequency = main;
  t.lower_frequency = lower;
  t.upper_frequency = upper;
  moved_frequency.store(main, std::memory_order_relaxed);
  // Increments are updated only while the tone window exists.
  if (audio_hooks.tone_window_exists()) {
    audio_hooks.tone_frequencies_changed();
    tone_update_increments(1);
  }
}

// These store only: tone_update_increments must follow before the renderer uses them.
void tone_store_lower(double f) { tone_state.lower_frequency = f; }
void tone_store_upper(double f) { tone_state.upper_frequency = f; }
void tone_store_mod_frequency(double f) { tone_state.mod_frequency = f; }

void tone_take_main_frequency(double f) {
  tone_state_record& t = tone_state;
  f = std::clamp(f, t.lower_frequency, t.upper_frequency);
  t.main_frequency = f;
  // While the frequency moves, the renderer owns moved_frequency, so only the shown value changes.
  if (!t.frequency_moves) moved_frequency.store(f, std::memory_order_relaxed);
  audio_hooks.tone_main_shown(f);
}

void tone_show_main_frequency() {
  const tone_state_record& t = tone_state;
  tone_take_main_frequency(t.frequency_moves ? moved_frequency.load(std::memory_order_relaxed) : t.main_frequency);
}

void tone_follow_frequency() {
  // Called to keep a visible window in step with FM or a sweep.
  if (tone_state.on && tone_state.frequency_moves && tone_state.visible) tone_show_main_frequency();
}


void tone_set_gain_db(int db) {
  // -20 dB gives 0.1, scaled to 3276.7 for 16-bit output; JACK takes the unscaled float. Computed
  // before the lock so the lock covers only the stores.
  const float c = db == 0 ? 1.0f : static_cast<float>(std::pow(10.0f, static_cast<float>(db) / 20.0f));
  jack_guard hold(1);
  tone_state.gain_db = db;
  tone_state.gain = jack_output.enabled ? c : c * 32767.0f;
}
int tone_gain_db() { return tone_state.gain_db; }
float tone_gain() { return tone_state.gain; }

void tone_set_channel_mode(int mode) {
  if (mode < 0 || mode > 4) return;
  jack_guard hold(1);
  tone_state.channel_mode = mode;
}
int tone_channel_mode() { return tone_state.channel_mode; }

void tone_set_depth(int percent) {
  tone_state.depth = std::clamp(percent, 0, 100);
  // The AM factors follow at once, under the lock.
  tone_update_am_depth();
}
int tone_depth() { return tone_state.depth; }
void tone_set_pulse_duration(int d) {
  jack_guard hold(1);
  tone_state.pulse_duration = d;
}
int tone_pulse_duration() { return tone_state.pulse_duration; }
void tone_set_sweep_duration(int d) {
  jack_guard hold(1);
  tone_state.sweep_duration = d;
}
int tone_sweep_duration() { return tone_state.sweep_duration; }
void tone_set_flags(int positive_phase, int exponential, int up_direction) {
  jack_guard hold(1);
  // A negative argument leaves that flag as it is.
  if (positive_phase >= 0) tone_state.positive_phase = positive_phase ? 1 : 0;
  if (exponential >= 0) tone_state.exponential = exponential ? 1 : 0;
  if (up_direction >= 0) tone_state.up_direction = up_direction ? 1 : 0;
}
int tone_positive_phase() { return tone_state.positive_phase; }
int tone_exponential() { return tone_state.exponential; }
int tone_up_direction() { return tone_state.up_direction; }

// ---- waveforms -------------------------------------------------------------------

float wave_off(float) { return 0.0f; }
float wave_sine(float x) { return std::sin(x); }

// Straight segments through 0, 1, 0, -1 and 0 at phases 0, pi/2, pi, 3pi/2 and 2pi.
float wave_triangle(float x) {
  const double v = x;
  double r;
  if (v < pi / 2)
    r = v * 2 / pi;
  else if (v < pi)
    r = 2 - v * 2 / pi;
  else if (v < 3 * pi / 2)
    r = (pi - v) * 2 / pi;
  else
    r = (v - 3 * pi / 2) * 2 / pi - 1;
  return static_cast<float>(r);
}

// The ramps run linearly over a turn: up from -1 at phase 0 to 1 at 2pi, down the reverse.
float wave_square(float x) { return x < pi ? 1.0f : -1.0f; }
float wave_ramp_up(float x) { return static_cast<float>(x / pi - 1); }
float wave_ramp_down(float x) { return static_cast<float>(1 - x / pi); }

// One sample a period: the first, where the phase wrapped, or a phase of
// exactly 0 (the start, or 0 Hz).
float wave_unit_impulse(float x) { return x == 0.0f || tone_state.period_start ? 1.0f : 0.0f; }

// +1 on a period's first sample and -1 on the sample after it.
float wave_doublet_impulse(float x) {
  if (x == 0.0f || tone_state.period_start) return 1.0f;
  return tone_state.after_period_start ? -1.0f : 0.0f;
}

// Like the square wave, but each jump is a straight edge of slope 20 over 0.05 rad.
float wave_soft_square(float x) {
  const double v = x;
  double r;
  if (v < pi) {
    if (v < 0.05)
      r = 20 * v;
    else if (v > pi - 0.05)
      r = 1 - (v - (pi - 0.05)) * 20;
    else
      r = 1;
  } else {
    if (v < pi + 0.05)
      r = (pi - v) * 20;
    else if (v > two_pi - 0.05)
      r = (v - (two_pi - 0.05)) * 20 - 1;
    else
      r = -1;
  }
  return static_cast<float>(r);
}

// Rises with slope 0.32345787 from -1 to 1 at phase 6.183185, then drops back to -1 over the last
// 0.1 rad with slope 20.
float wave_soft_ramp_up(float x) {
  return x < 6.183185f ? x * 0.32345787f - 1.0f : 1.0f - (x - 6.183185f) * 20.0f;
}

// The mirror of the soft ramp up: a rise from -1 to 1 over the first 0.1 rad, then a fall with
// slope 0.32345787.
float wave_soft_ramp_down(float x) { return x < 0.1f ? x * 20.0f - 1.0f : 1.0f - (x - 0.1f) * 0.32345787f; }

float wave_exp_sweep(float x) {
  // With mod_phase running from log g to 0, exp gives g to 1 and the result -1 to 1; lower 20 and
  // upper 90 give g 0.222 and a scale of 2.571.
  return (std::exp(x) - tone_state.exp_floor) * tone_state.exp_scale - 1.0f;
}

float wave_uniform_noise(float) { return next_noise_value(signed_noise); }

// The polar method: pairs are drawn until they fall strictly inside the unit circle (s = 0 would
// divide by zero). The 0.08 in place of 2 gives one fifth of that method's spread, since
// sqrt(0.08) is 0.2 times sqrt(2).
float wave_gaussian_noise(float) {
  if (noise.gauss_cached) {
    noise.gauss_cached = 0;
    return noise.gauss_value;
  }
  float u, v, s;
  do {
    u = next_noise_value(signed_noise);
    v = next_noise_value(signed_noise);
    s = u * u + v * v;
  } while (!(s > 0.0f && s < 1.0f));
  const float k = std::sqrt(-0.08f * std::log(s) / s);
  noise.gauss_value = v * k;
  noise.gauss_cached = 1;
  return u * k;
}

int tone_gaussian_cached() { return noise.gauss_cached; }

// A sum of six first-order filters of one white sample; b[6] holds a term of the previous white
// sample, so it enters the sum one sample late.
float wave_pink_noise(float) {
  float* b = noise.b;
  const float w = next_noise_value(signed_noise);
  b[0] = 0.99886f * b[0] + 0.0069397375f * w;
  b[1] = 0.99332f * b[1] + 0.0093844875f * w;
  b[2] = 0.969f * b[2] + 0.0192315f * w;
  b[3] = 0.8665f * b[3] + 0.0388107f * w;
  b[4] = 0.55f * b[4] + 0.066619025f * w;
  b[5] = -0.7616f * b[5] - 0.00211225f * w;
  const float r = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.067025f * w;
  b[6] = 0.01449075f * w;
  return r;
}

// Clears the filter histories and forces a refill on the next read.
void tone_pink80_reset() {
  reset_fir(noise.lowpass);
  for (fir_state& s : noise.stages) reset_fir(s);
  noise.read_pos = pink80_length;
}

int tone_pink80_refill() {
  float* buf = noise.buffer;
  // Makes refill_count samples at the low rate, lowpasses them, doubles them while that still fits
  // half the block, and may end with a 3/2 step; the default 32 becomes 2048.
  int count = std::clamp(noise.refill_count, 1, pink80_length);
  for (int i = 0; i < count; ++i) buf[i] = wave_pink_noise(0.0f);
  fir_filter(buf, count, noise.lowpass);
  int k = 0;
  while (noise.block_length / 2 >= count && k < pink80_stage_count) {
    count = interpolate2_fir(buf, count, noise.stages[k]);
    ++k;
  }
  // The 3/2 stage needs a free stage and room in the buffer.
  if (noise.three_halves && k < pink80_stage_count && count * 3 / 2 <= pink80_length) {
    interpolate3_2_fir(buf, count, noise.block_length, noise.stages[k]);
    count = count * 3 / 2;
  }
  // A chain that stops short (never for the supported rates) repeats what it
  // has rather than reading stale values.
  for (int i = count; i < noise.block_length; ++i) buf[i] = buf[i % std::max(count, 1)];
  // Interpolation may overshoot, so every sample is clipped to [-1, 1].
  for (int i = 0; i < noise.block_length; ++i) buf[i] = std::clamp(buf[i], -1.0f, 1.0f);
  noise.read_pos = 0;
  // The 0 becomes the new read position in wave_pink_80hz.
  return 0;
}

float wave_pink_80hz(float) {
  if (noise.read_pos >= noise.block_length) noise.read_pos = tone_pink80_refill();
  return noise.buffer[noise.read_pos++];
}

tone_pink80_layout tone_pink80_info() {
  return {noise.doublings, noise.three_halves, noise.refill_count, noise.block_length, noise.filter_rate};
}

float wave_brown_noise(float) {
  // Steps up by walk_step when the word is at least 2^30, down otherwise, and stays within [-1,
  // 1]; the step grows with the main frequency.
  const int r = next_random_word();
  if (r >= (1 << 30))
    noise.brown_walk = std::min(noise.brown_walk + tone_state.walk_step, 1.0f);
  else
    noise.brown_walk = std::max(noise.brown_walk - tone_state.walk_step, -1.0f);
  return noise.brown_walk;
}

float wave_brownian_motion(float) {
  // The same walk for the modulator, with its own position and the modulation frequency's step.
  const int r = next_random_word();
  if (r >= (1 << 30))
    noise.brownian_walk = std::min(noise.brownian_walk + tone_state.mod_walk_step, 1.0f);
  else
    noise.brownian_walk = std::max(noise.brownian_walk - tone_state.mod_walk_step, -1.0f);
  return noise.brownian_walk;
}

// ---- block synthesisers ---------------------------------------------------------------

namespace {

// sin(x) for x in [0, 2 pi] without a call: an odd polynomial on
// [-pi/2, pi/2] (error 3.4e-9, below a float's resolution), four phases at
// a time.
using float4 = float __attribute__((vector_size(16)));

// Folds the phase into [0, pi/2] and fixes the sign from y: at x = 3pi/2, y is pi/2, r is pi/2,
// the polynomial gives about 1 and the result is -1.
inline float4 sine_of_phase(float4 x) {
  constexpr float pi = std::numbers::pi_v<float>;
  const float4 y = x - pi;                 // sin(x) = -sin(y)
  const float4 a = y < 0.0f ? -y : y;
  const float4 r = a < pi - a ? a : pi - a;  // sin(a) = sin(pi - a)
  const float4 z = r * r;
  const float4 p = r * (0.9999999765f + z * (-0.1666664759f + z * (0.008332899165f +
                                                                  z * (-0.0001980086171f + z * 2.590422738e-06f))));
  return y < 0.0f ? p : -p;
}

// out[0..n) = gain x sin(phases[0..n)).
void gain_sines(float* out, const float* phases, int n, float gain) {
  // A tail of fewer than four phases is padded with zeros, and only its real results are copied
  // out.
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    float4 x;
    std::memcpy(&x, phases + i, sizeof x);
    const float4 v = gain * sine_of_phase(x);
    std::memcpy(out + i, &v, sizeof v);
  }
  if (i < n) {
    float4 x = {0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(&x, phases + i, static_cast<std::size_t>(n - i) * sizeof(float));
    const float4 v = gain * sine_of_phase(x);
    std::memcpy(out + i, &v, static_cast<std::size_t>(n - i) * sizeof(float));
  }
}

}  // namespace

// The sine path skips step_main_phase and leaves no period marks, which only the impulse waves
// read.
void tone_block_plain(float* out, int n) {
  tone_state_record& t = tone_state;
  const wave_fn_t w = t.wave_fn ? t.wave_fn : wave_off;
  double phase = t.phase;
  const double inc = t.phase_inc;
  const float gain = t.gain;
  if (w == wave_sine) {
    // The phases first (the double accumulation is serial), then the sines.
    constexpr int chunk = 256;
    float phases[chunk];
    for (int done = 0; done < n;) {
      const int m = std::min(chunk, n - done);
      for (int i = 0; i < m; ++i) {
        phases[i] = static_cast<float>(phase);
        phase += inc;
        // One subtraction is enough because phase_inc was reduced below a turn.
        if (phase >= two_pi) phase -= two_pi;
      }
      gain_sines(out + done, phases, m, gain);
      done += m;
    }
    t.phase = phase;
    return;
  }
  for (int i = 0; i < n; ++i) {
    out[i] = gain * w(static_cast<float>(phase));
    step_main_phase(phase, inc, false);
  }
  t.phase = phase;
}

// Each sample is written before the step, with the step taken from the modulator at its current
// phase. The last step is kept so the display can show the frequency the block ended on.
void tone_block_fm(float* out, int n) {
  tone_state_record& t = tone_state;
  const wave_fn_t w = t.wave_fn ? t.wave_fn : wave_off;
  const wave_fn_t m = t.mod_wave_fn ? t.mod_wave_fn : wave_off;
  double phase = t.phase, mod_phase = t.mod_phase, inc = t.phase_inc;
  for (int i = 0; i < n; ++i) {
    out[i] = t.gain * w(static_cast<float>(phase));
    inc = t.fm_center_inc + t.fm_deviation_inc * m(static_cast<float>(mod_phase));
    mod_phase += t.mod_inc;
    if (mod_phase >= two_pi) mod_phase -= two_pi;
    step_main_phase(phase, inc, true);
  }
  t.phase = phase;
  t.mod_phase = mod_phase;
  if (n > 0) t.phase_inc = inc;
  moved_frequency.store(t.phase_inc * t.hz_per_radian, std::memory_order_relaxed);
}

// The envelope runs from gain times (offset - depth) to gain times (offset + depth); with depth 90
// that is 0.1 to 1 of the gain.
void tone_block_am(float* out, int n) {
  tone_state_record& t = tone_state;
  const wave_fn_t w = t.wave_fn ? t.wave_fn : wave_off;
  const wave_fn_t m = t.mod_wave_fn ? t.mod_wave_fn : wave_off;
  double phase = t.phase, mod_phase = t.mod_phase;
  for (int i = 0; i < n; ++i) {
    const float env = (m(static_cast<float>(mod_phase)) * t.am_depth + t.am_offset) * t.gain;
    out[i] = w(static_cast<float>(phase)) * env;
    mod_phase += t.mod_inc;
    while (mod_phase >= two_pi) mod_phase -= two_pi;
    step_main_phase(phase, t.phase_inc, true);
  }
  t.phase = phase;
  t.mod_phase = mod_phase;
}

// Returns how many samples of the block to play. More left than the block: the whole block. At the
// end, without key fades or for a pulse counted in periods: what is left, with the end flagged.
// With key fades: -1 once a fade is off; otherwise a fade-out starts, the whole block plays, and
// trigger_remaining is kept, so later blocks come back here.
int tone_pulse_budget(int remaining, int n, int* ends) {
  tone_state_record& t = tone_state;
  if (remaining > n) {
    t.trigger_remaining = remaining - n;
    return n;
  }
  if (!key_fades || t.trigger_cycles) {
    t.trigger_remaining = 0;
    *ends = 1;
    // A count below 0 plays nothing.
    return remaining < 0 ? 0 : remaining;
  }
  if (any_fade_off()) {
    t.trigger_remaining = 0;
    return -1;
  }
  set_fade_state(fade_out);
  return n;
}

// Plays on past the budget until a sample changes sign from the last one or is exactly 0; that
// sample is written as 0 and ends the run. Last 0.3 and a next value of -0.1 give a 0 there. With
// last already 0 nothing is added.
int tone_finish_at_zero_crossing(float* out, int from, int n, float* last, double* phase) {
  tone_state_record& t = tone_state;
  if (from >= n || *last == 0.0f) return from;
  const wave_fn_t w = t.wave_fn ? t.wave_fn : wave_off;
  int i = from;
  while (i < n) {
    float v = t.gain * w(static_cast<float>(*phase));
    if ((*last > 0.0f && v < 0.0f) || (*last <= 0.0f && v > 0.0f)) v = 0.0f;
    out[i++] = v;
    *last = v;
    step_main_phase(*phase, t.phase_inc, false);
    if (v == 0.0f) break;
  }
  return i;
}

// Rewrites out[h - 1] to out[k - 1] as a straight fall from out[h] to zero, stopping at zero. For
// k = 10 and out[5] = 0.5 the step is 0.1: 0.4, 0.3, 0.2, 0.1, then zeros.
void tone_decay_tail(float* out, int k) {
  if (k <= 0) return;
  const int h = k / 2;
  float a = out[h];
  const float b = h >= 1 ? a / static_cast<float>(h) : 0.0f;
  for (int i = std::max(h - 1, 0); i < k; ++i) {
    const float next = a - b;
    if (b > 0.0f)
      a = next < 0.0f ? 0.0f : next;
    else
      a = next > 0.0f ? 0.0f : next;
    out[i] = a;
  }
}

// With no pulse running (r0 <= 0) the budget is 0, so leftover tone is finished at a zero
// crossing, its tail faded and the last sample cleared, and the rest of the block stays silent.
void tone_block_pulse(float* out, int n) {
  tone_state_record& t = tone_state;
  int ends = 0;
  const int r0 = t.trigger_remaining;
  int m = tone_pulse_budget(r0, n, &ends);
  if (m < 0) return;  // the fade is off and zeroes the block
  const wave_fn_t w = t.wave_fn ? t.wave_fn : wave_off;
  double phase = t.phase;
  for (int i = 0; i < m; ++i) {
    out[i] = t.gain * w(static_cast<float>(phase));
    t.last_sample = out[i];
    step_main_phase(phase, t.phase_inc, false);
  }
  if (ends) m = tone_finish_at_zero_crossing(out, m, n, &t.last_sample, &phase);
  if (m < n) {
    std::fill(out + m, out + n, 0.0f);
    if (ends && r0 <= 0) {
      tone_decay_tail(out, m);
      t.last_sample = 0.0f;
    }
  }
  t.phase = phase;
}

// Linear sweeps ramp the modulator from -1 to 1 over the count, so the step goes from lower to
// upper; the modulator's phase is not wrapped, since a sweep covers one ramp.
void tone_block_sweep(float* out, int n) {
  tone_state_record& t = tone_state;
  int ends = 0;
  const int r0 = t.trigger_remaining;
  int m = tone_pulse_budget(r0, n, &ends);
  if (m < 0) return;
  const wave_fn_t w = t.wave_fn ? t.wave_fn : wave_off;
  const wave_fn_t mw = t.mod_wave_fn ? t.mod_wave_fn : wave_off;
  double phase = t.phase, mod_phase = t.mod_phase, inc = t.phase_inc;
  for (int i = 0; i < m; ++i) {
    out[i] = t.gain * w(static_cast<float>(phase));
    t.last_sample = out[i];
    inc = t.fm_center_inc + t.fm_deviation_inc * mw(static_cast<float>(mod_phase));
    mod_phase += t.mod_inc;
    step_main_phase(phase, inc, true);
  }
  t.phase_inc = inc;
  if (ends) m = tone_finish_at_zero_crossing(out, m, n, &t.last_sample, &phase);
  if (m < n) std::fill(out + m, out + n, 0.0f);
  double f = inc * t.hz_per_radian;
  // A frequency more than 0.01 Hz outside the copied range ends the sweep.
  if (r0 > 0 && (f < t.sweep_lower - 0.01 || f > t.sweep_upper + 0.01)) t.trigger_remaining = 0;
  if (t.trigger_remaining == 0) {
    // After a sweep the tone rests at the end it ran towards: upper going up, lower going down.
    f = t.up_direction ? t.sweep_upper : t.sweep_lower;
    inc = f * t.radians_per_hz;
  }
  t.phase = phase;
  t.phase_inc = inc;
  t.mod_phase = mod_phase;
  moved_frequency.store(f, std::memory_order_relaxed);
}

// Runs in whichever thread renders: the JACK callback or the device writer.
void tone_render(float* out, int n) {
  if (tone_state.block_fn)
    tone_state.block_fn(out, n);
  else
    std::fill(out, out + n, 0.0f);
}

// ---- choices and trigger ----------------------------------------------------------------

void tone_select_wave(int wave) {
  // Leaving the off wave while not playing restarts the fade from off into fade-in, so the new
  // wave does not start at full level.
  if (tone_state.wave == tone_wave_off && !playing) restart_fades(fade_off, fade_in, 0);
  {
    jack_guard hold(1);
    tone_state.wave = wave;
    tone_state.period_start = tone_state.after_period_start = 0;
    // Wave numbers outside 0 to 12 get a null function and sound as wave_off.
    tone_state.wave_fn = wave >= 0 && wave <= 12 ? main_wave_table[wave] : nullptr;
  }
  audio_hooks.tone_wave_changed();
}
int tone_wave() { return tone_state.wave; }

void tone_select_mod_wave(int wave) {
  jack_guard hold(1);
  tone_state.mod_wave = wave;
  // Depends on the modulation kind, so tone_select_modulation calls it again after changing the
  // kind.
  tone_state.mod_wave_fn = mod_wave_for(wave, tone_state.modulation == tone_mod_am);
}
int tone_mod_wave() { return tone_state.mod_wave; }

void tone_update_am_depth() {
  jack_guard hold(1);
  tone_state.am_depth = static_cast<float>(tone_state.depth) / 200.0f;
  tone_state.am_offset = 1.0f - tone_state.am_depth;
}

void tone_select_modulation(int kind, int from_menu) {
  tone_state_record& t = tone_state;
  if (kind < 0 || kind >= tone_modulation_count) return;
  take_moved_frequency();
  const int previous = t.modulation;
  // Fades are restarted here only when no piano keys are shown and nothing plays.
  const bool fades_free = !piano_keys_shown && !playing;
  auto steady = [&] {
    if (fades_free && (previous == tone_mod_pulse || previous == tone_mod_sweep)) restart_fades(fade_in, fade_on, 0);
  };
  auto wait_for_trigger = [&] {
    if (fades_free) restart_fades(fade_off, fade_off, 0);
  };
  tone_block_fn fn = tone_block_plain;
  int moves = 0;
  switch (kind) {
    case tone_mod_off: steady(); break;
    case tone_mod_fm: fn = tone_block_fm; moves = 1; steady(); break;
    case tone_mod_am: fn = tone_block_am; tone_update_am_depth(); steady(); break;
    case tone_mod_pulse:
      fn = tone_block_pulse;
      // A pulse reached from FM or AM fades to off and waits for a trigger; a sweep always does.
      if (previous == tone_mod_fm || previous == tone_mod_am) wait_for_trigger();
      break;
    case tone_mod_sweep: fn = tone_block_sweep; moves = 1; wait_for_trigger(); break;
  }
  {
    jack_guard hold(1);
    t.modulation = kind;
    t.block_fn = fn;
    t.frequency_moves = moves;
  }
  audio_hooks.tone_modulation_changed(kind);
  audio_hooks.tone_wave_changed();
  // Installs the modulation wave again for the new kind: AM gets the soft variants.
  tone_select_mod_wave(t.mod_wave);
  {
    jack_guard hold(1);
    t.trigger_cycles = 0;
    t.trigger_remaining = 0;
    // Ends any trigger and rounds the main frequency to 0.01 Hz before the increments are derived
    // again.
    t.main_frequency = std::rint(t.main_frequency * 100.0) * 0.01;
    moved_frequency.store(t.main_frequency, std::memory_order_relaxed);
    update_increments_unlocked();
  }
  if (from_menu && !moves) tone_show_main_frequency();
}
int tone_modulation_kind() { return tone_state.modulation; }

// Turns the pulse or sweep duration into a sample count. At 48000 Hz, 100 ms gives 4800; d = -3 at
// 72 Hz gives 2000; d = 0 gives 667 halved to 333. Other modulations return at once.
void tone_trigger_start() {
  tone_state_record& t = tone_state;
  take_moved_frequency();
  const double d_rate = input_config.device_sample_rate;
  jack_guard hold(1);
  long long c = 0;
  if (t.modulation == tone_mod_pulse) {
    const int d = t.pulse_duration;
    // The phase restarts at 0 or pi only when the previous pulse ended on a zero sample, so a
    // retrigger mid-tone does not jump.
    if (t.last_sample == 0.0f) set_main_phase(t.positive_phase ? 0.0 : pi);
    if (d > 0) {
      c = std::llrint(d_rate * d / 1000.0);
      t.trigger_cycles = 0;
    } else {
      const int k = d == 0 ? 1 : -d;
      c = t.main_frequency > 0.0 ? std::llrint(d_rate * k / t.main_frequency) : 0;
      if (d == 0) c /= 2;
      t.trigger_cycles = 1;
    }
  } else if (t.modulation == tone_mod_sweep) {
    c = std::llrint(t.sweep_duration * d_rate / 1000.0);
    // A sweep duration of 0 sweeps for one second of samples, and at least one sample.
    if (c <= 0) c = std::llrint(d_rate);
    if (c <= 0) c = 1;
    t.trigger_cycles = 0;
    if (t.last_sample == 0.0f) set_main_phase(0.0);
    if (t.exponential) {
      t.mod_wave_fn = wave_exp_sweep;
      const double lower = t.lower_frequency > 0.0 ? t.lower_frequency : 0.0001;
      float g = static_cast<float>(lower / t.upper_frequency);
      if (!(g > 0.0f && g < 1.0f)) g = 0.5f;  // lower and upper kept apart: never here
      const float l = std::log(g);
      t.exp_floor = g;
      t.exp_scale = 2.0f / (1.0f - g);
      // Exponential: with g = 20/90 the log is -1.504, so mod_phase climbs from -1.504 to 0 going
      // up, or falls from 0 to -1.504 going down, over c samples.
      if (t.up_direction) {
        t.mod_phase = l;
        t.mod_inc = -l / static_cast<double>(c);
      } else {
        t.mod_phase = 0.0;
        t.mod_inc = l / static_cast<double>(c);
      }
    } else {
      t.mod_phase = 0.0;
      t.mod_inc = two_pi / static_cast<double>(c);
      t.mod_wave_fn = t.up_direction ? wave_ramp_up : wave_ramp_down;
    }
  } else {
    return;
  }
  if (c < 0) c = 0;
  // Clamped to the int range of trigger_remaining.
  if (c > 0x7fffffff) c = 0x7fffffff;
  t.trigger_remaining = static_cast<int>(c);
  // Pulses counted in periods play at once at full level; others fade in.
  set_fade_state(t.trigger_cycles ? fade_on : fade_in);
}

void tone_trigger_stop() {
  jack_guard hold(1);
  // One sample left sends the next block into the budget's end branch, which finishes the pulse or
  // sweep.
  if (tone_state.trigger_remaining > 0) tone_state.trigger_remaining = 1;
  set_fade_state(fade_out);
}

void tone_reset_phases() {
  jack_guard hold(1);
  set_main_phase(0.0);
  tone_state.mod_phase = 0.0;
}

int tone_trigger_remaining() { return tone_state.trigger_remaining; }
float tone_last_sample() { return tone_state.last_sample; }

// ---- output ---------------------------------------------------------------------------------

void tone_select_output(int output, int restart) {
  // At most one play device carries the tone; an index out of range leaves none.
  for (int i = 0; i < play_device_count; ++i) play_devices[i].plays_tone = 0;
  if (output >= 0 && output < play_device_count) {
    play_devices[output].plays_tone = 1;
    start_mixer_poll();
  }
  tone_update_input_link();
  // Reapplied because the gain's scaling depends on whether JACK output is on.
  tone_set_gain_db(tone_state.gain_db);
  if (restart && recording) {
    // Restarts recording I/O so the new routing takes effect, pausing if that fails.
    if (start_record_io() == -1) engine_hooks.pause_if_running();
  }
}

void tone_reset_quadrature() {
  reset_hilbert(quadrature.hilbert);
  // Only the delay line of the active path is cleared.
  if (jack_output.enabled)
    std::fill(std::begin(quadrature.delay_f), std::end(quadrature.delay_f), 0.0f);
  else
    std::fill(std::begin(quadrature.delay16), std::end(quadrature.delay16), int16_t{0});
}

void add_output_noise(float* samples, int n) { add_noise_at(samples, n, output_settings.output_noise_level); }

// Returns the blocks written, -1 when busy or nothing can be written, and -2 when standard output
// alone would push the tone's input FIFO past tone_fifo_guard.
int tone_write_blocks(int p, int fd) {
  if (writing) return -1;
  const bool to_stdout_only = p < 0;
  int n, blocks;
  if (to_stdout_only) {
    n = tone_stdout_block;
    blocks = 1;
    if (devtone_channel_valid() &&
        input_channels[tone_input_channel].short_fifo_in.fill + n > tone_fifo_guard) {
      ++tone_counters.stdout_waits;
      return -2;
    }
  } else {
    if (p >= play_device_count || fd < 0) return -1;
    // A block is one device fragment of 4-byte stereo frames: 4096 bytes give 1024 frames, limited
    // to 1 to tone_block_max.
    n = std::clamp(play_devices[p].fragment_bytes / 4, 1, tone_block_max);
    blocks = play_fragments_free(fd, p);
    if (blocks <= 0) return -1;
    // The gathered copy for standard output must fit its buffer.
    if (tone_to_stdout) blocks = std::min(blocks, tone_gather_frames / n);
  }
  writing = 1;
  const bool gather_out = to_stdout_only || tone_to_stdout;
  int gathered = 0;
  bool fifo_full = false;
  int written = 0;
  for (int b = 0; b < blocks; ++b) {
    make_block(p, n);
    // The input channel is fed here only without JACK; a refusing FIFO is counted once after the
    // loop.
    if (devtone_channel_valid() && !jack_output.enabled) {
      if (push_channel_samples(block_shorts, n, tone_input_channel)) fifo_full = true;
    }
    if (!to_stdout_only) {
      // A failed device write ends the pass; the block rendered for it is not counted as written.
      if (write_full(fd, block_frames, static_cast<std::size_t>(n) * 4) < 0) break;
    }
    if (gather_out && gathered + n <= tone_gather_frames) {
      std::memcpy(gather + 2 * gathered, block_frames, static_cast<std::size_t>(n) * 4);
      gathered += n;
    }
    ++written;
  }
  if (gather_out && gathered > 0) {
    const long bytes = static_cast<long>(gathered) * 4;
    // The gathered frames go out as one queued write; a queue failure ends standard-output
    // copying.
    const stdout_put r = stdout_queue_put_waiting(gather, static_cast<std::size_t>(bytes));
    if (r == stdout_put::queued)
      stdout_stream.frames_written += bytes / 4;
    else if (r == stdout_put::failed)
      end_stdout_output();
  }
  if (!to_stdout_only && written > 0) stats_add_output_fragment(p, written, blocks);
  if (fifo_full) {
    ++tone_counters.fifo_drops;
    ++reader_counters.potential_drops;
    engine_hooks.note_potential_drop();
  }
  writing = 0;
  return written > 0 ? written : -1;
}

void tone_write_cb(void* client, int* fd, unsigned long*) {
  // The client data carries the play device index, or -1 for standard output alone.
  const int p = data_int(client);
  const int k = tone_write_blocks(p, fd ? *fd : -1);
  if (k == -2) {
    // The analysis lags: stop watching standard output for 10 ms instead of
    // sleeping in the handler (it stays writable and would be called at once).
    if (stdout_stream.input_id != no_input_id) {
      XtRemoveInput(stdout_stream.input_id);
      stdout_stream.input_id = no_input_id;
    }
    if (!stdout_waiting && app_context) {
      stdout_waiting = 1;
      XtAppAddTimeOut(app_context, 10, stdout_retry_cb, nullptr);
    }
    // The analysis is fed even while standard output waits.
    if (tone_input_on) get_slip_data(output_settings.fragment_frames, 1);
    return;
  }
  if (k <= 0) return;
  if (tone_state.frequency_moves && tone_state.visible) tone_show_main_frequency();
  if (tone_input_on) get_slip_data(output_settings.fragment_frames, 1);
  // A pass that filled the device's drop threshold counts a potential drop.
  if (p >= 0 && p < play_device_count && play_devices[p].drop_threshold > 0 && k >= play_devices[p].drop_threshold) {
    ++reader_counters.potential_drops;
    engine_hooks.note_potential_drop();
  }
}

// Without a right buffer the mono block goes to left alone, whatever the channel mode.
void tone_jack_block(float* left, float* right, int n) {
  if (n <= 0 || left == nullptr) return;
  if (n > tone_jack_frames_max) {
    // Beyond the work buffer: silence, counted.
    ++tone_counters.refused_jack_periods;
    std::fill(left, left + n, 0.0f);
    if (right) std::fill(right, right + n, 0.0f);
    return;
  }
  float* block = jack_floats;
  tone_render(block, n);
  fade_in_place(0, block, n);
  // The output noise level is scaled from 16-bit units down to JACK's unit full scale.
  if (output_settings.output_noise_on) add_noise_at(block, n, output_settings.output_noise_level / 32767.0f);
  ++tone_counters.blocks;
  if (right == nullptr) {
    std::memcpy(left, block, static_cast<std::size_t>(n) * sizeof(float));
    return;
  }
  switch (tone_state.channel_mode) {
    case tone_left:
      std::memcpy(left, block, static_cast<std::size_t>(n) * sizeof(float));
      std::fill(right, right + n, 0.0f);
      break;
    case tone_right:
      std::memcpy(right, block, static_cast<std::size_t>(n) * sizeof(float));
      std::fill(left, left + n, 0.0f);
      break;
    case tone_surround:
      for (int i = 0; i < n; ++i) {
        left[i] = block[i];
        right[i] = -block[i];
      }
      break;
    case tone_complex: quadrature_floats(block, n, left, right); break;
    default:
      std::memcpy(left, block, static_cast<std::size_t>(n) * sizeof(float));
      std::memcpy(right, block, static_cast<std::size_t>(n) * sizeof(float));
      break;
  }
}

// The modulation wave as installed, including the exponential or ramp a sweep trigger put there; 0
// when none is installed.
float tone_mod_wave_value(float x) { return tone_state.mod_wave_fn ? tone_state.mod_wave_fn(x) : 0.0f; }
