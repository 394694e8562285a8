/*
 * Draws the spectrum panel under the spectrogram rows: each active input mapping's visible bins
 * become pixel rows through a reference and a factor chosen by its scale family, drawn as lines or
 * points over a background, grid, group separators and the cursor readout, with a held peak trace
 * per channel group. The point arrays keep each column's x precomputed from its group's window
 * start, so a frame only fills in y; set_panel_point_templates rebuilds them after a layout, and a
 * lazy check rebuilds a stale one. With double buffering and a large enough scratch pixmap, the
 * panel is drawn at the pixmap's top and copied to the window in one step. Toggle callbacks set
 * the peak decay and the reduction mode.
 */
#include "views/spectrogram/spectrum_panel.h"

#include <X11/Xlib.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cmath>

#include "core/buffer_pixmaps.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/history_blit.h"
#include "views/spectrogram/overlays.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_requests.h"
#include "engine/sample_fetch.h"
#include "engine/window_functions.h"
#include "core/run_mode.h"

spectrum_panel_state spectrum_panel;
panel_point_templates panel_templates;

// One template row per input mapping, so indexing the templates by mapping number stays in range.
static_assert(std::size(panel_templates.mapping_columns) == input_mapping_max);

namespace {

constexpr int max_columns = panel_columns_max;

// The grid's segments, kept between frames.
XSegment grid_segments[2 * tick_max * 3 + tick_max];

// Declared ahead because fill_template uses it before its definition.
short clamp_short(long v);

// x runs start, start+1, … at one pixel per column, and y is left 0 for each frame to fill. For
// example, start 302 and count 3 give x 302, 303 and 304.
void fill_template(XPoint* points, int start, int count) {
  for (int j = 0; j < count; ++j) points[j] = {clamp_short(static_cast<long>(start) + j), 0};
}

// A mapping's template for its group as laid out now; one that the layout
// has not reached yet (a mapping switched on since) is filled here.
XPoint* mapping_template(int m, int n) {
  panel_point_templates& t = panel_templates;
  const channel_group& g = channel_groups[input_mappings[m].channel_group];
  // A template is rebuilt when its group has moved or it is shorter than needed. It is then filled
  // to the group's whole width (capped at max_columns), not just to n.
  if (t.mapping_start[m] != g.window_start || t.mapping_count[m] < n) {
    t.mapping_start[m] = g.window_start;
    t.mapping_count[m] = std::clamp(g.width, 0, max_columns);
    fill_template(t.mapping_columns[m], t.mapping_start[m], t.mapping_count[m]);
  }
  return t.mapping_columns[m];
}

// The same lazy check as mapping_template, for the peak trace of group g.
XPoint* peak_template(int g, int n) {
  panel_point_templates& t = panel_templates;
  const channel_group& c = channel_groups[g];
  if (t.peak_start[g] != c.window_start || t.peak_count[g] < n) {
    t.peak_start[g] = c.window_start;
    t.peak_count[g] = std::clamp(c.width, 0, max_columns);
    fill_template(t.peak_points[g], t.peak_start[g], t.peak_count[g]);
  }
  return t.peak_points[g];
}

// The panel is shown while either the spectrum or the peak smoothing is on.
bool panel_on() { return spectro.spectrum_on || spectro.peak_smoothing; }

struct panel_frame {
  Drawable target = 0;
  int top = 0;      // first panel row in the target
  int width = 0;
  int height = 0;   // panel rows in the target
  bool buffered = false;
};

// The panel spectrum of mapping m: values of the visible columns from the
// first visible one (null when the mapping has no buffer).
const float* panel_values(int m) {
  const float* b = input_mappings[m].analysis_buffer;
  return b != nullptr ? b + mapping_spectrum_offset : nullptr;
}

// The pixel of every visible column of mapping m (relative to the panel's
// top), into pixels; returns the count.
int mapping_pixels(int m, int* pixels, int n_rows) {
  const input_mapping& map = input_mappings[m];
  const int g = map.channel_group;
  // Only groups 0 to 2 are shown; an inactive or out-of-range group yields no columns.
  if (g < 0 || g >= 3 || !channel_groups[g].active) return 0;
  const float* values = panel_values(m);
  if (values == nullptr) return 0;
  const int family = panel_scale_family(map.transform, map.space);
  const double ref = panel_reference(family, map.transform);
  const double scale = panel_pixels_per_unit(family, map.transform, n_rows);
  const int first = std::clamp(hz_scroll_offset(), 0, transform_bins_max);
  // The count stops where the bins end. With a group width of 300 and a scroll offset of
  // transform_bins_max − 100, only 100 columns are converted.
  const int width = std::clamp(std::min(channel_groups[g].width, transform_bins_max - first), 0, max_columns);
  for (int i = 0; i < width; ++i) pixels[i] = panel_pixel(ref, scale, values[first + i]);
  return width;
}

// Peak hold without drawing: the window is covered.
void hold_peaks_only(int n_rows) {
  static int pixels[max_columns];
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m) {
    if (!input_mappings[m].active) continue;
    const int n = mapping_pixels(m, pixels, n_rows);
    // The held peaks are fed column by column, so they keep up while nothing is drawn.
    for (int i = 0; i < n; ++i) update_peak_hold(input_mappings[m].channel_group, i, pixels[i]);
  }
}

