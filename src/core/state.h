// The program's shared state: run mode, input kind, rates and the frequency
// axis, screen facts, the input channels and the sample-ring scalars.
// Everything here lives on the main thread; worker threads only read the
// rates and ring scalars while a job runs. No X here: the toolkit and display
// handles and the shell table are in core/display_handles.h.
#pragma once

#include <cstdint>

#include "core/window_kinds.h"
#include "dsp/fifo.h"

// ---- run mode and input kind ----

enum : int { run_mode_pause = 0, run_mode_record = 1, run_mode_play = 2 };
enum : int { input_kind_devices = 0, input_kind_file = 1, input_kind_stdin = 2, input_kind_jack = 3 };

extern int run_mode;   // 0 pause, 1 record, 2 play
extern int paused;     // exactly one of the three flags is 1, matching run_mode
extern int recording;
extern int playing;
extern int input_kind;       // source of the analysed samples (input_kind_*)
extern int live_slide_size;  // slide size of live input, kept while a file is shown

void set_run_mode_pause();
void set_run_mode_record();
void set_run_mode_play();


// ---- rates and the frequency axis (Hz) ----

extern double sample_rate;       // effective input rate
extern double spectrum_rate;     // sample_rate, doubled in complex mode; -1 until derived
extern double rate_calibration;  // 1 + ppm * 1e-6
extern double ms_per_sample;     // 1000 / sample_rate, 0 while the rate is not positive
extern double hz_per_bin;        // spectrum_rate / transform_size
extern double bins_per_hz;       // 1 / hz_per_bin, 0 while hz_per_bin is not positive
extern double frequency_offset;  // added to every bin frequency on every axis
extern float base_frequency;     // "-basefrequency", part of frequency_offset
extern int frequency_offset_zero;  // 1 while frequency_offset is exactly 0
extern int frequency_digits;       // 0..5 decimals shown for frequencies
// The input kind and the rate chain that sets these: audio/input_kind.h.

void update_ms_per_sample();
void update_frequency_digits();
// The decimals rule alone: h = half the spectrum rate, f = the offset.
int frequency_digits_for(double half_spectrum_rate, double offset);

// ---- screen facts (set once at start-up) ----

extern const char* display_name;  // copy of the "-display" argument, or null
extern int screen_number;
extern int screen_width;
extern int screen_height;
extern int wm_border_width;
extern int wm_border_height;
extern int app_depth;     // at least 8
extern int visual_class;  // TrueColor, PseudoColor, ...
extern int backing_store;  // 0 never, 1 when mapped, 2 always
extern int processor_total;   // online processors, at least 1
extern int physical_memory;   // MB
extern int root_window_mode;  // "-root": draw on the root window, no main window

// ---- top-level shells (shell_table in core/display_handles.h) ----

// Whether the window of a slot has been built (its shell_table slot is set).
bool window_built(shell_slot slot);

// ---- main-object flags ----

extern int stdin_on;      // "-stdin"
extern int stdout_on;     // "-stdout"
extern int in_channels;   // channels of standard input or JACK input (default 1)
extern int out_channels;  // default 2
extern int self_resize;   // 1 while the program itself resizes windows (default 1)

inline constexpr int file_path_size = 1024;
extern char current_file_path[file_path_size];
extern const char* current_file_name;  // base name inside current_file_path

// Copies at most 1023 characters of path (null or empty empties it) and
// points current_file_name after the last "/".
void set_current_file_path(const char* path);

// ---- input channels ----

inline constexpr int input_channel_max = 17;  // two per record device, then stdin/JACK
inline constexpr int channel_staging_bytes = 131148;  // 32,787 floats
inline constexpr int channel_float_fifo_capacity = 81920;
inline constexpr int channel_short_fifo_capacity = 262144;
inline constexpr int channel_device_buffer_bytes =
    channel_staging_bytes + channel_float_fifo_capacity * 4 + channel_short_fifo_capacity * 2;
static_assert(channel_device_buffer_bytes == 983116);

struct input_channel {
  int enabled = 0;   // 1 when the channel feeds the analysis
  int source = -1;   // decimation link set by the routing
  int16_t* ring = nullptr;            // ring_size samples
  int16_t* current_sample = nullptr;  // the reader's position
  float_fifo float_fifo_in;
  short_fifo short_fifo_in;
  unsigned char* device_buffer = nullptr;  // staging, float FIFO, short FIFO; none until used
};

extern input_channel input_channels[input_channel_max];
// The tone generator as an analysis input ("-devtone") feeds this channel.
extern int tone_input_on;
extern int tone_input_channel;

struct sample_ring_state {
  int input_channel_count = 0;
  int ring_size = 0;       // samples per ring
  int ring_fill = 0;       // samples covered by the history
  int ring_write_pos = 0;  // index of the newest sample, one for all rings
  int ring_wrap_end = 0;   // where the rings last wrapped, 0 before the first wrap
  int load_padding = 0;
  int load_fft_size = 0;
};
extern sample_ring_state sample_rings;

// Per-mapping analysis buffer layout (floats unless stated).
inline constexpr int mapping_buffer_floats = 694848;
inline constexpr int mapping_buffer_bytes = mapping_buffer_floats * 4;
inline constexpr int mapping_analysis_floats = 266240;
inline constexpr int mapping_trace_floats = 2048;
inline constexpr int mapping_batch_words = 295488;
inline constexpr int mapping_accumulator_entries = 32768;
inline constexpr int mapping_measure_floats = 32768;
static_assert(mapping_analysis_floats + mapping_trace_floats + mapping_batch_words +
                  3 * mapping_accumulator_entries + mapping_measure_floats ==
              mapping_buffer_floats);

// Puts every record of this header back to its start state (tests, start-up).
void reset_shared_state();
