// The values apply_options decided at start-up for facilities whose own
// records live in other subsystems: they read them from here. Written once
// by apply_options (src/app).
#pragma once

// "-scaleby" for floating-point sample encodings. option_value is the
// option's own value; the active factor may be a loaded file's.
struct scale_factor_state {
  float option_value = 0.0f;
  int scaling_on = 0;
  int unity = 1;
  float factor = 1.0f;
  float reciprocal = 1.0f;
};
extern scale_factor_state scale_factor;
// Sets the active factor (0: scaling off); option_value stays.
void set_scale_factor(float factor);

// Start values that apply_options decided for facilities whose own records
// live in the sample-file, audio and analysis subsystems (and the clock):
// they take them from here when they start. Written once by apply_options.

inline constexpr int standard_rate_count = 16;
extern const int standard_sample_rates[standard_rate_count];  // 4000 .. 192000
inline constexpr int measurement_kind_count = 32;
extern const char* const measurement_kind_names[measurement_kind_count];

struct utc_epoch_value {
  int year = 0, month = 0, day = 0;  // month and day less 1
  int hour = 0, minute = 0, second = 0, microsecond = 0;
};

// The "-utc" text: 4- or 2-digit year, then month, day, hour, minute, second
// of two digits each behind one non-digit separator, optionally a separator
// and 6 digits of microseconds. "0" alone is the zero epoch. 1 or -1.
int parse_utc_text(const char* text, utc_epoch_value& out);

struct measurement_placement {
  int given = 0, desktop = -1, x = -1, y = -1;
};

struct applied_options {
  // analysis flags
  int kestrova_mode = 0, quadrature_on = 0, flip_complex_on = 0, monet_on = 0;
  int broken_trigger = 0, reverse_time_axis = 0;
  // keys, time, noise
  int modifier_mask = 8, spacebar_mode = 0;
  int utc_fixed = 0;
  utc_epoch_value epoch;
  int output_noise_on = 0;
  float output_noise_level = 0.0f;
  // input mapping choice
  int operation_index = 0, transform_index = 1, space_index = 0;
  // input configuration
  float device_sample_rate = 16000.0f;
  int rate_index = 5;
  float custom_sample_rate = 0.0f;
  int decimate_by = 1, decimate_log2 = 0;
  int decimate_gain_db = 0;  // 0: off
  int downmix = 0;
  // devices
  int full_duplex = 0;
  int mixer_assignment[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int record_device_state[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // -1 untouched, 0 off, 1 on
  const char* record_source[8] = {};
  int record_channel_mask[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int play_channel_mask[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int all_record_devices_off = 0, all_play_devices_off = 0;
  int tone_is_input = 0;
  int play_devices_enabled = 0;  // bit j: play device j enabled by "-outdevices"
  int stdin_encoding = 10, stdin_bytes_per_sample = 2;
  int jack_in_on = 0, jack_out_on = 0, jack_in_ports = 1, jack_out_ports = 2;
  int jack_in_mask = -1, jack_out_mask = -1;
  const char* jack_server = nullptr;
  char jack_in_connect[32] = {}, jack_out_connect[32] = {};
  float scale_by = 0.0f;
  int infrags = -1, outfrags = 16, fragsize_exponent = -1;
  float vertical_sync = 0.0f;
  int overclock = 0;
  // traces
  int debug_verbose = 0, debug_fragments = 0, debug_cadence = 0, debug_jitter = 0;
  int debug_rate = 0, debug_measure = 0;
  double debug_interval = 0.0;
  // windows of the other subsystems (their placements: window_placement_of)
  int average_zoom[4] = {-1, -1, -1, -1};    // W, H, X, Y
  int histogram_zoom[4] = {-1, -1, -1, -1};
  int waveform_vertical_zoom = -1;
  measurement_placement measurements[measurement_kind_count];
  int phono_needle = 0, waveform_windowing = 1;
  int average_autosave = 0, average_autoclear = 0, average_saveraw = 0, average_savepsd = 0;
  int average_decay = 0, average_timer = 0, average_last_bank = 11, average_duration = 60;
  int notch_50 = 0, notch_60 = 0, keep_pitch_constant = 0, lpf_on = 0, hpf_on = 0;
  int mono_mix_down = 0, surround_matrix = 1, lpf = 768, hpf = 256, digital_gain = 0;
  int file_lines[4] = {15, 15, 15, 15};  // open, save, average, equalization
  const char* file_directory[4] = {};
  int open_option_value = 0;
  int beam_slices = 0, increment = 1000, optimum_overlap = 1;
  float drift_rate = 0.0f, limiter = 1.0f;
  int paste_algorithm = 0, auto_drift_quality = 1;
  int transform_cache = 0, auto_drift = 0, anti_alias = 0, coherent_integration = 0;
  int auto_average_paste = 0;
  int equalization_type = 0, equalization_level = 0;
  float equalization_alpha = 1.0f;
  int histogram_decay = 0;
  int measure_options[12] = {};
  int window_type = 5;
  float window_beta = 6.0f;
  int tone_settings[16] = {};
  // process
  int root_mode = 0, realtime = 0;
  int dsp_thread_count = 0, dsp_pipeline_size = 0;
};

extern applied_options options_applied;

// Standard input's read buffer, allocated once "-stdin" is applied.
inline constexpr int stdin_read_buffer_bytes = 147456;
extern unsigned char* stdin_read_buffer;

