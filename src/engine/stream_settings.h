// The live streams' settings: the input rate and decimation, the output
// mode, rate and fragments, standard input and the two JACK sides. Records
// the engine reads (jump step, slide, routing, readers); the options, the
// settings file and the sound layer write them.
#pragma once

#include <cstdint>

#include "engine/toolkit_input_id.h"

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
// (Hz; 0 or less counts as 200): "-fragsize" when given (fragsize), else
// log2(rate / target) + 1 with a target of 200 interrupts per second under
// "-overclock" or the display refresh rate; clamped to 5..13.
int fragment_exponent_for(double rate, double refresh_rate, int fragsize, int overclock);
// The same exponent from output_settings; stores the fragment bytes, frames
// and interrupts per second.
void choose_fragment_size(double rate, int refresh_rate);
// The fragment layout at an exponent within 5..13 (a device that grants
// another size than the one asked for is laid out at what it grants).
void set_fragment_layout(double rate, int exponent);

// Standard input as a stream of samples ("-stdin").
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

// Standard output as a stream of the analysed input ("-stdout").
struct stdout_stream_record {
  toolkit_input_id input_id = no_input_id;
  int fd = 1;
  int enabled = 0;   // "-stdout"
  int capture = 0;   // analysed input copied out while recording
  int64_t frames_written = 0;
  int rate_highlight = 1;
  double measured_rate = -1.0;
};
extern stdout_stream_record stdout_stream;
// The expansion table of the current A-law or u-law file or standard-input
// stream (files/audio_file.h builds them).
extern int16_t companding_table[256];

// The JACK input and output sides.
inline constexpr int jack_connect_name_size = 32;

struct jack_side {
  int enabled = 0;      // "-jack" for this side
  int port_count = 1;   // "-inchannels" / "-outchannels"
  int port_mask = 1;
  char connect_to[jack_connect_name_size] = {};  // client to connect to
  int block_frames = 0;     // frames per period, written on connect
  int rate_highlight = 1;   // 1 normal colour, 0 red
  double measured_rate = -1.0;
};

extern jack_side jack_input;
extern jack_side jack_output;
extern double jack_period_rate;  // periods per second, written on connect
