// The transport: the one switch between pause, record and play.
#pragma once

#include <X11/Intrinsic.h>

// How the switch is asked for: toggle (pause starts recording, recording
// pauses, playing stops); the others always enter pause: for a file being
// shown (the window keeps its width), without the record-stop steps (the
// live inputs were never started), or plainly.
enum class record_switch : int { toggle = 0, pause_for_file = 1, pause_without_record_stop = 2, pause = 3 };
void toggle_record_pause(record_switch how = record_switch::toggle);
// The "Record" item and the Pause key: toggle_record_pause(toggle).
void toggle_record_pause_cb(Widget w, XtPointer client, XtPointer call);
// toggle_record_pause(toggle) unless paused.
void pause_if_running();

// Radio callback of the "transform size" items: acts when the item became
// set; the size is the client value, at most 65536.
void set_transform_size(Widget w, XtPointer size, XtPointer call);
// The new transform size applied (set_transform_size runs it when no loop
// that pumps events is active).
void apply_transform_size(int size);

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
