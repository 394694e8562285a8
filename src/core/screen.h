// Facts about the screen, set once at start-up. No X here: the display
// handles are in core/display_handles.h.
#pragma once

extern const char* display_name;  // copy of the "-display" argument, or null
extern int screen_number;
extern int screen_width;
extern int screen_height;
extern int wm_border_width;
extern int wm_border_height;
extern int app_depth;     // at least 8
extern int visual_class;  // TrueColor, PseudoColor, ...
extern int backing_store;  // 0 never, 1 when mapped, 2 always

extern int root_window_mode;  // "-root": draw on the root window, no main window
