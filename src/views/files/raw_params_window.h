// The "raw parameters" window's content, built into the frame
// window_shell(window_raw_parameters) makes.
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

Widget build_raw_params_window(Widget shell);
// What needs the realized windows: the controls' sensitivity.
void raw_params_realized(Widget shell);
void draw_raw_params_icon(Drawable pixmap, Drawable mask);
// What each opening fills, after the frame raised the window.
void raw_params_opened(window_opening opening);
