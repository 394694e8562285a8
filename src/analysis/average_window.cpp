/*
 * Plots average banks as curves of level against frequency in a Motif drawing area, with Hz and dB
 * zoom, a mouse readout and a popup menu. layout() turns the view's size, zoom and scroll into
 * visible columns and grid lines, and copies them into average_window_state. render_average_bank
 * then turns a bank's accumulator into XPoint rows in b.curve, and redraw_average paints
 * background, grid, readout and curves. Expose events are merged into one redraw on a 70 ms timer.
 * Menu and key callbacks call the average_* handlers and then menu_sensitivity so the toggles keep
 * up. Most changes go through update_average_window, which needs build_window to have run.
 */
#include "analysis/average_window.h"

#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/measurements.h"
#include "core/buffers.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/settings_file.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "core/state.h"
#include "display/color_maps.h"
#include "display/selection.h"
#include "dsp/fast_log.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/transform.h"
#include "engine/window_functions.h"
#include "files/file_dialogs.h"

// Per-bank look: its gc draws curves, labels and the icon, and its swatch marks the bank's menu
// entries.
average_bank_look average_bank_looks[average_bank_count];
average_window_handles average_window_ui;

namespace {

// Caps the plot width in layout and set_hz_zoom, and both sides of a resize in resize_cb and of
// the saved height in build_window.
constexpr int plot_width_max = 2048;
// Zoom steps for step_factor and the menu; the loops use 7 and 14 as their sizes, as do hz_toggles
// and db_toggles, so the arrays must keep these lengths.
constexpr int hz_zooms[] = {1, 2, 4, 8, 16, 32, 64};
constexpr int db_zooms[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128};

// The one window's view state. first_column and end_column count zoomed columns, not bins: the
// first visible bin is first_column * hz_zoom.
struct average_view {
  Widget form = nullptr;
  Widget area = nullptr;
  XtIntervalId expose_timer = 0;
  int width = 0, height = 0;  // plot
  int hz_zoom = 1;
  int db_zoom = 1;
  int first_column = 0, end_column = 0;
  // The slider height is 2048 / db_zoom, and layout keeps this value in 0..2048 minus that height.
  // The largest value shows the top of the level range.
  int vertical_value = 0;  // 0..2048, maximum on top
  int mouse_x = 0, mouse_y = 0;
  int label_bank = -1;
  // Both grid arrays hold at most 100 entries; layout stops filling them there.
  int grid_columns[100] = {}, grid_column_count = 0;
  int grid_rows[100] = {}, grid_row_count = 0;
  Widget menu = nullptr, start_item = nullptr, paste_item = nullptr, last_bank_menu = nullptr;
  Widget duration_menu = nullptr, autosave_toggle = nullptr, decay_toggle = nullptr;
  Widget destination_toggles[average_bank_count] = {}, display_toggles[average_bank_count] = {};
  Widget hz_toggles[7] = {}, db_toggles[14] = {};
};
average_view view;
void menu_sensitivity();

// Scratch space for one bank at a time. With Hz zoom the reduced values are read from index
// first_column onward, so the array spans all bins.
float render_values[accumulator_entries];

int bins_now() { return std::clamp(geometry.transform_bins, 0, accumulator_entries); }
// Zoomed column count, never below 1: 4096 bins at 4X give 1024 columns.
int visible_columns() { return std::max(1, bins_now() / std::max(1, view.hz_zoom)); }

// Fraction of the level range above the view, from the vertical bar.
double level_fraction() {
  // E.g. db_zoom 4 gives a slider of 512. At vertical_value 0 the fraction is (2048 - 0 - 512) /
  // 2048 = 0.75. At 1536 it is 0, which shows the top of the range.
  const int slider = 2048 / std::max(1, view.db_zoom);
  return std::max(0.0, (2048.0 - view.vertical_value - slider) / 2048.0);
}

// Pixels for the full 136 dB range at this zoom: a 410-row plot at 2X spans 820 px.
float span() { return static_cast<float>(view.height) * static_cast<float>(view.db_zoom); }

// dB below the top of the scale at a plot row.
double db_at_row(int row) {
  // Row 205 of a 410-row plot at 1X with fraction 0 gives 205 * 136 / 410 = 68 dB. The result is
  // clamped to 0..136.
  return std::min(136.0, std::max(0.0, row * 136.0 / span() + 136.0 * level_fraction()));
}

void layout() {
  const int visible = visible_columns();
  // A width of 0, or one wider than the visible columns, becomes all columns capped at 2048.
  // first_column is then pulled back so the view fits.
  if (view.width <= 0 || view.width > visible) view.width = std::min(visible, plot_width_max);
  view.first_column = std::clamp(view.first_column, 0, std::max(0, visible - view.width));
  view.end_column = std::min(view.first_column + view.width, visible);
  const int slider = 2048 / std::max(1, view.db_zoom);
  view.vertical_value = std::clamp(view.vertical_value, 0, 2048 - slider);
  average_window_state.plot_height = view.height;
  average_window_state.db_zoom = static_cast<float>(view.db_zoom);
  // These copies are what the readout, measurements and settings file read, so layout must run
  // after any zoom, scroll or size change.
  average_window_state.first_visible_bin = view.first_column * view.hz_zoom;
  // What the settings file keeps.
  average_window_state.zoom[0] = view.hz_zoom;
  average_window_state.zoom[1] = view.db_zoom;
  average_window_state.zoom[2] = view.first_column;
  average_window_state.zoom[3] = view.vertical_value;
  // Grid: columns every 1/8 of the plot, rows every 10 dB.
  view.grid_column_count = 0;
  // The step is width/8: an 800 px plot gets lines at 100..700. max(1, ...) keeps plots narrower
  // than 8 px from looping forever.
  for (int x = view.width / 8; x < view.width && view.grid_column_count < 100; x += std::max(1, view.width / 8))
    view.grid_columns[view.grid_column_count++] = x;
  view.grid_row_count = 0;
  // Plots under 30 rows get no dB grid.
  if (view.height >= 30) {
    const double off = 136.0 * level_fraction();
    for (int m = 10; m <= 130 && view.grid_row_count < 100; m += 10) {
      // Row of m dB below the top, shifted by the scroll: with span 410 and no offset, 10 dB gives
      // 4100/136, rounded to row 30. Rows on or outside the edges are dropped.
      const int row = static_cast<int>(std::lrintf((span() * m - span() * static_cast<float>(off)) / 136.0f));
      if (row > 0 && row < view.height) view.grid_rows[view.grid_row_count++] = row;
    }
  }
}

void resize_shell() {
  if (average_window_ui.shell == nullptr || view.area == nullptr) return;
  // Sets only the drawing area's size; the form is attached to it on all sides.
  XtVaSetValues(view.area, XmNwidth, static_cast<Dimension>(view.width), XmNheight,
                static_cast<Dimension>(view.height), nullptr);
}

// Rows of a bank's curve; its point count, or -1 while its result is pending.
int render_average_bank(int bank) {
  average_bank& b = average_banks[bank];
  // Reset first, so a bank with no buffer, a negative space, zero count or an unknown space leaves
  // 0 points, which redraw skips.
  b.curve_points = 0;
  if (!b.buffer || b.space < 0) return 0;
  const int n = bins_now();
  if (!normalize_accumulator(b.accumulator, n)) return -1;
  uint32_t count = b.accumulator.count;
  // For the destination bank with a fixed drift, the mean divides by at most n / |drift| slices.
  // E.g. 1024 bins at 0.5 bins per slice caps count at 2048.
  if (bank == average_destination.bank && !b.accumulator.auto_drift && !b.accumulator.no_drift &&
      std::fabs(b.accumulator.drift_bins_per_slice) > 0.0f) {
    const double limit = std::trunc(n / std::fabs(b.accumulator.drift_bins_per_slice));
    if (limit >= 1.0 && count > limit) count = static_cast<uint32_t>(limit);
  }
  if (count == 0) return 0;
  const float k = 1.0f / static_cast<float>(count);
  const int first = view.first_column, end = view.end_column, z = view.hz_zoom;
  // Capped at average_curve_points, the most points written into b.curve.
  const int columns = std::clamp(end - first, 0, average_curve_points);
  float* v = render_values;
  if (z > 1) {
    // reduce_bins applies the mean factor k while reducing by z bins per column.
    reduce_bins(b.accumulator.sum, 0, first, first + columns, z, k, 0, render_values);
    v = render_values + first;
  } else {
    for (int i = 0; i < columns; ++i) v[i] = k * b.accumulator.sum[first + i];
  }
  const float s = span();
  float top = db_calibration.full_scale_level;
  float scale = s * db_calibration.calibration_scale;
  // Each space picks a transform and a top/scale pair. Spaces 0-3 and 13 take log2 of the mean,
  // then 1, 2 or 3 differences for spaces 1-3. Equalization is applied only to unequalized sums at
  // 1X and not in space 13. It gets v - first, so indices first..first+columns address this
  // window.
  switch (b.space) {
    case 0: case 1: case 2: case 3: case 13:
      fast_log2_vector(v, columns);
      if (b.space == 1) diff1_bins(v, columns);
      if (b.space == 2) diff2_bins(v, columns);
      if (b.space == 3) diff3_bins(v, columns);
      if (equalization_state.curve_type != 0 && !b.accumulator.equalized && z == 1 && b.space != 13)
        equalize_db_clamped(v - first, first, first + columns, db_calibration.full_scale_level);
      break;
    case 4: case 5: case 6:
      // Top is -π and scale is -s/(2π), so a range of 2π fills the plot height.
      top = -3.14159265f;
      scale = s * -0.15915494f;
      break;
    case 7: case 8:
      fast_signed_log_vector(v, columns);
      scale = s * db_calibration.calibration_scale * 0.5f;
      break;
    case 9: case 11: {
      const bool bits = b.transform == transform_bit_raster;
      // Bit rasters use top 65534 at half scale, others top 32767, both on a 65534-wide scale.
      top = bits ? 65534.0f : 32767.0f;
      scale = s / 65534.0f * (bits ? 0.5f : 1.0f);
      break;
    }
    case 10: case 12: {
      fast_signed_log_vector(v, columns);
      const bool hist = b.transform == transform_histogram;
      // After the signed log, histograms map 33 down over 16.5 units per span; others map 31 down
      // over 62.
      top = hist ? 33.0f : 31.0f;
      scale = hist ? s / 16.5f : s / 62.0f;
      break;
    }
    default:
      return 0;
  }
  // Scroll offset in pixels; each row is scale * (top - v) - o, clamped to the short range so
  // XPoint values cannot wrap.
  const float o = std::trunc(static_cast<float>(s * level_fraction()));
  XPoint* points = reinterpret_cast<XPoint*>(b.curve);
  for (int i = 0; i < columns; ++i) {
    const float row = std::clamp(std::rint(scale * (top - v[i]) - o), -32768.0f, 32767.0f);
    points[i].x = static_cast<short>(i);
    points[i].y = static_cast<short>(row);
  }
  b.curve_points = columns;
  return columns;
}

void draw_bank_label(Drawable d) {
  const int bank = average_destination.bank;
  if (!program_colors.background_gc) return;
  // Clears a 40x14 box at top left, then writes "F<n>" for the destination bank only when that
  // bank is displayed and has a gc.
  XFillRectangle(the_display, d, program_colors.background_gc, 0, 3, 40, 14);
  if (!average_banks[bank].display || !average_bank_looks[bank].gc) return;
  char text[16];
  std::snprintf(text, sizeof text, "F%d", bank + 1);
  XDrawString(the_display, d, average_bank_looks[bank].gc, 6, 15, text, static_cast<int>(std::strlen(text)));
  view.label_bank = bank;
}

int redraw_average() {
  if (!view.area || !XtIsRealized(view.area) || !average_window_shown()) return 0;
  // Workers may be adding to the destination: none in flight while it is
  // put in order and read.
  drain_pipeline();
  for (int k = 0; k < average_bank_count; ++k)
    if (average_banks[k].display && average_banks[k].curve_points < 0 && render_average_bank(k) < 0) return -1;
  Window w = XtWindow(view.area);
  ensure_scratch_pixmaps();
  Drawable target = w;
  GC bg = program_colors.background_gc;
  if (!bg) return 0;
  XFillRectangle(the_display, target, bg, 0, 0, static_cast<unsigned>(view.width), static_cast<unsigned>(view.height));
  GC grid = average_window_ui.grid_gc ? average_window_ui.grid_gc : program_colors.grey_gc;
  if (grid) {
    for (int i = 0; i < view.grid_column_count; ++i)
      XDrawLine(the_display, target, grid, view.grid_columns[i], 0, view.grid_columns[i], view.height);
    for (int i = 0; i < view.grid_row_count; ++i)
      XDrawLine(the_display, target, grid, 0, view.grid_rows[i], view.width, view.grid_rows[i]);
  }
  // The readout goes before the curves, so curves draw over it.
  average_draw_readout(target);
  for (int k = 0; k < average_bank_count; ++k) {
    const average_bank& b = average_banks[k];
    // XDrawLines needs at least two points.
    if (!b.display || b.curve_points <= 1 || !average_bank_looks[k].gc) continue;
    XDrawLines(the_display, target, average_bank_looks[k].gc, reinterpret_cast<XPoint*>(b.curve), b.curve_points,
               CoordModeOrigin);
  }
  // Cleared only after a full redraw; average_new_data redraws while it stays set.
  average_window_state.readout_refresh = 0;
  return 1;
}

void expose_timeout(XtPointer, XtIntervalId*) {
  view.expose_timer = 0;
  redraw_average();
}

void expose_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Exposes with more to follow are ignored, and so are any while a timer is pending. A burst
  // gives one redraw 70 ms later.
  if (cbs && cbs->event && cbs->event->type == Expose && cbs->event->xexpose.count > 0) return;
  if (view.expose_timer) return;
  view.expose_timer = XtAppAddTimeOut(app_context, 70, expose_timeout, nullptr);
}

