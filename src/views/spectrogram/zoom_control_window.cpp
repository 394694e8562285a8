/*
 * Builds and drives the zoom control window. It has two 0 to 100 scales that map onto the
 * zoom_steps table between the 1:1 index (zoom_step_unity) and a limit index per view, plus
 * toggles for the dual lock and for fractional zooming. Percents are computed against the stored
 * limits, so zoom_update_limits must run before zoom_sync_sliders; both run at build and at every
 * opening. A slider move turns its percent into a step index and applies that step through
 * set_zoom, and zoom_slider_percent turns a zoom back into the position that maps to the same
 * step. With the dual lock on, the leading slider's share of its steps is copied to the other
 * view.
 */
#include "views/spectrogram/zoom_control_window.h"

#include <Xm/Scale.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>

#include "analysis/waveform.h"
#include "views/common/window_frame.h"
#include "core/buffers.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "core/pixmaps.h"
#include "core/shortcut_events.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/zoom.h"
#include "views/common/zoom_factors.h"
#include "views/common/window_links.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"

zoom_control_state zoom_control;

namespace {

// A zoom of 0 is read as 1:1, so the slider arithmetic and the change checks never see 0.
int spectro_zoom_now() { return spectro.time_zoom == 0 ? 1 : spectro.time_zoom; }
int waveform_zoom_now() { return waveform_state.timebase == 0 ? 1 : waveform_state.timebase; }

// Nothing is set before the scale exists, and any percent is pinned to the scale's 0 to 100 range.
void set_scale(Widget scale, int percent) {
  if (scale != nullptr) XmScaleSetValue(scale, std::clamp(percent, 0, 100));
}

void update_spectrogram_slider() {
  zoom_control.spectrogram_percent = zoom_slider_percent(spectro_zoom_now(), zoom_control.spectrogram_limit, 0);
  set_scale(zoom_control.spectrogram_scale, zoom_control.spectrogram_percent);
}

void update_waveform_slider() {
  zoom_control.waveform_percent = zoom_slider_percent(waveform_zoom_now(), zoom_control.waveform_limit, 1);
  set_scale(zoom_control.waveform_scale, zoom_control.waveform_percent);
}

// Applies a waveform timebase and redraws the window with its title and
// scroll bar. Coming back out of a magnification never needs more samples
// than the window showed at one sample a column, so it is always allowed.
void set_waveform_zoom_and_show(int step, int from_control) {
  // The timebase is read before and after, so the window links are told only of a real change.
  const int before = waveform_zoom_now();
  set_zoom(step, zoom_axis_waveform, 0, from_control);
  // A negative value before the call marks a magnified timebase; the direct set applies only when
  // set_zoom left it unchanged on a request for step 1.
  if (waveform_zoom_now() == before && before < 0 && step == 1) waveform_set_timebase(1);
  if (waveform_zoom_now() != before) window_links.waveform_zoom_changed();
}

// Out-of-range indexes, such as the negative offsets zoom_slider_index can give with magnify set,
// are clamped to the table's first or last step.
int step_at(int index) { return zoom_steps[static_cast<size_t>(std::clamp(index, 0, zoom_step_count - 1))]; }

void spectrogram_scale_cb(Widget, XtPointer, XtPointer call) {
  zoom_spectrogram_slider_moved(static_cast<XmScaleCallbackStruct*>(call)->value);
}

void waveform_scale_cb(Widget, XtPointer, XtPointer call) {
  zoom_waveform_slider_moved(static_cast<XmScaleCallbackStruct*>(call)->value);
}

void dual_lock_cb(Widget w, XtPointer, XtPointer) { zoom_set_dual_lock(XmToggleButtonGetState(w)); }
void fractional_cb(Widget w, XtPointer, XtPointer) { zoom_set_fractional(XmToggleButtonGetState(w)); }

// Both valueChanged and drag report to the same callback, so the zoom follows the thumb while it
// is dragged, not only when it is released.
Widget make_scale(const char* name, Widget parent, XtCallbackProc callback) {
  XmString title = XmStringCreateLocalized(const_cast<char*>(name));
  Widget s = XtVaCreateManagedWidget(name, xmScaleWidgetClass, parent, XmNorientation, XmHORIZONTAL, XmNminimum, 0,
                                     XmNmaximum, 100, XmNshowValue, False, XmNhighlightThickness, 0,
                                     XmNtitleString, title, nullptr);
  XmStringFree(title);
  set_scale_trough_color(s);
  add_scale_wheel_handler(s);
  XtAddCallback(s, XmNvalueChangedCallback, callback, nullptr);
  XtAddCallback(s, XmNdragCallback, callback, nullptr);
  return s;
}

}  // namespace

