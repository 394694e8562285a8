// Ticks, labels and unit text of one ruler segment, for every axis type,
// computed into a plain picture record that the ruler code then sends to X
// (one XDrawSegments for the ticks, one image string per label). No X here,
// so the scales are tested without a server.
#pragma once

#include <cstdint>

// A ruler runs along the top (horizontal) or the left (vertical) of a plot.
enum class ruler_axis : int { vertical = 38, horizontal = 39 };

// Axis quantity of a segment; the numbers are the interface with the owners.
enum : int {
  segment_time = 0,
  segment_spectro_frequency = 1,
  segment_average_frequency = 2,
  segment_panel_db = 3,
  segment_aperture_db = 4,
  segment_average_db = 5,
  segment_blank = 6,
  segment_waveform_log = 7,
  segment_histogram_log = 8,
  segment_percent = 9,
  segment_panel_psd = 10,
  segment_aperture_psd = 11,
  segment_average_psd = 12,
  segment_waveform_linear = 13,
  segment_histogram_linear = 14,
};

struct ruler_segment {
  int pane = -1;     // channel group or pane of the owner, -1 none
  int type = segment_blank;
  double from = 0.0, to = 0.0;  // values at the segment's two ends
  int start = 0;     // first pixel along the ruler
  int last = 0;      // length - 1
};

// The labelled frequency grid of a window: pixels per labelled step, its
// inverse, the offset of the first tick, the first label, the label step and
// the unit exponent (-6, -3, 0, 3, 6).
struct ruler_frequency_ticks {
  double spacing = 0.0;
  double inverse = 0.0;
  double offset = 0.0;
  int first_label = 0;
  int label_step = 0;
  int exponent = 0;
};

// What the owning windows contribute to the scales. Callers fill what their
// segment types read; the rest stays at these defaults.
struct segment_context {
  // Frequency types: the tick record and the first visible column.
  ruler_frequency_ticks spectro_ticks, average_ticks;
  int spectro_first_column = 0, average_first_column = 0;
  // Spectrum panel rows and its first row (types 3 and 10).
  int panel_rows = 0, panel_first_row = 0;
  // Level calibration (PSD types).
  double psd_top = 0.0, psd_scale = 0.0;
  // Average window (types 5 and 12): plot height, dB zoom, scroll value,
  // its PSD scale.
  int average_height = 0;
  double average_zoom = 1.0, average_scroll = 0.0, average_psd_scale = 0.0;
  // File input bounds of the reversed time axis.
  int file_input = 0;
  long long ring_write_pos = 0, load_padding = 0, load_fft_size = 0;
  int slide_size = 1;
  double ms_per_sample = 0.0;
  // Owners' conversions for the amplitude types (types 5, 7, 8, 12, 13,
  // 14); results are pixels along the ruler. Null: a straight line from
  // `from` at the segment start to `to` at its end.
  int (*value_to_pixel)(const ruler_segment& s, double value, void* owner) = nullptr;
  int (*zero_pixel)(const ruler_segment& s, void* owner) = nullptr;
  void* owner = nullptr;
};

inline constexpr int max_segment_ticks = 292;
inline constexpr int max_segment_labels = 96;
inline constexpr int label_text_size = 24;

// Ticks in window coordinates (x1, y1)-(x2, y2).
struct segment_tick {
  int16_t x1, y1, x2, y2;
};
// Image string at (x, y) (baseline), text with every digit zero as "O".
struct segment_label {
  int16_t x, y;
  char text[label_text_size];
};
struct segment_box {
  int x, y, width, height;
};

struct segment_picture {
  segment_tick ticks[max_segment_ticks];
  int tick_count = 0;
  int dropped_ticks = 0;
  segment_label labels[max_segment_labels];
  int label_count = 0;
  segment_box hatched[2];
  int hatched_count = 0;
};

// Fills p with segment s drawn on a ruler of the given axis: a and b its
// first and last pixel, c the cross size (strip thickness - 3). Anything
// not drawable (too short, zero or non-finite span) leaves p empty.
void draw_segment_picture(segment_picture& p, ruler_axis axis, const ruler_segment& s, int a, int b, int c,
                          const segment_context& ctx);

// The labelled step of a dB or PSD axis of h rows shown g rows tall over a
// span v.
int ruler_tick_step(int h, int g, double v);
// The 1-2-5 step of a linear amplitude axis, k pixels per label; 0 when the
// segment is shorter than k or the span is zero or not finite.
double nice_step(double from, double to, int start, int end, int k);
// Step of the time axis (values t_small..t_large over length l, digit
// allowance d); 0 when l < 1 or the span cannot be labelled.
long long time_tick_step(double t_small, double t_large, int l, int d, ruler_axis axis);
// Label of a linear amplitude axis into out (label_text_size bytes); returns
// 0 (and an empty text) when the value gets no label.
int format_amplitude_label(double value, double step, int digits, ruler_axis axis, char* out);