void resize_cb(Widget w, XtPointer, XtPointer) {
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
  // Zero, oversized and unchanged sizes are ignored. Otherwise layout runs again without refitting
  // the area.
  if (width == 0 || height == 0 || width > plot_width_max || height > plot_width_max) return;
  if (width == view.width && height == view.height) return;
  view.width = width;
  view.height = height;
  update_average_window(1, 0, 0, 0, 0);
}

// The data the paste takes: the selection when the spectrogram has one,
// else everything loaded.
void paste_whole() {
  // Only while paused. A selection counts when get_selection returns 1 and it is not empty;
  // otherwise the whole data range is pasted.
  if (!paused) return;
  int start = 0, end = 0;
  if (get_selection(&start, &end) != 1 || end <= start) get_data_range(&start, &end);
  average_paste_range(start, end, 0);
}

// A value not in the table is returned as is; otherwise one step, held at the ends: db table 6 up
// gives 8, 128 up stays 128.
int step_factor(const int* table, int count, int current, int up) {
  int i = 0;
  while (i < count && table[i] != current) ++i;
  if (i == count) return current;
  i = std::clamp(i + (up ? 1 : -1), 0, count - 1);
  return table[i];
}

void set_hz_zoom(int z) {
  if (z == view.hz_zoom) return;
  // Keeps the first bin in view: column 100 at 2X (bin 200) becomes column 50 at 4X.
  view.first_column = view.first_column * view.hz_zoom / z;
  view.hz_zoom = z;
  // Width is reset to all columns at the new zoom, capped at 2048, and the area is refitted.
  view.width = std::min(visible_columns(), plot_width_max);
  update_average_window(1, 1, 1, 1, 0);
}

