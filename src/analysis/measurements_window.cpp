/*
 * Holds one shell widget per measurement kind and returns it with the kind's position; opening a
 * window and setting its cursor do nothing.
 */
#include "analysis/measurements_window.h"

namespace {
Widget shells[measure_kind_count] = {};
}  // namespace

int measure_get_placement(int kind, Widget* shell, int* x, int* y) {
  // A kind outside 0..31 gives a null shell, but the position still comes from
  // measure_get_position.
  if (shell) *shell = kind >= 0 && kind < measure_kind_count ? shells[kind] : nullptr;
  return measure_get_position(kind, x, y);
}

void open_measurement_window(Widget, XtPointer, XtPointer) {}
void measure_set_window_cursor(Cursor) {}
