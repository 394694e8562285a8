/*
 * Keeps the spectrogram's horizontal frequency ruler and its vertical time and level ruler in step
 * with the window's geometry. fill_context copies the current ticks, zoom, panel, calibration and
 * sample-ring values into one context that both strips point at, so each refresh or redraw calls
 * it first. create_spectro_rulers comes before spectro_rulers_realized, which acts only once the
 * corner widget exists. refresh_spectro_rulers rebuilds the segments on the strips' present
 * lengths, while the redraw functions repaint without relaying them. Pointer motion over the
 * strips or the drawing area moves the markers.
 */
#include "views/spectrogram/spectro_rulers.h"

#include <X11/keysym.h>
#include <algorithm>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/display_settings.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/geometry.h"
#include "engine/window_functions.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/sample_rings.h"

ruler_pair spectro_rulers;
segment_context spectro_ruler_context;

namespace {

// Pointer events of the strips: the markers follow along the strip's axis.
void ruler_events(Widget, XtPointer, XEvent* event, Boolean*) {
  // Only motion moves the markers; other event types fall through with no effect.
  if (event->type == MotionNotify) spectro_ruler_markers(event->xmotion.x, event->xmotion.y);
}

// Motion over the drawing area drives both markers; leaving it passes -1, -1 for a pointer that is
// no longer inside.
void drawing_area_motion(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type == MotionNotify)
    spectro_ruler_markers(event->xmotion.x, event->xmotion.y);
  else if (event->type == LeaveNotify)
    spectro_ruler_markers(-1, -1);
}

// The segment drawers read these values through the context pointer, so any ruler drawn before
// this runs shows stale ticks or zoom.
void fill_context() {
  segment_context& c = spectro_ruler_context;
  c.spectro_ticks.spacing = freq_ticks.pixels_per_step;
  c.spectro_ticks.inverse = freq_ticks.steps_per_pixel;
  c.spectro_ticks.offset = freq_ticks.first_offset;
  c.spectro_ticks.first_label = freq_ticks.first_label;
  c.spectro_ticks.label_step = freq_ticks.label_step;
  c.spectro_ticks.exponent = freq_ticks.unit_exponent;
  // A factor of 0 or 1 counts as no zoom, which keeps the division defined; first_bin 300 at
  // factor 3 gives first column 100.
  const int k = spectro.hz_scale > 1 ? spectro.hz_scale : 1;
  c.spectro_first_column = spectro.first_bin / k;
  c.panel_rows = spectro_geom.panel_rows;
  c.panel_first_row = spectro_geom.spectrum_origin;
  c.psd_top = level_calibration.p0;
  const double range = psd_range();
  // A range of zero or below gives scale 0 instead of a division by zero.
  c.psd_scale = range > 0 ? 1.0 / range : 0.0;
  c.file_input = input_kind == input_kind_file;
  c.ring_write_pos = sample_rings.ring_write_pos;
  c.load_padding = sample_rings.load_padding;
  c.load_fft_size = sample_rings.load_fft_size;
  c.slide_size = geometry.slide_size;
  c.ms_per_sample = ms_per_sample;
}

}  // namespace

void create_spectro_rulers(Widget drawing_form, Widget drawing_area, int width, int height) {
  ruler_pair_create(spectro_rulers, drawing_form, drawing_area, ruler_events, width, height, spectro.rulers_shown);
  // Both strips share the one context, so each fill_context reaches them without further wiring.
  spectro_rulers.horizontal.context = &spectro_ruler_context;
  spectro_rulers.vertical.context = &spectro_ruler_context;
}

void spectro_rulers_realized(XtEventHandler ruler_key) {
  if (spectro_rulers.corner.widget == nullptr) return;
  ruler_pair_add_callbacks(spectro_rulers);
  ruler_resize(spectro_rulers.horizontal, 0);
  ruler_resize(spectro_rulers.vertical, 0);
  XtAddEventHandler(spectro_window.drawing_area, PointerMotionMask | LeaveWindowMask, False, drawing_area_motion,
                    nullptr);
  // The key handler goes to the head of the list, so the ruler key is seen before the drawing
  // area's other key handlers.
  XtInsertEventHandler(spectro_window.drawing_area, KeyPressMask, False, ruler_key, nullptr, XtListHead);
}

