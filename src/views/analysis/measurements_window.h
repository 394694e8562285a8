// The measurement windows' toolkit side: shells, fonts, drawing, menus, the
// readout update with the time windows, the log and the paste.
#pragma once

#include <X11/Intrinsic.h>

// The kind's shell (null when never built), x and y; 1 when the window is up.
int measure_get_placement(int kind, Widget* shell, int* x, int* y);
// client: the kind; a non-null widget (the popup) asks for values at once.
void open_measurement_window(Widget widget, XtPointer kind, XtPointer call);
void measure_close(int kind);
void measure_set_window_cursor(Cursor cursor);
void measure_paste(int kind);
void measure_font_size_key(int up);

// The loaded font's metrics (for tests).
struct measure_font_metrics {
  int size = 0, line_height = 0, char_width = 0, baseline_adjust = 0, bottom_margin = 0, left_margin = 0;
  int loaded = 0;
};
// Requests sent for changed runs since start (for tests of the redraw).
extern long measure_draw_requests;

// The readouts shown, the fonts and the log: called by the display and by
// the windows' own view.
void measure_update_all(int draw);
void reset_time_readouts();
void update_time_readouts(int draw);
void measure_log_header();
void measure_log_row(int paste);
void measure_fonts_init();
void measure_apply_font();
void measure_paste_sensitivity();

// A measurement window's content in the frame window_instance_shell builds
// (its index is the measurement kind), and what needs its realized window.
void build_measurement_window(Widget shell, int kind);
void measurement_window_realized(Widget shell, int kind);
