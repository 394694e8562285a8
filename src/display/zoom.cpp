// Minimal time zoom until the full zoom module lands: stepping through the
// zoom steps and the title text.
#include "display/zoom.h"

#include <X11/keysym.h>

#include <cstdio>

#include "core/display_settings.h"
#include "core/state.h"
#include "display/scrolling.h"
#include "display/spectro_layout.h"
#include "display/spectro_window.h"

zoom_flags_record zoom_flags;

int zoom_step_index(int z) {
  for (int i = 0; i < zoom_step_count; ++i)
    if (zoom_steps[static_cast<std::size_t>(i)] == z) return i;
  return -1;
}

// The last listed step below z; any z at or under the first step gives the first step.
int zoom_step_in(int z) {
  int best = zoom_steps.front();
  for (int s : zoom_steps)
    if (s < z) best = s;
  return z <= zoom_steps.front() ? zoom_steps.front() : best;
}

// The first listed step above z, or the last step when none is larger.
int zoom_step_out(int z) {
  for (int s : zoom_steps)
    if (s > z) return s;
  return zoom_steps.back();
}

void set_zoom(int z, int axis, int, int) {
  // Only the spectrogram axis zooms; an unchanged or zero zoom skips the full redraw.
  if (axis != zoom_axis_spectrogram || z == spectro.time_zoom || z == 0) return;
  spectro.time_zoom = z;
  mark_full_redraw();
  spectro_refresh(1, 1, 1, 0, 0);
  update_spectro_title();
}

void step_zoom(int index, unsigned long keysym, int force, int axis) {
  if (recording && !force) return;
  const int z = spectro.time_zoom;
  int next = z;
  if (keysym == XK_Left || keysym == XK_Up)
    next = zoom_step_in(z);
  else if (keysym == XK_Right || keysym == XK_Down)
    next = zoom_step_out(z);
  else if (index >= 0 && index < zoom_step_count)
    next = zoom_steps[static_cast<std::size_t>(index)];
  // Results below 1 are dropped unless fractional zoom is enabled.
  if (next < 1 && !zoom_flags.fractional) return;
  set_zoom(next, axis, 0, 0);
}

void fit_zoom(int) {}

char* format_time_zoom(int z, char* out) {
  // A negative z is a fraction: -4 prints "1/4X", 8 prints "8X" and 0 prints "1X"; the return
  // points at the terminating null.
  const int n = z < 0 ? std::snprintf(out, 16, "1/%dX", -z) : std::snprintf(out, 16, "%dX", z < 1 ? 1 : z);
  return out + n;
}
