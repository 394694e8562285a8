/*
 * Builds the windowing window (a list of analysis window types, a preview of the chosen window's
 * curve and a beta scale) and turns the user's choices into engine changes. A type pick or beta
 * move goes through set_window_type or set_window_beta_hundredths, then apply_change queues a
 * rebuild with run_when_not_busy, drawing the preview at once if an event-pumping loop is active.
 * Scale drags get the light rebuild; the released value gets the heavy, committed one. The preview
 * fill calls set_window_function, which calls back windowing_preview_sensitivity; the
 * filling_preview flag set around that call lets the callback change the beta scale only for this
 * window's own fill.
 */
#include "views/spectrogram/windowing_window.h"

#include "views/spectrogram/spectro_window.h"

#include <Xm/DrawingA.h>
#include <Xm/Frame.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <cmath>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "core/views.h"
#include "views/spectrogram/color_aperture_window.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/scrolling.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "engine/pipeline.h"
#include "engine/window_functions.h"
#include "views/common/window_links.h"
#include "analysis/drift_paste.h"

namespace {

// Widgets are stored by build_windowing_window and stay null before it runs, which makes
// draw_preview a no-op. preview_gc is created lazily, only when the program colours' GC is
// missing, and is owned here until release_windowing_window.
struct windowing_module {
  Widget list = nullptr;
  Widget drawing_area = nullptr;
  Widget beta_scale = nullptr;
  GC preview_gc = nullptr;
  // Set only while this window fills its own preview, so that other callers
  // of the preview fill (the play engine's fixed window) leave the scale alone.
  bool filling_preview = false;
  // A drag has moved the beta since the last released value.
  bool drag_pending = false;
};
windowing_module windowing;

// With two decimal points on the scale, 4000 shows as 40.00; the scale maximum and the range check
// in windowing_choose_beta both use this bound.
constexpr int beta_hundredths_max = 4000;

int preview_dimension(Widget area, bool width) {
  Dimension w = 0, h = 0;
  XtVaGetValues(area, XmNwidth, &w, XmNheight, &h, nullptr);
  return width ? w : h;
}

// Fills the preview values (which also sets the beta scale's sensitivity)
// and draws the curve when the area has a window.
void draw_preview() {
  if (windowing.drawing_area == nullptr) return;
  int width = preview_dimension(windowing.drawing_area, true);
  const int height = preview_dimension(windowing.drawing_area, false);
  // The values array has windowing_preview_max entries, so a 200-pixel-wide area still fills only
  // 136 values and draws over its first 136 columns.
  if (width > windowing_preview_max) width = windowing_preview_max;
  if (width < 1 || height < 1) return;
  float values[windowing_preview_max] = {};
  // The fill runs even when the area has no X window yet, so the beta scale's sensitivity is right
  // before the widget is realized.
  windowing.filling_preview = true;
  set_window_function(values, width, window_type, window_beta, 1);
  windowing.filling_preview = false;

  Window window = XtWindow(windowing.drawing_area);
  // An unrealized widget has window 0: values were filled, but nothing is drawn.
  if (window == 0 || the_display == nullptr) return;
  GC gc = program_colors.ui_foreground_gc;
  if (gc == nullptr) {
    // Without the program colours (they are made at start-up) the curve is
    // drawn in the area's own foreground.
    if (windowing.preview_gc == nullptr) {
      Pixel foreground = 0;
      XtVaGetValues(windowing.drawing_area, XmNforeground, &foreground, nullptr);
      XGCValues values_gc{};
      values_gc.foreground = foreground;
      windowing.preview_gc = XCreateGC(the_display, window, GCForeground, &values_gc);
    }
    gc = windowing.preview_gc;
    if (gc == nullptr) return;
  }
  // Two extra points hold the baseline start and end that windowing_preview_points adds around the
  // values.
  XPoint points[windowing_preview_max + 2];
  const int n = windowing_preview_points(values, width, height, points, windowing_preview_max + 2);
  // Each call clears and redraws the whole curve; there is no partial redraw for exposed regions.
  XClearWindow(the_display, window);
  if (n > 0)
    XDrawLines(the_display, window, gc, points, n, CoordModeOrigin);
  XFlush(the_display);
}

// Every change runs the first part: drain, a new window table at the current transform size, the
// preview, equalization, the PSD layout and the aperture ruler. Only a committed change also
// resets averages, the drift integrator and the spectrogram lines. The drain comes before
// rebuild_window.
void rebuild_after_change(int committed) {
  drain_pipeline();
  rebuild_window(geometry.transform_size);
  mark_changed(view_state::window_function);
  draw_preview();
  refresh_equalization();
  refresh_psd_layout();
  update_aperture_ruler(1);
  // Paused, the panel is taken again at the cursor with the new window.
  force_display_refresh();
  if (!committed) return;
  average_invalidate_curve(-1);
  window_links.average_refresh_scales();
  antialias_zoom_slices(0);
  reconfigure_drift_integrator({.set_beam_scale = true, .free_cache = true, .free_auto = true});
  // The picture is computed again through the new window.
  redraw_spectrogram({.reset_lines = true});
}

// These adapters give rebuild_after_change the void* signature that run_when_not_busy takes.
void rebuild_committed(void*) { rebuild_after_change(1); }
void rebuild_dragged(void*) { rebuild_after_change(0); }

// The engine's tables change under the jobs: while a loop pumps events
// (busy depth above 0) the rebuild waits for it to end, the preview not.
void apply_change(int committed) {
  // While busy, the rebuild and its own preview draw wait, so the preview is drawn now to follow
  // the drag.
  if (busy_depth() > 0) draw_preview();
  run_when_not_busy(committed ? rebuild_committed : rebuild_dragged, nullptr);
}

// Motif list positions start at 1, so position 1 selects type 0.
void list_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmListCallbackStruct*>(call);
  if (cbs == nullptr) return;
  windowing_choose_type(cbs->item_position - 1);
}