void set_db_zoom(int z) {
  if (z == view.db_zoom) return;
  // layout re-clamps vertical_value to the new slider height.
  view.db_zoom = z;
  update_average_window(1, 1, 1, 0, 1);
}

void average_key(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type != KeyPress) return;
  KeySym key = XLookupKeysym(&event->xkey, 0);
  if (key == 0x1005ff10) key = XK_F11;
  if (key == 0x1005ff11) key = XK_F12;
  const unsigned state = event->xkey.state;
  const int mods = classify_modifiers(state);
  const bool accel = mods == 2 || mods == 3;
  if (key >= XK_F1 && key <= XK_F12) {
    // F1..F12 give bank 0..11: set it as destination, or with the accelerator modifiers toggle its
    // display.
    const int bank = static_cast<int>(key - XK_F1);
    if (accel)
      average_display_cb(bank, !average_banks[bank].display);
    else
      average_destination_cb(bank);
    return;
  }
  if (accel) {
    switch (key) {
      case XK_Delete: clear_average_banks(1); return;
      // Uses the same zoomed column as the readout, x - 1 + first_column.
      case XK_d: case XK_D: average_drift_from_mouse(view.mouse_x - 1 + view.first_column); return;
      // Left steps hz zoom down, which is fewer bins per column. This matches the menu's "zoom
      // in".
      case XK_Left: set_hz_zoom(step_factor(hz_zooms, 7, view.hz_zoom, 0)); return;
      case XK_Right: set_hz_zoom(step_factor(hz_zooms, 7, view.hz_zoom, 1)); return;
      case XK_Up: set_db_zoom(step_factor(db_zooms, 14, view.db_zoom, 1)); return;
      case XK_Down: set_db_zoom(step_factor(db_zooms, 14, view.db_zoom, 0)); return;
      case XK_w: case XK_W:
        if (average_window_ui.shell) XtPopdown(average_window_ui.shell);
        average_window_state.placement.shown = 0;
        average_window_state.open = 0;
        return;
      default: break;
    }
    // Other accelerator keys go to the program shortcuts with last argument 0, plain keys with 1.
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
    default: break;
  }
  handle_shortcut_key(state, key, 0, 1);
}

