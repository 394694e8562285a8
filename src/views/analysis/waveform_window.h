// The waveform window's toolkit side: widgets, GCs, point buffers, drawing
// entry points that take X types, icon and opener.
#pragma once

#include "core/window_kinds.h"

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
// The window's content in the frame window_shell(window_waveform) builds, and
// what needs its realized windows (callbacks, handlers, the first picture).
Widget build_waveform_window(Widget shell);
void waveform_window_realized(Widget shell);
void waveform_draw_cursor_line(Drawable drawable, int column);
int waveform_draw_readout(Drawable drawable, int force);
// Applies the window's size at once (a pending resize timer is dropped).
void waveform_resize_now();
// The 48 x 48 icon glyph of the waveform window.
void draw_waveform_icon(Drawable pixmap);

// Drawing and layout: called by the display and by the window's own view.
// The histogram's level cursor moved: a level line in the waveform panes.
void waveform_set_level_line(float level);
void waveform_clear_level_line();
int waveform_alloc_buffers();
void waveform_cancel_drag(int redraw);
void waveform_draw(int flag);
// Draws the analysis window's shape over the traces (only while shown).
void waveform_draw_windowing(waveform_state_record& waveform, int reuse);
// Ends the periodicity bars mirrored from the spectrogram; with cursor the
// cursor line at the origin goes too (while paused outside LOCK).
void waveform_end_periodicity(int with_cursor);
void waveform_layout();
void waveform_manage_scroll_bars(int width, int height, int show_horizontal, int recompute);
void waveform_redraw_overlay();
// The parts of the window a refresh sets up again (the trace is drawn again
// in any case).
struct waveform_update {
  bool time_axis = false;   // width or timebase: scroll bars, zoom limits, overlay and time ruler
  bool level_zoom = false;  // the vertical zoom's scroll bar
  bool reposition = false;  // the time scroll bar and, in pause, the view's place follow the offset
  bool title = false;
};
int waveform_refresh(waveform_update u);
// Mirrors the spectrogram's periodicity bars: a bar at position samples
// back, spaced by spacing samples (fractions kept).
void waveform_show_periodicity(int position, double spacing, int with_cursor);
void waveform_update_hscroll();
void waveform_update_time_ruler();
void waveform_setup_time_ruler();
void waveform_update_title();
// What each opening fills, after the frame raised the window.
void waveform_window_opened(window_opening opening);