// Saturates to X's 16-bit coordinates: 40000 becomes 32767 and −40000 becomes −32768.
short clamp_short(long v) { return static_cast<short>(std::clamp<long>(v, -32768, 32767)); }

void draw_grid(const panel_frame& f) {
  GC gc = program_colors.grey_gc != nullptr ? program_colors.grey_gc : program_colors.foreground_gc;
  if (gc == nullptr) return;
  int n = 0;
  // The last panel row in the target.
  const int bottom = f.top + f.height - 1;
  for (int g = 0; g < 3; ++g) {
    const channel_group& c = channel_groups[g];
    if (!c.active || c.width <= 0) continue;
    // One vertical line per frequency tick inside each active group. Ticks with a negative column
    // or past the group's width are skipped, and the loop stops once grid_segments is full.
    for (int t = 0; t < freq_ticks.count && n < static_cast<int>(std::size(grid_segments)); ++t) {
      const int x = c.window_start + freq_ticks.columns[t];
      if (freq_ticks.columns[t] < 0 || x >= c.window_start + c.width) continue;
      grid_segments[n++] = {clamp_short(x), clamp_short(f.top), clamp_short(x), clamp_short(bottom)};
    }
  }
  // Level ticks become horizontal lines across the whole panel width; those below the bottom row
  // are skipped.
  for (int t = 0; t < level_ticks.count && n < static_cast<int>(std::size(grid_segments)); ++t) {
    const int y = f.top + level_ticks.rows[t];
    if (y > bottom) continue;
    grid_segments[n++] = {0, clamp_short(y), clamp_short(f.width - 1), clamp_short(y)};
  }
  if (n > 0) XDrawSegments(the_display, f.target, gc, grid_segments, n);
}

void draw_separators(const panel_frame& f) {
  GC gc = program_colors.foreground_gc;
  if (gc == nullptr) return;
  // The line falls in the 2-pixel gap before each group. A group starting at column 2 or less has
  // no gap before it and gets no line.
  for (const channel_group& c : channel_groups)
    if (c.active && c.window_start > 2)
      XDrawLine(the_display, f.target, gc, c.window_start - 2, f.top, c.window_start - 2, f.top + f.height - 1);
}

GC trace_gc(int m) {
  const int key = input_mappings[m].color_key;
  // The color map's text GC comes first, then the default text GC, then the foreground; when all
  // of them are null, draw_points draws nothing.
  if (key >= 0 && key < color_map_max && color_maps[key].text_gc != nullptr) return color_maps[key].text_gc;
  return program_colors.default_text_gc != nullptr ? program_colors.default_text_gc : program_colors.foreground_gc;
}

void draw_points(const panel_frame& f, GC gc, XPoint* points, int n, int type) {
  if (gc == nullptr || n <= 0) return;
  // Type 2 draws bare points and any other type a polyline. A polyline needs two points, so a
  // single column is drawn as one point.
  if (type == 2)
    XDrawPoints(the_display, f.target, gc, points, n, CoordModeOrigin);
  else if (n > 1)
    XDrawLines(the_display, f.target, gc, points, n, CoordModeOrigin);
  else
    XDrawPoint(the_display, f.target, gc, points[0].x, points[0].y);
}

// The traces of every active mapping and the peak trace of each group.
void draw_traces(const panel_frame& f, int n_rows) {
  static int pixels[max_columns];
  // Counts the traces actually drawn this frame.
  spectrum_panel.traces = 0;
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m) {
    if (!input_mappings[m].active) continue;
    const int g = input_mappings[m].channel_group;
    const int n = mapping_pixels(m, pixels, n_rows);
    if (n <= 0) continue;
    XPoint* points = mapping_template(m, n);
    for (int i = 0; i < n; ++i) {
      // The peak hold is fed even when the spectrum trace is off or of type 3.
      if (spectro.peak_smoothing) update_peak_hold(g, i, pixels[i]);
      points[i].y = clamp_short(static_cast<long>(f.top) + pixels[i]);
    }
    // Draw type 3 draws no spectrum trace.
    if (spectro.spectrum_on && spectro.spectrum_draw_type != 3) {
      draw_points(f, trace_gc(m), points, n, spectro.spectrum_draw_type);
      ++spectrum_panel.traces;
    }
  }
  if (!spectro.peak_smoothing) return;
  // The decay amount is taken before the peaks are drawn and applied after, so this frame shows
  // the peaks before they fall.
  const int amount = next_peak_decay();
  GC gc = program_colors.orange_gc != nullptr ? program_colors.orange_gc : program_colors.foreground_gc;
  for (int g = 0; g < 3; ++g) {
    const channel_group& c = channel_groups[g];
    if (!c.active || c.width <= 0) continue;
    // peak_values bounds how many held columns exist.
    const int n = std::min({c.width, peak_values, max_columns});
    XPoint* points = peak_template(g, n);
    for (int i = 0; i < n; ++i) points[i].y = clamp_short(static_cast<long>(f.top) + peaks.values[g][i]);
    draw_points(f, gc, points, n, spectro.peak_draw_type);
  }
  apply_peak_decay(amount);
}

}  // namespace

