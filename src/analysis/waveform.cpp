#include "analysis/waveform.h"

#include <cstdlib>

waveform_state_record waveform_state;
waveform_channel waveform_channels[waveform_mapping_count];
waveform_pane waveform_panes[waveform_pane_count];

void waveform_set_timebase(int t) {
  if (t == 0) t = 1;
  waveform_state.timebase = t;
  const int magnitude = std::abs(t);
  waveform_state.point_stride = magnitude <= 64 ? 1 : magnitude / 32;
}

void open_waveform_window(Widget, XtPointer, XtPointer) {}
int waveform_alloc_buffers() { return 0; }
void waveform_cancel_drag(int) {}
void waveform_draw(int) {}
void waveform_draw_cursor_line(Drawable, int) {}
int waveform_draw_readout(Drawable, int) { return 0; }
void waveform_end_periodicity(float) {}
void waveform_layout() {}
void waveform_manage_scroll_bars(int, int, int, int) {}

int waveform_pane_at(int row) {
  for (int p = 0; p < waveform_pane_count; ++p) {
    const waveform_pane& pane = waveform_panes[p];
    if (pane.shown && row >= pane.top && row <= pane.bottom) return p;
  }
  return -1;
}

void waveform_redraw_overlay() {}
int waveform_refresh(int, int, int, int) { return 0; }
void waveform_resize_cb(Widget) {}
void waveform_show_periodicity(int, float, float) {}
void waveform_update_hscroll() {}
void waveform_update_time_ruler() {}
void waveform_update_title() {}
