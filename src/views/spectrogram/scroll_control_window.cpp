/*
 * Builds the scroll control window and turns its controls into changes of the slide size and of
 * the buffer memory. The overlap scale, and the slide text's keys and wheel, write a pending slide
 * into scroll_control and arm a 60 ms timer. When the timer fires, the work runs through
 * run_when_not_busy: change_slide_size applies the slide, then the zoom limits and fits follow.
 * scroll_control_settle cancels both timers and stores a pending slide straight into the geometry.
 * The memory scale only records megabytes until Reallocate Now rebuilds the buffers, and the
 * placeholder texts get their values once, on the first opening.
 */
#include "views/spectrogram/scroll_control_window.h"

#include <X11/keysym.h>
#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/drift_integrator.h"
#include "analysis/histogram.h"
#include "views/common/window_frame.h"
#include "audio/play_engine.h"
#include "core/buffers.h"
#include "engine/history_sizing.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "core/sysinfo.h"
#include "core/display_settings.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/stats.h"
#include "views/spectrogram/transport.h"
#include "views/spectrogram/zoom.h"
#include "views/common/zoom_factors.h"
#include "views/spectrogram/zoom_control_window.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "views/common/window_links.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "analysis/drift_paste.h"

// Applies a slide size in stages. The slide, its derived values, the history span and the
// histogram decay are always updated. With apply_fully, the history, the zoom slices and, when
// running, the drift integrator and pending lines are updated too. A paused view is then redrawn
// in full and scrolled again; a running one only updates the waveform's time ruler.
void change_slide_size(int slide, int apply_fully) {
  set_slide_size(slide);
  apply_slide_size(0, 0);
  update_history_span(paused);
  histogram_update_decay(0, 1);
  if (apply_fully) {
    stop_play_if_playing();
    antialias_zoom_slices(0);
    // The history is sized again for the new slide; the rings keep the samples.
    redraw_spectrogram({.reset_lines = true, .resize_history = true});
    if (!paused) {
      reconfigure_drift_integrator({.set_beam_scale = true, .free_cache = true, .free_auto = true});
      wait_and_flush_lines();
      update_history_line();
    }
  }
  if (paused) {
    mark_full_redraw();
    manage_scrolling_display(0, scroll_axis::spectrogram, scroll_reason::scroll_to);
  } else {
    window_links.waveform_update_time_ruler();
  }
}

scroll_control_state scroll_control;

