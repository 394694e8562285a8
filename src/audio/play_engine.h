// Playback: the transport (range, position, direction, speed, which input
// mappings feed which outputs), the block path that turns the operated
// samples into output blocks, and the effects. Positions count samples back
// from the newest sample in the rings: forward play decreases them. State the
// JACK thread reads is changed under the JACK lock. The play deck's settings
// and widgets are in views/sound/play_deck_widgets.h.
#pragma once

#include <cstdint>

#include "dsp/filters.h"
#include "dsp/resampler.h"

inline constexpr int virtual_position_max = 18;
struct virtual_position {
  int used = 0;
  int input_mapping = 0;  // 0..8
};
extern virtual_position virtual_positions[virtual_position_max];

// Play speed factor, 1/128..16 (input samples per output sample; the
// resampler's ratio while playing), and the direction (1 reversed).
extern double play_speed;
extern int play_reverse;
// The deck's pace: the share of the signal's own pace it plays at (1 at the
// signal's rate and pitch; what "," and "." halve and double). Kept exact:
// play_speed is derived from it and the rates at every change, so a rate
// the resampler cannot hit leaves no rounding behind.
extern double deck_pace;

inline constexpr int play_output_max = 8;
inline constexpr int play_source_max = 9;
// The largest block the engine renders: 8 KiB OSS fragments of stereo
// 16-bit frames; larger blocks are rendered in pieces of this size.
inline constexpr int play_block_frames_max = 2048;
// One source buffer holds the input of the largest block at speed 16, with
// the resampler's extra sample.
inline constexpr int play_buffer_floats = play_block_frames_max * 16 + 64;

struct play_source {
  int mapping = -1;
  int16_t last_sample = 0;
  float* buffer = nullptr;  // play_buffer_floats, allocated on first use, kept
};

struct play_output {
  int position = 0;
  int smooth_restart = 0;
  int source_count = 0;
  int out_channels = 0;
  float mix_gain = 1.0f;
  play_source sources[play_source_max];
};

struct block_report {
  int clip_count = 0;
  // Samples at full scale per input mapping, for the "clips" window: added
  // up by the rendering side, moved into the window's counts by the main
  // thread when it takes the report.
  int mapping_clips[play_source_max] = {};
  int refresh = 0;
  int update = 0;
  int end = 0;
};

struct play_engine_record {
  int range_start = 0;   // newer end
  int range_end = 0;     // older end
  int prime_blocks = 4;
  int block_bytes = 4096;
  int block_frames = 1024;
  int in_frames = 1024;
  int latency_frames = 4096;
  float speed_ratio = 1.0f;
  int resample_slack = 0;
  int flush_blocks_left = 0;
  int primary_output = -1;
  int remembered_slot = -1;
  int cursor_clamp = 0;
  int pause_outputs = 0;  // the phono needle's outputs run in pause
  int resampling_on = 0;
  int spectral_on = 0, notch_on = 0, pitch_scale_on = 0, pass_on = 0;
  // The deck's pitch shift in bins of the output's frames (output rate /
  // 2048 Hz), set with the pass filters.
  int shift_bins = 0;
  block_report report;
};
extern play_engine_record play_engine;
extern play_output play_outputs[play_output_max];
extern int play_output_count;
// 0 each source to its own channel, 1 mono duplicated to both channels of a
// stereo device, 2 surround matrix.
extern int play_channel_mode;

inline constexpr int resample_history_floats = resampler_history_size;
inline constexpr int resample_carry_floats = 512;
inline constexpr int effect_frame_floats = 2048;
struct mapping_play_state {
  int restart = 1;
  float history[resample_history_floats];
  int history_index = 0, pending = 0, phase = 0;
  int carry_count = 0;
  float carry[resample_carry_floats];
  // Spectral effect frame: input ring, work frame.
  float ring[effect_frame_floats];
  int write_index = 1024, fill = 1024;
  float work[effect_frame_floats];
  int read_index = 512;
};
extern mapping_play_state* mapping_play_states[play_source_max];
// The block path's own staging for its ring reads (two areas of
// staging_samples), made on the main thread with the play buffers: a render
// on the JACK thread shares no staging with the main thread's readers.
extern int16_t* play_fetch_staging[2];

