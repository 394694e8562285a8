/*
 * Runs the average-spectrum window. A scrollable plot has columns made of transform bins grouped
 * by an Hz zoom, and rows made of a level range stretched by a dB zoom. Each displayed bank's
 * accumulated sum is turned into a polyline, then drawn with the grid, readout, label and cursor
 * overlays into a pixmap that is copied to the window. Nearly every change goes through
 * update_average_window, which runs layout, shell sizing, the two axes, curve invalidation and a
 * redraw in that order, as its flags ask. All state sits in the single view record and in
 * average_window_state, which also holds what the settings file keeps. The cross, the delta band
 * and the harmonic bars are drawn with XOR, so each is removed by drawing it again at the same
 * place before the cursor state changes.
 */
#include "views/analysis/average_window.h"

#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/ScrollBar.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/measurements.h"
#include "views/analysis/plot_window.h"
#include "views/analysis/scrolled_plot_window.h"
#include "views/common/window_frame.h"
#include "audio/tone_generator.h"
#include "core/views.h"
#include "core/capture.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/settings_paths.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "views/spectrogram/color_maps.h"
#include "views/common/readout_tags.h"
#include "views/spectrogram/rulers.h"
#include "views/spectrogram/spectro_events.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/spectrogram/stats.h"
#include "dsp/fast_log.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/transform.h"
#include "engine/window_functions.h"
#include "views/common/window_links.h"
#include "views/analysis/equalization_window.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/screen.h"
#include "views/common/self_resize.h"
#include "core/durations.h"
#include "engine/selection_slots.h"

// One look per bank. Its gc draws the curve, and its swatch labels the menu items.
average_bank_look average_bank_looks[average_bank_count];
average_window_handles average_window_ui;

