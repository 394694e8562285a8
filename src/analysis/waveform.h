// The waveform window as the engine and the display see it: its state
// record and the entry points that keep it in step with the spectrogram.
// Not built yet: it never opens, so the refreshes do nothing.
#pragma once

#include <X11/Intrinsic.h>

#include "core/shells.h"

inline constexpr int waveform_mapping_count = 9;
inline constexpr int waveform_pane_count = 3;
inline constexpr int waveform_width_max = 2048;

struct waveform_channel {
  int shown = 1;
  XPoint* points = nullptr;
};

struct waveform_pane {
  int shown = 0;
  int top = 0, bottom = 0;
  float zero_row = 0.0f;
};

struct waveform_state_record {
  int shown = 0, visible = 0;
  window_placement placement{0, -1, -1, -1, 2048, 180};
  int width = 2048, height = 180;
  int cursor_column = 0, cursor_row = 0;
  int redraw = 0;
  int last_position = -1;      // -1 forces a fetch
  Widget hscroll = nullptr;
  int rulers_shown = 0;
  int offset = 0;              // samples back from the newest
  int timebase = 1;            // samples per column; negative: columns per sample
  int point_stride = 1;
  int offset_stride = 1;
  int cursor_offset = 0;
  int right_margin = 0;
  int scroll_position = 0, scroll_marker = 0;
  int mouse_mode = 0;
  int readout_tag = 0;
  int windowing_overlay = 1;
  XPoint* overlay_points = nullptr;
  GC highlight_gc = nullptr;
  int vertical_zoom = -1;
};
extern waveform_state_record waveform_state;
extern waveform_channel waveform_channels[waveform_mapping_count];
extern waveform_pane waveform_panes[waveform_pane_count];

// Sets the timebase and its point stride (1 up to 64, else t / 32).
void waveform_set_timebase(int t);

void open_waveform_window(Widget widget, XtPointer data, XtPointer call);
int waveform_alloc_buffers();
void waveform_cancel_drag(int redraw);
void waveform_draw(int flag);
void waveform_draw_cursor_line(Drawable drawable, int column);
int waveform_draw_readout(Drawable drawable, int force);
void waveform_end_periodicity(float fraction);
void waveform_layout();
void waveform_manage_scroll_bars(int width, int height, int show_horizontal, int recompute);
int waveform_pane_at(int row);
void waveform_redraw_overlay();
int waveform_refresh(int scroll_bars, int layout, int title, int fourth);
void waveform_resize_cb(Widget widget);
void waveform_show_periodicity(int position, float period, float fraction);
void waveform_update_hscroll();
void waveform_update_time_ruler();
void waveform_update_title();
