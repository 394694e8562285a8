#include "analysis/waveform_window.h"

waveform_window_handles waveform_ui;

void open_waveform_window(Widget, XtPointer, XtPointer) {}
void waveform_draw_cursor_line(Drawable, int) {}
int waveform_draw_readout(Drawable, int) { return 0; }
void waveform_resize_cb(Widget) {}
void draw_waveform_icon(Drawable) {}
