// The cursor overlays of the main window: the cross-hair, the frequency
// band between two points, the harmonic marks of a frequency and the
// periodicity bars in time, with the band's readout tags. Everything is
// drawn with XOR GCs and erased by drawing it again. Main thread only.
#pragma once

// ---- the rules (no X) ----

// Columns of the harmonic marks of fundamental f (zoomed bins above 0 Hz)
// with first column o over width columns; below 0 Hz too unless
// offset_zero. Returns the count (at most capacity).
int harmonic_mark_columns(double f, int o, int width, int offset_zero, int* columns, int capacity);
// Rows of the periodicity bars: the reference row q, the first point's
// row a; rows beyond them every period p (p >= 9) within 0..rows-1.
int periodicity_rows(double q, int a, int rows, int* out, int capacity);

// ---- drawing ----

// The column of window column x within the active group that contains it
// (the last such group wins), at least 0; first and last get that group's
// start and start + width (0 and the line length when none).
int cursor_group_offset(int x, int* first, int* last);
// The row an overlay point takes for pointer row y in a mode (1 cross-hair,
// 2 band, 3 harmonic marks): below the divider unless it may stay above.
int overlay_point_row(int y, int mode);
// Cross-hair at the group column and row over rows top..bottom of the
// spectrogram (top -1: none) and, with panel, down the panel.
void draw_cursor_lines(int column, int row, int top, int bottom, int panel);
// The band between two points: a frequency strip and a level strip that
// cross at the band's corner, filled with the dim XOR GC.
void draw_band_cursor(int col1, int row1, int col2, int row2, int top, int bottom, int panel);
// The first column o of the harmonic marks (the visible start, moved by the
// frequency offset unless 0 Hz is at the first bin).
int harmonic_mark_origin();
// A top (and bottom) of no spectrogram rows: the marks go over the panel alone.
inline constexpr int no_rows = -1;
// Harmonic marks of the column's frequency; returns the first column o.
int draw_harmonic_marks(int column, int row, int top, int bottom, int panel, float fraction);
// Periodicity bars from the first point's row to the reference row.
void draw_time_cursor(int column, int first_row, int second_row, float fraction, int top, int bottom, int panel);

// The band's frequency and level differences in their tags (placed and
// drawn), or both tags taken away.
// The period of the bars (rows) as seconds in the period tag, right of and
// above the cursor within the group's columns.
void show_period_tag(double period, int min_x, int max_x);
// Text of the period tag: samples n x milliseconds per sample as seconds.
void format_period(double samples, double ms_per_sample_value, char* out, int size);
void show_band_readouts(int col1, int row1, int col2, int row2, int min_x, int max_x);
void draw_band_tags(int forget);
// Texts of the band tags for a difference of columns and rows.
void format_band_frequency(int columns, char* out, int size);
void format_band_level(int rows, char* out, int size);

// Where the current mode's lines and fills are drawn again besides the rows.
struct cursor_redraw {
  bool panel = false;  // over the spectrum panel too
  bool force = false;  // the whole set of periodicity bars, their tag erased first
};
// The current mode's lines and fills over window rows top .. bottom (the
// bars and marks to bottom - 1).
void redraw_cursor_mode(int top, int bottom, cursor_redraw r);
// Modes 1 and 2: the cross-hair at its point or the band between its two.
void redraw_cursor(int top, int bottom, int panel);
// The harmonic marks of the column with the spectrogram part, or the panel
// part alone; returns the marks' first column o.
int draw_harmonic_cursor(int column, int row, int with_spectrogram);
// The marks at the current point drawn again (erasing them), and the
// average window's mirrored bars taken away.
void redraw_cursor_marks(int with_spectrogram);

// After rows first .. first + count - 1 of the window were painted anew:
// the overlay's lines, fills and tags within them drawn again.
void redraw_overlay_rows(int first, int count);
// The main window's overlay of the current mouse mode from its two points
// (window coordinates): 1 draws it and places the tags, 0 takes it away
// and forgets the tags, -1 toggles it keeping the tags, -2 draws the
// lines and fills alone.
void spectro_overlay(int on);
// The overlay's panel part and band tags into the off-screen panel pixmap
// (width x height, row 0 the panel's first row) before it is copied out.
void draw_overlay_panel_part(unsigned long pixmap, int width, int height);
// The band's second point moves to (x, y) (a row above the panel comes
// down to its first row): only the strips between the old and the new
// point are drawn, and the tags follow.
void move_band_point(int x, int y);