namespace {

// The largest plot width accepted. It also caps the height in layout and refit, and the saved
// height at build.
constexpr int plot_width_max = 2048;
constexpr int bar_thickness = plot_bar_thickness;
// The range of the vertical scroll bar. The slider covers 2048 / db_zoom of it, so dB zoom 4 shows
// a quarter of the level range.
constexpr int vertical_range = 2048;
// Hz zoom factors, in bins per column. step_factor, the wheel and the menu all rely on this order
// and on its seven entries matching hz_toggles.
constexpr int hz_zooms[] = {1, 2, 4, 8, 16, 32, 64};
// dB zoom factors. The fourteen entries match db_toggles and the menu items built from them.
constexpr int db_zooms[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128};

enum cursor_modes : int { cursor_none = 0, cursor_cross = 1, cursor_delta = 2, cursor_harmonic = 3 };

// Everything the window changes while it runs. There is one instance, view.
struct average_view {
  scrolled_plot plot;
  int width = 0, height = 0;  // plot
  int max_width = plot_width_max;
  int hz_zoom = 1;
  int db_zoom = 1;
  // first_column and end_column count zoomed columns, not bins, and end_column is exclusive.
  int first_column = 0, end_column = 0, saved_first = 0;
  // set_hz_zoom sets this, and resize_shell clears it after choosing a new width once.
  int hz_zoom_changed = 0;
  int vertical_value = 0;  // 0..2048, maximum on top
  int mouse_x = 0, mouse_y = 0;
  // The bank whose F label was drawn last.
  int label_bank = -1;
  // The readout text as last drawn. Emptying it makes the next readout count as changed, so the
  // mouse bin is reported again.
  char last_readout[96] = {};
  // Grid positions in pixels, at most 100 each. frequency_axis and level_axis fill them, and
  // redraw_average draws them.
  int grid_columns[100] = {}, grid_column_count = 0;
  int grid_rows[100] = {}, grid_row_count = 0;
  ruler_pair rulers;
  segment_context ruler_context;
  // Cursor overlays, all drawn with XOR.
  int cursor_mode = cursor_none;
  // The cursor point is the anchor of a delta band, and the drag point is its moving corner. A
  // cross uses only the cursor point.
  int cursor_column = 0, cursor_row = 0;
  int drag_column = 0, drag_row = 0;
  // The harmonic spacing in bins, before the Hz zoom is applied.
  float harmonic_bins = 0.0f;
  int harmonic_row = 0;
  // Set when this window put a frequency on the piano keys, so that erase_external_cursor clears
  // only that mark.
  int piano_marked = 0;
  int spectro_marked = 0;  // the spectro cross-hair was put there from here
  int visible = 0, unmapped = 1;  // mapped and not fully covered
  readout_tag frequency_tag, level_tag;
  // Created when the window is realized. Until then, overlays fall back to the shared XOR GC.
  GC delta_gc = nullptr;
  Widget menu = nullptr, start_item = nullptr, paste_item = nullptr, last_bank_menu = nullptr;
  Widget duration_menu = nullptr, autosave_toggle = nullptr, decay_toggle = nullptr, ruler_toggle = nullptr;
  Widget reduction_menu = nullptr;
  Widget reduction_toggles[5] = {};
  Widget channel_toggles[input_mapping_max] = {};
  Widget destination_toggles[average_bank_count] = {}, display_toggles[average_bank_count] = {};
  Widget hz_toggles[7] = {}, db_toggles[14] = {};
};
average_view view;
void menu_sensitivity();

// Scratch space for one bank's values. reduce_bins writes it at column indices, which is why
// render_average_bank reads from render_values + first.
float render_values[accumulator_entries];

// The transform's bin count, clamped to what an accumulator holds.
int bins_now() { return std::clamp(geometry.transform_bins, 0, accumulator_entries); }
// For example, 4096 bins at Hz zoom 4 make 1024 columns. The result is never below 1.
int visible_columns() { return std::max(1, bins_now() / std::max(1, view.hz_zoom)); }
// For example, dB zoom 4 gives a slider of 512 out of 2048.
int slider_size() { return vertical_range / std::max(1, view.db_zoom); }
// One thirty-second of the slider, and at least 1: a slider of 512 steps by 16.
int increment() { return std::max(1, slider_size() / 32); }
bool drawable_now() { return view.plot.area && XtIsRealized(view.plot.area) && average_window_shown(); }

// Fraction of the level range above the view, from the vertical bar.
double level_fraction() {
  // At dB zoom 4 the slider is 512. A value of 0 gives (2048 - 512) / 2048 = 0.75, the bottom
  // quarter. The largest value, 1536, gives 0, the top.
  return std::max(0.0, (2048.0 - view.vertical_value - slider_size()) / 2048.0);
}

// The height the whole level range would take at this zoom: 400 rows at zoom 4 make 1600 pixels.
float span() { return static_cast<float>(view.height) * static_cast<float>(view.db_zoom); }

// dB below the top of the scale at a plot row.
double db_at_row(int row) {
  // With height 400, zoom 1 and fraction 0, row 200 reads 68 dB. Results are kept within 0 to 136.
  return std::min(136.0, std::max(0.0, row * 136.0 / span() + 136.0 * level_fraction()));
}

double psd_offset() { return level_fraction() * psd_range(); }

// PSD value at a plot row, within the calibrated range.
double psd_at_row(int row) {
  // Rows go down from the top. The clamp allows for either order of psd_bottom and psd_top.
  const double v = psd_top() - (row * psd_range() / span() + psd_offset());
  return std::clamp(v, std::min(psd_bottom(), psd_top()), std::max(psd_bottom(), psd_top()));
}

int row_of_db(float db) {
  const float g = span();
  // The inverse of db_at_row, rounded. With a span of 400 and fraction 0, 68 dB gives row 200.
  return static_cast<int>(std::lrintf((g * db - g * static_cast<float>(136.0 * level_fraction())) / 136.0f));
}

// While this holds, update_average_window skips its redraw, and a collecting window skips the
// readout on pointer motion.
bool fast_recording() { return recording && stats_shown.video_fps >= 20; }

// The frequency axis and the grid columns.
void frequency_axis() {
  frequency_tick_record ticks;
  // Only ticks inside 0 to width - 1 become grid columns, and at most 100 of them.
  frequency_ruler_ticks(view.first_column, view.hz_zoom, view.width, ticks);
  view.grid_column_count = 0;
  for (int i = 0; i < ticks.count && view.grid_column_count < 100; ++i)
    if (ticks.columns[i] >= 0 && ticks.columns[i] < view.width)
      view.grid_columns[view.grid_column_count++] = ticks.columns[i];
  // The tick spacing goes into the shared ruler context, so the horizontal ruler labels fall on
  // the grid columns.
  segment_context& c = view.ruler_context;
  c.average_ticks.spacing = ticks.pixels_per_step;
  c.average_ticks.inverse = ticks.steps_per_pixel;
  c.average_ticks.offset = ticks.first_offset;
  c.average_ticks.first_label = ticks.first_label;
  c.average_ticks.label_step = ticks.label_step;
  c.average_ticks.exponent = ticks.unit_exponent;
  c.average_first_column = view.first_column;
  ruler& r = view.rulers.horizontal;
  ruler_reset(r);
  ruler_set_segment(r, 0, -1, segment_average_frequency, 0, 0, 0, view.width);
}

// The level axis in dB or PSD and the grid rows.
void level_axis() {
  const double frac = level_fraction();
  const float g = span();
  segment_context& c = view.ruler_context;
  c.average_height = view.height;
  c.average_zoom = view.db_zoom;
  c.psd_top = psd_top();
  c.average_psd_scale = level_calibration.p3;
  view.grid_row_count = 0;
  ruler& r = view.rulers.vertical;
  ruler_reset(r);
  // With no height or span, the rulers stay reset and no grid rows are set.
  if (view.height <= 0 || g <= 0.0f) return;
  if (geometry.psd_units) {
    const double off = psd_offset();
    // In PSD units the ruler's scroll value is the offset per pixel of span. In dB it is the dB
    // offset itself.
    c.average_scroll = off / g;
    const double top = psd_at_row(0), bottom = psd_at_row(view.height);
    // PSD ticks are worked out in tenths of a unit, so the range is passed times 10.
    const int step = std::max(1, ruler_tick_step(view.height, static_cast<int>(g), (top - bottom) * 10.0));
    // The walk goes down from the highest multiple of step, in tenths, at or below the top. For
    // example, top 2.37 with step 5 starts at 20, so marks fall at 2.0, 1.5 and so on to the
    // bottom.
    for (long long m = static_cast<long long>(std::floor(top * 10.0 / step)) * step;
         m >= std::lround(bottom * 10.0) && view.grid_row_count < 100; m -= step) {
      const int row = psd_to_row(static_cast<float>(m / 10.0), g, static_cast<float>(off));
      // No grid line goes on the edge rows, and none at all on plots under 30 pixels high.
      if (row > 0 && row < view.height && view.height >= 30) view.grid_rows[view.grid_row_count++] = row;
    }
    ruler_set_segment(r, 0, -1, segment_average_psd, top, bottom, 0, view.height);
  } else {
    // db_offset is the dB hidden above the view.
    const double db_offset = 136.0 * frac;
    c.average_scroll = db_offset;
    const double top = db_at_row(0), bottom = db_at_row(view.height);
    // The range is bottom - top because dB below the top grows downward.
    const int step = std::max(1, ruler_tick_step(view.height, static_cast<int>(g), bottom - top));
    int m = static_cast<int>(std::lrint(top));
    // The first mark is rounded down to a multiple of step, and 0 becomes step. With step 10, top
    // 13 starts at 10, whose negative row is then dropped, and top 4 gives 0 and then 10.
    if (step > 1) m = m / step * step;
    if (m == 0) m = step;
    for (; m <= std::lrint(bottom) && view.grid_row_count < 100; m += step) {
      // This is the same mapping as row_of_db, using this axis's offset.
      const int row = static_cast<int>(std::lrintf((g * static_cast<float>(m) - g * static_cast<float>(db_offset)) / 136.0f));
      if (row > 0 && row < view.height && view.height >= 30) view.grid_rows[view.grid_row_count++] = row;
    }
    ruler_set_segment(r, 0, -1, segment_average_db, top, bottom, 0, view.height);
  }
}

// Fits the width, the bars and both scroll positions to the zooms, then publishes them to
// average_window_state and the display scales. update_average_window calls it first, before the
// axes read first_column.
void layout() {
  const int visible = visible_columns();
  // A zero width, or one wider than the columns, becomes every column up to 2048. For example,
  // 1024 columns give width 1024.
  if (view.width <= 0 || view.width > visible) view.width = std::min(visible, plot_width_max);
  // The vertical bar: with every column shown the shell widens by the bar,
  // otherwise the plot gives way to it.
  const bool want_vbar = view.db_zoom > 1;
  // The bar is shown or hidden only when its state differs from what the dB zoom wants. A plot
  // narrower than all columns gives up or takes back the bar's thickness.
  if (view.plot.vbar && want_vbar != (view.plot.vbar_shown != 0)) {
    if (view.width < visible) view.width = std::max(1, view.width + (want_vbar ? -bar_thickness : bar_thickness));
    show_plot_bar(view.plot.vbar, view.plot.vbar_shown, want_vbar);
  }
  if (screen_width > 0) {
    // The room beside the bar as it now is, as a zoom step leaves it
    // (resize_shell): a start and a zoom step give the same plot.
    const int room = screen_width - wm_border_width - plot_border_thickness(want_vbar, view.rulers.shown);
    // The width is kept within the screen, less the window manager border and the plot border.
    view.width = std::clamp(view.width, 1, std::max(1, room));
  }
  // Some columns are hidden, so the horizontal bar is shown, taking its thickness from the height.
  // first_column is clamped so the view ends at the last column: 1024 columns at width 600 allow a
  // first column of at most 424.
  if (view.width < visible) {
    if (view.plot.hbar && !view.plot.hbar_shown) {
      view.height = std::max(1, view.height - bar_thickness);
      view.first_column = 2 * view.saved_first;
      show_plot_bar(view.plot.hbar, view.plot.hbar_shown, 1);
    }
    view.first_column = std::clamp(view.first_column, 0, visible - view.width);
    view.end_column = view.first_column + view.width;
    set_plot_columns_bar(view.plot, visible, view.width, view.first_column);
  } else {
    // All columns fit, so the bar is hidden, its thickness goes back to the height, and the view
    // starts at column 0.
    if (view.plot.hbar && view.plot.hbar_shown) {
      view.saved_first = view.first_column;
      view.height = std::min(plot_width_max, view.height + bar_thickness);
      show_plot_bar(view.plot.hbar, view.plot.hbar_shown, 0);
    }
    view.first_column = 0;
    view.end_column = visible;
  }
  const int slider = slider_size();
  // At dB zoom 4 this keeps the value within 0 to 1536.
  view.vertical_value = std::clamp(view.vertical_value, 0, vertical_range - slider);
  set_plot_levels_bar(view.plot, vertical_range, slider, increment(), view.vertical_value);
  average_window_state.plot_height = view.height;
  average_window_state.db_zoom = static_cast<float>(view.db_zoom);
  average_window_state.scroll_value = static_cast<float>(view.vertical_value);
  average_window_state.psd_offset = static_cast<float>(psd_offset());
  // Converted to bins: column 100 at Hz zoom 4 is bin 400.
  average_window_state.first_visible_bin = view.first_column * view.hz_zoom;
  update_display_scales();
  // What the settings file keeps.
  average_window_state.zoom[0] = view.hz_zoom;
  average_window_state.zoom[1] = view.db_zoom;
  average_window_state.zoom[2] = view.first_column;
  average_window_state.zoom[3] = view.vertical_value;
  average_window_state.placement.width = view.width;
  average_window_state.placement.height = view.height;
}

// The drawing area asks for its size; the shell follows, never wider than
// the screen.
void resize_shell() {
  if (average_window_ui.shell == nullptr || view.plot.area == nullptr) return;
  const int border = plot_border_thickness(view.plot.vbar_shown, view.rulers.shown);
  // After an Hz zoom change the width is chosen anew from the columns, max_width and the screen,
  // and the layout runs again. This happens once per change.
  if (view.hz_zoom_changed) {
    view.width = std::min({visible_columns(), view.max_width - border, plot_width_max});
    view.width = std::max(1, std::min(view.width, screen_width - wm_border_width - border));
    view.hz_zoom_changed = 0;
    layout();
  }
  // self_resize is held at 1 across the set-values calls below, then put back to its earlier
  // value, so nested calls keep the outer setting.
  const int guard = self_resize;
  self_resize = 1;
  XtVaSetValues(average_window_ui.shell, XmNmaxWidth,
                static_cast<Dimension>(border + std::min(visible_columns(), plot_width_max)), nullptr);
  XtVaSetValues(view.plot.area, XmNwidth, static_cast<Dimension>(view.width), XmNheight,
                static_cast<Dimension>(view.height), nullptr);
  const int across = view.rulers.shown ? ruler_thickness : 0;
  // The shell height adds the ruler and the horizontal bar when they are shown.
  XtVaSetValues(average_window_ui.shell, XmNwidth, static_cast<Dimension>(border + view.width), XmNheight,
                static_cast<Dimension>(view.height + across + (view.plot.hbar_shown ? bar_thickness : 0)), nullptr);
  self_resize = guard;
}

// Rows of a bank's curve; its point count, or -1 while its result is pending.
int render_average_bank(int bank) {
  average_bank& b = average_banks[bank];
  // Cleared first, so a bank that returns early draws no old curve.
  b.curve_points = 0;
  const int n = bins_now();
  // A destination that holds nothing is measured as nothing, not left at
  // what the windows showed before.
  const bool measured = measure_requests.average_source && bank == average_destination.bank;
  // A bank with no buffer or a negative space draws nothing and returns 0.
  if (!b.buffer || b.space < 0) {
    if (measured && (!b.buffer || b.accumulator.count == 0)) measure_empty_spectrum(n, 0);
    return 0;
  }
  // The -1 makes redraw_average stop without drawing. The bank stays invalid until a later update.
  if (!normalize_accumulator(b.accumulator, n)) return -1;
  uint32_t count = b.accumulator.count;
  // For the destination with a fixed drift, only the slices that fit within n bins count. For
  // example, 4096 bins at 8 bins per slice allow 512, so a count of 1000 becomes 512.
  if (bank == average_destination.bank && !b.accumulator.auto_drift && !b.accumulator.no_drift &&
      std::fabs(b.accumulator.drift_bins_per_slice) > 0.0f) {
    const double limit = std::trunc(n / std::fabs(b.accumulator.drift_bins_per_slice));
    if (limit >= 1.0 && count > limit) count = static_cast<uint32_t>(limit);
  }
  if (count == 0) {
    if (measured) measure_empty_spectrum(n, 0);
    return 0;
  }
  // k turns the sums into means.
  const float k = 1.0f / static_cast<float>(count);
  // The measurement windows may take their spectrum from the destination.
  if (measured)
    measure_spectrum(b.accumulator.sum, n, 0, k, equalization_state.curve_type != 0 && !b.accumulator.equalized);
  const int first = view.first_column, end = view.end_column, z = view.hz_zoom;
  // At most average_curve_points columns are rendered.
  const int columns = std::clamp(end - first, 0, average_curve_points);
  float* v = render_values;
  // Above zoom 1, reduce_bins combines z bins into each column, written at column indices first to
  // first + columns. Zoom 1 copies each bin's mean directly.
  if (z > 1) {
    reduce_bins(b.accumulator.sum, 0, first, first + columns, z, k, 0, render_values);
    v = render_values + first;
  } else {
    for (int i = 0; i < columns; ++i) v[i] = k * b.accumulator.sum[first + i];
  }
  const float s = span();
  float top = db_calibration.full_scale_level;
  float scale = s * db_calibration.calibration_scale;
  // Each case sets top and scale for row = scale * (top - v) - o.
  switch (b.space) {
    case 0: case 1: case 2: case 3: case 13:
      fast_log2_vector(v, columns);
      if (b.space == 1) diff1_bins(v, columns);
      if (b.space == 2) diff2_bins(v, columns);
      if (b.space == 3) diff3_bins(v, columns);
      // Equalization is applied only at zoom 1 and not to space 13. Here v - first puts the values
      // back at bin positions.
      if (equalization_state.curve_type != 0 && !b.accumulator.equalized && z == 1 && b.space != 13)
        equalize_db_clamped(v - first, first, first + columns, db_calibration.full_scale_level);
      break;
    case 4: case 5: case 6:
      // With top at -pi and scale -s / (2 pi), -pi maps to row 0 and pi maps to row s. A full turn
      // fills the span.
      top = -3.14159265f;
      scale = s * -0.15915494f;
      break;
    case 7: case 8:
      fast_signed_log_vector(v, columns);
      scale = s * db_calibration.calibration_scale * 0.5f;
      break;
    case 9: case 11: {
      // Bit rasters use a top of 65534 and half the scale of the 32767 case.
      const bool bits = b.transform == transform_bit_raster;
      top = bits ? 65534.0f : 32767.0f;
      scale = s / 65534.0f * (bits ? 0.5f : 1.0f);
      break;
    }
    case 10: case 12: {
      fast_signed_log_vector(v, columns);
      const bool hist = b.transform == transform_histogram;
      top = hist ? 33.0f : 31.0f;
      scale = hist ? s / 16.5f : s / 62.0f;
      break;
    }
    default:
      // Any other space draws nothing, and the bank is left with no points.
      return 0;
  }
  // o is the number of pixels scrolled off the top of the span.
  const float o = std::trunc(static_cast<float>(s * level_fraction()));
  XPoint* points = reinterpret_cast<XPoint*>(b.curve);
  for (int i = 0; i < columns; ++i) {
    // Rows are clamped to the 16-bit range of XPoint coordinates. Rows outside the view are left
    // for X to clip.
    const float row = std::clamp(std::rint(scale * (top - v[i]) - o), -32768.0f, 32767.0f);
    points[i].x = static_cast<short>(i);
    points[i].y = static_cast<short>(row);
  }
  b.curve_points = columns;
  return columns;
}

// ---- overlays ----

GC band_gc() { return program_colors.xor_band_gc; }

// Drawn with XOR, so drawing the same cross twice restores the picture.
void draw_cross(Drawable d, int column, int row) {
  GC gc = band_gc();
  if (!gc) return;
  XDrawLine(the_display, d, gc, column, 0, column, view.height - 1);
  XDrawLine(the_display, d, gc, 0, row, view.width - 1, row);
}

// The column and row bands between two points, XOR-filled so that their
// intersection stays clear.
void xor_band(Drawable d, int x1, int y1, int x2, int y2) {
  GC gc = view.delta_gc ? view.delta_gc : band_gc();
  if (!gc) return;
  const int xa = std::min(x1, x2), xb = std::max(x1, x2);
  const int ya = std::min(y1, y2), yb = std::max(y1, y2);
  if (xb > xa) XFillRectangle(the_display, d, gc, xa, 0, static_cast<unsigned>(xb - xa), static_cast<unsigned>(view.height));
  if (yb > ya) XFillRectangle(the_display, d, gc, 0, ya, static_cast<unsigned>(view.width), static_cast<unsigned>(yb - ya));
}

// The same shape as four rectangles around the intersection, for a fresh
// picture.
void fresh_band(Drawable d, int x1, int y1, int x2, int y2) {
  GC gc = view.delta_gc ? view.delta_gc : band_gc();
  if (!gc) return;
  const int xa = std::min(x1, x2), xb = std::max(x1, x2);
  const int ya = std::min(y1, y2), yb = std::max(y1, y2);
  auto fill = [&](int x, int y, int w, int h) {
    if (w > 0 && h > 0) XFillRectangle(the_display, d, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  };
  // The order is above, then below the intersection in the column band, then left and right of it
  // in the row band.
  fill(xa, 0, xb - xa, ya);
  fill(xa, yb, xb - xa, view.height - yb);
  fill(0, ya, xa, yb - ya);
  fill(xb, ya, view.width - xb, yb - ya);
}

// Bars at the harmonics and sub-harmonics of a fundamental, and the level
// line.
void draw_harmonic_bars(Drawable d, float bins, int row) {
  GC gc = band_gc();
  if (!gc || view.hz_zoom <= 0) return;
  // q is the fundamental in columns. p is the first column, shifted by the base frequency in
  // columns when the offset is not zero.
  const double q = bins / static_cast<double>(view.hz_zoom);
  double p = view.first_column;
  if (!frequency_offset_zero) p -= std::rint(-base_frequency * bins_per_hz) / view.hz_zoom;
  int columns[512];
  // At most 512 bars are drawn.
  const int n = average_harmonic_columns(q, p, view.width, !frequency_offset_zero, columns, 512);
  for (int i = 0; i < n; ++i) XDrawLine(the_display, d, gc, columns[i], 0, columns[i], view.height - 1);
  if (row >= 0 && row < view.height) XDrawLine(the_display, d, gc, 0, row, view.width - 1, row);
}

// fresh is true only over a just-painted picture, where the delta band is drawn as four
// rectangles.
void draw_overlay(Drawable d, bool fresh) {
  switch (view.cursor_mode) {
    case cursor_cross: draw_cross(d, view.cursor_column, view.cursor_row); break;
    case cursor_delta:
      if (fresh)
        fresh_band(d, view.cursor_column, view.cursor_row, view.drag_column, view.drag_row);
      else
        xor_band(d, view.cursor_column, view.cursor_row, view.drag_column, view.drag_row);
      break;
    case cursor_harmonic: draw_harmonic_bars(d, view.harmonic_bins, view.harmonic_row); break;
    default: break;
  }
}

void erase_tags() {
  erase_readout_tag(view.frequency_tag, 1);
  erase_readout_tag(view.level_tag, 1);
}

// Sets and places the frequency and level difference tags between the anchor and the point (x, y),
// then reports the same figures to the readouts elsewhere.
void show_delta_tags(int x, int y) {
  if (!drawable_now()) return;
  const Window w = XtWindow(view.plot.area);
  // The tags get their GC once, preferring the XOR white GC.
  if (!view.frequency_tag.gc) {
    GC gc = program_colors.xor_white_gc ? program_colors.xor_white_gc : band_gc();
    init_readout_tag(view.frequency_tag, w, gc);
    init_readout_tag(view.level_tag, w, gc);
  }
  view.frequency_tag.drawable = w;
  view.level_tag.drawable = w;
  const int xa = view.cursor_column, ya = view.cursor_row;
  // For example, 50 columns at Hz zoom 2 with 10 Hz per bin make 1000 Hz.
  const double hz = std::abs(xa - x) * static_cast<double>(view.hz_zoom) * hz_per_bin;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f Hz", hz);
  set_readout_tag_text(view.frequency_tag, text);
  double level = 0.0;
  const int rows = std::abs(ya - y);
  if (geometry.psd_units) {
    level = rows * psd_range() / span();
    std::snprintf(text, sizeof text, "%.3f PSD", level);
  } else {
    // For example, 100 rows over a span of 400 make 34 dB.
    level = rows * 136.0 / span();
    std::snprintf(text, sizeof text, "%.2f dB", level);
  }
  set_readout_tag_text(view.level_tag, text);
  // The two tags are given opposite sides of the point.
  const int left = x >= xa, below = y >= ya;
  place_readout_tag(view.frequency_tag, left, below, x, y, 0, view.width, 1, view.height - 2);
  place_readout_tag(view.level_tag, !left, !below, x, y, 0, view.width, 1, view.height - 2);
  show_delta_frequency_level(hz, level);
  show_frequency_range(xa, x, view.first_column, view.hz_zoom, 1);
}

// Removes the overlay by drawing it again with XOR, taking the delta tags off first.
void erase_overlay() {
  if (!drawable_now()) return;
  const Window w = XtWindow(view.plot.area);
  if (view.cursor_mode == cursor_delta) erase_tags();
  draw_overlay(w, false);
}

// ---- the picture ----

void average_draw_bank_label(Drawable d) {
  const int bank = average_destination.bank;
  if (!program_colors.background_gc) return;
  // The 40 by 14 label box is cleared even when no label follows.
  XFillRectangle(the_display, d, program_colors.background_gc, 0, 3, 40, 14);
  // A label is written only for a displayed destination bank whose GC exists.
  if (!average_banks[bank].display || !average_bank_looks[bank].gc) return;
  char text[16];
  std::snprintf(text, sizeof text, "F%d", bank + 1);
  XDrawString(the_display, d, average_bank_looks[bank].gc, 6, 15, text, static_cast<int>(std::strlen(text)));
  view.label_bank = bank;
}

int redraw_average() {
  if (!drawable_now()) return 0;
  // Workers may be adding to the destination: none in flight while it is
  // put in order and read.
  drain_pipeline();
  // Displayed banks marked invalid, with curve_points below 0, are rendered here. A pending result
  // returns -1 before anything is painted.
  for (int k = 0; k < average_bank_count; ++k)
    if (average_banks[k].display && average_banks[k].curve_points < 0 && render_average_bank(k) < 0) return -1;
  const Window w = XtWindow(view.plot.area);
  GC bg = program_colors.background_gc;
  if (!bg) return 0;
  // The target may be the window itself, in which case the copy below is skipped.
  const Drawable target = plot_pixmap_for(view.width, view.height, w);
  XFillRectangle(the_display, target, bg, 0, 0, static_cast<unsigned>(view.width), static_cast<unsigned>(view.height));
  GC grid = average_window_ui.grid_gc ? average_window_ui.grid_gc : program_colors.grey_gc;
  if (grid) {
    for (int i = 0; i < view.grid_column_count; ++i)
      XDrawLine(the_display, target, grid, view.grid_columns[i], 0, view.grid_columns[i], view.height);
    for (int i = 0; i < view.grid_row_count; ++i)
      XDrawLine(the_display, target, grid, 0, view.grid_rows[i], view.width, view.grid_rows[i]);
  }
  // Emptied so the readout drawn next counts as changed.
  view.last_readout[0] = '\0';
  average_draw_readout(target);
  for (int k = 0; k < average_bank_count; ++k) {
    const average_bank& b = average_banks[k];
    // XDrawLines needs at least two points.
    if (!b.display || b.curve_points <= 1 || !average_bank_looks[k].gc) continue;
    XDrawLines(the_display, target, average_bank_looks[k].gc, reinterpret_cast<XPoint*>(b.curve), b.curve_points,
               CoordModeOrigin);
  }
  if (view.cursor_mode == cursor_delta) {
    // The tags are drawn again over the new picture.
    view.frequency_tag.x = view.frequency_tag.y = -1;
    view.level_tag.x = view.level_tag.y = -1;
  }
  // Drawn after the curves so it lies on top, and in its fresh form because the picture has no
  // overlay yet.
  draw_overlay(target, true);
  if (target != w)
    XCopyArea(the_display, target, w, bg, 0, 0, static_cast<unsigned>(view.width), static_cast<unsigned>(view.height),
              0, 0);
  if (view.cursor_mode == cursor_delta) show_delta_tags(view.drag_column, view.drag_row);
  // average_new_data reads this flag to redraw once after an update even when not collecting.
  average_window_state.readout_refresh = 0;
  return 1;
}

// ---- pointer and cursors ----

void average_set_mouse(int x, int y) {
  // mouse_x is the pointer x, one more than the column it stands for. Callers subtract 1 to get
  // the column.
  view.mouse_x = std::clamp(x, 0, std::max(0, view.width));
  view.mouse_y = std::clamp(y, 0, std::max(0, view.height));
  if (view.rulers.shown && drawable_now()) ruler_pair_set_markers(view.rulers, view.mouse_x, view.mouse_y);
  // The readout goes straight to the window, except when collecting during fast recording.
  if (!(fast_recording() && average_collecting()) && drawable_now()) average_draw_readout(XtWindow(view.plot.area));
}

bool piano_keys_shown() {
  Widget shell = shell_table[shell_piano_keys];
  if (shell == nullptr || !XtIsRealized(shell)) return false;
  XWindowAttributes a;
  // True only when the piano keys shell is realized and viewable.
  return XGetWindowAttributes(the_display, XtWindow(shell), &a) && a.map_state == IsViewable;
}

void erase_external_cursor() {
  if (view.spectro_marked) {
    view.spectro_marked = 0;
    // Only the cross-hair this window set; a mode the user chose there stays.
    if (spectro_mouse.mode == 1) spectro_erase_cursor();
  }
  if (!view.piano_marked) return;
  view.piano_marked = 0;
  piano_show_frequency(-1, 0);
}

void average_cursor_move(int x, int y) {
  if (!drawable_now()) return;
  const Window w = XtWindow(view.plot.area);
  if (view.cursor_mode == cursor_cross) {
    // The caller has already erased the old cross, so this draws only the new one.
    draw_cross(w, x, y);
    view.cursor_column = x;
    view.cursor_row = y;
  } else if (view.cursor_mode == cursor_delta) {
    // Only the difference between the old and the new band changes.
    xor_band(w, view.cursor_column, view.cursor_row, view.drag_column, view.drag_row);
    xor_band(w, view.cursor_column, view.cursor_row, x, y);
    show_delta_tags(x, y);
  }
  view.drag_column = x;
  view.drag_row = y;
  // For example, column 10 with first column 90 at Hz zoom 4 is bin 400.
  const int bin = (x + view.first_column) * view.hz_zoom;
  // The spectrogram's cursor is moved only when its mouse mode is 0 or when this window set it
  // last.
  if (spectro_window.visible && (spectro_mouse.mode == 0 || view.spectro_marked)) {
    spectro_set_cursor(bin, static_cast<int>(std::lround(db_at_row(y))), 1);
    view.spectro_marked = 1;
  }
  if (piano_keys_shown()) {
    piano_show_frequency(bin, 1);
    view.piano_marked = 1;
  }
}

void set_pointer_shape(int cross) {
  if (!drawable_now()) return;
  static Cursor crosshair = 0;
  if (cross) {
    // Created once and kept for all later calls.
    if (!crosshair) crosshair = XCreateFontCursor(the_display, XC_crosshair);
    XDefineCursor(the_display, XtWindow(view.plot.area), crosshair);
  } else {
    XUndefineCursor(the_display, XtWindow(view.plot.area));
  }
}

void start_delta(int x, int y) {
  erase_overlay();
  view.cursor_mode = cursor_delta;
  // The drag starts at the anchor, so the first erase in average_cursor_move meets an empty band
  // and draws nothing.
  view.drag_column = view.cursor_column;
  view.drag_row = view.cursor_row;
  (void)x;
  (void)y;
  average_cursor_move(x, y);
}

// Types: ButtonPress, ButtonRelease, MotionNotify, or a Shift keysym.
void average_mouse(long type, unsigned state, int x, int y) {
  // A Shift key arrives as its keysym in type.
  const bool shift_key = type == XK_Shift_L || type == XK_Shift_R;
  switch (view.cursor_mode) {
    case cursor_none:
      // A press starts a cross at the pointer. With Shift held, it turns straight into a delta
      // band anchored there.
      if (type == ButtonPress) {
        view.cursor_mode = cursor_cross;
        set_pointer_shape(1);
        view.cursor_column = x;
        view.cursor_row = y;
        average_cursor_move(x, y);
        if (state & ShiftMask) start_delta(x, y);
      } else if (type == MotionNotify) {
        average_set_mouse(x, y);
      }
      break;
    case cursor_cross:
      if (type == MotionNotify) {
        erase_overlay();
        erase_external_cursor();
        average_set_mouse(x, y);
        // The cross follows the clamped pointer at column mouse_x - 1.
        average_cursor_move(view.mouse_x - 1, view.mouse_y);
      } else if (shift_key) {
        // Pressing Shift while a cross is shown anchors a delta band at the cross.
        start_delta(x, y);
      } else if (type == ButtonRelease) {
        average_cancel_drag(1);
      }
      break;
    case cursor_delta:
      if (type == ButtonPress) {
        // A press during a band only restores the plain pointer.
        set_pointer_shape(0);
      } else if (type == ButtonRelease) {
        average_cancel_drag(1);
      } else if (type == MotionNotify) {
        erase_tags();
        average_set_mouse(x, y);
        average_cursor_move(view.mouse_x - 1, view.mouse_y);
      }
      break;
    default:
      break;
  }
}

// ---- scrolling and zoom ----

void average_scroll(int axis, int value) {
  view.last_readout[0] = '\0';
  // 38 is the vertical, level bar, as bar_cb passes it. Every other axis scrolls columns.
  if (axis == 38) {
    // Stored without clamping. Every caller in this file passes a value already in range.
    view.vertical_value = value;
    average_window_state.zoom[3] = value;
    update_average_window({.db_axis = true});
  } else {
    view.first_column = value;
    view.end_column = value + view.width;
    average_window_state.zoom[2] = value;
    average_window_state.first_visible_bin = value * view.hz_zoom;
    update_average_window({.hz_axis = true});
  }
}

// Left and Right move 10 columns per count, and Up and Down move one increment. Home, End, Prior
// and Next move the levels, or the columns when Shift is held. Home without Shift goes to the top,
// the largest value, and End goes to 0.
void average_scroll_key(KeySym key, unsigned state, int count) {
  const bool shift = (state & ShiftMask) != 0;
  const int visible = visible_columns();
  const int last_column = std::max(0, visible - view.width);
  const int last_value = vertical_range - slider_size();
  bool across = false;
  int target = 0;
  switch (key) {
    case XK_Left: across = true; target = view.first_column - 10 * count; break;
    case XK_Right: across = true; target = view.first_column + 10 * count; break;
    case XK_Up: target = view.vertical_value + count * increment(); break;
    case XK_Down: target = view.vertical_value - count * increment(); break;
    case XK_Home: across = shift; target = shift ? 0 : last_value; break;
    case XK_End: across = shift; target = shift ? last_column : 0; break;
    case XK_Prior:
      across = shift;
      target = shift ? view.first_column - view.width : view.vertical_value + slider_size();
      break;
    case XK_Next:
      across = shift;
      target = shift ? view.first_column + view.width : view.vertical_value - slider_size();
      break;
    default: return;
  }
  if (across) {
    target = std::clamp(target, 0, last_column);
    // Nothing happens when all columns fit or the target is where the view already is.
    if (view.width >= visible || target == view.first_column) return;
    // Moved here because a key, not the bar, changed the position.
    if (view.plot.hbar) move_scroll_bar_slider(view.plot.hbar, target);
    average_scroll(39, target);
  } else {
    target = std::clamp(target, 0, last_value);
    // Levels scroll only while the vertical bar is shown, which is when dB zoom is above 1.
    if (!view.plot.vbar_shown || target == view.vertical_value) return;
    if (view.plot.vbar) move_scroll_bar_slider(view.plot.vbar, target);
    average_scroll(38, target);
  }
}

// Returns the neighbour of current in the table. For example, in the Hz table 4 goes up to 8, and
// 64 going up stays 64. A value not in the table is returned unchanged.
int step_factor(const int* table, int count, int current, int up) {
  int i = 0;
  while (i < count && table[i] != current) ++i;
  if (i == count) return current;
  i = std::clamp(i + (up ? 1 : -1), 0, count - 1);
  return table[i];
}

void set_hz_zoom(int z) {
  if (z == view.hz_zoom) return;
  average_cancel_drag(1);
  // Keeps the same bins at the left edge. Column 100 at zoom 2, which is bin 200, becomes column
  // 50 at zoom 4.
  view.first_column = view.first_column * view.hz_zoom / z;
  view.hz_zoom = z;
  view.hz_zoom_changed = 1;
  // resize_shell refines this width afterwards, because hz_zoom_changed is set.
  view.width = std::min(visible_columns(), plot_width_max);
  update_average_window({.layout = true, .refit = true, .title = true, .hz_axis = true});
  menu_sensitivity();
}

void set_db_zoom(int z) {
  if (z == view.db_zoom) return;
  average_cancel_drag(1);
  view.db_zoom = z;
  update_average_window({.layout = true, .refit = true, .title = true, .db_axis = true});
  menu_sensitivity();
}

void set_rulers_shown(int shown) {
  // A false return means nothing changed, so no update follows.
  if (!ruler_pair_show(view.rulers, view.plot.area, view.ruler_toggle, shown)) return;
  update_average_window({.layout = true, .refit = true, .hz_axis = true, .db_axis = true});
}

void rulers_timeout(XtPointer data, XtIntervalId*) {
  forget_shared_timeout();
  set_rulers_shown(data_int(data));
}

void request_rulers(int shown) {
  // The change is made later, from a timeout, not inside the key or menu callback that asked for
  // it.
  add_shared_timeout(rulers_timeout, int_data(shown));
}

// Paste: the selection when the spectrogram has one, else everything loaded.
// The auto-drift search still takes every transform ending in the range:
// its marks for rates beyond the search were set on those.
void paste_whole() {
  if (!paused) return;
  int start = 0, end = 0;
  // The third argument is false whenever auto drift is on.
  if (get_operation_windows(&start, &end, !drift_settings.auto_drift)) average_paste_range(start, end, 0);
}

}  // namespace

// Ends any cursor, pops the shell down, and records in the settings that the window is closed.
void close_average_window() {
  average_cancel_drag(1);
  if (average_window_ui.shell) XtPopdown(average_window_ui.shell);
  average_window_state.placement.shown = 0;
  average_window_state.open = 0;
}

namespace {

// Left: the next smaller Hz factor; Right: the next larger.
void average_hz_zoom_key(KeySym key) { set_hz_zoom(step_factor(hz_zooms, 7, view.hz_zoom, key == XK_Right)); }
// Up: the next larger dB factor; Down: the next smaller.
void average_db_zoom_key(KeySym key) { set_db_zoom(step_factor(db_zooms, 14, view.db_zoom, key == XK_Up)); }

// F1..F12 (n 1..12): alone the bank becomes the destination; with the
// accelerator modifier alone its curve is shown or hidden.
void average_bank_key(int n, unsigned state) {
  const int bank = n - 1;
  // Every other modifier combination only refreshes the menu.
  const int mods = classify_modifiers(state);
  if (mods == 2)
    average_display_cb(bank, !average_banks[bank].display);
  else if (mods == 0)
    average_destination_cb(bank);
  menu_sensitivity();
}

void average_key_press(XEvent* event) {
  if (event->type != KeyPress) return;
  KeySym key = XLookupKeysym(&event->xkey, 0);
  // These two keysym values are treated as F11 and F12.
  if (key == 0x1005ff10) key = XK_F11;
  if (key == 0x1005ff11) key = XK_F12;
  const unsigned state = event->xkey.state;
  const int mods = classify_modifiers(state);
  // Classes 2 and 3 count as the accelerator for every key except the F keys.
  const bool accel = mods == 2 || mods == 3;
  // Function keys go to the banks whatever modifiers are held.
  if (key >= XK_F1 && key <= XK_F12) {
    average_bank_key(static_cast<int>(key - XK_F1) + 1, state);
    return;
  }
  if (accel) {
    switch (key) {
      case XK_Delete: clear_average_banks(1); return;
      // D sets the drift from the bin column under the pointer.
      case XK_d: case XK_D: average_drift_from_mouse(view.mouse_x - 1 + view.first_column); return;
      case XK_r: case XK_R: request_rulers(!view.rulers.shown); return;
      case XK_Left: case XK_Right: average_hz_zoom_key(key); return;
      case XK_Up: case XK_Down: average_db_zoom_key(key); return;
      case XK_w: case XK_W: close_average_window(); return;
      default: break;
    }
    // Accelerator keys not handled here go to the shared shortcut handler.
    handle_shortcut_key(state, key, 0, 0);
    return;
  }
  switch (key) {
    case XK_Delete: clear_average_banks(0); return;
    case XK_space:
    case XK_Return:
      // Space and Return start or stop collecting only while recording.
      if (recording) average_start_stop();
      return;
    case XK_Home: case XK_Left: case XK_Up: case XK_Right: case XK_Down: case XK_Prior: case XK_Next: case XK_End:
      average_scroll_key(key, state, 1);
      return;
    case XK_Print: case XK_F22: capture_window_png(average_window_ui.shell, "average"); return;
    // The Shift keysym is passed as the event type, at the pointer's column.
    case XK_Shift_L: case XK_Shift_R: average_mouse(static_cast<long>(key), state, view.mouse_x - 1, view.mouse_y); return;
    default: break;
  }
  handle_shortcut_key(state, key, 0, 1);
}

void average_key(Widget, XtPointer, XEvent* event, Boolean*) { average_key_press(event); }

// Modifier class 0 scrolls the levels by four increments. Class 1 scrolls 40 columns, class 2
// steps the dB zoom, and any other class steps the Hz zoom, with wheel up giving the smaller
// factor.
void wheel(int up, unsigned state) {
  switch (classify_modifiers(state)) {
    case 0: average_scroll_key(up ? XK_Up : XK_Down, 0, 4); break;
    case 1: average_scroll_key(up ? XK_Left : XK_Right, 0, 4); break;
    case 2: set_db_zoom(step_factor(db_zooms, 14, view.db_zoom, up)); break;
    default: set_hz_zoom(step_factor(hz_zooms, 7, view.hz_zoom, !up)); break;
  }
}

void average_mousing_around(Widget, XtPointer data, XEvent* event, Boolean*) {
  // data carries the axis: 38 or 39 when the handler sits on a scroll bar.
  const int axis = data_int(data);
  const bool bar = axis == 38 || axis == 39;
  switch (event->type) {
    case KeyPress:
      average_key_press(event);
      break;
    case KeyRelease:
      handle_key_release(event);
      break;
    case ButtonPress:
      if (event->xbutton.button == Button1) {
        // A press uses the stored pointer position, not the event's coordinates.
        average_mouse(ButtonPress, event->xbutton.state, view.mouse_x - 1, view.mouse_y);
      } else if (event->xbutton.button == Button2) {
        if (paused)
          paste_whole();
        else if (recording)
          average_start_stop();
      }
      break;
    case ButtonRelease:
      // Events that scroll_bar_event_to_area handles for a bar go no further.
      if (bar && scroll_bar_event_to_area(axis, event, view.width, view.height, 0)) break;
      if (event->xbutton.button == Button4 || event->xbutton.button == Button5)
        wheel(event->xbutton.button == Button4, event->xbutton.state);
      else if (event->xbutton.button == Button1)
        average_mouse(ButtonRelease, event->xbutton.state, event->xbutton.x, event->xbutton.y);
      break;
    case MotionNotify:
      if (bar && scroll_bar_event_to_area(axis, event, view.width, view.height, 0)) break;
      average_mouse(MotionNotify, event->xmotion.state, event->xmotion.x, event->xmotion.y);
      break;
    default:
      std::fprintf(stderr, "average_mousing_around default %d\n", event->type);
  }
}

void ruler_events(Widget w, XtPointer data, XEvent* event, Boolean* cont) {
  // Parenthesised: the spectro window's handler of the same name is not meant.
  (average_mousing_around)(w, data, event, cont);
}

void bar_cb(Widget w, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmScrollBarCallbackStruct*>(call);
  if (!cbs) return;
  // Any scroll ends a cursor first, because the XOR overlays sit at plot positions that the new
  // picture moves.
  average_cancel_drag(1);
  average_scroll(w == view.plot.vbar ? 38 : 39, cbs->value);
}

// No flags are given, so only the redraw and ruler refresh run.
void draw_exposed() { update_average_window({}); }

void refit(int width, int height) {
  if (width == view.width && height == view.height) return;
  average_cancel_drag(1);
  // A zero or oversize size is dropped once the drag is ended, and the view keeps its old size.
  if (width == 0 || height == 0 || width > plot_width_max || height > plot_width_max) return;
  const int border = plot_border_thickness(view.plot.vbar_shown, view.rulers.shown);
  const int old_width = view.width;
  view.width = width;
  view.height = height;
  // A plot wider than its columns and half the screen, at an Hz zoom above 1, drops to the largest
  // factor up to bins / screen_width - 1. For example, 8192 bins on a 1920-pixel screen give 3, so
  // zoom 2.
  if (view.width > visible_columns() && view.width > screen_width / 2 && view.hz_zoom > 1) {
    const int limit = std::max(1, bins_now() / std::max(1, screen_width) - 1);
    int z = 1;
    for (int f : hz_zooms)
      if (f <= limit) z = f;
    view.first_column = view.first_column * view.hz_zoom / z;
    view.hz_zoom = z;
  }
  // max_width grows with a wider plot, and shrinks when the plot is made narrower than its
  // columns.
  if (width + border > view.max_width || (width < old_width && width < visible_columns()))
    view.max_width = width + border;
  // Refit: a scroll bar that comes or goes takes its room from the plot.
  update_average_window({.layout = true, .refit = true, .title = true, .hz_axis = true, .db_axis = true});
  menu_sensitivity();
}

// ---- popup menu ----

bool set_now(XtPointer call) {
  auto* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
  // Null call data counts as set, so direct calls act as "on".
  return cbs == nullptr || cbs->set;
}

// Brings every toggle and sensitive state in the menu in line with the current state. It does
// nothing for widgets not built yet.
void menu_sensitivity() {
  const int action = average_window_state.timer;
  // The last bank menu is sensitive only for timer actions from average_timer_shift on.
  if (view.last_bank_menu) XtSetSensitive(view.last_bank_menu, action >= average_timer_shift);
  if (view.duration_menu)
    XtSetSensitive(view.duration_menu, average_destination.decay || action != 0 || average_window_state.auto_save);
  set_toggle(view.autosave_toggle, average_window_state.auto_save);
  for (int k = 0; k < average_bank_count; ++k) {
    set_toggle(view.destination_toggles[k], k == average_destination.bank);
    set_toggle(view.display_toggles[k], average_banks[k].display);
  }
  for (int i = 0; i < 7; ++i) set_toggle(view.hz_toggles[i], hz_zooms[i] == view.hz_zoom);
  if (view.reduction_menu) XtSetSensitive(view.reduction_menu, view.hz_zoom > 1);
  for (int k = 0; k < 5; ++k) set_toggle(view.reduction_toggles[k], k == geometry.reduction_mode);
  for (int m = 0; m < input_mapping_max; ++m) set_toggle(view.channel_toggles[m], m == average_destination.channel);
  for (int i = 0; i < 14; ++i) set_toggle(view.db_toggles[i], db_zooms[i] == view.db_zoom);
}

void start_cb(Widget, XtPointer, XtPointer) { average_start_stop(); }
void paste_cb(Widget, XtPointer, XtPointer) { paste_whole(); }
void decay_cb(Widget, XtPointer, XtPointer call) {
  average_decay_cb(set_now(call));
  menu_sensitivity();
}
void timer_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  average_timer_cb(data_int(data));
  menu_sensitivity();
}
void last_bank_cb(Widget, XtPointer data, XtPointer call) {
  if (set_now(call)) average_last_bank_cb(data_int(data));
}
void duration_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  average_duration_cb(data_int(data));
  menu_sensitivity();
}
void autosave_cb(Widget, XtPointer, XtPointer call) {
  average_autosave_cb(set_now(call));
  menu_sensitivity();
}
// Non-null data clears all banks; null clears the destination only.
void clear_cb(Widget, XtPointer data, XtPointer) { clear_average_banks(data != nullptr); }
void autoclear_cb(Widget, XtPointer, XtPointer call) { average_autoclear_cb(set_now(call)); }
void destination_menu_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  average_destination_cb(data_int(data));
  menu_sensitivity();
}
void display_menu_cb(Widget, XtPointer data, XtPointer call) {
  average_display_cb(data_int(data), set_now(call));
}
void hz_cb(Widget, XtPointer data, XtPointer call) {
  if (set_now(call)) set_hz_zoom(data_int(data));
}
void hz_step_cb(Widget, XtPointer data, XtPointer) {
  set_hz_zoom(step_factor(hz_zooms, 7, view.hz_zoom, data != nullptr));
}
void db_cb(Widget, XtPointer data, XtPointer call) {
  if (set_now(call)) set_db_zoom(data_int(data));
}
void db_step_cb(Widget, XtPointer data, XtPointer) {
  set_db_zoom(step_factor(db_zooms, 14, view.db_zoom, data != nullptr));
}
void close_menu_cb(Widget, XtPointer, XtPointer) { close_average_window(); }
void ruler_cb(Widget, XtPointer, XtPointer call) { request_rulers(set_now(call) ? 1 : 0); }

