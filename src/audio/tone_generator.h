// The tone generator: a test signal (one of thirteen waveforms and noises,
// optionally frequency or amplitude modulated, or a triggered pulse or sweep)
// written to a play device, standard output or the JACK ports, and fed back
// into the analysis as an input channel ("-devtone"). The generator runs
// exactly while its window is open (views/sound/tone_window_entries.h).
//
// Threads: the OSS and standard-output writers run on the main thread; the
// JACK process thread renders through tone_jack_block while it holds the JACK
// mutex. Every value the synthesisers read is changed under jack_lock; the
// frequency that FM and sweeps move is published to the main thread through
// an atomic copy (tone_follow_frequency).
#pragma once

#include <atomic>
#include <cstdint>

// The sixteen "-tone." settings in option-table order.
enum tone_setting : int {
  tone_f_type = 0,
  tone_f_main_frequency,   // mHz
  tone_f_lower_frequency,  // mHz
  tone_f_upper_frequency,  // mHz
  tone_m_type,
  tone_m_f_type,
  tone_m_f_frequency,      // mHz
  tone_m_amplitude_depth,
  tone_m_pulse_duration,
  tone_m_sweep_duration,
  tone_m_positive_phase,
  tone_m_up_direction,
  tone_m_exponential_sweep,
  tone_output_card,
  tone_dual_channel_mode,
  tone_digital_gain_db,
  tone_setting_count
};
using tone_settings = int[tone_setting_count];

// Waveform indexes (the menu entries and the stored setting).
enum tone_wave_index : int {
  tone_wave_off = 0,
  tone_wave_sine,
  tone_wave_triangle,
  tone_wave_square,
  tone_wave_ramp_up,
  tone_wave_ramp_down,
  tone_wave_unit_impulse,
  tone_wave_doublet_impulse,
  tone_wave_pink,
  tone_wave_pink_80hz,
  tone_wave_gaussian,
  tone_wave_uniform,
  tone_wave_brown,
  tone_wave_brownian_motion,  // modulator only
  tone_wave_count
};
extern const char* const tone_wave_names[tone_wave_count];

enum tone_modulation : int { tone_mod_off = 0, tone_mod_fm, tone_mod_am, tone_mod_pulse, tone_mod_sweep };
inline constexpr int tone_modulation_count = 5;
extern const char* const tone_modulation_names[tone_modulation_count];

enum tone_channel_mode : int { tone_left = 0, tone_right, tone_both, tone_surround, tone_complex };
extern const char* const tone_channel_names[5];

// Output choices besides a play device index (output_mode values).
inline constexpr int tone_output_closing = -4;

// Limits of the fixed buffers.
inline constexpr int tone_block_max = 4096;          // frames of one OSS/stdout block
inline constexpr int tone_gather_frames = 32768;     // stereo frames gathered for stdout per pass
inline constexpr int tone_jack_frames_max = 65536;   // frames of one JACK period
inline constexpr int tone_stdout_block = 1024;
inline constexpr int tone_fifo_guard = 262144;       // tone input FIFO fill the generator waits at
inline constexpr int tone_quadrature_delay = 37;

void tone_generator_init();
// Applies each value that is valid (-1 keeps the current one); see the rules
// of the frequencies: rounded to 0.01 Hz, lower below upper, main between.
void tone_apply_settings(const tone_settings& values);
// Fills the record from the generator (frequencies in mHz).
void tone_get_settings(tone_settings& values);

// Frequencies in Hz, for tests and the window.
double tone_main_frequency();
double tone_lower_frequency();
double tone_upper_frequency();
double tone_frequency();  // the main frequency
double tone_mod_frequency();

void tone_generator_set_desktop(int desktop);
void tone_generator_set_position(int x, int y);
void tone_generator_get_position(int* x, int* y);
int tone_generator_desktop();
// 1 while the generator runs (exactly while its window is up).
int tone_is_on();
void tone_set_on(int on);
void tone_set_visible(int visible);

// The tone as an analysis input ("-devtone"): tone_input_on and
// tone_input_channel are in core/input_channels.h beside the input channels.
extern int tone_input_idle;
// Marks the tone input idle while the generator is off or there is no output.
void tone_update_input_link();

// ---- rate, frequencies, gain -------------------------------------------------