void mousing_around(Widget, XtPointer, XEvent* event, Boolean*) {
  switch (event->type) {
    case ButtonPress:
      if (event->xbutton.button == Button2) paste_whole();
      break;
    case MotionNotify:
      // Clamped to the plot; every motion redraws the readout straight onto the window.
      view.mouse_x = std::clamp(event->xmotion.x, 0, std::max(0, view.width - 1));
      view.mouse_y = std::clamp(event->xmotion.y, 0, std::max(0, view.height - 1));
      if (view.area && XtIsRealized(view.area)) average_draw_readout(XtWindow(view.area));
      break;
    case ButtonRelease:
      break;
    default:
      std::fprintf(stderr, "mousing_around default %d\n", event->type);
  }
}


// ---- popup menu ----

bool set_now(XtPointer call) {
  auto* cbs = static_cast<XmToggleButtonCallbackStruct*>(call);
  // A missing call struct counts as set, so nullptr behaves as "on".
  return cbs == nullptr || cbs->set;
}

void set_toggle(Widget w, bool on) {
  // Notify False, so setting a toggle here never runs its callback.
  if (w) XmToggleButtonSetState(w, on ? True : False, False);
}

void menu_sensitivity() {
  const int action = average_window_state.timer;
  // Last bank is enabled for timer actions from average_timer_shift up. Duration is enabled by
  // decay, any timer action, or auto save.
  if (view.last_bank_menu) XtSetSensitive(view.last_bank_menu, action >= average_timer_shift);
  if (view.duration_menu)
    XtSetSensitive(view.duration_menu, average_destination.decay || action != 0 || average_window_state.auto_save);
  set_toggle(view.autosave_toggle, average_window_state.auto_save);
  for (int k = 0; k < average_bank_count; ++k) {
    set_toggle(view.destination_toggles[k], k == average_destination.bank);
    set_toggle(view.display_toggles[k], average_banks[k].display);
  }
  for (int i = 0; i < 7; ++i) set_toggle(view.hz_toggles[i], hz_zooms[i] == view.hz_zoom);
  for (int i = 0; i < 14; ++i) set_toggle(view.db_toggles[i], db_zooms[i] == view.db_zoom);
}

