// The transport: the one switch between pause, record and play.
#pragma once

#include <X11/Intrinsic.h>

// client 0 toggles (pause starts recording, recording pauses, playing
// stops); 1 and 3 enter pause; 2 enters pause without the record-stop steps.
void toggle_record_pause(Widget w, XtPointer client, XtPointer call);
// toggle_record_pause(0) unless paused.
void pause_if_running();

// Radio callback of the "transform size" items: acts when the item became
// set; the size is the client value, at most 65536.
void set_transform_size(Widget w, XtPointer size, XtPointer call);
