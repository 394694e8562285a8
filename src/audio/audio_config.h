// The input and output settings of the sound layer and the two standard
// streams: records the core reads and the option and settings-file code
// writes.
#pragma once

#include <cstdint>

#include "engine/stdout_queue.h"

struct input_settings {
  float device_sample_rate = 16000.0f;  // Hz
  int rate_index = 5;                   // index into the rate menu
  float custom_sample_rate = 0.0f;
  int decimate_by = 1;                  // 1 or a power of two up to 4096
  int decimate_log2 = 0;
  int decimate_gain_on = 0;
  float decimate_gain_db = 0.0f;
  float decimate_gain = 1.0f;           // 10^(dB/20)
  int antialias_filter = 1;
  int input_fragments = -1;             // "-infrags", -1 automatic
  int down_mixer_on = 0;
  int downmix = 0;                      // -8192..8192
};
extern input_settings input_config;

// Stores the decimation gain: 0 or less turns it off.
void set_decimate_gain_db(float db);
// Re-applies the down mixer and selects the decimation filters of every
// level when decimate_by is above 1.
void rebuild_decimation_filters();

enum : int {
  output_play_device_0 = 0,
  output_stdout = -1,
  output_jack = -2,
  output_none = -3,
  output_closed = -4,
};

struct output_settings_record {
  int output_mode = output_none;  // play device 0..7, or output_* above
  double output_sample_rate = 0.0;
  int output_rate_index = 0;
  int virtual_position_count = 9;
  int output_fragments = 16;    // "-outfrags"
  int fragsize_exponent = -1;   // "-fragsize" 5..13, -1 automatic
  int overclock = 0;
  int phono_needle_on = 0;      // outputs keep running in pause
  int key_fades_on = 1;
  int fade_in_ms = 10;
  int fade_out_ms = 32;
  int output_noise_on = 0;
  float output_noise_level = 0.0f;  // 32767 x 10^(dB/20)
  // Derived by choose_fragment_size.
  int fragment_bytes = 0;
  int fragment_frames = 0;
  double interrupts_per_second = 1.0;
  // Per-sample fade phase steps (set_fade_rate).
  float fade_in_step = 0.0f;
  float fade_out_step = 0.0f;
};
extern output_settings_record output_settings;

// The fragment size exponent for a rate (Hz) and the display refresh rate
// (Hz; 0 or less counts as 200): "-fragsize" when given, else
// log2(rate / target) + 1 with a target of 200 interrupts per second under
// "-overclock" or the display refresh rate; clamped to 5..13. Stores the
// fragment bytes, frames and interrupts per second.
void choose_fragment_size(double rate, int refresh_rate);
// Fade phase steps: 1000 x pi / rate / fade time in ms.
int set_fade_rate(float rate);
// The play rate for a file of rate Hz: the nearest of the rates offered
// without a probed sound card (8000 to 44100 Hz) becomes the output rate.
void choose_play_rate(double rate);

inline constexpr int stdin_stream_buffer_bytes = 147456;
struct stdin_stream_record {
  toolkit_input_id input_id = no_input_id;
  int fd = 0;
  int enabled = 0;          // "-stdin"
  int channels = 1;         // with file input, the loaded file's channels
  int encoding = 10;        // sample_encoding code ("-format")
  int bytes_per_sample = 2;
  int read_block = 0;
  int leftover = 0;
  unsigned char* buffer = nullptr;  // stdin_stream_buffer_bytes when in use
  int rate_highlight = 1;
  double measured_rate = -1.0;
};
extern stdin_stream_record stdin_stream;

// stdout_stream, standard output's stream record, is the engine's copy: engine/stdout_queue.h.

// The first-reading flags of the rate monitor's two sides.
extern int input_rates_restarted;
extern int output_rates_restarted;

// Puts every record of this header back to its start state.
void reset_audio_config();

// The down mixer's setting -8192..8192 to every input channel's mixer.
void set_downmix(int value);
// The down mixer's range for a decimation factor: the bar runs least..most,
// the slider takes `slider` of it, a page is `page`.
struct downmix_range {
  int least, most, slider, page;
};
downmix_range downmix_limits(int decimate_by, int quadrature);