// The client value is 0 for the drag callback and 1 for valueChanged, passed on as committed.
void beta_cb(Widget, XtPointer client, XtPointer call) {
  auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  if (cbs == nullptr) return;
  windowing_choose_beta(cbs->value, data_int(client));
}

// Among a series of Expose events, only the last one (count 0) redraws. Other callback reasons, or
// a null event, always redraw.
void expose_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  if (cbs != nullptr && cbs->event != nullptr && cbs->event->type == Expose &&
      cbs->event->xexpose.count != 0)
    return;
  draw_preview();
}

// The list copies its item strings, so they are freed after creation. The current type is selected
// with notify False, so no callback fires while building.
Widget build_list(Widget parent) {
  XmString items[window_type_count];
  for (int i = 0; i < window_type_count; ++i)
    items[i] = XmStringCreateLocalized(const_cast<char*>(window_names[i]));
  Widget list = XtVaCreateManagedWidget(
      "list", xmListWidgetClass, parent, XmNitems, items, XmNitemCount, window_type_count,
      XmNvisibleItemCount, window_type_count, XmNselectionPolicy, XmBROWSE_SELECT,
      XmNlistMarginWidth, 5, XmNlistMarginHeight, 4, XmNlistSpacing, 3, XmNhighlightThickness, 0,
      nullptr);
  for (XmString s : items) XmStringFree(s);
  if (window_type >= 0 && window_type < window_type_count)
    XmListSelectPos(list, window_type + 1, False);
  XtAddCallback(list, XmNbrowseSelectionCallback, list_cb, nullptr);
  add_list_wheel_handler(list);
  return list;
}

// A stored beta outside 0..4000 is clamped before it becomes the scale's value. Both drag and
// release go to beta_cb.
Widget build_beta_scale(Widget parent) {
  int value = window_beta_hundredths();
  if (value < 0) value = 0;
  if (value > beta_hundredths_max) value = beta_hundredths_max;
  Widget scale = XtVaCreateManagedWidget(
      "beta", xmScaleWidgetClass, parent, XmNorientation, XmHORIZONTAL, XmNminimum, 0,
      XmNmaximum, beta_hundredths_max, XmNdecimalPoints, 2, XmNscaleMultiple, 266, XmNvalue,
      value, XmNshowValue, True, XmNhighlightThickness, 0, nullptr);
  XtAddCallback(scale, XmNdragCallback, beta_cb, int_data(0));
  XtAddCallback(scale, XmNvalueChangedCallback, beta_cb,
                int_data(1));
  add_scale_wheel_handler(scale);
  return scale;
}

}  // namespace