void start_cb(Widget, XtPointer, XtPointer) { average_start_stop(); }
void paste_cb(Widget, XtPointer, XtPointer) { paste_whole(); }
void decay_cb(Widget, XtPointer, XtPointer call) {
  average_decay_cb(set_now(call));
  menu_sensitivity();
}
void timer_cb(Widget, XtPointer data, XtPointer call) {
  // Radio entries also call back when they are turned off; this drops that call.
  if (!set_now(call)) return;
  average_timer_cb(static_cast<int>(reinterpret_cast<intptr_t>(data)));
  menu_sensitivity();
}
void last_bank_cb(Widget, XtPointer data, XtPointer call) {
  if (set_now(call)) average_last_bank_cb(static_cast<int>(reinterpret_cast<intptr_t>(data)));
}
void duration_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  average_duration_cb(static_cast<int>(reinterpret_cast<intptr_t>(data)));
  menu_sensitivity();
}
void autosave_cb(Widget, XtPointer, XtPointer call) {
  average_autosave_cb(set_now(call));
  menu_sensitivity();
}
void clear_cb(Widget, XtPointer data, XtPointer) { clear_average_banks(data != nullptr); }
void autoclear_cb(Widget, XtPointer, XtPointer call) { average_autoclear_cb(set_now(call)); }
void destination_menu_cb(Widget, XtPointer data, XtPointer call) {
  if (!set_now(call)) return;
  average_destination_cb(static_cast<int>(reinterpret_cast<intptr_t>(data)));
  menu_sensitivity();
}
void display_menu_cb(Widget, XtPointer data, XtPointer call) {
  average_display_cb(static_cast<int>(reinterpret_cast<intptr_t>(data)), set_now(call));
}
void hz_cb(Widget, XtPointer data, XtPointer call) {
  if (set_now(call)) set_hz_zoom(static_cast<int>(reinterpret_cast<intptr_t>(data)));
}
void hz_step_cb(Widget, XtPointer data, XtPointer) {
  set_hz_zoom(step_factor(hz_zooms, 7, view.hz_zoom, data != nullptr));
  menu_sensitivity();
}
void db_cb(Widget, XtPointer data, XtPointer call) {
  if (set_now(call)) set_db_zoom(static_cast<int>(reinterpret_cast<intptr_t>(data)));
}
void db_step_cb(Widget, XtPointer data, XtPointer) {
  set_db_zoom(step_factor(db_zooms, 14, view.db_zoom, data != nullptr));
  menu_sensitivity();
}
void close_menu_cb(Widget, XtPointer, XtPointer);

