// The waveform window's toolkit side: widgets, GCs, point buffers, drawing
// entry points that take X types, icon and opener.
#pragma once

#include <X11/Intrinsic.h>

#include "analysis/waveform.h"

struct waveform_window_handles {
  Widget hscroll = nullptr;
  GC highlight_gc = nullptr;
  XPoint* overlay_points = nullptr;
  XPoint* channel_points[waveform_mapping_count] = {};
  Window drawable = 0;  // the drawing area's window once realised
};
extern waveform_window_handles waveform_ui;

void open_waveform_window(Widget widget, XtPointer data, XtPointer call);
void close_waveform_window();
void waveform_draw_cursor_line(Drawable drawable, int column);
int waveform_draw_readout(Drawable drawable, int force);
void waveform_resize_cb(Widget widget);
// The 48 x 48 icon glyph of the waveform window.
void draw_waveform_icon(Drawable pixmap);
