// The measurement windows' toolkit side: shells, opener and cursor.
#pragma once

#include <X11/Intrinsic.h>

#include "analysis/measurements.h"

// The kind's shell (null when never built), x and y; 1 when the window is up.
int measure_get_placement(int kind, Widget* shell, int* x, int* y);
void open_measurement_window(Widget widget, XtPointer kind, XtPointer call);
void measure_set_window_cursor(Cursor cursor);