void channel_menu_cb(Widget, XtPointer data, XtPointer call) {
  if (set_now(call)) average_channel_cb(data_int(data));
}

void reduction_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  const int mode = data_int(data);
  set_reduction_mode(mode);
  // The spectrogram's menu shows the same shared mode.
  if (mode < reduction_item_count && spectro_popup_items.reductions[mode])
    XmToggleButtonSetState(spectro_popup_items.reductions[mode], True, True);
  // A title update also invalidates every curve through update_average_window.
  update_average_window({.title = true});
}

void build_menu(Widget parent) {
  using enum entry_kind;
  Widget menu = create_popup_menu(parent);
  view.menu = menu;
  Widget collect = create_cascade_menu("Collect", menu, 0);
  view.start_item = menu_pb_accel("Start", collect, start_cb, nullptr, push_button, "Space");
  view.paste_item = menu_pb_accel("Paste", collect, paste_cb, nullptr, push_button, "Button2");
  view.decay_toggle = menu_pb("decay", collect, decay_cb, nullptr, n_of_many);
  set_toggle(view.decay_toggle, average_destination.decay);
  Widget timer = create_cascade_menu("timer", collect, 1);
  const char* const actions[] = {"off", "stop", "clear", "shift bank", "rotate bank"};
  for (int a = 0; a < 5; ++a) {
    // Separators go before "stop" and before "shift bank".
    if (a == 1 || a == 3) add_separator(timer);
    set_toggle(menu_pb(actions[a], timer, timer_cb, int_data(a), one_of_many), a == average_window_state.timer);
  }
  add_separator(timer);
  Widget cascade = nullptr;
  Widget last_menu = create_cascade_menu_with_button("last bank", timer, 1, &cascade);
  view.last_bank_menu = cascade;
  // Starts at 1, so only banks from F2 up are offered as the last bank.
  for (int k = 1; k < average_bank_count; ++k) {
    char accel[8];
    std::snprintf(accel, sizeof accel, "F%d", k + 1);
    Widget e = menu_pb_pixmap(average_bank_looks[k].swatch, 0, last_menu, last_bank_cb,
                              int_data(k), one_of_many, accel);
    set_toggle(e, k == average_window_state.last_bank);
  }
  Widget duration_cascade = nullptr;
  Widget durations = create_cascade_menu_with_button("duration", collect, 1, &duration_cascade);
  view.duration_menu = duration_cascade;
  for (int d : duration_table) {
    // Duration 0 gets no item.
    if (d == 0) continue;
    if (d == -25 || d == 1 || d == 60 || d == 3600) add_separator(durations);
    set_toggle(menu_pb_duration(durations, duration_cb, d, one_of_many, 1), d == average_window_state.duration);
  }
  menu_pb("open file", collect, window_links.open_spectrum_file_dialog, int_data(1), push_button);
  menu_pb("save file as ...", collect, window_links.open_spectrum_file_dialog, int_data(2), push_button);
  view.autosave_toggle = menu_pb("auto save", collect, autosave_cb, nullptr, n_of_many);
  Widget clear = create_cascade_menu("Clear", menu, 0);
  menu_pb_accel("destination", clear, clear_cb, nullptr, push_button, "Delete");
  menu_pb_accel("All", clear, clear_cb, int_data(1), push_button, accelerator_label("Delete"));
  add_separator(clear);
  set_toggle(menu_pb("auto clear", clear, autoclear_cb, nullptr, n_of_many), average_window_state.auto_clear);
  view.ruler_toggle = menu_pb_accel("ruler", menu, ruler_cb, nullptr, n_of_many, accelerator_label("R"));
  set_toggle(view.ruler_toggle, view.rulers.shown);
  Widget channel = create_cascade_menu("channel", menu, 1);
  // Up to three groups of per_group mappings, with per_group kept within 1 to 3, and no more than
  // input_mapping_max.
  const int per_group = std::clamp(geometry.mappings_per_group, 1, 3);
  for (int m = 0; m < std::min(input_mapping_max, 3 * per_group); ++m) {
    if (m > 0 && m % per_group == 0) add_separator(channel);
    view.channel_toggles[m] = menu_pb(mapping_position_label(m), channel, channel_menu_cb, int_data(m), one_of_many);
    set_toggle(view.channel_toggles[m], m == average_destination.channel);
  }
  Widget destination = create_cascade_menu("destination", menu, 1);
  Widget display = create_cascade_menu("display", menu, 0);
  for (int k = 0; k < average_bank_count; ++k) {
    char accel[8];
    std::snprintf(accel, sizeof accel, "F%d", k + 1);
    view.destination_toggles[k] = menu_pb_pixmap(average_bank_looks[k].swatch, 0, destination, destination_menu_cb,
                                                 int_data(k), one_of_many, accel);
    view.display_toggles[k] = menu_pb_pixmap(average_bank_looks[k].swatch, 0, display, display_menu_cb, int_data(k),
                                             n_of_many, accelerator_label(accel));
  }
  Widget hz = create_cascade_menu("Hz scaling", menu, 1);
  // A null step means down the table: zoom in is the smaller Hz factor.
  menu_pb_accel("zoom in", hz, hz_step_cb, nullptr, push_button, accelerator_label("Left"));
  menu_pb_accel("zoom out", hz, hz_step_cb, int_data(1), push_button, accelerator_label("Right"));
  add_separator(hz);
  for (int i = 0; i < 7; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "%dX", hz_zooms[i]);
    view.hz_toggles[i] = menu_pb(label, hz, hz_cb, int_data(hz_zooms[i]), one_of_many);
  }
  add_separator(hz);
  Widget reduction_cascade = nullptr;
  Widget reduction = create_cascade_menu_with_button("reduction", hz, 1, &reduction_cascade);
  view.reduction_menu = reduction_cascade;
  const char* const reductions[] = {"pick minimum", "pick maximum", "min max pair", "average", "summation"};
  for (int k = 0; k < 5; ++k) {
    view.reduction_toggles[k] = menu_pb(reductions[k], reduction, reduction_cb, int_data(k), one_of_many);
    if (k == 2) {
      // No pair of points per column in a curve.
      if (view.reduction_toggles[k]) XtSetSensitive(view.reduction_toggles[k], False);
      add_separator(reduction);
    }
  }
  Widget db = create_cascade_menu("dB scaling", menu, 1);
  // For dB, a non-null step means up the table: zoom in is the larger factor.
  menu_pb_accel("zoom in", db, db_step_cb, int_data(1), push_button, accelerator_label("Up"));
  menu_pb_accel("zoom out", db, db_step_cb, nullptr, push_button, accelerator_label("Down"));
  add_separator(db);
  for (int i = 0; i < 14; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "%dX", db_zooms[i]);
    view.db_toggles[i] = menu_pb(label, db, db_cb, int_data(db_zooms[i]), one_of_many);
  }
  menu_pb_accel("Close", menu, close_menu_cb, nullptr, push_button, accelerator_label("W"));
  menu_sensitivity();
}

