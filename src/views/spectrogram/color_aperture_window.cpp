/*
 * Runs the colour aperture window, which holds a vertical dB or PSD ruler, a copy of the colour
 * ramp and a bracket strip, beside two vertical scales that set colors.aperture_upper_db and
 * aperture_lower_db. build_color_aperture_window creates the widgets. color_aperture_realized then
 * makes the ramp pixmap and the ruler, which need the shell's window. color_aperture_opened draws
 * on each opening. Moving a scale tightens the other scale's limit so upper stays above lower,
 * moves the ruler marker and the bracket, and queues a ramp redraw on a 30 ms timer. The
 * spectrogram is redrawn only when the scale is let go. Rows map dB linearly, from 0 at row 0 to
 * -136 at row aperture_length.
 */
#include "views/spectrogram/color_aperture_window.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "views/common/window_frame.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "core/shortcut_events.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/color_ramp.h"
#include "views/spectrogram/spectro_geometry.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "engine/window_functions.h"
#include "core/screen.h"

// The window's single shared state, read and written by every callback here.
color_aperture_state color_aperture;

namespace {

constexpr int ruler_width = 23;

// Both the settings flag and a built shell are needed. Without them the ramp timer and the ruler
// redraw are skipped.
bool shown() { return colors.aperture.shown && color_aperture.shell != nullptr; }

void ramp_timer_cb(XtPointer, XtIntervalId*) {
  // The id is cleared first, so request_aperture_redraw can schedule again even if this call
  // returns early.
  color_aperture.ramp_timer = 0;
  // Nothing is drawn before color_aperture_realized has made the pixmap.
  if (color_aperture.ramp_pixmap == 0 || color_aperture.ramp_area == nullptr) return;
  // Drawn like the main window's ramp, over the aperture's 128 rows.
  draw_color_ramp_into(color_aperture.ramp_pixmap, aperture_ramp_width, aperture_length);
  ++color_aperture.ramp_draws;
  Window w = XtWindow(color_aperture.ramp_area);
  // The whole pixmap is copied only once the area has a window. Until then the expose callback
  // copies it when the area is exposed.
  if (w != 0 && program_colors.white_gc != nullptr)
    XCopyArea(the_display, color_aperture.ramp_pixmap, w, program_colors.white_gc, 0, 0,
              aperture_ramp_width, aperture_length, 0, 0);
}

// The strip's events go nowhere: the scale is read, not handled.
void ruler_events(Widget, XtPointer, XEvent*, Boolean*) {}

// An expose copies back only the exposed rectangle from the pixmap, so the ramp itself is not
// recomputed.
void aperture_ramp_expose_cb(Widget w, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  if (color_aperture.ramp_pixmap == 0 || cbs == nullptr || cbs->event == nullptr) return;
  const XExposeEvent& e = cbs->event->xexpose;
  if (program_colors.white_gc != nullptr && XtWindow(w) != 0)
    XCopyArea(the_display, color_aperture.ramp_pixmap, XtWindow(w), program_colors.white_gc, e.x,
              e.y, static_cast<unsigned>(e.width), static_cast<unsigned>(e.height), e.x, e.y);
}

void bracket_expose_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Only the last expose of a series (count 0) redraws, because the bracket is always drawn whole.
  // A call with no event draws at once.
  if (cbs != nullptr && cbs->event != nullptr && cbs->event->xexpose.count != 0) return;
  draw_aperture_bracket();
}

// The limit and the page step (XmNscaleMultiple) are set in one call.
void set_scale_limit(Widget scale, const char* which, int value, int page) {
  if (scale == nullptr) return;
  XtVaSetValues(scale, which, value, XmNscaleMultiple, page, nullptr);
}

void scale_cb(Widget, XtPointer client, XtPointer call) {
  auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  // The upper scale is created with int_data(1) as client data and the lower scale with nullptr,
  // and that is how the two are told apart here.
  const bool upper = client != nullptr;
  const int v = cbs->value;
  if (upper) {
    // Upper at -20 lets lower reach at most -21. The page step is then max(1, (-21 + 136) / 15) =
    // 7.
    const int lower_max = aperture_lower_maximum(v);
    set_scale_limit(color_aperture.lower_scale, XmNmaximum, lower_max,
                    std::max(1, (lower_max + 136) / 15));
    colors.aperture_upper_db = v;
  } else {
    // Lower at -60 raises upper's minimum to -59, with a page step of max(1, 59 / 15) = 3.
    const int upper_min = aperture_upper_minimum(v);
    set_scale_limit(color_aperture.upper_scale, XmNminimum, upper_min, std::max(1, -upper_min / 15));
    colors.aperture_lower_db = v;
  }
  // Both drag and release move the marker, update the colour scale, redraw the bracket and queue a
  // ramp redraw.
  aperture_marker(v);
  update_color_scale();
  draw_aperture_bracket();
  request_aperture_redraw();
  // The picture is recomputed only when the value is let go.
  if (cbs->reason == XmCR_VALUE_CHANGED) {
    redraw_spectrogram({.reset_lines = true});
    refresh_color_ramp();
  }
}

