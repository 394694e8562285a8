// Time zoom: the zoom commands.
#include "views/spectrogram/zoom.h"
#include "views/common/zoom_factors.h"
#include "views/common/window_links.h"


#include <X11/keysym.h>

#include <cstdio>

#include "analysis/waveform.h"
#include "core/options.h"
#include "core/buffers.h"
#include "core/display_settings.h"
#include "core/shortcuts.h"
#include "core/views.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "analysis/drift_paste.h"

zoom_flags_record zoom_flags;

char* format_time_zoom(int z, char* out) {
  const int n = z < 0 ? std::snprintf(out, 16, "1/%dX", -z) : std::snprintf(out, 16, "%dX", z);
  return out + (n > 0 ? n : 0);
}

namespace {

int spectro_zoom() { return spectro.time_zoom == 0 ? 1 : spectro.time_zoom; }

// The zoom the user chose, kept while the fit shows a finer one because the
// rows outgrew the history (the panel hidden, a taller window): once the
// rows fit again, the chosen zoom comes back. Both 0 when the zoom shown is
// the chosen one.
struct fitted_zoom {
  int chosen = 0, shown = 0;
};
fitted_zoom fitted;
bool fitting = false;

void set_spectro_zoom(int z) {
  const int g = spectro_visible_rows();
  const int f = history_span_lines;
  const int old = spectro_zoom();
  // The zoom turns about the pointer's row, or, when the pointer names no
  // row, about the row that shows the position: a row below the rows would
  // move the views away from what they show.
  const int l = g - spectro_zoom_pivot_row();
  const int d = zoom_offset_after(old, z, g, f, spectro_time.scroll_offset, l, spectro_visible_lines());
  if (d < 0) return;
  // The title and the redraw may run the event pump: nothing may free the
  // history under them.
  busy_scope busy;
  spectro.time_zoom = z;
  const int nd = z > 1 ? d - d % z : d;
  update_row_span(geometry.slide_size);
  // The title, the time ruler and the time scroll bar follow the mark.
  mark_changed(view_state::time_zoom);
  if (!recording) {
    // The rows on the screen, when drawn at the present offset and still
    // valid, may serve the new zoom (a 2x step).
    const int shown = spectro_time.last_offset;
    const bool valid = shown >= 0 && shown == spectro_time.scroll_offset && !spectro_time.full_redraw;
    mark_full_redraw();
    note_zoom_step(valid ? old : 0, shown);
    manage_scrolling_display(nd, scroll_axis::spectrogram, scroll_reason::keep_cursor);
    note_zoom_step(0, 0);
  } else {
    spectro_time.scroll_offset = nd;
  }
  antialias_zoom_slices(0);
}

void set_waveform_zoom(int z) {
  waveform_state_record& w = waveform_state;
  const int g = w.width > 0 ? w.width : 1;
  const int f = sample_rings.ring_fill;
  const int old = w.timebase == 0 ? 1 : w.timebase;
  const int d = zoom_offset_after(old, z, g, f, w.offset, g - w.cursor_column, zoom_lines_needed(g, old));
  if (d < 0) return;
  const int nd = old > 1 ? d - d % old : d;
  w.offset = nd;
  waveform_set_timebase(z);
  if (nd < g / 2) w.cursor_column = g - 2;
  if (static_cast<long long>(nd) >= static_cast<long long>(f) - static_cast<long long>(z) * g) w.cursor_column = 2;
  w.redraw = 1;
  w.last_position = -1;
  // The waveform is drawn at the new timebase, its cursor where it was.
  if (!recording) manage_scrolling_display(nd, scroll_axis::waveform, scroll_reason::keep_cursor);
}

}  // namespace

void set_zoom(int z, int axis, int no_redraw, int from_control) {
  if (zoom_step_index(z) < 0) return;
  if (axis == zoom_axis_spectrogram) {
    // A zoom set by anyone but the fit is the one chosen.
    if (!fitting) fitted = {};
    set_spectro_zoom(z);
  } else {
    set_waveform_zoom(z);
  }
  // The zoom control's sliders follow, unless the caller syncs them itself
  // (no redraw) or the control's own lock step moved them (-1).
  if (!no_redraw && from_control != -1)
    window_links.zoom_sync_sliders({.spectrogram_leads = axis == zoom_axis_spectrogram,
                       .spectrogram = axis == zoom_axis_spectrogram,
                       .waveform = axis == zoom_axis_waveform});
}

void step_zoom(int index, unsigned long keysym, int force, int axis) {
  if (recording && !force) return;
  const int current = axis == zoom_axis_spectrogram ? spectro_zoom() : (waveform_state.timebase == 0 ? 1 : waveform_state.timebase);
  int z;
  if (keysym == XK_Left || keysym == XK_Up)
    z = zoom_step_in(current);
  else if (keysym == XK_Right || keysym == XK_Down)
    z = zoom_step_out(current);
  else if (index >= 0 && index < zoom_step_count)
    z = zoom_steps[index];
  else
    return;
  if (axis == zoom_axis_spectrogram) {
    const bool allowed = z > 0 || zoom_flags.fractional;
    const bool fits = history_span_lines >= zoom_lines_needed(spectro_visible_rows(), z);
    const bool samples = z > 0 || geometry.slide_size / -z >= 1;
    if (z != current && allowed && fits && samples) {
      set_zoom(z, axis, 0, 0);
    } else if (force) {
      spectro.time_zoom = z;
      update_row_span(geometry.slide_size);
      mark_changed(view_state::time_zoom);
    }
  } else {
    if (z > 0 && z != current && static_cast<long long>(sample_rings.ring_fill) >= static_cast<long long>(z) * waveform_state.width)
      set_zoom(z, axis, 0, 0);
    else if (force)
      waveform_set_timebase(z);
  }
}

void fit_zoom(int axis) {
  if (axis == zoom_axis_spectrogram) {
    const int rows = spectro_visible_rows();
    fitting = true;
    int chosen = spectro_zoom();
    if (fitted.chosen != 0 && fitted.shown == chosen) chosen = fitted.chosen;
    // Back towards the chosen zoom as far as the history covers the rows.
    for (int i = 0; i < zoom_step_count && zoom_step_index(spectro_zoom()) < zoom_step_index(chosen) &&
                    zoom_lines_needed(rows, zoom_step_out(spectro_zoom())) <= history_span_lines;
         ++i)
      step_zoom(0, XK_Down, 1, axis);
    for (int i = 0; i < zoom_step_count && spectro_zoom() > zoom_steps.front() &&
                    zoom_lines_needed(rows, spectro_zoom()) > history_span_lines;
         ++i)
      step_zoom(0, XK_Up, 1, axis);
    for (int i = 0; i < zoom_step_count && spectro_zoom() < 0 && geometry.slide_size / -spectro_zoom() == 0; ++i)
      step_zoom(0, XK_Down, 1, axis);
    if (settings_resources.debug && zoom_lines_needed(rows, spectro_zoom()) > history_span_lines &&
        history_span_lines > 0)
      std::fprintf(stderr, "error, can't make ts fit, mbs(%d, %d) > %d\n", rows, spectro_zoom(),
                   history_span_lines);
    fitted = spectro_zoom() != chosen ? fitted_zoom{chosen, spectro_zoom()} : fitted_zoom{};
    fitting = false;
    return;
  }
  waveform_state_record& w = waveform_state;
  for (int i = 0; i < zoom_step_count && w.timebase > 1 &&
                  static_cast<long long>(w.width) * w.timebase > sample_rings.ring_fill;
       ++i)
    step_zoom(0, XK_Left, 1, axis);
}
