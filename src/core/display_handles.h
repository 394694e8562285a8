// The toolkit and display handles and the top-level shell table: the X side
// of the shared state (the headers of their owners holds the rest). Set once at start-up,
// main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "core/window_kinds.h"

extern XtAppContext app_context;
extern Widget app_shell;      // the session shell
extern Widget top_window;     // XmMainWindow "top_window"; shell_table slot 0
extern Display* the_display;  // the toolkit's connection: all drawing
extern Display* probe_display;  // visual choice and border probe, open until quit
extern Window root_window;
extern Visual* app_visual;
extern Colormap app_colormap;

// A non-empty slot means the window has been built.
extern Widget shell_table[shell_slot_count];
