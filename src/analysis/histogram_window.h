// The histogram window's toolkit side: per-mapping GCs, icon and opener.
#pragma once

#include <X11/Intrinsic.h>

#include "analysis/histogram.h"

extern GC histogram_channel_gcs[histogram_mapping_count];

// The 48 x 48 icon glyph of the histogram window.
void draw_histogram_icon(Drawable pixmap);
void open_histogram_window(Widget widget, XtPointer data, XtPointer call);