// The per-line redraw runs only while some of the window can be seen; it
// is drawn again when it comes back into view.
void visibility_handler(Widget, XtPointer, XEvent* event, Boolean*) {
  // The window is redrawn in full when visibility_cb reports a change and the window is mapped.
  if (visibility_cb(event, &view.visible, &view.unmapped) && !view.unmapped) update_average_window({});
}

// The window shows what the model asked for, in the order the model's
// steps asked it: a drag ended first (over the old picture), then the
// update, the buttons, and the new live lines.
void refresh_average_view(view_states) {
  // The request is copied and cleared before anything runs, so requests raised meanwhile wait for
  // the next call.
  average_view_request_record r = average_view_request;
  average_view_request = {};
  if (r.cancel_drag) average_cancel_drag(1);
  // Another spectrum rate: the banks were cleared, the frequency axis (and
  // in PSD units the level axis) is laid out for the new bins.
  if (r.rate) {
    r.update = 1;
    r.hz_axis = 1;
    if (geometry.psd_units) r.db_axis = 1;
  }
  if (r.update)
    update_average_window({.layout = r.layout != 0,
                           .refit = r.refit != 0,
                           .title = r.title != 0,
                           .hz_axis = r.hz_axis != 0,
                           .db_axis = r.db_axis != 0});
  if (r.buttons) update_average_buttons();
  // Only one runs per call, and new data takes precedence over a search result.
  if (r.new_data)
    average_new_data();
  else if (r.searched)
    average_searched();
}

}  // namespace

