// The colour ramp beside the spectrum panel: one band per distinct colour
// map of the active input mappings, each showing its colours from the top
// of the colour aperture (full colour) down to its bottom.
#pragma once

#include <X11/Intrinsic.h>

// Colour index of ramp row y (1 .. h - 1) of an h-row ramp for the
// aperture's upper and lower dB: 0 at or above the upper limit, 127 at or
// below the lower, linear between.
int ramp_color_index(int y, int h, int upper_db, int lower_db);
// The distinct colour maps of the active mappings, in mapping order; returns
// their count (0 when no mapping is active).
int ramp_color_maps(int* maps, int capacity);

// Background, the top line and the bands of width x height into target.
void draw_color_ramp_into(Drawable target, int width, int height);
// Repaints the main window's ramp at its present size and shows it.
void refresh_color_ramp();
// Repaints the ramp pixmap at width x height; with copy, into the window.
void redraw_color_ramp(int width, int height, int copy);
void copy_color_ramp(int x, int y, int width, int height);
void copy_ramp_corner();
void ramp_resize_cb(Widget w, XtPointer client, XtPointer call);
void ramp_expose_cb(Widget w, XtPointer client, XtPointer call);
// Frees the pixmap (quit).
void release_color_ramp();
