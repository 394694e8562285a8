// The "zoom control" window: sliders for the spectrogram's time zoom and the
// waveform's timebase from 1:1 to the zoom at which all held data fits,
// their dual lock, and whether magnifying zooms are allowed.
#pragma once

#include "core/window_kinds.h"
#include "views/common/window_links.h"

#include <X11/Intrinsic.h>

struct zoom_control_state {
  Widget shell = nullptr;
  Widget spectrogram_scale = nullptr, waveform_scale = nullptr;
  Widget dual_lock_toggle = nullptr, fractional_toggle = nullptr;
  int spectrogram_percent = 0, waveform_percent = 0;
  int spectrogram_limit = 9, waveform_limit = 9;  // indexes into zoom_steps
};
extern zoom_control_state zoom_control;

// 0 for a factor below 1; else the smallest step at or above it (the last
// index when none is).
int zoom_step_index_of(int factor);
// The largest index whose step is at or below the factor (from index 9 for
// factors of 0 or more, from 0 for negative ones); 0 when none is.
int zoom_floor_index(int factor);
// The spectrogram's fitting factor for lines held over rows shown.
int zoom_fit_factor(int lines, int rows);
// Slider percent of a zoom at a limit index: the position that
// zoom_slider_index turns back into the zoom's step. With magnify set (the
// waveform slider) a magnifying zoom under a magnifying limit has its own
// position too; else it shows at the start.
int zoom_slider_percent(int zoom, int limit, int magnify);
// Zoom step index of a slider percent at a limit index; clamped at 1:1
// unless magnify is set (the waveform slider).
int zoom_slider_index(int limit, int percent, int magnify);

void zoom_update_limits();
void zoom_sync_sliders(zoom_slider_sync s);
// Slider moves as the scales report them (also for tests).
void zoom_spectrogram_slider_moved(int percent);
void zoom_waveform_slider_moved(int percent);
void zoom_set_dual_lock(int on);
void zoom_set_fractional(int on);
// Scales sensitive while paused or playing, not while recording.
void zoom_control_sensitivity();

void open_zoom_control_window();
// What every opening does once the frame is up (the window table calls it).
void zoom_control_opened(window_opening);
Widget build_zoom_control_window(Widget shell);
void draw_zoom_control_glyph(Drawable pixmap, Drawable mask);