Widget build_average_window(Widget shell) {
  const average_window_record& s = average_window_state;
  view.hz_zoom = 1;
  // A saved zoom is used only when it is a table entry; otherwise the zoom is 1.
  for (int z : hz_zooms)
    if (s.zoom[0] == z) view.hz_zoom = z;
  view.db_zoom = 1;
  for (int z : db_zooms)
    if (s.zoom[1] == z) view.db_zoom = z;
  view.first_column = s.zoom[2] > 0 ? s.zoom[2] : 0;
  view.saved_first = view.first_column / 2;
  // Capped at 2048 here. layout then clamps it to the slider's range.
  view.vertical_value = s.zoom[3] > 0 ? std::min(s.zoom[3], vertical_range) : 0;
  view.width = s.placement.width;
  // Falls back to 410 when no height was saved or the saved one exceeds 2048.
  view.height = s.placement.height > 0 && s.placement.height <= plot_width_max ? s.placement.height : 410;
  init_average_bank_colors();
  average_window_ui.shell = shell;
  // refresh_average_view runs when average_data changes.
  register_view({"average", bits(view_state::average_data), refresh_average_view});
  create_scrolled_plot(view.plot, shell, view.width, view.height, "a_horizontal_scroll_bar", "a_vertical_scroll_bar",
                       vertical_range, true);
  view.ruler_context.owner = &view;
  ruler_pair_create(view.rulers, view.plot.form, view.plot.area, ruler_events, std::max(1, view.width), view.height, 1);
  view.rulers.horizontal.context = &view.ruler_context;
  view.rulers.vertical.context = &view.ruler_context;
  // layout fits the width before resize_shell sizes the shell from it.
  layout();
  resize_shell();
  return nullptr;
}