// Packs an int into the client pointer; the callbacks unpack it through intptr_t.
XtPointer int_data(int v) { return reinterpret_cast<XtPointer>(static_cast<intptr_t>(v)); }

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
    // Separators go before "stop" and "shift bank"; the index a is the timer action passed to
    // timer_cb.
    if (a == 1 || a == 3) add_separator(timer);
    set_toggle(menu_pb(actions[a], timer, timer_cb, int_data(a), one_of_many), a == average_window_state.timer);
  }
  add_separator(timer);
  Widget cascade = nullptr;
  Widget last_menu = create_cascade_menu_with_button("last bank", timer, 1, &cascade);
  view.last_bank_menu = cascade;
  // Starts at bank 1, so F1 is never offered as the last bank.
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
    if (d == 0) continue;
    // Entry 0 is skipped; separators go before the -25, 1, 60 and 3600 entries.
    if (d == -25 || d == 1 || d == 60 || d == 3600) add_separator(durations);
    set_toggle(menu_pb_duration(durations, duration_cb, d, one_of_many, 1), d == average_window_state.duration);
  }
  view.autosave_toggle = menu_pb("auto save", collect, autosave_cb, nullptr, n_of_many);
  Widget clear = create_cascade_menu("Clear", menu, 0);
  menu_pb_accel("destination", clear, clear_cb, nullptr, push_button, "Delete");
  menu_pb_accel("All", clear, clear_cb, int_data(1), push_button, accelerator_label("Delete"));
  add_separator(clear);
  set_toggle(menu_pb("auto clear", clear, autoclear_cb, nullptr, n_of_many), average_window_state.auto_clear);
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
  // "zoom in" passes nullptr (step down) for Hz, but 1 (step up) for dB.
  menu_pb_accel("zoom in", hz, hz_step_cb, nullptr, push_button, accelerator_label("Left"));
  menu_pb_accel("zoom out", hz, hz_step_cb, int_data(1), push_button, accelerator_label("Right"));
  add_separator(hz);
  for (int i = 0; i < 7; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "%dX", hz_zooms[i]);
    view.hz_toggles[i] = menu_pb(label, hz, hz_cb, int_data(hz_zooms[i]), one_of_many);
  }
  Widget db = create_cascade_menu("dB scaling", menu, 1);
  menu_pb_accel("zoom in", db, db_step_cb, int_data(1), push_button, accelerator_label("Up"));
  menu_pb_accel("zoom out", db, db_step_cb, nullptr, push_button, accelerator_label("Down"));
  add_separator(db);
  for (int i = 0; i < 14; ++i) {
    char label[8];
    std::snprintf(label, sizeof label, "%dX", db_zooms[i]);
    view.db_toggles[i] = menu_pb(label, db, db_cb, int_data(db_zooms[i]), one_of_many);
  }
  menu_pb_accel("Close", menu, close_menu_cb, nullptr, push_button, accelerator_label("W"));
  // Sets the zoom, destination and display toggles, which were created without a state.
  menu_sensitivity();
}

