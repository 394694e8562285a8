// The spectro window redrawn from its own state: refresh, the notice shown
// when nothing can be drawn, expose and resize coalescing, the split of the
// panel length among the channel groups (repacking the history columns), the
// Hz factor and frequency scroll bookkeeping, the "displays" toggles and the
// cursor readout. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

struct spectro_layout_state {
  int readout_reset = 1;        // the next cursor readout is recomputed
  XtIntervalId expose_timer = 0;
  XtIntervalId resize_timer = 0;
  int saved_hz_scroll_offset = 0;  // when the frequency bar was last hidden
  int readout_group = -1, readout_x = -1, readout_y = -1;
  int told_width = -1, told_height = -1;  // the area size last told under -debug
  char readout_text[64] = {};
  int panel_drawn = 0;          // the spectrum panel is drawn under the readout
  long long resize_repacks = 0, resize_recomputes = 0;  // counted for "-debug"
};
extern spectro_layout_state spectro_layout;

inline constexpr int resize_coalesce_ms = 70;
inline constexpr int spectro_size_cap = 2048;

// ---- pure layout arithmetic (tested without X) ----

// The panel length shared among the active groups with 2-pixel gaps, each at
// most bins wide; fills widths and starts (0 for inactive groups) and
// returns the widest.
int split_panel_length(int length, const int active[3], int bins, int widths[3], int starts[3]);
// 1 when the Hz factor shows a group of width pixels within bins.
int hz_factor_fits(int factor, int bins, int widest);
int largest_fitting_hz_factor(int bins, int widest);
// The factor one Hz zoom step leads to (direction < 0 the next smaller, else
// the next larger), or the current one when the larger does not fit.
int next_hz_factor(int current, int direction, int bins, int widest);
int hz_offset_after_factor(int offset, int old_factor, int new_factor);
// The frequency scroll shift of a relayout: positive brings the offset back
// by that much; negative restores the saved offset.
int frequency_layout_shift(int extent, int widest, int offset, int bar_shown, int saved_offset);


// ---- the spectro window ----


// Rows of the spectrogram above the divider; the panel below it.
int spectro_rows_above_panel();
int spectro_panel_shown();
int panel_first_row();
int panel_row_count();

// Frequency axis in pixels: all bins at the current factor (its first shown
// pixel is spectro_geometry's hz_scroll_offset).
int frequency_extent();
// The one setter of the first visible column (of the frequency extent).
void set_hz_scroll_offset_value(int columns);
void readout_reset_request();

void spectro_expose_cb(Widget w, XtPointer client, XtPointer call);
void spectro_expose_timer_cb(XtPointer client, XtIntervalId* id);
void apply_spectro_resize();
void remove_expose_timer();
void remove_resize_timer();
// The panel's height kept from the layout while the spectrogram is shown
// (after a divider drag), before the panel is hidden.
void store_panel_height();
// A resize or expose waiting on its coalescing timer is applied now, so that
// what is drawn next is not covered by it later.
void run_pending_spectro_redraws();
void update_hz_factor_items();
void update_hz_scrollbar_need(int previous_offset);
// The picture after the Hz factor went from old_k to new_k and the first
// visible column from old_first to new_first: rulers, line requests, and
// the drawn columns adapted at once.
void apply_hz_zoom_change(int old_first, int new_first, int old_k, int new_k);
void set_hz_factor(Widget w, XtPointer factor, XtPointer call);
// One Hz factor step through the "Hz scaling" items: Left to the next
// smaller factor, Right to the next larger when it fits.
void step_hz_zoom(KeySym keysym);
void apply_hz_factor(int factor);

void toggle_spectrogram_display(Widget w, XtPointer client, XtPointer call);
void toggle_spectrum_display(Widget w, XtPointer client, XtPointer call);
void toggle_peak_smoothing(Widget w, XtPointer client, XtPointer call);
void toggle_grid_lines(Widget w, XtPointer client, XtPointer call);
// Shows or hides the rulers, resizing the shell by their width.
void set_spectro_rulers_shown(int shown);
// The popup's "ruler" check (through the shared 40 ms timeout).
void ruler_toggle_cb(Widget w, XtPointer client, XtPointer call);
// The ruler key: the accelerator with r shows or hides the rulers.
void spectro_ruler_key(Widget w, XtPointer client, XEvent* event, Boolean* continue_dispatch);
void set_spectrum_draw_type(Widget w, XtPointer type, XtPointer call);
void set_peak_draw_type(Widget w, XtPointer type, XtPointer call);
void clear_peak_smoothing(Widget w, XtPointer client, XtPointer call);
// The smoothed peak hold starts over (the popup's "clear", the Delete key).
void clear_peak_hold();

void spectro_draw_cursor_readout(Drawable drawable, int base_row, int draw);
void spectro_cursor_readout(int draw);
// The display's frame rate is known to be below fps (never while unknown).
int display_rate_below(int fps);
// The rulers and the time scroll bar drawn again (Escape).
void redraw_spectro_rulers_and_bar();
