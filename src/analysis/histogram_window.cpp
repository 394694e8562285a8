#include "analysis/histogram_window.h"

GC histogram_channel_gcs[histogram_mapping_count] = {};

void draw_histogram_icon(Drawable) {}
void open_histogram_window(Widget, XtPointer, XtPointer) {}