// Installs what needs the X window: event handlers, the delta band GC and the popup menu.
void average_window_realized(Widget shell) {
  ruler_pair_add_callbacks(view.rulers);
  add_plot_event_timers(view.plot, draw_exposed, refit, true);
  XtAddEventHandler(view.plot.area, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                    KeyReleaseMask, False, average_mousing_around, nullptr);
  XtAddEventHandler(shell, KeyPressMask, False, average_key, nullptr);
  XtAddEventHandler(shell, VisibilityChangeMask | StructureNotifyMask, False, visibility_handler, nullptr);
  add_plot_bar_handlers(view.plot, bar_cb, bar_cb, average_mousing_around);
  // The delta band: grey XOR.
  XGCValues values;
  values.function = GXxor;
  values.foreground = 0;
  values.graphics_exposures = False;
  {
    XColor grey{};
    grey.red = grey.green = grey.blue = 0x6000;
    grey.flags = DoRed | DoGreen | DoBlue;
    // If the grey cannot be allocated, the foreground stays 0.
    if (XAllocColor(the_display, app_colormap, &grey)) values.foreground = grey.pixel;
  }
  view.delta_gc = XCreateGC(the_display, XtWindow(view.plot.area), GCFunction | GCForeground | GCGraphicsExposures, &values);
  build_menu(view.plot.area);
}