// Effect settings of the play deck the engine reads.
struct play_effect_settings {
  float pitch_scale = 1.0f;
  int pitch_shift = 0;        // steps of the signal's rate / 2048 Hz
  int click_damping = 1;
  int loop = 1;
  int phono_needle = 1;       // the needle plays while playing too
  int keep_pitch_constant = 0;
  int notch_50 = 0, notch_60 = 0;
  int lpf_on = 0, lpf = 768;  // steps of rate / 2048 Hz
  int hpf_on = 0, hpf = 256;
  int mono_mix_down = 0;
  int surround_matrix = 1;
  int pan_layout = 0;
  int digital_gain = 0;       // dB, 0 off
  float gain_factor = 1.0f;
  float pan_x[2] = {0.0f, 0.0f}, pan_y[2] = {1.0f, 1.0f};
};
extern play_effect_settings play_effects;

// The phono needle: while it is down (on) the pause outputs play the
// samples around it; jump asks the renderer to go to target at once rather
// than glide from start. The JACK thread reads it under the JACK lock.
struct play_needle_state {
  int on = 0, jump = 0;
  int start = 0, target = 0;
};
extern play_needle_state play_needle;

struct matrix_block {
  float a = 0.0f, b = 0.0f, c = 0.0f;
  hilbert_state hilbert;
  float delay[37] = {};
};
extern matrix_block matrix_blocks[2];

// Start state of the play engine and its fixed tables. Called once by main.
void init_play_engine();
// The resampler prototype, FFT plan and fixed kernels (once).
void init_play_kernels();

// Plays the selection (all when none): -1 while recording, for an empty
// history ("empty, no sample data to play") and without outputs ("all output
// devices are disabled").
int start_play();
// While playing: stops device I/O and goes to pause.
void stop_play_if_playing();
void stop_play(int position);
// Doubles (faster != 0) or halves the play speed within 1/128..16; ignored
// while recording. 1 when the speed changed.
int step_play_speed(int faster);
// A play speed asked for in input samples per output sample (the deck's
// slider, the piano keys): set_play_speed, and the deck's pace that gives
// it at the current rates.
void ask_play_speed(double speed);
// The deck's pace set: the play speed that gives it at the current rates.
void set_deck_pace(double pace);
// Reverses the play direction (not while recording). 1 when reversed.
int toggle_play_direction();
// The play range from the selection; -1 when there is no non-empty range.
int set_play_range(int prefill);
void reset_play_range();
void build_play_channel_maps();
void set_play_position(int position, int reset);
void rewind_play_position(int reset);
// Moves the play position within the selection; 0 without a selection.
int seek_play_position(int position);
void reposition_play();
void reset_and_prime_play();
void prime_play_outputs();
void prepare_play();
void restart_play_output(int restart);
void handle_block_report();
// The same for a report taken out under the JACK lock.
void handle_block_report(block_report report);
void show_play_position(int refresh_band, int clamp);
// Moves the views to the position being heard (unless the play needle is
// down) when a display update is due; every call paces one line.
void follow_play_cursor(int output);
// The heard position of an output at rendering position p: moved by the
// latency toward the older end (forward) or the newer end (reverse), then
// clamped (cursor_clamp) or wrapped into the range.
int shown_play_position(int p);
// After a fade finished or started while playing: the band, the analysed
// position and the windows that show it are drawn again.
void redraw_after_fade();

