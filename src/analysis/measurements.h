// The 32 measurement kinds: their settings (applied with their checks and
// returned for the settings writer), placements, the request flags the engine
// reads, the per-line measurement of a power spectrum into running averages,
// the readout texts, the log and the clip counters. No X here: the windows
// that draw the texts are in measurements_window.h.
#pragma once

#include <cstdint>

#include "dsp/spin_lock.h"

inline constexpr int measure_kind_count = 32;
inline constexpr int measure_spectral_kinds = 27;  // kinds 0..26
inline constexpr int measure_channel_count = 9;
inline constexpr int measure_text_max = 40;
inline constexpr int averaging_count_max = 5000;
inline constexpr int averaging_choices = 22;
inline constexpr double measure_infinite_ratio = 9e21;
inline constexpr double measure_nothing_shown = -1234.137;
inline constexpr double measure_dashes_shown = -1233.137;

enum measure_kind : int {
  kind_primary_hz = 0, kind_primary_db, kind_primary_psd,
  kind_secondary_hz, kind_secondary_db, kind_secondary_psd,
  kind_delta_hz, kind_delta_db, kind_delta_psd,
  kind_fundamental_hz, kind_fundamental_db, kind_fundamental_psd,
  kind_drift_rate, kind_chromatic, kind_periodicity, kind_rpm,
  kind_snr, kind_thd, kind_sinad, kind_enob, kind_sfdr,
  kind_spl, kind_full_db, kind_full_psd, kind_select_db, kind_select_psd, kind_select_noise_ratio,
  kind_clips, kind_delta_selected, kind_frequency_range, kind_cursor_time, kind_utc_time
};

extern const char* const measure_kind_titles[measure_kind_count];
extern const char* const measure_source_names[2];
extern const char* const fundamental_rule_names[6];
extern const char* const rpm_cycle_names[6];
extern const char* const rpm_count_titles[6];
extern const char* const note_names[12];
extern const int averaging_counts[averaging_choices];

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

// What the engine and the sample paths read, in this order.
struct measure_request_flags {
  int active = 0;          // 1: a spectral kind is open (lines are measured)
  int drift_beam = 0;      // 2: "auto drift rate" open with the spectrum source
  int clip_counting = 0;   // 3: "clips" open (sample paths count)
  int per_line = 0;        // 4: the line jobs measure (spectrum source)
  int average_source = 0;  // 5: the average window renders its bank for us
  int update_all = 0;      // 6: display updates call measure_update_all
};
extern measure_request_flags measure_requests;

struct measure_settings_record {
  int ac_coupling = 0;
  int slice_source = 0;       // measure_source_names
  int channel_mask = 0x1ff;   // bit i: input mapping i measured
  int fundamental_rule = 0;   // fundamental_rule_names; 2 is never kept
  int mouse_rule = 0;         // rules 3..5 follow the mouse
  int record_averaging = 5;   // index into averaging_counts
  int averaging_n = 5;
  double averaging_reciprocal = 0.2;
  int precision = 4;
  int font_size = 20;
  int bin_start = 0, bin_end = 32768;
  int mouse_bin = 0, mouse_width = 1;
  int paste_accumulate = 0;
  int psd_units = 2;          // 2 log10, 3 scientific notation
  int thd_units = 0;          // 0 dB, 1 percent
  int rpm_cycle = 1, rpm_cylinders = 6;
  double rpm_factor = 20.0;
  float calibration_hz = 880.0f;
  float calibration_reciprocal = 1.0f / 880.0f;
  int ratio_row = 0, ratio_inverted = 0;
  // The spectrum source's line under the cursor shows no data (a row drawn
  // as background): the spectral readouts show their dashes.
  int line_without_data = 0;
  // Derived from the shown windows by measure_needs.
  int need_spectral = 0, need_secdelta = 0, need_fundist = 0, need_distortion = 0;
  int need_power = 0, need_any_analysis = 0, need_total_power = 0, need_band_power = 0;
  int need_time = 0;
};
extern measure_settings_record measure_settings;

// Per-channel ring of the latest N values with a running sum. The ring holds
// the largest averaging count. A line worker updates it while the main thread
// reads it (and refreshes the sum): both hold the lock.
// One lock per channel guards all of that channel's running averages: a
// worker takes it once for a whole line's values, a readout once a value.
extern spin_lock measure_average_locks[measure_channel_count];

struct running_average {
  spin_lock* guard = &measure_average_locks[0];
  int wrapped = 0;
  int stale = 1;
  int next = 0;
  double sum = 0.0;
  double ring[averaging_count_max];
};

struct measure_channel_record {
  int measured = 1;          // enabled by the channel mask
  float* work = nullptr;     // at least the bin count; set by the buffer code
};
extern measure_channel_record measure_channels[measure_channel_count];

// One row's value last shown: a double, a float or a count, by kind.
union measure_value {
  double d;
  float f;
  unsigned u;
};

