// The "progress bar" dialog's content, built into the frame
// window_shell(window_progress_bar) makes: a bar and "Stop", centred.
#pragma once

#include <X11/Intrinsic.h>

Widget build_progress_window(Widget shell);
void progress_window_realized(Widget shell);
// The window manager's close asks the operation to stop; the dialog stays
// up, and active, until the operation closes it.
void progress_close_request();
void draw_progress_icon(Drawable pixmap, Drawable mask);
// Puts the dialog under the core's progress calls (start-up).
void install_progress_display();
