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

// The time scroll bar: hidden while recording (the window narrows by its
// width), shown again in pause (grow 0 keeps the window's width).
void hide_time_scrollbar();
void show_time_scrollbar(int grow);
int time_scrollbar_shown();

// Counts of the transport's own work (tests and the stats window).
struct transport_counters {
  long long record_starts = 0;
  long long pauses = 0;
  int last_zero_add = 0;  // zeros pushed through at the last stop
};
extern transport_counters transport_stats;
