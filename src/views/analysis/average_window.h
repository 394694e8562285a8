// The average window's toolkit side: its widgets, the banks' GCs and colour
// swatches, and the entry points that take X types.
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

#include "analysis/average.h"

struct average_bank_look {
  GC gc = nullptr;
  Pixmap swatch = 0;
};
extern average_bank_look average_bank_looks[average_bank_count];

struct average_window_handles {
  Widget shell = nullptr;
  Drawable drawable = 0;
  GC grid_gc = nullptr;
};
extern average_window_handles average_window_ui;

void open_average_window(Widget widget, XtPointer data, XtPointer call);
void close_average_window();
// The window's content in the frame window_shell(window_average) builds, and
// what needs its realized windows (callbacks, the delta band's GC, the menu).
Widget build_average_window(Widget shell);
void average_window_realized(Widget shell);
void average_draw_readout(Drawable drawable);
// The height the plot gave up to its horizontal scroll bar while the bar is
// shown, else 0: the saved geometry counts the bar in, as the next start
// reads it.
int average_scroll_bar_height();
// The 48 x 48 icon glyphs of the average and RPM windows.
void draw_average_icon(Drawable pixmap);
void draw_rpm_icon(Drawable pixmap);

// Drawing, cursors and the window's parts: called by the display and by the
// window's own view.
// The same with the average dialog's directory and the session name.
int average_autosave_now();
void average_cancel_drag(int redraw);
void average_erase_cursor();
void average_erase_harmonic_bars(int redraw);
void average_new_data();
// The deferred drift search rebuilt the destination on its own.
void average_searched();
void average_refresh_scales();
// dB: below the top of the scale.
void average_set_cursor(int bin, float db, int with_readout);
void average_set_harmonic_bars(float bins, float db, int with_readout, int with_bars);
void average_size_changed(int bins, int flag);
void update_average_buttons();
void update_average_title();
int update_average_window(average_update u);
// What each opening fills, after the frame raised the window.
void average_window_opened(window_opening opening);