void close_cb(Widget, XtPointer, XtPointer) {
  // Only pops down; the shell and view stay, so reopening reuses them.
  if (average_window_ui.shell) XtPopdown(average_window_ui.shell);
  average_window_state.placement.shown = 0;
  average_window_state.open = 0;
}

void build_window() {
  const average_window_record& s = average_window_state;
  // Saved zooms are used only if they are in the tables, otherwise 1. A negative scroll becomes 0,
  // and a bad height becomes 410.
  view.hz_zoom = 1;
  for (int z : hz_zooms)
    if (s.zoom[0] == z) view.hz_zoom = z;
  view.db_zoom = 1;
  for (int z : db_zooms)
    if (s.zoom[1] == z) view.db_zoom = z;
  view.first_column = s.zoom[2] > 0 ? s.zoom[2] : 0;
  view.vertical_value = s.zoom[3] > 0 ? std::min(s.zoom[3], 2048) : 0;
  view.width = s.placement.width;
  view.height = s.placement.height > 0 && s.placement.height <= plot_width_max ? s.placement.height : 410;
  // Runs before the area is created, so the area starts at the fitted size.
  layout();
  init_average_bank_colors();
  Widget shell = create_shell("average", 0, 1, s.placement.x, s.placement.y);
  average_window_ui.shell = shell;
  shell_table[shell_average] = shell;
  view.form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
  view.area = XtVaCreateManagedWidget(
      "drawing_area", xmDrawingAreaWidgetClass, view.form, XmNwidth, static_cast<Dimension>(view.width), XmNheight,
      static_cast<Dimension>(view.height), XmNmarginWidth, 0, XmNmarginHeight, 0, XmNbackground,
      program_colors.plot_background, XmNresizePolicy, XmRESIZE_ANY, XmNtopAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      nullptr);
  XtAddCallback(view.area, XmNexposeCallback, expose_cb, nullptr);
  XtAddCallback(view.area, XmNresizeCallback, resize_cb, nullptr);
  XtAddEventHandler(view.area, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, False, mousing_around,
                    nullptr);
  // Keys are caught on both the shell and the area.
  XtAddEventHandler(shell, KeyPressMask, False, average_key, nullptr);
  XtAddEventHandler(view.area, KeyPressMask, False, average_key, nullptr);
  set_wm_close_handler(shell, close_cb, nullptr);
  XtRealizeWidget(shell);
  // Built after realizing, on the drawing area.
  build_menu(view.area);
}

void close_menu_cb(Widget w, XtPointer data, XtPointer call) { close_cb(w, data, call); }

}  // namespace

void open_average_window(Widget, XtPointer, XtPointer) {
  if (the_display == nullptr) return;
  // Built once; later opens pop up the same shell.
  if (average_window_ui.shell == nullptr) build_window();
  average_window_state.placement.shown = 1;
  average_window_state.open = 1;
  XtPopup(average_window_ui.shell, XtGrabNone);
  average_window_ui.drawable = view.area ? XtWindow(view.area) : 0;
  average_sync_channel(0, 0, 1);
  // Gives the destination a buffer if it has none before the first full update.
  if (average_banks[average_destination.bank].buffer == nullptr) average_bank_prepare(average_destination.bank, 0, 1);
  update_average_window(1, 1, 1, 1, 1);
  update_average_buttons();
  raise_shell(average_window_ui.shell);
}

int update_average_window(int layout_flag, int refit, int title, int hz_axis, int db_axis) {
  if (average_window_ui.shell == nullptr) return 0;
  if (layout_flag) {
    layout();
    // refit takes effect only together with layout_flag.
    if (refit) resize_shell();
  }
  if (title) update_average_title();
  // Redraw then happens with readout_refresh set, whatever the flags.
  if (layout_flag || refit || title || hz_axis || db_axis) average_invalidate_curve(-1);
  average_window_state.readout_refresh = 1;
  redraw_average();
  return 1;
}

