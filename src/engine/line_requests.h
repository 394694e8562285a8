// Browse-mode line requests: while paused the history is computed on demand.
// The lines shown by the visible rows first, then the in-between rows of a
// fractional zoom-in, then every history line not yet computed, a batch at a
// time from the toolkit's idle work. The file loader computes the requested
// rows as their samples arrive. Main thread only.
#pragma once

#include <cstdint>

inline constexpr int request_rows_max = 2048;
inline constexpr int request_lines_max = 32767;

struct line_request_state {
  int lines_pending = 0;       // lines computed since the last display update (live)
  int lines_filled = 0;        // lines written since the last reset; -1 once all hold one
  unsigned long work_proc = 0;  // idle work id while line_work_proc is registered
  int beam_length = 0;         // drift-beam walk span in samples, 0 without a beam
  int walk_position = 0;
  int scan_index = 0;          // next history line the background scan looks at
  uint8_t computed[request_lines_max] = {};  // 1: computed or queued
  uint8_t drawn[request_lines_max] = {};     // 1: its history row holds a line
  int request_next = 0, request_count = 0;
  int request[request_rows_max] = {};        // per display row: line to compute, or -1
  int copy_next = 0, copy_count = 0;
  int copy[request_rows_max] = {};           // per display row: staging position, or -1
  uint8_t copy_waiting[request_rows_max] = {};  // copy[row] != -1, for the row copies
  int browse_state = 0;  // 1 while the rows on the screen are filled from the table
  // The zoom and top line the rows on the screen were drawn at, set by a
  // zoom step just before the rows are drawn again (zoom 0: no step).
  int zoom_step_from = 0;
  long long zoom_step_top = 0;
};
extern line_request_state line_requests;

// One line for the pipeline; tests put a recorder in. Defaults to get_line_.
extern void (*line_request_submit)(int position, int integrate_request, int draw, int history_line,
                                   int display_row);

// Sample position of history line s (folded into the ring).
int history_line_position(int s);
// Whether a line whose window ends at ring position p shows the loaded
// file, or only the background (its window reaches past the file's
// samples); always true without a loaded file.
bool position_shows_file(int position);
// Samples before the newest line's position at which the transform that a
// display row shows ends (scroll offset o, rows b counted up from the
// bottom, zoom z, rows r): where the line work computes the row's line or
// copy, so a loaded file's row whose slide passes its last sample lies at
// the file's last whole transform. Every view that names a row's place or
// time takes it from here.
int row_sample_offset(int o, int b, int z, int r);
// The same along the rows' straight line, the file's end not taken in: what
// a time axis spans.
int row_axis_offset(int o, int b, int z, int r);
// Samples from a loaded file's last sample to the newest line's end: the
// history of a file reaches a transform and its rounding past the file.
// 0 without a loaded file.
int file_end_samples();
// Lines back from the newest history line to a loaded file's last transform,
// the line whose slide holds its last sample: the lines nearer the newest
// end show only the zeros after the file. 0 without a loaded file.
int file_end_lines();
// Spectrogram rows the requests cover (at most 2048).
int request_display_rows();

void reset_line_requests(int restart, int full);
void request_lines(int first_line);
// At a zoom-in of a rows per line: every a-th row requests its line and the
// rows between are computed at their own positions into the staging pixmap.
// Mode (1 scroll, 2 zoom-in step, 3 zoom-out step): the rows are rebuilt
// whole in every mode.
void refill_line_requests(int zoom_in, int first_line, int mode);
void request_visible_lines();
int start_line_work();
// Whether rows on the screen wait for lines while the work is registered.
int visible_lines_requested();
// One round of the work now, as its next idle call would run it (the work
// is removed when nothing is left).
void run_line_work_now();
void stop_line_work(int clear_browse_state);
// One round of the idle work: 1 (remove me) when nothing is left. Computes
// nothing while a progress operation runs.
int line_work_proc();
// Computes request-table lines whose window has arrived by limit (-1: all);
// returns the position the next one needs, or -1 when the table is done.
int complete_line_requests(int limit);
// While a file is read: the requested rows and the background scan's lines
// whose windows have arrived by limit (-1: all), in the order of the sample
// each window ends at (a request first on a tie), so the order never
// depends on how the samples arrive. Returns the position the next one
// needs, or -1 when none is left. With a drift beam only the requests.
int complete_loaded_lines(int limit);
// Before a file's samples are read (paused only): the visible rows of the
// whole-file history at the view's scroll offset are requested. Returns 1,
// 0 when not paused.
int request_loaded_lines();
void reload_line_requests();

// The next line to compute: 1 with its history line (-1: staging row),
// display row (-1: history only) and position; 2 for a step of the drift
// beam's walk that only feeds the beam (nothing drawn); 0 when none is left.
int next_line_request(int* history_line, int* display_row, int* position);

// Copies the visible part of the history to the window (scroll offset o).
void refresh_spectrogram(int o);
// Scrolls to offset o at zoom z: rows still on the screen move, the others
// are copied from the history (requested ones when browsing).
void scroll_spectrogram_rows(int o, int z);
// The same at a zoom-in of a rows per line, top line t: the rows that stay
// move within the window; only the uncovered rows are drawn and requested.
void scroll_rows_zoomed_in(long long t, int a, int rows);
// A 2x zoom step to a rows per line with top line t from the rows on the
// screen (drawn at zoom_step_from): zoom in copies each old row onto two new
// rows, zoom out keeps every second row; only the rows in between (zoom in)
// or the uncovered ones are drawn from the history and computed. 0 when the
// step cannot reuse the rows (the caller draws them all).
int fractional_zoom_in_2X(long long t, int a, int rows);
// A zoom step from zoom z at offset o is about to redraw the rows: they may
// be reused (cleared again once the redraw has run).
void note_zoom_step(int z, int o);
int fractional_zoom_out_2X(long long t, int a, int rows);
// What a redraw throws away besides the picture.
struct redraw_options {
  bool reset_lines = false;     // forget the lines filled since the last reset
  bool resize_history = false;  // size the history again (the rings keep their samples)
  bool keep_ring = false;       // ... around the ring and slide as they are, not the budget
  bool clear_drawn = false;     // every line is drawn again and browsing starts over
};
// Throws the picture away and recomputes it.
void redraw_spectrogram(redraw_options o);