void average_window_opened(window_opening) {
  average_window_state.open = 1;
  average_window_ui.drawable = view.plot.area ? XtWindow(view.plot.area) : 0;
  average_sync_channel({.realloc_auto = true});
  // The destination gets a buffer when it has none.
  if (average_banks[average_destination.bank].buffer == nullptr) average_bank_prepare(average_destination.bank, 0, 1);
  update_average_window({.layout = true, .refit = true, .title = true, .hz_axis = true, .db_axis = true});
  update_average_buttons();
  update_grab_average_sensitivity();
}

void open_average_window(Widget w, XtPointer, XtPointer) { open_window_entry(window_average, w, nullptr); }

int average_scroll_bar_height() { return view.plot.hbar_shown ? bar_thickness : 0; }

// The order matters. layout fixes the width and first column before the axes read them, the shell
// follows the layout, and the axes come before the redraw so the grid is current. Any geometry or
// title change invalidates every curve, with -1, so the redraw renders them all again.
int update_average_window(average_update u) {
  if (average_window_ui.shell == nullptr) return 0;
  if (u.layout) {
    layout();
    if (u.refit) resize_shell();
    ensure_scratch_pixmaps();
  }
  if (u.layout || u.hz_axis) frequency_axis();
  if (u.layout || u.db_axis) level_axis();
  if (u.title) update_average_title();
  if (u.layout || u.refit || u.title || u.hz_axis || u.db_axis) average_invalidate_curve(-1);
  average_window_state.readout_refresh = 1;
  // During fast recording the redraw is left to average_new_data.
  if (!fast_recording()) redraw_average();
  if (drawable_now()) ruler_pair_refresh(view.rulers, u.layout, u.hz_axis, u.db_axis);
  return 1;
}

