// The 32 measurement windows as the rest of the program sees them: their
// settings (applied with their checks and returned for the settings writer),
// placements, the request flags the engine reads, and the update entry
// points. The windows are not built yet: they never open, so no measurement
// is ever active and the updates do nothing.
// The windows' toolkit side is in measurements_window.h.
#pragma once

inline constexpr int measure_kind_count = 32;

// The twelve "-measurements." settings in option-table order.
enum measure_option : int {
  measure_ac_coupling = 0,
  measure_slice_source,
  measure_channel_mask,
  measure_fundamental_rule,
  measure_record_averaging,
  measure_precision_digits,
  measure_font_size,
  measure_bin_start,
  measure_bin_end,
  measure_units_psd,
  measure_rpm_cycle,
  measure_rpm_cylinders,
  measure_option_count
};
using measure_options = int[measure_option_count];

struct measure_request_flags {
  int active = 0;          // any measurement window open
  int full_spectrum = 0;
  int clip_counting = 0;
  int per_line = 0;
  int average_source = 0;
  int update_all = 0;
};
extern measure_request_flags measure_requests;

// The measurement settings as applied (for tests and the windows).
struct measure_settings_record {
  int ac_coupling = 0;
  int slice_source = 0;
  int channel_mask = 0x1ff;   // bit i: input mapping i measured
  int fundamental_rule = 0;
  int record_averaging = 5;   // index into the averaging lengths
  int precision = 4;
  int font_size = 20;
  int bin_start = 0, bin_end = 32768;
  int psd_units = 2;
  int rpm_cycle = 1, rpm_cylinders = 6;
  float calibration_hz = 880.0f;
};
extern measure_settings_record measure_settings;

void measure_init();
// Applies each value only when valid (see measure_settings_record).
void measure_apply_options(const measure_options& values);
// Fills the record, with -1 for each value at its default.
void measure_store_options(measure_options& values);

void measure_set_placement(int kind, int desktop, int x, int y);
// The kind's x and y; 1 when the window is up.
int measure_get_position(int kind, int* x, int* y);
int measure_get_desktop(int kind);

void measure_fonts_init();
void measure_apply_font();
void measure_log_header();
void measure_paste_sensitivity();
void measure_request_update(int from_average);
void measure_reset_averages();
int measure_set_channel_buffer(int mapping, float* buffer);
void measure_set_mouse_bin(int bin, int hz_zoom, int bins, int source);
void measure_spectrum(const float* values, int n, int mapping, float gain, int equalize);
void measure_update_all(int draw);
void count_clips_float(const float* values, int n, int row, int map);
void count_clips_range(int position, int length);
void reset_time_readouts();
void update_time_readouts(int flag);
void show_delta_frequency_level(double hz, double level);
void show_delta_frequency_time(double hz);
void show_delta_samples(int samples);
void show_delta_seconds(double seconds);
void show_frequency_range(int column1, int column2, int first_column, int hz_zoom, int source);
void update_frequency_range(float ratio);
// Index of the largest of values[first..end-1] (the first of equal ones);
// first when the range is empty.
int strongest_bin(const float* values, int first, int end);
