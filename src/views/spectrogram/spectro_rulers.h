// The main window's ruler pair: time and level along the left of the
// drawing area, frequency (one segment per channel group) along the top,
// with markers that follow the pointer.
#pragma once

#include <X11/Intrinsic.h>

#include "views/spectrogram/rulers.h"

extern ruler_pair spectro_rulers;
extern segment_context spectro_ruler_context;

// In "da form" around "drawing_area", before the main window is realized.
void create_spectro_rulers(Widget drawing_form, Widget drawing_area, int width, int height);
// After realization: windows and callbacks; ruler_key goes first among the
// drawing area's key handlers.
void spectro_rulers_realized(XtEventHandler ruler_key);
// Segments from the layout; with redraw, both rulers are repainted.
void refresh_spectro_rulers(int redraw);
void redraw_frequency_ruler();
// The time segment's values after scrolling and zooming.
void redraw_time_ruler();
// Markers to the pointer position in the drawing area (-1: none).
void spectro_ruler_markers(int x, int y);