// The toolkit-free part of one measurement window.
struct measure_window_record {
  int created = 0, shown = 0, mapped = 0;
  int kind = 0, window_class = 0;
  int has_clear = 0, has_paste = 0;
  int per_channel = 0;        // one row per channel
  int rows = 0;
  int width_chars = 15;
  int desktop = -1, x = -1, y = -1;
  int row_channel[measure_channel_count] = {};
  int channel_row[measure_channel_count] = {};
  running_average* averages[measure_channel_count] = {};
  unsigned clips[measure_channel_count] = {};
  measure_value value[measure_channel_count] = {};
  char text[measure_channel_count][measure_text_max + 1] = {};
  int length[measure_channel_count] = {};
  char drawn[measure_channel_count][measure_text_max + 1] = {};
  int drawn_length[measure_channel_count] = {};
  int dirty = 0;              // some row changed since the last draw
  // "delta selected": what filled the rows, for a re-format.
  int delta_mode = 0;         // 0 nothing, 1 seconds, 2 frequency and period, 3 frequency and level
  double delta_a = 0.0, delta_b = 0.0;
};
extern measure_window_record measure_windows[measure_kind_count];

// Set by the window code: draws the changed rows of a mapped window.
extern void (*measure_draw_hook)(int kind);
// Set by the window code: the paused view measured again.
extern void (*measure_recompute_hook)();

void measure_init();
// Applies each value only when valid (see measure_settings_record).
void measure_apply_options(const measure_options& values);
// Fills the record, with -1 for each value at its default.
void measure_store_options(measure_options& values);
void measure_set_averaging(int index);
void measure_set_fundamental_rule(int rule);
void update_rpm_factor();
void measure_set_calibration(float hz);

void measure_set_placement(int kind, int desktop, int x, int y);
// The kind's x and y; 1 when the window is up.
int measure_get_position(int kind, int* x, int* y);
int measure_get_desktop(int kind);

// ---- computation ----
void measure_needs();
// Window record set up for kind (rows at "nothing shown", class, width).
void measure_prepare_window(int kind);
// Rows by class and source; returns the row count.
int measure_assign_rows(int kind);
// Allocates the averages of the measured channels; 0 when out of memory.
int measure_alloc_averages(int kind);
void measure_reset_window_averages(int kind);
void measure_spectrum(const float* values, int n, int mapping, float gain, int equalize);
// Line jobs: the main thread draws a sequence number per measured line as it
// submits it; a worker measures the line and posts its values, which reach
// the running averages in sequence order. IN_ORDER: the job holds its
// mapping's averaging turn (needed while measure_lines_unordered is false,
// when the work buffer must hold the latest line). A negative sequence
// measures at once, as measure_spectrum.
bool measure_lines_unordered();
long long measure_take_sequence(int mapping);
void measure_posted_spectrum(const float* values, int n, int mapping, float gain, int equalize, long long sequence,
                             int in_order);
void measure_empty_spectrum(int bins, int channel);
void measure_stored_spectra(int bins, int fundamental, int power);
void measure_reset_averages();
int measure_set_channel_buffer(int mapping, float* buffer);
void measure_set_mouse_bin(int bin, int width, int bins, int from_spectro);
void measure_request_update(int force);

void running_average_reset(running_average& a);
void running_average_update(running_average& a, double v);
double running_average_value(running_average& a);
double running_average_latest(const running_average& a);
// log2 of the average; -90000 or 200 with *infinite set when out of range.
float running_average_log2(running_average& a, int* infinite);

// Index of the largest of values[first..end-1] (the first of equal ones);
// first when the range is empty.
int strongest_bin(const float* values, int first, int end);
int strongest_bin_outside(const float* p, int start, int lower, int upper, int count);
double peak_region_power(const float* p, int peak, int lower_limit, int count, int* lower_edge,
                         int* upper_edge);
double peak_centroid(const float* p, int peak, int bins);
int mouse_peak_bin(const float* p, int bins);
int climb_to_peak(const float* p, int bin, int bins);

// What one line gave, for tests and the benchmark.
struct measure_line_values {
  double v[measure_spectral_kinds];
  int harmonics_unresolved;
};
// Measures P (bins values) with the current settings, every kind computed.
void measure_line(const float* p, int bins, measure_line_values& out);

// ---- readouts ----
// Set by the window code: the drift beam's rate at a bin of a mapping.
extern float (*measure_drift_hook)(int bin, int mapping, int* idle);
void measure_delta_dashes();
char* infinity_to_str(double value, int width, int decimals, char* buffer);
// Formats every shown window's rows (time rows excepted); marks changed windows.
void measure_format_all();
// Time windows: the window code fills them with these texts.
void measure_set_row_text(int kind, int row, const char* text);
void show_delta_frequency_level(double hz, double level);
void show_delta_frequency_time(double hz);
void show_delta_samples(double samples);
void show_delta_seconds(double seconds);
void show_frequency_range(int column1, int column2, int first_column, int hz_zoom, int source);
void update_frequency_range(float ratio);
void show_clip_counts();
void clear_clip_counts();
void measure_reformat_all();
void measure_reformat_delta_and_range();
// The text of the chromatic readout of f Hz with the current calibration.
char* chromatic_text(double hz, char* buffer);

// ---- clips ----
void count_clips_int16(const int16_t* samples, int n, int channel);
void count_clips_int16_interleaved(const int16_t* samples, int frames, int channels);
void count_clips_float(const float* values, int n, int row, int map);
// The two halves of count_clips_float for a path that renders off the main
// thread: the count touches no state; the counts are added on the main thread.
int clipped_floats(const float* values, int n);
void add_clip_count(unsigned long long count, int index, int map);
void count_clips_range(int position, int length);
