// The "raw parameters" window's content, built into the frame
// window_shell(window_raw_parameters) makes.
#pragma once

#include <X11/Intrinsic.h>

Widget build_raw_params_window(Widget shell);
// What needs the realized windows: the controls' sensitivity.
void raw_params_realized(Widget shell);
void draw_raw_params_icon(Drawable pixmap, Drawable mask);
