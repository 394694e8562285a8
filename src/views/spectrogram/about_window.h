// The About box: the program's name, version and purpose on a read-only
// page. Built on first use, then only popped up and raised.
#pragma once

#include <X11/Intrinsic.h>

void show_about_box();
void about_close_cb(Widget w, XtPointer client, XtPointer call);
// The content in the frame open_window(window_about) builds: the page and
// its OK row, centred on the screen.
Widget build_about_window(Widget shell);
void about_icon_draw(Drawable pixmap, Drawable mask);
