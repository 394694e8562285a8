// The off-screen buffer the analysis plots draw through: the shared scratch
// pixmap when it is large enough, else one kept here for these windows.
#pragma once

#include <X11/Xlib.h>

// A pixmap of at least width x height, or fallback (the window itself) when
// double buffering is off or no pixmap can be made.
Drawable plot_pixmap_for(int width, int height, Drawable fallback);