// Block path.
int render_play_block(int output, int frames);
int play_block_to_int16(int output, int frames, int16_t* dst);
// Blocks written to the output (or standard output, output -1); -1 when it
// had no room. `end` is set when a block reached the end of the range;
// `free_found` (when given) gets the free fragments the device reported.
int write_play_blocks(int output, int fd, int* end, int* free_found = nullptr);
void prefill_play_effects();
// At the range end with loop on: the range again from its first sample,
// the effects filled ahead as at the start.
void loop_play_range();
// JACK: the next block of output 0 into `ports` (port_count float buffers of
// `frames`), rendered now when the main thread has not rendered it ahead.
// With no ports (main thread) it only renders ahead. Channels filled.
int play_next_block_float(int frames, float** ports, int port_count);
// The main thread's share of a JACK period: renders the next blocks ahead.
void jack_play_refill();
// The blocks rendered ahead for JACK are dropped (the next ones rendered
// start from the current position). Main thread, under the JACK lock.
void flush_jack_blocks();
// The same, telling where output 0 stood before the first block that was
// rendered ahead and will now not be played (1), or 0 when every block
// rendered was played. Main thread, under the JACK lock.
int drop_jack_blocks(int* position);
// Blocks rendered ahead and not yet taken.
int jack_blocks_queued();
// The process thread's lock-free take: whole blocks rendered ahead into
// the ports from the period's start, as far as they go, the rest of those
// channels silent. Frames filled; the channels filled go to `channels`.
int take_jack_blocks(float** ports, int port_count, int frames, int* channels);
// Click damping of a span of `length` samples: its start at `at` (start 1)
// or its end at `at`. The `before` samples ahead of the span in the buffer
// (played just before it) may be read; anything else outside the span counts
// as silence, and only the span's own samples are written.
void declick_edge(float* buffer, int length, int at, int start, int before = 0);
// b source samples (b + 1 readable when b < n) stretched or shrunk to n
// output frames: linear interpolation up, box means down.
void stretch_block_linear(const float* v, int b, float* out, int n);
// The needle follower's mode of the last block (1 jumped, 2 starting, 3
// stopped, 4 moving) and its reset.
int needle_follower_mode();
void reset_needle_follower();
// The toolkit's write callback of a play device or standard output.
void play_write_cb(void* client, int* fd, unsigned long* id);
// Counters of the block path (tests and statistics).
struct play_counters {
  long long blocks = 0;
  long long clips = 0;
  long long write_errors = 0;
};
extern play_counters play_stats;

// Effects.
float set_play_speed(float speed, int lock);
void set_pitch_factor();
// With "keep pitch constant": the pitch scale follows the deck's pace (1 / pace).
void lock_pitch_to_speed();
void design_notch_filters(int reset_when_off, float ratio, int lock);
void design_pass_filters(int reset_when_off, float ratio, int lock);
int update_spectral_flag(int reset_when_off);
void spectral_effects(int mapping, float* buffer, int frames);
// How many input samples the spectral stage's output trails its input for
// blocks of `frames` output frames.
int spectral_lag_input(int frames);
void reset_play_effects(mapping_play_state& s);
void mix_play_channels(int output, int source_count, int frames);
void compute_matrix_coefficients(int jump);
void clear_matrix_history();
void clear_matrix_history_locked();
void apply_digital_gain_setting();
void reset_all_play_resamplers(int reset);
// Sample rate of the spectrum the kernels are designed for.
float play_spectrum_rate();

// Pan pad layout for n routed input mappings (three or more give 0): the
// dots go to their start places and the deck follows.
void set_pan_layout(int n);
// Output channels of every output from the channel mode (under the JACK
// lock when the JACK thread may render).
void update_play_channel_modes();

// Shows the output rate; with set_speed also sets the play speed.
void update_output_rate(double rate, int set_speed);
// The output rate chosen in the output devices window (rate_index: the
// standard rate's slot, -1 the custom rate): playback goes on at the same
// pitch and pace on the outputs opened again at that rate.
void change_output_rate(int rate, int rate_index);

// The deck's slider arithmetic (nearest: halves to even).
double deck_speed_from_slider(int v);      // -128..128 -> 1/128..16
int deck_slider_from_speed(double speed);
double deck_scale_from_slider(int v);      // -1024..1024 -> 1/8..8
int deck_slider_from_scale(double scale);
int deck_steps_from_hz(double hz, double rate);  // even steps of rate/2048
// The position slider (0 at the selection's end .. 1024 at its start).
int deck_position_from_slider(int start, int end, int value);
int deck_slider_from_position(int start, int end, int position);
// "+0000Hz" (six digits at 20 kHz and above) and "0000 Hz" readouts.
void deck_shift_text(int steps, double rate, char* out, int size);
void deck_filter_text(int steps, double rate, char* out, int size);