int panel_scale_family(int transform, int space) {
  // A Fourier ratio always uses the magnitude scale, whatever its space; logarithmic histograms
  // get a family of their own.
  if (transform == transform_fourier_ratio) return color_scale_magnitude;
  switch (space) {
    case space_phase:
    case space_phase_delay:
    case space_group_delay: return color_scale_phase;
    case space_re:
    case space_im: return color_scale_re_im;
    case space_linear:
    case space_agc_linear: return color_scale_linear;
    case space_logarithmic:
    case space_agc_log: return transform == transform_histogram ? color_scale_histogram_log : color_scale_log;
    default: return color_scale_magnitude;
  }
}

// The value that lands on the panel's top row (pixel 0) for each scale family.
double panel_reference(int family, int transform) {
  switch (family) {
    case color_scale_phase: return -3.1415927;
    case color_scale_linear: return transform == transform_bit_raster ? 65534.0 : 32767.0;
    case color_scale_log: return 31.0;
    case color_scale_histogram_log: return 33.0;
    default: return db_calibration.full_scale_level;
  }
}

// Rows per unit, which together with the reference maps each family's range onto 0..n. Log maps 31
// to −31; linear maps 32767 to −32767, with twice that span for a bit raster; phase maps −π at the
// top to +π at the bottom through a negative factor.
double panel_pixels_per_unit(int family, int transform, int n) {
  const double rows = n;
  switch (family) {
    case color_scale_phase: return -rows / (2.0 * 3.14159265358979);
    case color_scale_re_im: {
      const double d = db_calibration.full_scale_level;
      return d != 0.0 ? rows / (2.0 * d) : 0.0;
    }
    case color_scale_linear: return transform == transform_bit_raster ? rows / 65534.0 / 2.0 : rows / 65534.0;
    case color_scale_log: return rows / 62.0;
    case color_scale_histogram_log: return rows / 16.5;
    default: return rows * db_calibration.calibration_scale;
  }
}

// Worked example on the log scale with n 124: ref is 31 and scale is 2. v 21 gives (31 − 21) × 2 =
// 20; v 40 gives −18, which becomes 0 (the top row); a NaN gives 32767, below any panel.
int panel_pixel(double ref, double scale, float v) {
  const double p = std::rint((ref - static_cast<double>(v)) * scale);
  if (!(p >= 0.0)) return std::isnan(p) ? 32767 : 0;
  return p > 32767.0 ? 32767 : static_cast<int>(p);
}

void set_panel_point_templates() {
  panel_point_templates& t = panel_templates;
  for (int m = 0; m < input_mapping_max; ++m) {
    const int g = input_mappings[m].channel_group;
    // Mappings past the count, disabled, or with a group outside 0 to 2 get an empty template. If
    // one is switched on later, mapping_template fills it lazily.
    if (m >= input_mapping_count || !input_mappings[m].enabled || g < 0 || g >= 3) {
      t.mapping_count[m] = 0;
      continue;
    }
    t.mapping_start[m] = channel_groups[g].window_start;
    t.mapping_count[m] = std::clamp(channel_groups[g].width, 0, max_columns);
    fill_template(t.mapping_columns[m], t.mapping_start[m], t.mapping_count[m]);
  }
  for (int g = 0; g < 3; ++g) {
    const channel_group& c = channel_groups[g];
    t.peak_start[g] = c.window_start;
    // Inactive groups get a zero count, so fill_template writes nothing for them.
    t.peak_count[g] = c.active ? std::clamp(c.width, 0, max_columns) : 0;
    fill_template(t.peak_points[g], t.peak_start[g], t.peak_count[g]);
  }
}