namespace {

// Scale moves and keys that arrive within this delay share one application of the latest pending
// slide.
constexpr unsigned long apply_delay_ms = 60;

// Work that reallocates or recomputes waits while a loop pumps events.
void apply_scale_now(void*) {
  // The timer id is cleared first so that a move during the work can arm a new timer. Pending is
  // cleared before applying, so such a move is kept for that next run, and a settle in between
  // leaves nothing to do.
  scroll_control.apply_timer = 0;
  if (scroll_control.pending_slide < 0) return;
  const int slide = scroll_control.pending_slide;
  scroll_control.pending_slide = -1;
  change_slide_size(slide, scroll_control.apply_fully);
  zoom_update_limits();
  fit_zoom(zoom_axis_spectrogram);
  fit_zoom(zoom_axis_waveform);
  if (!paused) update_time_ruler();
}

// Unlike scale moves, key steps always apply fully, and they also redraw and update the time ruler
// when paused.
void apply_keys_now(void*) {
  scroll_control.key_timer = 0;
  if (scroll_control.pending_slide < 0) return;
  const int slide = scroll_control.pending_slide;
  scroll_control.pending_slide = -1;
  change_slide_size(slide, 1);
  zoom_update_limits();
  fit_zoom(zoom_axis_spectrogram);
  fit_zoom(zoom_axis_waveform);
  mark_full_redraw();
  update_time_ruler();
}

void apply_timer_cb(XtPointer, XtIntervalId*) { run_when_not_busy(apply_scale_now, nullptr); }
void key_timer_cb(XtPointer, XtIntervalId*) { run_when_not_busy(apply_keys_now, nullptr); }

// A timer that is already running is not restarted: it picks up whatever slide is pending when it
// fires, so a long drag applies at most once per delay. Without an application context the
// callback runs at once.
void arm(XtIntervalId& timer, XtTimerCallbackProc cb) {
  if (timer != 0) return;
  if (app_context == nullptr) {
    cb(nullptr, nullptr);
    return;
  }
  timer = XtAppAddTimeOut(app_context, apply_delay_ms, cb, nullptr);
}

// Only the value-changed callback carries non-null client data, so a drag applies partially and
// the release applies fully.
void overlap_cb(Widget, XtPointer client, XtPointer call) {
  scroll_control_overlap_moved(static_cast<XmScaleCallbackStruct*>(call)->value, client != nullptr);
}

void memory_cb(Widget, XtPointer, XtPointer call) {
  scroll_control_memory_moved(static_cast<XmScaleCallbackStruct*>(call)->value);
}

void reallocate_cb(Widget, XtPointer, XtPointer) { scroll_control_reallocate(); }

// A failed allocation pauses the run.
void direction_cb(Widget, XtPointer, XtPointer) {
  // New lines scroll up: the one orientation of this window.
  stop_play_if_playing();
  if (allocate_buffers(ring_action::keep, history_mode::budget, 0) == -1) pause_if_running();
}

// Arrow keys step the slide by 1, or by 16 with the modifier held; Left and Down step down, Up and
// Right step up. Wheel buttons 4 and 5 step up and down on release. Other keys go to the shortcut
// handler with the window's close callback, and only handled steps stop further dispatch.
void slide_keys(Widget w, XtPointer, XEvent* event, Boolean* continue_dispatch) {
  int step = 0;
  if (event->type == KeyPress) {
    const int big = (event->xkey.state & static_cast<unsigned>(modifier_mask)) != 0;
    switch (XLookupKeysym(&event->xkey, 0)) {
      case XK_Left:
      case XK_Down: step = big ? -16 : -1; break;
      case XK_Up:
      case XK_Right: step = big ? 16 : 1; break;
      default:
        shortcut_key_handler(w, reinterpret_cast<XtPointer>(close_window_cb), event, continue_dispatch);
        return;
    }
  } else if (event->type == ButtonRelease) {
    const int big = (event->xbutton.state & static_cast<unsigned>(modifier_mask)) != 0;
    if (event->xbutton.button == Button4) step = big ? 16 : 1;
    if (event->xbutton.button == Button5) step = big ? -16 : -1;
  }
  if (step == 0) return;
  scroll_control_slide_key(step);
  *continue_dispatch = False;
}

Widget readonly_at(const char* text, int columns, Widget parent, int x) {
  return create_readonly_text_at(text, columns, parent, x, 0);
}

// A quarter of the icon's outline around (24, 24), mirrored four ways.
constexpr short glyph_quarter[32][2] = {
    {0, 20}, {2, 20}, {4, 19}, {6, 19}, {8, 18}, {9, 17}, {11, 16}, {12, 15}, {13, 14}, {14, 13}, {15, 12},
    {16, 11}, {17, 9},  {18, 8},  {19, 6},  {19, 4},  {20, 2},  {20, 0},  {3, 10},  {5, 9},   {7, 8},  {9, 7},
    {10, 5},  {10, 3},  {4, 4},   {6, 3},   {3, 6},   {12, 10}, {10, 12}, {14, 6},  {6, 14},  {8, 11}};

}  // namespace

