// The "file info" window's content builder (a row of the window table).
#pragma once

#include <X11/Intrinsic.h>

Widget build_file_info_window(Widget shell);
// Shortcut accelerator+i and popup "file info": creates or raises the window.
// 1 when shown.
int open_file_info_window();
// The window's 48 x 48 icon: the dot and the stem of an "i".
void draw_file_info_icon(Drawable pixmap, Drawable mask);
