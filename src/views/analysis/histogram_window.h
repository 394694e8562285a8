// The histogram window's toolkit side: per-mapping GCs, icon and opener.
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

#include "analysis/histogram.h"

extern GC histogram_channel_gcs[histogram_mapping_count];

// The 48 x 48 icon glyph of the histogram window.
void draw_histogram_icon(Drawable pixmap);
void open_histogram_window(Widget widget, XtPointer data, XtPointer call);
void close_histogram_window();
// The window's content in the frame window_shell(window_histogram) builds,
// and what needs its realized windows (callbacks, handlers, the menu).
Widget build_histogram_window(Widget shell);
void histogram_window_realized(Widget shell);
// The height the plot gave up to its horizontal scroll bar while the bar is
// shown, else 0: the saved geometry counts the bar in, as the next start
// reads it.
int histogram_scroll_bar_height();

// Drawing and the window's controls: called by the display and by the
// window's own view.
void histogram_cancel_drag(int redraw);
// The waveform window's level cursor: a vertical line at the level's column.
void histogram_show_level(float level);
void histogram_hide_level();
// Applies a plot size from the window (sizes above 2048 are ignored).
void histogram_size_to(int width, int height);
void histogram_draw();
void histogram_paste_sensitivity();
int histogram_refresh(histogram_update u);
// What each opening fills, after the frame raised the window.
void histogram_window_opened(window_opening opening);
