// The "color aperture" window: the colour ramp beside a dB (or PSD) scale,
// and the "upper" and "lower" scales that set which levels the colour scale
// spans (colors.aperture_upper_db and aperture_lower_db).
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

#include "views/spectrogram/rulers.h"

inline constexpr int aperture_length = 128;  // pixels of the ruler and the ramp
inline constexpr int aperture_ramp_width = 84;

struct color_aperture_state {
  XtIntervalId ramp_timer = 0;
  Pixmap ramp_pixmap = 0;
  ::ruler ruler;        // the dB or PSD scale, 128 pixels long
  segment_context ruler_context;
  Widget ramp_area = nullptr, bracket_area = nullptr, ruler_strip = nullptr;
  Widget upper_scale = nullptr, lower_scale = nullptr;
  Widget shell = nullptr;
  int ramp_draws = 0;   // ramp redraws so far
};
extern color_aperture_state color_aperture;

// The scales' linked limits: the most "lower" may be with this upper, the
// least "upper" with this lower, and the bracket's rows.
int aperture_lower_maximum(int upper_db);
int aperture_upper_minimum(int lower_db);
void aperture_bracket_rows(int upper_db, int lower_db, int* top, int* bottom);
int aperture_marker_row(int db);

// The window's content in the frame open_window(window_color_aperture)
// builds: the column, then what needs the realized windows, then what each
// opening draws.
Widget build_color_aperture_window(Widget shell);
void color_aperture_realized(Widget shell);
void color_aperture_opened(window_opening);
void draw_aperture_icon(Drawable pixmap, Drawable mask);
void open_color_aperture_window();
// A 30 ms ramp redraw when the window is shown and none is pending.
void request_aperture_redraw();
// The ruler's segment: dB 0 .. -136, or with PSD units the calibration's
// PSD top .. bottom; with redraw (and the window shown) it is drawn.
void update_aperture_ruler(int redraw);
void draw_aperture_bracket();
void aperture_marker(int db);
