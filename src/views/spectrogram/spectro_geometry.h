// How the spectro drawing area is divided (spectrogram rows, divider,
// spectrum panel) and how its pixels translate into samples, times,
// frequencies and levels; the readout texts, the frequency and level grid
// of the panel, the ranges of the spectro rulers, and the window-width
// arithmetic. Main thread only. No X here: everything is unit tested
// headless; the window code applies the results.
#pragma once

inline constexpr int level_db_span = 136;  // the panel's dB scale: 0 at the top, -136 at the bottom
inline constexpr int tick_max = 100;

// Ruler segment kinds this layout defines (the ruler module draws them).
enum class level_segment_kind : int { none = 0, db = 1, psd = 2 };

struct spectro_geometry_state {
  int spectro_width = 0, spectro_height = 0;  // drawing area
  int panel_below = 0;        // spectrogram shown together with the panel or peak smoothing
  int spectrogram_rows = 2;   // rows 0 .. spectrogram_rows - 1; the divider is row spectrogram_rows
  int spectrum_origin = 0;    // first panel row
  int panel_bottom = 0;       // the drawing height
  int panel_rows = 1;         // panel_bottom - spectrum_origin + 1
  int time_first_row = 0, time_last_row = 0;
  int spectrogram_drawable = 0;  // more than 3 time rows and the spectrogram shown
  // Vertical ruler segments: indexes (-1 none) and their values.
  int time_segment = -1;
  int level_segment = -1;
  double time_from_ms = 0.0, time_to_ms = 0.0;  // t(0), t(spectrogram_rows)
  level_segment_kind level_kind = level_segment_kind::none;
  double level_from = 0.0, level_to = 0.0;
  int level_start = 0, level_extent = 0;  // pixel start and extent of the level segment
  // measure_at_cursor's position cache.
  int measure_cache_valid = 0;
  int measure_x = -1, measure_y = -1;
};
extern spectro_geometry_state spectro_geom;

struct frequency_tick_record {
  double pixels_per_step = 0.0;   // m
  double steps_per_pixel = 0.0;   // 1 / m
  double first_offset = 0.0;      // pixels
  int first_label = 0;
  int label_step = 0;             // h, in the unit below
  int unit_exponent = 0;          // -6, -3, 0, 3, 6
  int columns[tick_max] = {};
  int count = 0;
};
struct level_tick_record {
  int rows[tick_max] = {};
  int count = 0;
};
extern frequency_tick_record freq_ticks;
extern level_tick_record level_ticks;

// Inputs of the layout, so the table can be checked for any window.
struct spectro_layout_inputs {
  int width = 0, height = 0;
  int spectrogram_shown = 1;
  int panel_shown = 1;  // spectrum panel or peak smoothing
  int panel_height = 108;
};
// The geometry table for the inputs; panel_height is clamped in place.
void compute_spectro_layout(spectro_layout_inputs& in, spectro_geometry_state& g);

// Recomputes spectro_geom from the window size and display settings; with
// the ruler flag also the segments and both grids. The window's layout
// fits the zoom after it.
void layout_spectro_geometry(int ruler);

// Row distance d above the divider (the bottom row has d = 1).
double row_to_sample_position(int d, int clip);
double row_to_epoch_samples(int d, int clip);
double row_to_time_offset(int d, int clip);

double pixel_to_level(int row, int panel);
double pixel_to_psd(int row, int panel);
int level_to_panel_row(double value, double pixels_per_unit);
int psd_to_panel_row(double value, double pixels_per_unit);
// The PSD scale of the level calibration: top, bottom, top - bottom.
double psd_top();
double psd_bottom();
double psd_range();

// Readout texts; each returns the end of what it wrote (the last returns
// the length). dest holds at least 64 characters.
char* format_frequency_readout(double hz, char* dest);
char* format_time_readout(double ms, char* dest);
int format_cursor_readout(int column, int row, int time_flag, char* dest);

// The frequency grid for first visible column a, Hz factor z and width w,
// from the transform bins and the spectrum rate given.
void frequency_ruler_ticks(int a, int z, int w, frequency_tick_record& record);
void frequency_ruler_ticks_for(int a, int z, int w, int bins, double spectrum_rate_value,
                               int offset_zero, double offset_hz, double bins_per_hz_value,
                               frequency_tick_record& record);
// The frequency ruler's segments for the active groups: each from its start
// over its width + 1 pixels, the last taking what is left of the ruler's
// length. Fills starts, lengths and the group of each segment; returns the
// count.
int frequency_segments_for(const int active[3], const int starts[3], const int widths[3], int ruler_length,
                           int seg_starts[3], int seg_lengths[3], int seg_groups[3]);
// The first shown column of the frequency axis at the Hz factor.
int hz_scroll_offset();
// The labelled step of a horizontal axis of span over length pixels.
int frequency_label_step(double span, int length);
void update_spectro_frequency_ticks();
void update_level_ticks();
// The time segment's values from the current scroll position and zoom.
void update_time_ruler_values();
// The cached cursor position is forgotten (after scrolling and relayout).
void invalidate_measure_cache();
// The bin under the cursor to the measurement windows, when it moved.
void measure_at_cursor();

// Window-width arithmetic. The full panel: n groups of bins with 2-pixel
// gaps, at least one group; sized at most 2048 and the screen width, with
// cap also at most the history's line width when that is set.
long long full_panel_width(int groups, int bins);
int full_panel_size_for(int groups, int bins, int cap, int screen_width_value, int line_pixels);
int plot_border_thickness(int scroll_bar, int ruler);
// The line axis length (plus border when it lies within 2 pixels of the room).
int screen_fit_width_for(int length, int border, int room);
// Drawing widths the shell gets: within the screen's room (0: unknown) less
// the border; after a border change a width that filled the room with the
// old border fills it with the new one, at most the full panel.
int limited_drawing_width(int drawing, int border, int room);
int refit_drawing_width(int drawing, int border, int old_border, int room, int full);

// Value of bin in the mapping's drift-beam accumulator line; *idle is 1
// (and the value 0) when that accumulator is not in use.
float accumulator_bin_value(int bin, int mapping, int* idle);