// The linear scan relies on zoom_steps rising, so the first step at or above the factor is also
// the smallest such step.
int zoom_step_index_of(int factor) {
  if (factor < 1) return 0;
  for (int i = 0; i < zoom_step_count; ++i)
    if (zoom_steps[static_cast<size_t>(i)] >= factor) return i;
  return zoom_step_count - 1;
}

int zoom_floor_index(int factor) {
  // Non-negative factors are searched only from the 1:1 index upward, so a factor of 0 or 1 never
  // lands on a magnifying step. The loop stops at the first step above the factor and keeps the
  // last one at or below it.
  const int first = factor >= 0 ? zoom_step_unity : 0;
  if (zoom_steps[static_cast<size_t>(first)] > factor) return 0;
  int index = first;
  for (int i = first; i < zoom_step_count && zoom_steps[static_cast<size_t>(i)] <= factor; ++i) index = i;
  return index;
}

// Fewer lines than rows needs magnification, which is returned negative: 100 lines over 400 rows
// give -4, and 1000 lines over 250 rows give 4. Zero or negative counts fall back to 1.
int zoom_fit_factor(int lines, int rows) {
  if (lines < rows) return lines > 0 ? -(rows / lines) : 1;
  return rows > 0 ? lines / rows : 1;
}

// The first position that gives the zoom back: positions turn into steps
// rounding down, so a thumb put at the rounded-down position and released
// there would fall back a step.
int zoom_slider_percent(int zoom, int limit, int magnify) {
  // Both directions alike in steps away from 1:1: a magnifying limit runs
  // the slider towards the table's start.
  auto position = [](int steps, int span) { return std::clamp((steps * 100 + span - 1) / span, 0, 100); };
  // A magnifying zoom gets its own position only on the waveform slider under a magnifying limit:
  // its distance in steps below 1:1 over the limit's distance. Otherwise it shows at the start.
  if (zoom < 1)
    return magnify && limit < zoom_step_unity
               ? position(zoom_step_unity - zoom_floor_index(zoom), zoom_step_unity - limit)
               : 0;
  if (zoom < 2) return 0;
  // A limit at or below 1:1 leaves no span above it, so a zoom of 2 or more is pinned to the end.
  if (limit <= zoom_step_unity) return 100;
  // Example: with the limit four steps above 1:1 and the zoom one step above, the position is
  // ceil(100/4) = 25. With a span of 3, the rounding up gives 34, and 3·34/100 maps back to 1
  // step, where 33 would map back to 0.
  return position(zoom_floor_index(zoom) - zoom_step_unity, limit - zoom_step_unity);
}

int zoom_slider_index(int limit, int percent, int magnify) {
  // Integer division truncates toward zero, so any percent between two steps picks the one nearer
  // 1:1. A limit four steps below 1:1 at 50 % gives an offset of -2; without magnify that offset
  // is raised to 0.
  const int offset = (limit - zoom_step_unity) * percent / 100;
  return (magnify ? offset : std::max(offset, 0)) + zoom_step_unity;
}

void zoom_update_limits() {
  // The spectrogram's limit is the largest step at or below the factor that fits the held history
  // lines into the rows shown.
  zoom_control.spectrogram_limit = zoom_floor_index(zoom_fit_factor(history_span_lines, spectro_geom.spectrogram_rows));
  // When the width is 0 the division is skipped and the previous waveform limit stays.
  if (waveform_state.width > 0)
    zoom_control.waveform_limit = zoom_floor_index(sample_rings.ring_fill / waveform_state.width);
}

void zoom_sync_sliders(zoom_slider_sync s) {
  if (s.spectrogram) update_spectrogram_slider();
  if (s.waveform) update_waveform_slider();
  // Without the lock, only the sliders named in s are refreshed.
  if (!zoom_flags.dual_lock) return;
  if (s.spectrogram_leads) {
    // The same share of the waveform's table steps as the spectrogram's.
    const int index = zoom_slider_index(zoom_control.waveform_limit, zoom_control.spectrogram_percent, 1);
    // The index may run below 1:1 because magnify is passed, but std::max keeps the applied step
    // at 1 or above; -1 is the from_control value used for these lock-driven changes.
    set_waveform_zoom_and_show(std::max(step_at(index), 1), -1);
    update_waveform_slider();
  } else {
    const int index = zoom_slider_index(zoom_control.spectrogram_limit, zoom_control.waveform_percent, 1);
    // no_redraw is set, so the spectrogram's zoom control and picture are left as they are.
    set_zoom(std::max(step_at(index), 1), zoom_axis_spectrogram, 1, -1);
    update_spectrogram_slider();
  }
}