// Maps the scale's 1..100 quadratically onto the window length. For length 1024, 50 gives
// round(1024 × 0.25) = 256 and 5 gives round(2.56) = 3. A result of 1 is raised to 2 above the
// bottom position, so only value 1 selects slide 1, subject to clamp_slide_size.
int overlap_to_slide(int v, int length) {
  if (length < 1) return 1;
  v = std::clamp(v, 1, 100);
  const double f = v / 100.0;
  int slide = clamp_slide_size(static_cast<int>(std::lround(length * f * f)));
  if (slide == 1 && v > 1) slide = clamp_slide_size(2);
  return slide;
}

int slide_to_overlap(int slide, int length) {
  if (length < 1 || slide < 1) return 1;
  return std::clamp(static_cast<int>(std::lround(100.0 * std::sqrt(static_cast<double>(slide) / length))), 1, 100);
}

int stepped_slide(int slide, int step, int length) { return std::clamp(slide + step, 1, std::max(length, 1)); }

// out must hold at least 64 bytes; a duration shorter than four characters is kept whole.
char* capture_time_text(double samples, char* out) {
  char duration[48];
  format_duration(samples, duration, 0);
  const size_t n = std::strlen(duration);
  if (n >= 4) duration[n - 4] = '\0';  // the milliseconds go
  // Right-aligned in the field's 10 columns, so the whole time shows.
  std::snprintf(out, 64, "%10s", duration);
  return out;
}

int scroll_control_window_shown() { return small_windows.scroll_control.shown; }

void scroll_control_show_slide(int slide) {
  if (scroll_control.slide_text == nullptr) return;
  char text[16];
  std::snprintf(text, sizeof text, "%5d", slide);
  set_text(scroll_control.slide_text, text);
}

// Does nothing before the window is built. XmScaleSetValue calls none of the scale's callbacks, so
// showing a slide arms no new application.
void scroll_control_show_overlap(int slide) {
  if (scroll_control.shell == nullptr) return;
  scroll_control_show_slide(slide);
  XmScaleSetValue(scroll_control.overlap_scale, slide_to_overlap(slide, window_length()));
}

void scroll_control_show_capture_time(double samples) {
  if (scroll_control.capture_text == nullptr) return;
  char text[64];
  set_text(scroll_control.capture_text, capture_time_text(samples, text));
}

// Recolors the overlap scale only when the lag state changes, using the non-ok foreground while
// lagging.
void scroll_control_show_lag(int lagging) {
  if (scroll_control.overlap_scale == nullptr || (lagging != 0) == (scroll_control.lag_shown != 0)) return;
  scroll_control.lag_shown = lagging != 0;
  set_foreground_ok(scroll_control.overlap_scale, !lagging);
}

void scroll_control_overlap_moved(int v, int finished) {
  const int slide = overlap_to_slide(v, window_length());
  scroll_control.pending_slide = slide;
  scroll_control.apply_fully = finished != 0;
  scroll_control_show_slide(slide);
  arm(scroll_control.apply_timer, apply_timer_cb);
}

// Steps from a slide that is still pending, so repeated keys add up: from slide 100, three
// modified presses before the timer fires give 148.
void scroll_control_slide_key(int step) {
  const int from = scroll_control.pending_slide >= 0 ? scroll_control.pending_slide : geometry.slide_size;
  scroll_control.pending_slide = clamp_slide_size(stepped_slide(from, step, window_length()));
  scroll_control.apply_fully = 1;
  scroll_control_show_overlap(scroll_control.pending_slide);
  arm(scroll_control.key_timer, key_timer_cb);
}

// Cancels both timers and stores a pending slide straight into geometry.slide_size, without
// change_slide_size's other work. An application already queued then finds nothing pending.
void scroll_control_settle() {
  for (XtIntervalId* t : {&scroll_control.apply_timer, &scroll_control.key_timer}) {
    if (*t != 0) XtRemoveTimeOut(*t);
    *t = 0;
  }
  if (scroll_control.pending_slide >= 0) geometry.slide_size = clamp_slide_size(scroll_control.pending_slide);
  scroll_control.pending_slide = -1;
}

