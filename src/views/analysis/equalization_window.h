// The "equalization" window: the correction curve, its type, alpha and
// level, the maximum correction, and the custom curve grabbed or collected
// from the average window or read and written as a spectrum text file.
#pragma once

#include <X11/Intrinsic.h>

void open_equalization_window(Widget widget, XtPointer data, XtPointer call);
// The window's content for the frame (views/common/window_frame.h).
Widget build_equalization_window(Widget shell);
void draw_equalization_icon(Drawable pixmap, Drawable mask);
void release_equalization_window();

void draw_equalization_curve();
// The destination bank's dB values become the curve; with select the
// custom curve is selected, otherwise the curve is only drawn. An empty
// bank changes nothing.
void grab_average(int select);
void toggle_auto_collect();
void set_collect_sensitivity(int on);

// The window's side of the model's steps: hooks installed at start-up and
// the window's view.
// With "custom" selected, reads the session's curve from the settings
// directory with the rate check; flat on failure, silently.
void load_custom_equalization();
void stop_auto_collect();
// Returns whether the equalization window is shown.
int update_grab_average_sensitivity();
// Redraws the curve and updates the controls when the window exists.
void equalization_window_update(int draw);