// The tree is column > row > left (list) and right (framed drawing area, beta scale), then a
// separator. Children are managed before their parents. The column is returned unmanaged to the
// caller.
Widget build_windowing_window(Widget shell) {
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation,
                                   XmVERTICAL, nullptr);
  Widget row = XtVaCreateWidget("rowcol_row", xmRowColumnWidgetClass, column, XmNorientation,
                                XmHORIZONTAL, nullptr);
  Widget left = XtVaCreateWidget("rowcol_left", xmRowColumnWidgetClass, row, XmNorientation,
                                 XmVERTICAL, nullptr);
  windowing.list = build_list(left);
  Widget right = XtVaCreateWidget("rowcol_right", xmRowColumnWidgetClass, row, XmNorientation,
                                  XmVERTICAL, nullptr);
  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, right, XmNshadowType,
                                         XmSHADOW_IN, XmNmarginWidth, 4, XmNmarginHeight, 4,
                                         nullptr);
  windowing.drawing_area = XtVaCreateManagedWidget(
      "drawing_area", xmDrawingAreaWidgetClass, frame, XmNwidth, windowing_preview_default,
      XmNheight, windowing_preview_default, XmNmarginWidth, 1, XmNmarginHeight, 1,
      XmNresizePolicy, XmRESIZE_NONE, nullptr);
  XtAddCallback(windowing.drawing_area, XmNexposeCallback, expose_cb, nullptr);
  windowing.beta_scale = build_beta_scale(right);
  XtManageChild(right);
  XtManageChild(left);
  XtManageChild(row);
  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, column, nullptr);
  // Sensitivity of the beta scale before the first expose.
  draw_preview();
  return column;
}

// Draws in icon_gcs[0] only and ignores the mask; without a display or that GC nothing is drawn.
void draw_windowing_glyph(Drawable pixmap, Drawable) {
  if (the_display == nullptr || icon_gcs[0] == nullptr) return;
  XDrawLine(the_display, pixmap, icon_gcs[0], 24, 11, 24, 38);
  XDrawLine(the_display, pixmap, icon_gcs[0], 13, 15, 35, 33);
  XDrawLine(the_display, pixmap, icon_gcs[0], 13, 33, 35, 15);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 12, 16);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 35, 33);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 12, 32);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 35, 15);
}

// Only the GC this file created is freed. Resetting it to null lets a later draw_preview create a
// new one.
void release_windowing_window() {
  if (windowing.preview_gc != nullptr && the_display != nullptr)
    XFreeGC(the_display, windowing.preview_gc);
  windowing.preview_gc = nullptr;
}

// Each value is clamped to 0..1 (NaN counts as 0) and mapped to row bottom - rint(bottom*v). With
// height 100, bottom is 99: v=1 gives row 0, v=0 gives 99 and v=0.5 gives 99-50=49. For count 3
// there are 5 points, the first and last on the baseline.
int windowing_preview_points(const float* values, int count, int height, XPoint* out,
                             int capacity) {
  if (values == nullptr || out == nullptr || count < 1 || height < 1 || capacity < count + 2)
    return 0;
  const int bottom = height - 1;
  auto row = [&](float v) {
    if (std::isnan(v)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    if (v < 0.0f) v = 0.0f;
    return static_cast<short>(bottom - static_cast<int>(std::rint(bottom * v)));
  };
  int n = 0;
  out[n++] = XPoint{0, static_cast<short>(bottom)};
  for (int i = 0; i < count; ++i) out[n++] = XPoint{static_cast<short>(i), row(values[i])};
  out[n++] = XPoint{static_cast<short>(count - 1), static_cast<short>(bottom)};
  return n;
}

// Outside this window's own fill, such as the play engine's fills, the call returns without
// touching the scale.
void windowing_preview_sensitivity(int uses_beta) {
  if (!windowing.filling_preview || windowing.beta_scale == nullptr) return;
  XtSetSensitive(windowing.beta_scale, uses_beta ? True : False);
}

// Returns 0 for a type out of range, the current type, or a type set_window_type refuses. An
// accepted type change always gets the committed rebuild.
int windowing_choose_type(int type) {
  if (type < 0 || type >= window_type_count || type == window_type) return 0;
  if (!set_window_type(type)) return 0;
  apply_change(1);
  return 1;
}

// Dragging from 200 to 250 sets beta, marks drag_pending, runs the light rebuild and returns 1.
// Releasing at 250 changes nothing, but the pending drag triggers the heavy rebuild and the call
// returns 0. A release with no drag and no change does nothing. If the setter refuses, the call
// returns 0 with no rebuild.
int windowing_choose_beta(int hundredths, int committed) {
  if (hundredths < 0 || hundredths > beta_hundredths_max) return 0;
  const bool changed = hundredths != window_beta_hundredths();
  if (changed && !set_window_beta_hundredths(hundredths)) return 0;
  if (!committed) {
    if (changed) {
      windowing.drag_pending = true;
      apply_change(0);
    }
  } else if (changed || windowing.drag_pending) {
    // The released value after a drag is the value the drag already set:
    // the light part has followed the drag, the heavy part runs now.
    windowing.drag_pending = false;
    apply_change(1);
  }
  return changed ? 1 : 0;
}

