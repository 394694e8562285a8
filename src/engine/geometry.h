// Engine geometry: the transform size and its bins, the slide between lines,
// the window length, the jump step and browse line batch, the transform
// rates, and the scales that turn line values into colour indexes and panel
// pixels. Also the small resets of sample windows, decimators and input
// FIFOs. Main thread writes; workers read while a job runs (the pipeline is
// drained before anything here changes under a job).
#pragma once

#include "dsp/fft.h"

inline constexpr int transform_size_min = 128;
inline constexpr int transform_size_max = 65536;
inline constexpr int transform_bins_max = transform_size_max / 2;

// Colour scale pair of one family of spaces: a value v becomes the colour
// index rint((offset - v) * scale), clamped to 0..127.
struct color_scale_pair {
  float offset = 0.0f;
  float scale = 0.0f;
};

// Indexes into engine_geometry::color_scale.
enum : int {
  color_scale_magnitude = 0,  // magnitude and its differences; every space of "Fourier ratio"
  color_scale_phase = 1,      // phase, phase delay, group delay
  color_scale_re_im = 2,      // Re, Im
  color_scale_linear = 3,     // linear, AGC linear
  color_scale_log = 4,        // logarithmic, AGC log
  color_scale_histogram_log = 5,  // logarithmic and AGC log of the histogram transform
  color_scale_count = 6
};

struct engine_geometry {
  int transform_size = 2048;  // N, a power of two 128..65536
  int transform_bins = 1024;  // N / 2
  int slide_size = 108;       // samples between two lines, 1..window length
  int row_span = 108;         // samples per display row at the current time zoom
  int jump_step_setting = -1; // "-jumpstep", -1 automatic
  int jump_step = 1;          // lines per display update
  int line_batch = 16;        // lines the browse work computes per call
  float fft_rate = 0.0f;      // lines per second
  float transform_rate = 0.0f;   // transforms per second (non-redundant mappings)
  int transform_rate_floor = 0;  // below it the stats window reports lagging
  float power_norm = 0.0f;    // (1 / bins)^2 / 32767
  int mappings_per_group = 3; // "-overlays": input mappings per channel group, 1..3
  int reduction_mode = 1;     // bin reduction: 0 min, 1 max, 2 min-max pair, 3 average, 4 sum
  int psd_units = 0;          // 1: levels in PSD units instead of dB
  int complex_spectrum = 0;   // every active mapping uses the complex transform
  color_scale_pair color_scale[color_scale_count];
  float panel_level_factors[color_scale_count] = {};    // spectrum panel, pixels per value
  float average_level_factors[color_scale_count] = {};  // average window
};

extern engine_geometry geometry;

// Plans for transform_bins complex points and for half of that (the
// cross-correlation's half-size transform); each bound to a static table
// area of its own. Valid after build_transform_tables.
extern fft_plan transform_fft_plan;
extern fft_plan half_fft_plan;
// w[0] = 0, w[i] = ln(i) * (1 / ln(bins)) - 1: the "phase delay" weights.
extern float phase_delay_weights[transform_bins_max];

// Back to the start values above.
void reset_engine_geometry();

// 1 when n is one of the transform sizes (powers of two 128..65536).
int valid_transform_size(int n);
void set_transform_size(int n);  // also transform_bins; ignores invalid sizes
void set_slide_size(int slide);  // clamped like clamp_slide_size
int get_slide_size();
void set_mappings_per_group(int n);  // ignored outside 1..3
void set_reduction_mode(int mode);   // ignored outside 0..4
void set_jump_step_setting(int value);
void set_psd_units(int on);

// transform_bins while every active mapping uses the complex transform, else
// transform_size.
int window_length();
// min(max(slide, 1), window length).
int clamp_slide_size(int slide);
// When they differ: slide = rint(single(slide * new / old)), clamped.
void rescale_slide_size(int new_value, int old_value);
// When they differ: slide = rint(single(a * slide / b)), clamped.
void rescale_slide_size_float(float a, float b);
// Recomputes and returns row_span for a slide at the spectrogram's time zoom.
int update_row_span(int slide);

// Binds a plan to a caller area of fft_table_area_bytes bytes: twiddles at
// its start, cosines 128 KiB in, indexes 256 KiB in (the player's plans).
// With null, null: binds the two engine plans to their static areas.
inline constexpr int fft_table_area_bytes = 256 * 1024 + 512;
void fft_plan_use_buffer(fft_plan* plan, void* table_area);
// Plans, power_norm and phase delay weights for a bin count. Does not change
// the transform size. Returns 0 when the bin count is not a valid one.
int build_transform_tables(int bins);

// What a transform size change does to the slide: scaled by new / old, or
// kept (a slide given beside the size).
enum class slide_follow : int { rescale, keep };
// The one way to change the transform size (menu, options, start-up,
// benchmark): waits for the jobs in flight, then the size and bins, the bin
// width, the slide, the window pointers, the plans and the analysis window.
// Returns the old size, or 0 (nothing changed) for an invalid size.
int change_transform_size(int n, slide_follow slide = slide_follow::rescale);

// Browse line batch for a transform size, worker count, pipeline size and
// the drift integrator's auto-drift path count (0 when auto drift is off).
int line_batch_for(int transform_size, int threads, int pipeline, int auto_drift_paths);
void update_line_batch();
// fft_rate, transform_rate and transform_rate_floor; returns fft_rate.
float compute_fft_rate();
// The automatic jump step for a line rate and a target update rate.
int jump_step_for(float fft_rate, double target_rate);
void update_jump_step();
void do_nothing();
// Makes a new slide_size effective: clamp, row span, early ring wrap, the
// fragment size (fragment flag), the scroll control (show flag), jump step,
// line batch and the dependants.
void apply_slide_size(int show, int fragment);
// color_scale from the colour aperture and the level calibration.
void update_color_scale();
// update_color_scale, then the panel and average level factors.
void update_display_scales();

// Window pointers: staging points back to the start; with fixed (not
// recording) every mapping's windows at floats 2048 and 4096 of its buffer,
// otherwise the newest a (b) floats of the sliding area.
void reset_window_pointers(int length_a, int length_b, int fixed);
// Levels of decimation state reset for a decimation factor.
int decimator_levels(int decimate_by);
void reset_decimators(int channel_count);
void reset_input_fifos(int clear_device_counters);
// Every mapping's "-Hz" parity = ring_write_pos modulo 2.
void sync_minus_hz_parity();

// The three channel groups' columns, laid out by the display and read by the
// line builders; panel_length is the spectrum panel's length.
struct channel_group {
  int active = 0;
  int window_start = 0;  // first column in the window
  int pixmap_start = 0;  // first column in the history pixmap
  int width = 0;
};
extern channel_group channel_groups[3];
extern int panel_length;

// Drawing targets of a point flush or row clear.
enum : int { target_history = 1, target_history_live = 2, target_line_tmp = 3 };

// hz_per_bin and bins_per_hz from the spectrum rate and transform size.
void update_bin_width();