// Drag and value-changed both go to scale_cb with the same client data. Values run from lo at the
// bottom to hi at the top (XmMAX_ON_TOP).
Widget make_scale(const char* name, Widget form, int x, int lo, int hi, int value, XtPointer data) {
  XmString title = XmStringCreateLocalized(const_cast<char*>("dB"));
  Widget s = XtVaCreateManagedWidget(
      name, xmScaleWidgetClass, form, XmNorientation, XmVERTICAL, XmNminimum, lo, XmNmaximum, hi,
      XmNvalue, value, XmNshowValue, True, XmNscaleHeight, aperture_length, XmNtitleString, title,
      XmNhighlightThickness, 2, XmNborderWidth, 0, XmNprocessingDirection, XmMAX_ON_TOP,
      XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, x, XmNtopAttachment, XmATTACH_FORM, nullptr);
  // The title is freed once the widget is created, since Motif keeps its own copy of an XmString
  // resource.
  XmStringFree(title);
  XtAddCallback(s, XmNvalueChangedCallback, scale_cb, data);
  XtAddCallback(s, XmNdragCallback, scale_cb, data);
  add_scale_wheel_handler(s);
  set_scale_trough_color(s);
  return s;
}

// A margin-free drawing area at a fixed offset from the form's top-left corner.
Widget make_area(const char* name, Widget form, int x, int y, int width, int height) {
  return XtVaCreateManagedWidget(name, xmDrawingAreaWidgetClass, form, XmNwidth, width, XmNheight,
                                 height, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNleftAttachment,
                                 XmATTACH_FORM, XmNleftOffset, x, XmNtopAttachment, XmATTACH_FORM,
                                 XmNtopOffset, y, nullptr);
}

}  // namespace

void draw_aperture_icon(Drawable pixmap, Drawable) {
  if (the_display == nullptr) return;
  const int maps = 1;
  (void)maps;
  // When the first default colour is negative, map 4 is used.
  const color_map& cm = color_maps[get_default_color(0) >= 0 ? get_default_color(0) : 4];
  for (int r = 7; r <= 41; ++r) {
    // Rows 7..41 (35 rows) are spread over entries 0..127. Row 7 gives 0, row 24 gives 17 * 127 /
    // 34 = 63, and row 41 gives 127.
    const int entry = std::clamp((r - 7) * 127 / 34, 0, 127);
    if (cm.gcs[entry] != nullptr) XDrawLine(the_display, pixmap, cm.gcs[entry], 7, r, 41, r);
  }
}

Widget build_color_aperture_window(Widget shell) {
  // The shell is stored first, so shown() and update_aperture_ruler treat the window as built.
  color_aperture.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation,
                                   XmVERTICAL, nullptr);
  Widget header = XtVaCreateManagedWidget("form_bold", xmFormWidgetClass, column, nullptr);
  const struct {
    const char* text;
    int x;
  } labels[] = {{"Ramp", 47}, {"Upper", 138}, {"Lower", 206}};
  for (const auto& l : labels)
    XtVaCreateManagedWidget(l.text, xmLabelWidgetClass, header, XmNleftAttachment, XmATTACH_FORM,
                            XmNleftOffset, l.x, XmNtopAttachment, XmATTACH_FORM, nullptr);
  add_separator(column);
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNheight, 135, nullptr);
  // An area 113 wide and 1 high at the form's top. The strips below start at row 1.
  make_area("anchor", form, 0, 0, 113, 1);
  // Left to right: the ruler at x 0, the ramp at x 23, and the 6-pixel bracket at 23 + 84 = 107.
  Widget ruler_strip = make_area("ruler", form, 0, 1, ruler_width, aperture_length);
  color_aperture.ruler_strip = ruler_strip;
  color_aperture.ramp_area = make_area("ramp_area", form, ruler_width, 1, aperture_ramp_width, aperture_length);
  color_aperture.bracket_area =
      make_area("bracket_area", form, ruler_width + aperture_ramp_width, 1, 6, aperture_length);
  const int upper = colors.aperture_upper_db, lower = colors.aperture_lower_db;
  // Upper spans -136..0. Lower's maximum already follows upper, while upper's minimum is tightened
  // to follow lower in color_aperture_realized.
  color_aperture.upper_scale = make_scale("upper", form, 117, -136, 0, upper, int_data(1));
  color_aperture.lower_scale =
      make_scale("lower", form, 186, -136, aperture_lower_maximum(upper), lower, nullptr);
  XtAddEventHandler(ruler_strip, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                    False, ruler_events, nullptr);
  XtAddCallback(color_aperture.ramp_area, XmNexposeCallback, aperture_ramp_expose_cb, nullptr);
  XtAddCallback(color_aperture.bracket_area, XmNexposeCallback, bracket_expose_cb, nullptr);
  return column;
}

