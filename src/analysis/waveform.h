// The waveform window as the engine and the display see it: its state
// record and the entry points that keep it in step with the spectrogram.
// The window's widgets, GCs and point buffers are in waveform_window.h.
#pragma once

#include "core/window_placement.h"
#include "engine/sample_fetch.h"

inline constexpr int waveform_mapping_count = waveform_fetch_mappings;
inline constexpr int waveform_pane_count = 3;
inline constexpr int waveform_width_max = waveform_fetch_columns;

struct waveform_channel {
  int shown = 1;
};

// A point of a drawn curve, in window pixels.
struct curve_point {
  short x, y;
};

struct waveform_pane {
  int shown = 0;
  int top = 0, bottom = 0;   // bottom exclusive
  float zero_row = 0.0f;
  float scale = 0.0f;        // pixels per 16-bit unit
};

inline constexpr int amplitude_scaling_count = 19;
extern const int amplitude_scaling_factors[amplitude_scaling_count];

struct waveform_state_record {
  int shown = 0, visible = 0;
  window_placement placement{0, -1, -1, -1, 2048, 180};
  int width = 2048, height = 180;
  int cursor_column = 0, cursor_row = 0;
  int redraw = 0;
  int last_position = -1;      // -1 forces a fetch
  int rulers_shown = 1;
  int offset = 0;              // samples back from the newest
  int timebase = 1;            // samples per column; negative: columns per sample
  int point_stride = 1;
  int offset_stride = 1;
  int cursor_offset = 0;
  int right_margin = 0;
  // Columns of a trace drawn apart from the view (0: none) and samples kept
  // clear of the oldest end when the cursor follows a position.
  int trace_width = 0;
  int end_reserve = 0;
  int scroll_position = 0, scroll_marker = 0;
  int mouse_mode = 0;
  int readout_tag = 0;
  int windowing_overlay = 1;
  int vertical_zoom = -1;
  float amplitude_zoom = 1.0f;  // 1X and up
  int windowing_lead = 0;         // columns between the window's end and its weight's end
  int windowing_curve_points = 0; // points of the overlay curve, frame points not counted
};
extern waveform_state_record waveform_state;
extern waveform_channel waveform_channels[waveform_mapping_count];
extern waveform_pane waveform_panes[waveform_pane_count];

// The window's data for its current width, ending at ring position end with
// timebase samples per column (fetch_waveform_columns): only while the
// window is shown.
void fetch_waveform_samples(int end, int timebase);

// The amplitude calibration shared by the waveform and histogram scales:
// while on, sample values are multiplied by the factor before they are placed.
struct amplitude_calibration_record {
  int on = 0;
  float factor = 1.0f;
};
extern amplitude_calibration_record amplitude_calibration;

// Where the cross-hair's level is mirrored (the histogram's level cursor);
// null: nowhere.
extern void (*waveform_crosshair_level_hook)(float level);
extern void (*waveform_crosshair_hide_hook)();

// Row of a signed level (dB) on a pane with zero row z and height h.
int waveform_level_to_row(float level, float z, int h);
// Sample value and level of a row offset x from the zero line on a pane of
// height h; sign (optional) gets "-" or "+"; without it a negative sample
// gives a negative level.
float waveform_row_to_level(int x, int h, int* sample, char* sign);
// Row of a linear sample value v on a pane with zero row z and height h.
int waveform_sample_to_row(float v, float z, int h);

// Builds the windowing overlay from the analysis window (n values 0..1):
// a bottom point, one point per timebase step (y = rint(height x (1 - w)),
// at most height - 1; the last from the window's last value), a bottom
// point. The timebase doubles while every transform is complex; the lead
// columns follow from window_edge_samples. A timebase of 0 or less is
// reported and counts as 1 for the curve. Writes at most capacity points
// and returns how many (0 without a buffer).
int scale_windowing_lines(const float* values, int n, curve_point* points, int capacity, int height,
                          int timebase);

// Columns between the pointer and the right edge.
int waveform_cursor_columns();
// The position columns back from the right edge (the offset included), in
// samples: while recording their age; with a file its ring position, and
// with file_position set its index in the file (-1 beyond the data); with
// other input samples back from the newest.
double waveform_elapsed_samples(int columns, int file_position);
// The same position in samples since the record epoch's anchor (with a
// file and file_position set, its index in the file).
double waveform_sample_time(int columns, int file_position);
// The time axis' position of columns, in samples: waveform_sample_time with
// the reversed time axis, else waveform_elapsed_samples.
double waveform_column_time(int columns, int file_position);
// Samples back from the newest of the sample under the pointer column.
int waveform_pointer_sample();
// Columns [first, first + count) that the samples from near to far back
// from the newest cover in the view; count 0 when none lies in the view.
void waveform_band_columns(int near_end, int far_end, int* first, int* count);

// Sets the timebase and its point stride (1 up to 64, else t / 32).
void waveform_set_timebase(int t);

// The last shown pane whose top row is at most row; -1 when none.
int waveform_pane_at(int row);
// Panes A, B, C for the shown channels over height rows at the amplitude
// zoom with the vertical scroll value.
void waveform_layout_panes(int height, float zoom, int vertical_value);
// The next amplitude zoom up or down from z (stays at the ends).
int amplitude_zoom_step(int z, int up);