void update_average_title() {
  if (average_window_ui.shell == nullptr) return;
  char title[title_buffer_size];
  int n = std::snprintf(title, sizeof title, "average  %s destination=%d Hz=%dX dB=%dX",
                        average_collecting() ? "COLLECTING" : "", average_destination.bank + 1, view.hz_zoom,
                        view.db_zoom);
  // snprintf returns the untruncated length, so it is clamped before it serves as the suffix
  // position.
  n = std::clamp(n, 0, static_cast<int>(sizeof title) - 1);
  append_title_suffix(title + n, 0, title + sizeof title);
  XtVaSetValues(average_window_ui.shell, XmNtitle, title, nullptr);
  menu_sensitivity();
}

void update_average_buttons() {
  if (view.start_item && view.paste_item) {
    // Start works only in record mode and Paste only in pause; the Start label follows the
    // collecting state.
    XtSetSensitive(view.start_item, run_mode == run_mode_record);
    XtSetSensitive(view.paste_item, run_mode == run_mode_pause);
    if (run_mode == run_mode_record) set_label(view.start_item, average_collecting() ? "Stop" : "Start");
  }
  update_average_title();
}

void average_new_data() {
  if (!average_window_shown()) return;
  if (average_collecting() || average_window_state.readout_refresh) {
    // Only the destination bank is re-rendered, and only while collecting or a readout refresh is
    // pending.
    average_invalidate_curve(average_destination.bank);
    redraw_average();
  }
}

void average_refresh_scales() {
  if (average_window_shown()) update_average_window(0, 0, 0, 0, 1);
}

void average_size_changed(int bins, int) {
  // A negative bins means a rate change. It does nothing if the rate is unchanged; otherwise all
  // banks are cleared and the db axis is redrawn only in PSD units.
  if (bins < 0) {
    if (spectrum_rate == average_window_state.remembered_rate) return;
    average_window_state.remembered_rate = spectrum_rate;
    if (average_window_ui.shell != nullptr) {
      clear_average_banks(1);
      update_average_window(0, 0, 0, 1, geometry.psd_units);
    }
    return;
  }
  average_window_state.remembered_rate = spectrum_rate;
  if (average_window_ui.shell != nullptr) {
    clear_average_banks(1);
    // A new size clears all banks and refits the width to every column, capped at 2048.
    view.width = std::min(visible_columns(), plot_width_max);
    update_average_window(1, 1, 0, 0, 0);
  }
}

void average_draw_readout(Drawable d) {
  if (!d || !program_colors.background_gc) return;
  const int x = view.mouse_x;
  // E.g. x 11, first_column 0, 2X, 10 Hz per bin, base 0 gives (11 - 1) * 2 * 10 = 200 Hz.
  const double hz = (x - 1 + view.first_column) * static_cast<double>(view.hz_zoom) * hz_per_bin + base_frequency;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f Hz   %7.2f dB", hz, -db_at_row(view.mouse_y));
  // The text sits in a 153-px box at the right end of the top strip.
  XFillRectangle(the_display, d, program_colors.background_gc, view.width - 153, 3, 153, 14);
  GC gc = program_colors.default_text_gc ? program_colors.default_text_gc : program_colors.foreground_gc;
  if (gc) XDrawString(the_display, d, gc, view.width - 153, 15, text, static_cast<int>(std::strlen(text)));
  draw_bank_label(d);
  // Unlike the D key, this passes a bin, the column times hz_zoom.
  measure_set_mouse_bin((x - 1 + view.first_column) * view.hz_zoom, view.hz_zoom, bins_now(), 0);
}

void draw_average_icon(Drawable pixmap) {
  if (!the_display || !pixmap) return;
  GC grid = program_colors.grey_gc;
  if (grid)
    for (int p : {10, 17, 24, 31, 38}) {
      XDrawLine(the_display, pixmap, grid, p, 10, p, 38);
      XDrawLine(the_display, pixmap, grid, 10, p, 38, p);
    }
  // Three sine curves in the colours of banks 0, 9 and 6, each 6 px below the one before.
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

void draw_rpm_icon(Drawable) {}

int average_autosave_now() {
  // Saves into the average file dialog's directory, named with the session.
  return average_autosave_to(file_dialogs[file_dialog_average].directory, session.session_name);
}
