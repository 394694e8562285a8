// The "file info" window: the description of the loaded file. Not built
// yet: it never opens, so there is nothing to clear.
#pragma once

#include <X11/Xlib.h>

// Empties the window to "no file is currently loaded" when it is shown.
void clear_file_info();
// Shortcut accelerator+i: creates or raises the window. 1 when shown.
int open_file_info_window();
// The rounded dot of the "i" and "!" icon glyphs at (x, y) with icon_gcs.
void draw_info_dot(Drawable drawable, int x, int y);