void draw_spectrum_panel(int redraw_overlay) {
  const spectro_geometry_state& geo = spectro_geom;
  const int height = geo.panel_bottom - geo.spectrum_origin;
  // Pixel values 0..n_rows fall on the first through the last panel row.
  const int n_rows = std::max(geo.panel_rows - 1, 0);
  // Nothing is drawn while a notice replaces the data.
  if (the_display == nullptr || spectro_window.spectro_drawable <= 0 || spectro_window.notice_shown) return;
  // A row without data counts only when not recording.
  const bool no_data = spectrum_panel.row_without_data && !recording;
  if (!spectro_window.visible) {
    // While the window is covered, the held peaks are still updated when peak smoothing is on with
    // decay 0. The frame is counted although nothing is drawn.
    if (spectro.peak_smoothing && spectro.peak_decay == 0.0f && !no_data) {
      hold_peaks_only(n_rows);
      ++spectrum_panel.frames;
    }
    return;
  }
  if (!panel_on() || height <= 0) return;
  panel_frame f;
  f.width = std::clamp(spectro_drawing_width(), 1, max_columns);
  f.height = height;
  const scratch_pixmap_state& s = scratch_pixmaps;
  // Buffered only when the scratch pixmap covers the panel's full width and height; otherwise the
  // panel is drawn straight into the window at spectrum_origin.
  f.buffered = s.double_buffering && s.pixmap != 0 && s.width >= f.width && s.height >= height;
  f.target = f.buffered ? s.pixmap : static_cast<Drawable>(spectro_window.spectro_drawable);
  f.top = f.buffered ? 0 : geo.spectrum_origin;
  if (program_colors.background_gc != nullptr)
    XFillRectangle(the_display, f.target, program_colors.background_gc, 0, f.top, static_cast<unsigned>(f.width),
                   static_cast<unsigned>(height));
  if (spectro.grid_lines) draw_grid(f);
  // Both flags are set before the readout is drawn.
  spectro_layout.panel_drawn = 1;
  spectro_layout.readout_reset = 1;
  // The readout row is converted to target coordinates: in the pixmap, the panel's top is row 0.
  spectro_draw_cursor_readout(f.target, f.buffered ? geo.spectrogram_rows - geo.spectrum_origin : geo.spectrogram_rows, 1);
  draw_separators(f);
  // Traces need more than three panel rows.
  if (geo.panel_rows > 3 && !no_data) draw_traces(f, n_rows);
  // An overlay on screen loses its panel part with the old pixels: drawn
  // again off-screen it reaches the window with the panel, without a flicker.
  if (redraw_overlay && f.buffered) draw_overlay_panel_part(f.target, f.width, height);
  // Copies the panel from the pixmap's top-left corner to the window at spectrum_origin; skipped
  // when there is no background GC.
  if (f.buffered && program_colors.background_gc != nullptr)
    XCopyArea(the_display, f.target, static_cast<Drawable>(spectro_window.spectro_drawable),
              program_colors.background_gc, 0, 0, static_cast<unsigned>(f.width), static_cast<unsigned>(height), 0,
              geo.spectrum_origin);
  // Without a buffer, the overlay rows are drawn again on the window after the panel.
  if (redraw_overlay && !f.buffered) redraw_overlay_rows(geo.spectrum_origin, height);
  ++spectrum_panel.frames;
}

// Acts only while recording with lines pending. The panel is drawn first, then the lines are
// waited on, scrolled in and flushed. The counter is reset so the same lines are not scrolled in
// twice.
void flush_live_lines() {
  if (!recording || display_pacing.lines_pending <= 0) return;
  if (panel_on()) draw_spectrum_panel(spectro_mouse.overlay_active);
  wait_and_flush_lines();
  scroll_in_new_lines(display_pacing.lines_pending);
  flush_display();
  display_pacing.lines_pending = 0;
}

int spectrum_panel_wants_live_copy() { return panel_on() ? 1 : 0; }

namespace {

// Toggle callbacks also fire when a button is unset; only a button becoming set counts, and a null
// call struct is ignored.
bool became_set(XtPointer call) {
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  return cb != nullptr && cb->set;
}

}  // namespace

void peak_decay_cb(Widget, XtPointer value, XtPointer call) {
  if (!became_set(call)) return;
  // A negative value is ignored; the decay is then resynced with the transform rate and the jump
  // step.
  const int v = data_int(value);
  if (v < 0) return;
  spectro.peak_decay = static_cast<float>(v);
  sync_peak_decay(geometry.fft_rate, geometry.jump_step);
}

void reduction_cb(Widget, XtPointer index, XtPointer call) {
  if (!became_set(call)) return;
  const int mode = data_int(index);
  // A mode outside 0 to 4, or the mode already in use, is ignored.
  if (mode < 0 || mode > 4 || mode == geometry.reduction_mode) return;
  set_reduction_mode(mode);
  // At 1X every column is one bin: nothing to recompute.
  if (spectro.hz_scale > 1) redraw_spectrogram({.reset_lines = true});
}