void refresh_spectro_rulers(int redraw) {
  if (spectro_rulers.corner.widget == nullptr) return;
  fill_context();
  ruler& v = spectro_rulers.vertical;
  ruler& h = spectro_rulers.horizontal;
  // The segments are laid on the strips' present lengths.
  ruler_resize(v, 0);
  ruler_resize(h, 0);
  // The markers stay where the pointer is: new segments are no reason for
  // them to vanish until the pointer moves.
  const int v_marker = v.marker, h_marker = h.marker;
  ruler_reset(v);
  int n = 0;
  const spectro_geometry_state& g = spectro_geom;
  // The time span is inclusive and needs at least two rows: rows 10 to 109 give length 100.
  if (g.time_segment >= 0 && g.time_last_row > g.time_first_row)
    ruler_set_segment(v, n++, -1, segment_time, g.time_from_ms, g.time_to_ms, g.time_first_row,
                      g.time_last_row - g.time_first_row + 1);
  if (g.level_kind != level_segment_kind::none && g.level_extent > 0)
    ruler_set_segment(v, n++, -1, g.level_kind == level_segment_kind::psd ? segment_panel_psd : segment_panel_db,
                      g.level_from, g.level_to, g.level_start, g.level_extent + 1);
  ruler_reset(h);
  // Each group's active flag, window start and width feed the frequency segment split.
  int active[3], starts[3], widths[3], seg_starts[3], seg_lengths[3], seg_groups[3];
  for (int group = 0; group < 3; ++group) {
    active[group] = channel_groups[group].active;
    starts[group] = channel_groups[group].window_start;
    widths[group] = channel_groups[group].width;
  }
  // Segments are laid over the larger of the strip width and the spectrogram width, and the loop
  // below keeps no more than ruler_max_segments of them.
  const int segments = frequency_segments_for(active, starts, widths, std::max(h.width, g.spectro_width), seg_starts,
                                              seg_lengths, seg_groups);
  for (n = 0; n < segments && n < ruler_max_segments; ++n)
    ruler_set_segment(h, n, seg_groups[n], segment_spectro_frequency, 0, 0, seg_starts[n], seg_lengths[n]);
  // With no group segment, a single segment for group 0 covers the whole spectrogram width.
  if (n == 0 && g.spectro_width > 1)
    ruler_set_segment(h, n++, 0, segment_spectro_frequency, 0, 0, 0, g.spectro_width);
  if (spectro_rulers.shown) {
    ruler_draw_cursor_marker(v, v_marker);
    ruler_draw_cursor_marker(h, h_marker);
  }
  // Passing 0 leaves the repaint to the caller.
  if (redraw) ruler_pair_redraw(spectro_rulers);
}

// Labels are repainted with fresh context, but the segment bounds stay as the last refresh laid
// them.
void redraw_frequency_ruler() {
  if (!spectro_rulers.shown) return;
  fill_context();
  ruler_redraw(spectro_rulers.horizontal, 0, spectro_rulers.horizontal.segment_count);
}

void redraw_time_ruler() {
  if (spectro_rulers.corner.widget == nullptr) return;
  ruler& v = spectro_rulers.vertical;
  // Only a time segment in the first vertical slot is updated in place; any other layout waits for
  // a full refresh.
  if (spectro_geom.time_segment < 0 || v.segment_count == 0 || v.segments[0].type != segment_time) return;
  fill_context();
  ruler_set_range(v, 0, spectro_geom.time_from_ms, spectro_geom.time_to_ms);
  // The range changes even while hidden, so showing the rulers later draws the current times.
  if (spectro_rulers.shown) ruler_redraw_segment(v, 0);
}

void spectro_ruler_markers(int x, int y) {
  // Hidden rulers ignore pointer positions.
  if (!spectro_rulers.shown) return;
  ruler_pair_set_markers(spectro_rulers, x, y);
}
