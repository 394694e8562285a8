// The "scroll control" window: the overlap between transforms, which sets
// the slide, the longest time the history holds, the memory budget of the
// history and rings ("Reallocate Now") and the scroll direction.
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

struct scroll_control_state {
  Widget shell = nullptr;
  Widget overlap_scale = nullptr, slide_text = nullptr, capture_text = nullptr, memory_scale = nullptr;
  Widget reallocate_button = nullptr;
  int lag_shown = 0;
  int pending_slide = -1;  // chosen, not yet applied
  int apply_fully = 0;     // a finished move or the keys: recompute the picture
  XtIntervalId apply_timer = 0;
  XtIntervalId key_timer = 0;
};
extern scroll_control_state scroll_control;

// Makes slide (clamped to 1..window length) the slide of the spectrogram as
// the overlap control applies it. With apply_fully (a finished move, or the
// keys) the history is rebuilt at the new slide and, while paused, every
// visible row is recomputed and redrawn; without it (a drag still going on)
// only the geometry follows.
void change_slide_size(int slide, int apply_fully);

// The slide of an overlap value v (hundredths, 1..100) for a window length:
// length x (v / 100)^2 rounded and clamped to 1..length; a value above 1
// never gives 1.
int overlap_to_slide(int v, int length);
// The overlap scale's position for a slide.
int slide_to_overlap(int slide, int length);
// The slide after a key or wheel step (1, or 16 with the accelerator),
// clamped to 1..length.
int stepped_slide(int slide, int step, int length);
// "HH:MM:SS" of n samples after nine blanks.
char* capture_time_text(double samples, char* out);

void open_scroll_control_window();
// What every opening does once the frame is up (the frame calls it from the window's row).
void scroll_control_opened(window_opening);
Widget build_scroll_control_window(Widget shell);
void draw_scroll_control_glyph(Drawable pixmap, Drawable mask);
void scroll_control_show_overlap(int slide);
void scroll_control_show_slide(int slide);
void scroll_control_show_capture_time(double samples);
// The window is shown (the stats timer then updates the lag colour).
int scroll_control_window_shown();
// The overlap scale red while the transforms lag behind.
void scroll_control_show_lag(int lagging);
// The scale moved to v (client 1: value changed, 0: drag); the slide text
// keys (step -16..16). Both arm their 60 ms apply timers.
void scroll_control_overlap_moved(int v, int finished);
void scroll_control_slide_key(int step);
// At quit: a pending slide becomes the slide (without recomputing) and the
// apply timers go.
void scroll_control_settle();
// "buffers (MB)" and "Reallocate Now".
void scroll_control_memory_moved(int megabytes);
void scroll_control_reallocate();
// The scale sensitive unless playing.
void scroll_control_sensitivity();