// Rate R = device rate x calibration. Rates of 0 or less keep the previous
// values. With rebuild: the 80 Hz chain and the quadrature state restart.
void tone_set_sample_rate(int rebuild, int lock);
double tone_rate();
void tone_update_increments(int lock);
void tone_set_main_frequency(double f, int round, int lock);
// Piano keys: each value clamped to 0..99999.99, then lower < upper kept at
// least 0.01 Hz apart and main inside.
void tone_set_frequencies(double main, double lower, double upper);
// Window digits: store without ordering (the callers keep the order).
void tone_store_lower(double f);
void tone_store_upper(double f);
void tone_store_mod_frequency(double f);
// Takes a main frequency (the window's text), clamps it to lower..upper
// and shows it.
void tone_take_main_frequency(double f);
// The same with the generator's main frequency, or the moved one while FM
// or a sweep moves it.
void tone_show_main_frequency();
// The frequency display follows FM and sweeps (JACK pipe, write handler).
void tone_follow_frequency();
void tone_set_gain_db(int db);
int tone_gain_db();
float tone_gain();
void tone_set_channel_mode(int mode);
int tone_channel_mode();
void tone_set_depth(int percent);
int tone_depth();
void tone_set_pulse_duration(int d);
int tone_pulse_duration();
void tone_set_sweep_duration(int d);
int tone_sweep_duration();
void tone_set_flags(int positive_phase, int exponential, int up_direction);  // -1 keeps
int tone_positive_phase();
int tone_exponential();
int tone_up_direction();

// ---- waveforms and noise -----------------------------------------------------

float wave_off(float x);
float wave_sine(float x);
float wave_triangle(float x);
float wave_square(float x);
float wave_ramp_up(float x);
float wave_ramp_down(float x);
float wave_unit_impulse(float x);
float wave_doublet_impulse(float x);
float wave_soft_square(float x);
float wave_soft_ramp_up(float x);
float wave_soft_ramp_down(float x);
float wave_exp_sweep(float x);
float wave_pink_noise(float x);
float wave_pink_80hz(float x);
float wave_gaussian_noise(float x);
float wave_uniform_noise(float x);
float wave_brown_noise(float x);
float wave_brownian_motion(float x);
void tone_pink80_reset();
int tone_pink80_refill();
// Test view of the 80 Hz chain: doublings per refill, the 3/2 step, the
// refill count and the rate whose filter is used.
struct tone_pink80_layout {
  int doublings, three_halves, refill_count, block_length, filter_rate;
};
tone_pink80_layout tone_pink80_info();
// Test view of the pair cache of the Gaussian source.
int tone_gaussian_cached();

// ---- modulation and trigger --------------------------------------------------

using tone_block_fn = void (*)(float* out, int n);
void tone_block_plain(float* out, int n);
void tone_block_fm(float* out, int n);
void tone_block_am(float* out, int n);
void tone_block_pulse(float* out, int n);
void tone_block_sweep(float* out, int n);
int tone_pulse_budget(int remaining, int n, int* ends);
int tone_finish_at_zero_crossing(float* out, int from, int n, float* last, double* phase);
void tone_decay_tail(float* out, int k);
// The current block synthesiser into out (silence before any binding).
void tone_render(float* out, int n);

void tone_select_wave(int wave);
int tone_wave();
void tone_select_mod_wave(int wave);
int tone_mod_wave();
void tone_update_am_depth();
// from_menu: the change came from the window's menu.
void tone_select_modulation(int kind, int from_menu);
int tone_modulation_kind();
void tone_trigger_start();
void tone_trigger_stop();
void tone_reset_phases();
int tone_trigger_remaining();
float tone_last_sample();

// ---- output --------------------------------------------------------------------

// Routes the tone: play device index, -1 stdout, -2 JACK, -3 off, -4 closing.
void tone_select_output(int output, int restart);
// One pass of blocks to a play device p (>= 0) or standard output (-1):
// blocks written (> 0), -1 when nothing was written, -2 when standard output
// waits for the analysis (the caller retries later).
int tone_write_blocks(int play, int fd);
// The toolkit write handler of a play device or standard output.
void tone_write_cb(void* client, int* fd, unsigned long* id);
// Renders one JACK period (right may be null: one port).
void tone_jack_block(float* left, float* right, int n);
void add_output_noise(float* samples, int n);
void tone_reset_quadrature();
// Counters for tests and the statistics; the JACK thread counts too.
struct tone_counters_record {
  std::atomic<long long> blocks{0};
  std::atomic<long long> refused_jack_periods{0};
  std::atomic<long long> stdout_waits{0};
  std::atomic<long long> stdout_failures{0};
  std::atomic<long long> fifo_drops{0};
};
extern tone_counters_record tone_counters;
// 1 while the tone also goes to standard output beside a play device.
extern int tone_to_stdout;

void piano_show_frequency(int position, int show);

// Test view: the bound modulator at a phase (0 when none is bound).
float tone_mod_wave_value(float x);