void zoom_spectrogram_slider_moved(int percent) {
  // Passing magnify 0 means the spectrogram slider never selects a magnifying step.
  const int step = step_at(zoom_slider_index(zoom_control.spectrogram_limit, percent, 0));
  // Moves that stay within one step change nothing, not even the stored percent.
  if (step == spectro_zoom_now()) return;
  // The thumb's own position is stored rather than a recomputed one, so the thumb is not moved
  // under the user.
  zoom_control.spectrogram_percent = percent;
  set_zoom(step, zoom_axis_spectrogram, 0, 0);
}

void zoom_waveform_slider_moved(int percent) {
  const int step = step_at(zoom_slider_index(zoom_control.waveform_limit, percent, 1));
  // While the waveform is hidden, the timebase is stored without a redraw and the percent is left
  // alone. A shown window whose step did not change is not touched.
  if (waveform_state.shown && step != waveform_zoom_now()) {
    zoom_control.waveform_percent = percent;
    set_waveform_zoom_and_show(step, 0);
  } else if (!waveform_state.shown) {
    waveform_set_timebase(step);
  }
}

void zoom_set_dual_lock(int on) { zoom_flags.dual_lock = on != 0; }

void zoom_set_fractional(int on) {
  zoom_flags.fractional = on != 0;
  // Turning fractional zooming off puts any magnifying zoom (0 or below) on either view back to
  // 1:1.
  if (!on) {
    if (spectro.time_zoom <= 0) set_zoom(1, zoom_axis_spectrogram, 0, 0);
    if (waveform_state.timebase <= 0) set_waveform_zoom_and_show(1, 0);
  }
  // Unless recording, the spectrogram is redrawn at its current scroll offset.
  if (!recording) manage_scrolling_display(spectro_scroll_offset(), scroll_axis::spectrogram, scroll_reason::scroll_to);
}

void zoom_control_sensitivity() {
  const bool on = !recording;
  for (Widget w : {zoom_control.spectrogram_scale, zoom_control.waveform_scale})
    if (w != nullptr) XtSetSensitive(w, on);
}

Widget build_zoom_control_window(Widget shell) {
  zoom_control.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation, XmVERTICAL, XmNspacing,
                                   4, nullptr);
  zoom_control.spectrogram_scale = make_scale("spectrogram", column, spectrogram_scale_cb);
  zoom_control.waveform_scale = make_scale("waveform", column, waveform_scale_cb);
  zoom_control.dual_lock_toggle = toggle_pb("dual zoom lock", column, dual_lock_cb, nullptr, entry_kind::n_of_many);
  zoom_control.fractional_toggle =
      toggle_pb("fractional zooming", column, fractional_cb, nullptr, entry_kind::n_of_many);
  // notify False keeps these initial states from running dual_lock_cb and fractional_cb.
  XmToggleButtonSetState(zoom_control.dual_lock_toggle, zoom_flags.dual_lock != 0, False);
  XmToggleButtonSetState(zoom_control.fractional_toggle, zoom_flags.fractional != 0, False);
  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, column, nullptr);
  // These are the same three steps zoom_control_opened runs. With the dual lock on, this sync can
  // change the waveform zoom to match the spectrogram.
  zoom_update_limits();
  zoom_sync_sliders({.spectrogram_leads = true, .spectrogram = true, .waveform = true});
  zoom_control_sensitivity();
  return column;
}

void draw_zoom_control_glyph(Drawable pixmap, Drawable) {
  if (the_display == nullptr) return;
  XPoint big[4] = {{24, 12}, {36, 12}, {26, 36}, {39, 36}};
  XPoint small[4] = {{9, 22}, {18, 22}, {11, 36}, {21, 36}};
  // Nothing is drawn without a display. Each polyline is drawn with two GCs in turn, and a GC that
  // is missing is skipped.
  for (int gc : {2, 0})
    if (icon_gcs[gc] != nullptr) XDrawLines(the_display, pixmap, icon_gcs[gc], big, 4, CoordModeOrigin);
  for (int gc : {3, 1})
    if (icon_gcs[gc] != nullptr) XDrawLines(the_display, pixmap, icon_gcs[gc], small, 4, CoordModeOrigin);
}

void open_zoom_control_window() { open_window(window_zoom_control); }

void zoom_control_opened(window_opening) {
  zoom_update_limits();
  zoom_sync_sliders({.spectrogram_leads = true, .spectrogram = true, .waveform = true});
  zoom_control_sensitivity();
}
