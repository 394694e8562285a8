// The "stats" window: transform count and rate, video frames per second,
// the jump step (which it changes), stalls, potential drops and, in its
// pop-down panel, the device fragments, pending fragments and FIFO fill.
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

int stats_window_shown();
void open_stats_window();
// What every opening does once the frame is up (the frame calls it from the window's row).
void stats_window_opened(window_opening);
// Window table content and icon.
Widget build_stats_window(Widget shell);
// After the shell is realized: the panel's heights.
void stats_window_realized(Widget shell);
void draw_stats_glyph(Drawable pixmap, Drawable mask);
// Texts: the transform count always, the rates when changed.
void stats_window_show_counters(unsigned long long transforms, int per_second, int per_second_changed, int lagging,
                                int fps, int fps_changed);
// Stalls, potential drops and, while the panel is open, the device rows.
void stats_window_show_devices();
void stats_window_show_jump_step(int step);
// What a key or wheel step does to the jump step: -5, -1, 0, 1 or 5.
int jump_step_key_delta(unsigned long keysym, int alt);
int jump_step_wheel_delta(unsigned button, int alt);
// The text of one window value: four blanks, the value right-aligned in 10.
char* stats_value_text(long long value, char* out);
// Test view of a text ("transform count", "transforms/sec", "video FPS",
// "jump step", "stalls", "potential drops"); null before the window exists.
Widget stats_window_text(const char* label);
