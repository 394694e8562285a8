// Window captures to PNG: the external "import" command, run from an
// argument vector in a child whose pid is kept, so that exactly that child
// is reaped. One capture at a time; the interface keeps running meanwhile.
#pragma once

#include <X11/Intrinsic.h>

struct capture_state {
  int idle = 1;          // no capture runs
  long child = -1;       // pid of the running "import"
  int started = 0;       // captures started so far
  char command[1024] = {};  // the command as a user reads it, for messages
};
extern capture_state capture;

// Saves the window of widget's shell, frame included, as
// <session or "kestrova">_<name>.png in the current directory; ignored while
// another capture runs.
void capture_window_png(Widget widget, const char* name);
// The file name: the session name with ":" turned into "-" (or "kestrova"),
// "_", name, ".png"; "./" in front when it would start with "-". Returns the
// end of the text, or null when it does not fit in [buffer, end).
char* capture_file_name(const char* session_name, const char* name, char* buffer, char* end);
// Reaps the capture's child when it ended, else polls again in 350 ms.
void poll_capture();
void capture_poll_cb(XtPointer client, XtIntervalId* id);
// Print and F22 over a window: its capture (client data: the capture name).
void capture_key_handler(Widget w, XtPointer name, XEvent* event, Boolean* continue_dispatch);