void color_aperture_realized(Widget shell) {
  Display* d = the_display;
  // The pixmap depth follows the colour-map target, or app_depth when the target's depth is unset.
  // It must match the depth of the GCs that draw into it.
  color_aperture.ramp_pixmap =
      XCreatePixmap(d, XtWindow(shell), aperture_ramp_width, aperture_length,
                    static_cast<unsigned>(color_maps_target.depth > 0 ? color_maps_target.depth : app_depth));
  ruler_init_strip(color_aperture.ruler, color_aperture.ruler_strip, ruler_axis::vertical, ruler_width, aperture_length);
  color_aperture.ruler.context = &color_aperture.ruler_context;
  ruler_reset(color_aperture.ruler);
  // The segment is set without a redraw (argument 0), since the window may not be shown yet.
  update_aperture_ruler(0);
  const int lower = colors.aperture_lower_db;
  // This is the mirror of lower's maximum set in build_color_aperture_window: upper's minimum now
  // follows the current lower.
  set_scale_limit(color_aperture.upper_scale, XmNminimum, aperture_upper_minimum(lower),
                  std::max(1, -aperture_upper_minimum(lower) / 15));
}

// Upper 0 lets lower reach -2, and upper -50 lets it reach -51. Lower never goes above -2.
int aperture_lower_maximum(int upper_db) { return std::min(upper_db - 1, -2); }
// Lower -60 gives -59, and lower -136 gives max(-135, -134) = -134. Upper never goes below -134.
int aperture_upper_minimum(int lower_db) { return std::max(lower_db + 1, -134); }

// Row = aperture_length * dB / -136, with integer division. Upper -34 gives 128 * -34 / -136 = 32.
// Lower -136 gives 128, which is clamped to 127 so the end stays inside the 128-row strip.
void aperture_bracket_rows(int upper_db, int lower_db, int* top, int* bottom) {
  *top = aperture_length * upper_db / -136;
  *bottom = std::min(aperture_length * lower_db / -136, aperture_length - 1);
}

// The same scale without the clamp: -68 gives row 64.
int aperture_marker_row(int db) { return db * aperture_length / -136; }

void aperture_marker(int db) { ruler_draw_cursor_marker(color_aperture.ruler, aperture_marker_row(db)); }

void update_aperture_ruler(int redraw) {
  if (color_aperture.shell == nullptr) return;
  ruler& r = color_aperture.ruler;
  // With PSD units the ruler runs from the calibration's p0. The scale is 1 / range, or 0 when the
  // range is not positive, which avoids a division by zero.
  if (geometry.psd_units) {
    segment_context& c = color_aperture.ruler_context;
    c.psd_top = level_calibration.p0;
    const double range = psd_range();
    c.psd_scale = range > 0 ? 1.0 / range : 0.0;
    ruler_set_segment(r, 0, -1, segment_aperture_psd, psd_top(), psd_bottom(), 0, aperture_length);
  } else {
    // Plain dB, from 0 at row 0 down to -136 at row aperture_length.
    ruler_set_segment(r, 0, -1, segment_aperture_db, 0, -136, 0, aperture_length);
  }
  // All segments are redrawn, and only when asked and the window is shown.
  if (redraw && shown()) ruler_redraw(r, 0, r.segment_count);
}

void draw_aperture_bracket() {
  if (color_aperture.bracket_area == nullptr) return;
  Window w = XtWindow(color_aperture.bracket_area);
  if (w == 0) return;
  int top = 0, bottom = 0;
  aperture_bracket_rows(colors.aperture_upper_db, colors.aperture_lower_db, &top, &bottom);
  Display* d = the_display;
  // The window is cleared even when no GC is available. The drawing is a vertical line at x 5 from
  // top to bottom, with a two-pixel tick at x 3..4 at each end.
  XClearWindow(d, w);
  GC gc = program_colors.background_gc;
  if (gc == nullptr) return;
  XDrawLine(d, w, gc, 5, top, 5, bottom);
  XPoint ends[4] = {{4, static_cast<short>(top)},
                    {3, static_cast<short>(top)},
                    {4, static_cast<short>(bottom)},
                    {3, static_cast<short>(bottom)}};
  XDrawPoints(d, w, gc, ends, 4, CoordModeOrigin);
}

void request_aperture_redraw() {
  // At most one timer is pending. Requests within its 30 ms are absorbed by it, and when it fires
  // it draws the state as it is then.
  if (!shown() || color_aperture.ramp_timer != 0 || app_context == nullptr) return;
  color_aperture.ramp_timer = XtAppAddTimeOut(app_context, 30, ramp_timer_cb, nullptr);
}

// Each opening queues the ramp copy and draws the bracket directly, since the bracket has no
// backing pixmap.
void color_aperture_opened(window_opening) {
  request_aperture_redraw();
  draw_aperture_bracket();
}

void open_color_aperture_window() { open_window(window_color_aperture); }
