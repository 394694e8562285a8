// The spectrogram's time axis while browsing: scroll offset (lines back from
// the newest line to the bottom row), the cursor, and the one entry that
// moves the view for a reason code and redraws what depends on it.
#pragma once

#include <X11/Xlib.h>

#include "views/spectrogram/spectro_time.h"

// Rows the spectrogram shows, and the lines they cover at the time zoom.
int spectro_visible_rows();
int spectro_visible_lines();
// Lines the history covers beyond the visible ones (the largest offset).
int spectro_scroll_limit();
// The offset whose bottom row shows a loaded file's last transform (or, at
// a zoom that skips it, the newest row before it): where a load, End and a
// new transform size put the view. Within the scroll limit; 0 without a file.
int spectro_file_end_offset();
// Moves the spectrogram for a reason: scroll_to, drag, keep_cursor and key
// scroll to value; refresh and refresh_no_band redraw at the current place.
// The waveform axis is left to its window.
// Returns 1 when the spectrogram was drawn at a new offset.
int manage_scrolling_display(int value, scroll_axis axis, scroll_reason reason);
// The largest offset the rows allow, at least 0, a multiple of the zoom.
int clamp_scroll_offset(int a);
// Cursor row after a scroll to offset a of rows rows when m = span -
// visible - 1 lines lie beyond the view (row: the present one).
int spectro_cursor_row_after_scroll(int a, int rows, int m, int row);
// The offset (and *cursor_row) that shows sample distance x under the
// cursor: slide, span lines, visible lines, rows and zoom given.
int spectro_follow_offset(long long x, int slide, int span, int visible, int rows, int z, int* cursor_row);
// Scrolls to offset a (keep: the cursor row stays; press: a drag moves the
// needle).
void spectro_scroll_to(int a, int keep, int press);
// The row whose sample lies nearest the views' common position, at the
// present offset and zoom (the cursor row when there are no rows).
int spectro_position_row();
// The row a zoom keeps in place: the pointer's row when it names one, else
// the row that shows the position.
int spectro_zoom_pivot_row();
// Moves the spectrogram so that sample distance x lies under the cursor.
void spectro_follow_sample(int x);
// Paused only: the cached positions are forgotten and the view is redrawn in
// place.
void force_display_refresh();
// The next display update redraws every row (scroll offset 0).
void mark_full_redraw();
// The cursor to the middle of the spectrogram rows.
void center_cursor();
// A loaded file as a load leaves it: the cursor in the middle of the rows,
// the file's last transform on the bottom row (its rows computed first) and
// the views following.
void show_loaded_file_end();
// Paused: the spectrum at the views' common position taken again through
// the mappings as they are now, for the panel and the measurements.
void analyse_common_position();
// Registers the view that does so when the mappings changed; the main
// window registers it with its own views.
void register_position_spectrum_view();

// Scroll keys (Home, End, Page Up/Down, Up/Down on the spectrogram,
// Left/Right on the waveform) for a key event (or none: event is null),
// count steps at a time. Returns 1 for a key of the table, 0 for others,
// for keys with the accelerator, for a repeat less than 15 ms after the last
// accepted one and while recording.
int scroll_by_key(const XEvent* event, int axis, KeySym keysym, int count);
// The 15 ms repeat filter of the scroll keys: 1 when a key at this server
// time (ms; 0 unknown) is taken.
int accept_scroll_key_time(unsigned long time);
// The offset a scroll key leads to from offset for a step, a page, a
// maximum and the newest offset End goes to, which no key passes towards
// the newest end (-1: the key does not scroll that axis).
int scroll_key_offset(unsigned long keysym, int axis, int offset, int step, int page, int maximum, int newest);
// Scrolling on while a selection drag leaves the view, and off.
void start_scroll_repeat(KeySym keysym);
void stop_scroll_repeat();
int scroll_repeat_active();
// "select all": the data range, or nothing when it is already selected.
void select_all();
// Memory n (1..12) becomes current; play 1 from the play keys.
void use_selection_slot(int n, int play);
// F1..F12, SunF36, SunF37: 0 when used, 1 otherwise.
int selection_slot_key(KeySym keysym, int play);
// The selection event at the cursor row.
void spectro_select_at(int event, int extend, int offset, int row, int show);

// The waveform view's geometry as its position handlers read it.
struct waveform_span {
  int fill = 0;       // samples held
  int width = 0;      // columns
  int margin = 0;     // right margin, columns
  int timebase = 1;   // samples per column; negative: columns per sample
  int stride = 1;     // offsets are multiples of it
  int trace = 0;      // columns of a separate trace (0: none)
  int reserve = 0;    // samples kept clear of the oldest end (coarse placement)
  int newest = 0;     // samples at the newest end that hold no data (the zeros after a file)
};
// Offset a cut to the stride, then to the timebase when above 1.
int align_waveform_offset(int a, const waveform_span& s);
// Offset a kept to the samples held: at most fill - width's samples - 1
// (cut to the stride above 1) and at least 0.
int clamp_waveform_offset(int a, const waveform_span& s);
// Cursor column for sample position x (fine: near the middle of the view;
// keep: the column stays) and the cursor offset it gives, in samples.
struct waveform_cursor_place {
  int column = 0, offset = 0;
};
waveform_cursor_place waveform_cursor_for(int x, int fine, int keep, int column, const waveform_span& s);
// The same on the waveform window's state: the column and offset are stored
// and the offset returned.
int waveform_follow_cursor(int x, int fine, int keep);
// Waveform position handlers: scroll to offset a (keep: the cursor column
// stays; press: a drag moves the needle), a selection event at the cursor
// column, and sample position x followed with the cursor on it.
void waveform_scroll_to(int a, int keep, int press);
void waveform_select_at(int event, int extend, int offset, int column);
void waveform_set_position(int x, int press);