// Only records the size; nothing is reallocated until scroll_control_reallocate.
void scroll_control_memory_moved(int megabytes) { memory_megabytes = megabytes; }

// The button stays insensitive while the buffers are rebuilt. The epoch is rebased before the
// rings are reallocated; on failure the run pauses, otherwise rate measurement restarts.
void scroll_control_reallocate() {
  run_when_not_busy(
      [](void*) {
        if (scroll_control.reallocate_button != nullptr) XtSetSensitive(scroll_control.reallocate_button, False);
        stop_play_if_playing();
        epoch_rebase(record_epoch, recording);
        if (allocate_buffers(ring_action::reallocate, history_mode::budget, 0) == -1)
          pause_if_running();
        else
          restart_rate_measurement(1, 1);
        if (scroll_control.reallocate_button != nullptr) XtSetSensitive(scroll_control.reallocate_button, True);
      },
      nullptr);
}

void scroll_control_sensitivity() {
  if (scroll_control.overlap_scale != nullptr) XtSetSensitive(scroll_control.overlap_scale, !playing);
}

// Builds the controls into a row column under shell and returns it unmanaged. The texts "01234"
// and "0123456789" are placeholders that scroll_control_opened fills. The overlap scale starts at
// 5, shown as 0.05.
Widget build_scroll_control_window(Widget shell) {
  scroll_control.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation, XmVERTICAL, nullptr);
  Widget scale = XtVaCreateManagedWidget("overlap", xmScaleWidgetClass, column, XmNorientation, XmHORIZONTAL,
                                         XmNminimum, 1, XmNmaximum, 100, XmNvalue, 5, XmNdecimalPoints, 2,
                                         XmNshowValue, True, XmNscaleMultiple, 6, XmNhighlightThickness, 0,
                                         nullptr);
  set_scale_trough_color(scale);
  add_scale_wheel_handler(scale);
  XtAddCallback(scale, XmNvalueChangedCallback, overlap_cb, int_data(1));
  XtAddCallback(scale, XmNdragCallback, overlap_cb, nullptr);
  scroll_control.overlap_scale = scale;
  scroll_control.lag_shown = 0;

  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNheight, 16, nullptr);
  readonly_at("overlap", 7, form, 2);
  scroll_control.slide_text = readonly_at("01234", 5, form, 96);
  XtAddEventHandler(scroll_control.slide_text, KeyPressMask | ButtonReleaseMask, False, slide_keys, nullptr);

  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, column, XmNshadowType, XmSHADOW_IN, nullptr);
  Widget row = XtVaCreateManagedWidget("rowcol", xmRowColumnWidgetClass, frame, XmNorientation, XmHORIZONTAL,
                                       nullptr);
  XtVaCreateManagedWidget("max capture time", xmLabelWidgetClass, row, nullptr);
  scroll_control.capture_text = create_readonly_text("0123456789", 10, row);

  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, column, nullptr);
  // The floor of 5 keeps the scale's maximum above its minimum of 4; the page step is about a
  // fifteenth of the range, and at least 1.
  const int physical = std::max(physical_memory_mb(0), 5);
  XmString title = XmStringCreateLocalized(const_cast<char*>("buffers (MB)"));
  Widget memory = XtVaCreateManagedWidget(
      "mem_buffers", xmScaleWidgetClass, column, XmNorientation, XmHORIZONTAL, XmNminimum, 4, XmNmaximum, physical,
      XmNscaleMultiple, std::max((physical - 4) / 15, 1), XmNvalue, std::clamp(memory_megabytes, 4, physical),
      XmNshowValue, True, XmNtitleString, title, nullptr);
  XmStringFree(title);
  set_scale_trough_color(memory);
  XtAddCallback(memory, XmNvalueChangedCallback, memory_cb, nullptr);
  XtAddCallback(memory, XmNdragCallback, memory_cb, nullptr);
  scroll_control.memory_scale = memory;

  Widget buttons = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, column, XmNorientation, XmHORIZONTAL,
                                           nullptr);
  scroll_control.reallocate_button = XtVaCreateManagedWidget("Reallocate Now", xmPushButtonWidgetClass, buttons,
                                                             nullptr);
  XtAddCallback(scroll_control.reallocate_button, XmNactivateCallback, reallocate_cb, nullptr);

  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, column, nullptr);
  // Four arrows sit on a fixed 87 by 91 pad and share direction_cb; only the up arrow stays
  // sensitive.
  Widget pad = XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNwidth, 87, XmNheight, 91, nullptr);
  struct arrow {
    int x, y;
    unsigned char direction;
    long data;
  } arrows[] = {{52, 1, XmARROW_UP, '('}, {52, 61, XmARROW_DOWN, ')'}, {22, 31, XmARROW_LEFT, '*'},
                {82, 31, XmARROW_RIGHT, '+'}};
  for (const arrow& a : arrows) {
    Widget b = XtVaCreateManagedWidget("scroll_arrow", xmArrowButtonWidgetClass, pad, XmNx, a.x, XmNy, a.y,
                                       XmNwidth, 29, XmNheight, 29, XmNborderWidth, 0, XmNhighlightThickness, 0,
                                       XmNarrowDirection, a.direction, nullptr);
    XtAddCallback(b, XmNactivateCallback, direction_cb, int_data(a.data));
    if (a.direction != XmARROW_UP) XtSetSensitive(b, False);
  }
  XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, column, nullptr);
  scroll_control_sensitivity();
  return column;
}