void update_average_title() {
  if (average_window_ui.shell == nullptr) return;
  char title[title_buffer_size];
  int n = std::snprintf(title, sizeof title, "average  %s destination=%d Hz=%dX dB=%dX",
                        average_collecting() ? "COLLECTING" : "", average_destination.bank + 1, view.hz_zoom,
                        view.db_zoom);
  // snprintf returns the untruncated length. Clamping it keeps the suffix inside the buffer.
  n = std::clamp(n, 0, static_cast<int>(sizeof title) - 1);
  append_title_suffix(title + n, 0, title + sizeof title);
  XtVaSetValues(average_window_ui.shell, XmNtitle, title, nullptr);
  menu_sensitivity();
}

void update_average_buttons() {
  if (view.start_item && view.paste_item) {
    XtSetSensitive(view.start_item, run_mode == run_mode_record);
    XtSetSensitive(view.paste_item, run_mode == run_mode_pause);
    // The Start item switches between Start and Stop only in record mode.
    if (run_mode == run_mode_record) set_label(view.start_item, average_collecting() ? "Stop" : "Start");
  }
  update_average_title();
}

void average_new_data() {
  // When the window is hidden or covered, only the measurement source is refreshed, and only while
  // collecting.
  if (!average_window_shown() || !view.visible) {
    if (measure_requests.average_source && average_collecting()) average_refresh_current();
    return;
  }
  // The destination is drawn again while collecting, or once after an update set readout_refresh.
  if (average_collecting() || average_window_state.readout_refresh) {
    average_invalidate_curve(average_destination.bank);
    redraw_average();
  }
}

// The deferred search's own picture, with no line to bring it: drawn and
// measured as new lines are, and the measurement windows follow.
void average_searched() {
  if (!average_window_shown() || !view.visible) {
    if (measure_requests.average_source) average_refresh_current();
    return;
  }
  average_invalidate_curve(average_destination.bank);
  // The measurement windows are flagged only when the redraw actually happened.
  if (redraw_average() > 0 && measure_requests.average_source) mark_changed(view_state::measurement_data);
}

void average_refresh_scales() {
  if (!average_window_shown()) return;
  // In PSD units the level axis depends on the scales, so it is rebuilt. In dB only the curves are
  // rendered again.
  if (geometry.psd_units) {
    update_average_window({.db_axis = true});
  } else {
    average_invalidate_curve(-1);
    redraw_average();
  }
}

void average_size_changed(int bins, int new_layout) {
  // Negative bins stand for a rate change.
  if (bins < 0) {
    average_rate_changed();
    return;
  }
  average_window_state.remembered_rate = spectrum_rate;
  if (new_layout) suspend_custom_equalization();
  if (average_window_ui.shell != nullptr) {
    // All banks are cleared, because their sums were made for the old bin count.
    clear_average_banks(1);
    view.width = std::min(visible_columns(), plot_width_max);
    update_average_window({.layout = true, .refit = true});
  }
}

void average_draw_readout(Drawable d) {
  if (!d || !program_colors.background_gc) return;
  const int x = view.mouse_x;
  // For example, mouse_x 11 with first column 90, Hz zoom 4, 10 Hz per bin and base 0 gives (10 +
  // 90) * 4 * 10 = 4000 Hz.
  const double hz = (x - 1 + view.first_column) * static_cast<double>(view.hz_zoom) * hz_per_bin + base_frequency;
  char text[96];
  char* end = format_frequency_readout(hz, text);
  const std::size_t room = sizeof text - static_cast<std::size_t>(end - text);
  if (geometry.psd_units) {
    const double p = psd_at_row(view.mouse_y);
    // Two blanks go before values under 10 in size, one before larger values.
    std::snprintf(end, room, "%s%+.3f PSD", std::fabs(p) < 10.0 ? "  " : " ", p);
  } else {
    // The dB below the top is shown as a negative level.
    std::snprintf(end, room, "  %7.2f dB", -db_at_row(view.mouse_y));
  }
  const bool changed = std::strcmp(text, view.last_readout) != 0;
  // The 153-pixel box at the right is cleared before the text is drawn.
  XFillRectangle(the_display, d, program_colors.background_gc, view.width - 153, 3, 153, 14);
  GC gc = program_colors.default_text_gc ? program_colors.default_text_gc : program_colors.foreground_gc;
  if (gc) XDrawString(the_display, d, gc, view.width - 153, 15, text, static_cast<int>(std::strlen(text)));
  average_draw_bank_label(d);
  // The measurement windows hear of the mouse bin only when the text changed.
  if (changed) {
    std::snprintf(view.last_readout, sizeof view.last_readout, "%s", text);
    measure_set_mouse_bin((x - 1 + view.first_column) * view.hz_zoom, view.hz_zoom, bins_now(), 0);
  }
}

void average_set_cursor(int bin, float db, int with_readout) {
  if (!drawable_now()) return;
  erase_overlay();
  view.cursor_mode = cursor_cross;
  // For example, bin 400 at Hz zoom 4 with first column 90 is column 10.
  view.cursor_column = bin / std::max(1, view.hz_zoom) - view.first_column;
  view.cursor_row = row_of_db(db);
  // The +1 follows the convention that mouse_x is one past the column.
  if (with_readout) average_set_mouse(view.cursor_column + 1, view.cursor_row);
  draw_cross(XtWindow(view.plot.area), view.cursor_column, view.cursor_row);
}

void average_erase_cursor() {
  if (view.cursor_mode == cursor_cross) erase_overlay();
  view.cursor_mode = cursor_none;
}

void average_set_harmonic_bars(float bins, float db, int with_readout, int with_bars) {
  if (!drawable_now()) return;
  if (view.cursor_mode != cursor_harmonic) erase_overlay();
  view.harmonic_row = row_of_db(db);
  view.cursor_mode = cursor_harmonic;
  // Without with_bars, the spacing already stored is kept.
  if (with_bars) view.harmonic_bins = bins;
  if (with_readout) {
    const double q = view.harmonic_bins / static_cast<double>(std::max(1, view.hz_zoom));
    double p = view.first_column;
    if (!frequency_offset_zero) p -= std::rint(-base_frequency * bins_per_hz) / std::max(1, view.hz_zoom);
    // The readout is put at the fundamental's column, q - p, plus one for the mouse_x convention.
    average_set_mouse(static_cast<int>(std::lrint(q - p + 1)), view.harmonic_row);
  }
  draw_harmonic_bars(XtWindow(view.plot.area), view.harmonic_bins, view.harmonic_row);
  average_window_state.harmonic_bars_shown = 1;
}

void average_erase_harmonic_bars(int) {
  if (view.cursor_mode == cursor_harmonic && drawable_now())
    draw_harmonic_bars(XtWindow(view.plot.area), view.harmonic_bins, view.harmonic_row);
  if (view.cursor_mode == cursor_harmonic) view.cursor_mode = cursor_none;
  average_window_state.harmonic_bars_shown = 0;
}

void average_cancel_drag(int also_external) {
  if (view.cursor_mode == cursor_none) return;
  const bool delta = view.cursor_mode == cursor_delta;
  erase_overlay();
  if (also_external) erase_external_cursor();
  view.cursor_mode = cursor_none;
  average_window_state.harmonic_bars_shown = 0;
  // After a band, the readout is drawn afresh and the mouse bin is reported again.
  if (delta && drawable_now()) {
    view.last_readout[0] = '\0';
    average_draw_readout(XtWindow(view.plot.area));
  }
  set_pointer_shape(0);
}

void draw_average_icon(Drawable pixmap) {
  if (!the_display || !pixmap) return;
  GC grid = program_colors.grey_gc;
  if (grid)
    for (int p : {10, 17, 24, 31, 38}) {
      XDrawLine(the_display, pixmap, grid, p, 10, p, 38);
      XDrawLine(the_display, pixmap, grid, 10, p, 38, p);
    }
  // Three wavy lines in the colours of banks 0, 9 and 6, spaced 6 pixels apart down the icon.
  const int banks[3] = {0, 9, 6};
  for (int c = 0; c < 3; ++c) {
    GC gc = average_bank_looks[banks[c]].gc;
    if (!gc) continue;
    XPoint pts[15];
    for (int i = 0; i < 15; ++i) {
      pts[i].x = static_cast<short>(10 + 2 * i);
      pts[i].y = static_cast<short>(20 + 6 * c + static_cast<int>(4.0 * std::sin(i * 0.6 + c)));
    }
    XDrawLines(the_display, pixmap, gc, pts, 15, CoordModeOrigin);
  }
}

// Draws nothing.
void draw_rpm_icon(Drawable) {}

int average_autosave_now() {
  return average_autosave_to(window_links.average_dialog_directory(), session.session_name);
}
