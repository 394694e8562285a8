// The "windowing" window: the list of the eleven analysis windows, a preview
// of the chosen one and its beta scale. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

// The preview draws at most this many window values (a wider drawing area
// shows the curve over its first columns only).
inline constexpr int windowing_preview_max = 136;
inline constexpr int windowing_preview_default = 135;

// The window's content, built by open_window(window_windowing) into its
// shell: the list, the preview, the beta scale and a separator. Returns the
// column that takes the OK row.
Widget build_windowing_window(Widget shell);
// The icon's picture.
void draw_windowing_glyph(Drawable pixmap, Drawable mask);
// Frees the preview's GC (closing and quitting).
void release_windowing_window();

// Called by every preview fill of set_window_function: the beta scale is
// made sensitive exactly when the type uses beta, but only for this window's
// own preview (other preview fills, such as the play engine's fixed window,
// leave the scale as it is).
void windowing_preview_sensitivity(int uses_beta);

// What choosing list item type + 1 does: a new window type (0..10; others
// and the current type change nothing). Returns 1 when the type changed.
int windowing_choose_type(int type);
// What the beta scale does: beta in hundredths (0..4000); committed is 0
// while the scale is dragged and 1 for the released value. Returns 1 when
// the beta changed.
int windowing_choose_beta(int hundredths, int committed);

// Polyline of the preview: (0, height - 1), one point per value, then
// (count - 1, height - 1). out needs count + 2 points; returns the number
// written (0 when count or height is below 1, or capacity is too small).
int windowing_preview_points(const float* values, int count, int height, XPoint* out,
                             int capacity);