// Draws the icon into pixmap around (24, 24). Each quadrant mirrors glyph_quarter: its first 18
// entries join one outline (72 points plus the closing one) and its last 14 become single points,
// 56 in all, which fit the arrays.
void draw_scroll_control_glyph(Drawable pixmap, Drawable) {
  if (the_display == nullptr) return;
  XPoint points[56];
  int n = 0;
  XPoint outline[129];
  int m = 0;
  const int signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int q = 0; q < 4; ++q) {
    for (int i = 0; i < 32; ++i) {
      const short dx = static_cast<short>(signs[q][0] * glyph_quarter[i][0]);
      const short dy = static_cast<short>(signs[q][1] * glyph_quarter[i][1]);
      const XPoint p = {static_cast<short>(24 + dx), static_cast<short>(24 + dy)};
      if (i < 18) {
        // The outline runs round the quadrants in turn.
        const int k = (q % 2 == 0) ? i : 17 - i;
        const XPoint r = {static_cast<short>(24 + signs[q][0] * glyph_quarter[k][0]),
                          static_cast<short>(24 + signs[q][1] * glyph_quarter[k][1])};
        if (m < 128) outline[m++] = r;
      } else if (n < 56) {
        points[n++] = p;
      }
    }
  }
  if (m > 0) outline[m++] = outline[0];
  if (icon_gcs[2] != nullptr) XDrawPoints(the_display, pixmap, icon_gcs[2], points, n, CoordModeOrigin);
  if (icon_gcs[0] != nullptr) {
    // The outline is drawn three pixels wide, and the GC is left at width 5 afterwards.
    set_gc_line_width(icon_gcs[0], 3);
    XDrawLines(the_display, pixmap, icon_gcs[0], outline, m, CoordModeOrigin);
    set_gc_line_width(icon_gcs[0], 5);
  }
}

void open_scroll_control_window() { open_window(window_scroll_control); }

// Every opening restarts the stats interval; the fill below runs once per process because filled
// is static.
void scroll_control_opened(window_opening) {
  reset_stats_interval();
  // The texts built as placeholders take the state once, whatever opened
  // the window; later the setters keep them.
  static bool filled = false;
  if (filled) return;
  filled = true;
  apply_slide_size(1, 0);
  scroll_control_show_overlap(geometry.slide_size);
  scroll_control_show_capture_time(sample_rings.ring_fill);
}
