/*
 * Builds a scrolled plot: a scrolled window holding a form, a drawing area and two
 * application-defined scroll bars, with the widgets, timers and callbacks held in a caller's
 * scrolled_plot. Expose and resize callbacks are merged by short timers before they reach the
 * plot's draw and refit functions. create_scrolled_plot must run before add_plot_event_timers,
 * which uses the drawing area. The bar handlers attach to the bars it made. The bars start hidden
 * until show_plot_bar manages them.
 */
#include "views/analysis/scrolled_plot_window.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <algorithm>

#include "core/controls.h"
#include "core/display_handles.h"
#include "views/common/self_resize.h"
#include "views/spectrogram/color_maps.h"

namespace {

// Delay shared by both timers; events arriving within it are merged into one draw or refit.
constexpr unsigned long plot_event_delay_ms = 70;

void expose_timeout(XtPointer data, XtIntervalId*) {
  auto& plot = *static_cast<scrolled_plot*>(data);
  // Clearing the id before drawing lets an expose arriving during or after the draw schedule a
  // fresh timer.
  plot.expose_timer = 0;
  if (plot.draw) plot.draw();
}

void expose_cb(Widget, XtPointer data, XtPointer call) {
  auto& plot = *static_cast<scrolled_plot*>(data);
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Only the last exposure of a series counts.
  if (cbs && cbs->event && cbs->event->type == Expose && cbs->event->xexpose.count > 0) return;
  // While a timer is pending, further exposes are dropped, since the pending draw covers them.
  if (plot.expose_timer) return;
  plot.expose_timer = XtAppAddTimeOut(app_context, plot_event_delay_ms, expose_timeout, &plot);
}

void resize_timeout(XtPointer data, XtIntervalId*) {
  auto& plot = *static_cast<scrolled_plot*>(data);
  plot.resize_timer = 0;
  if (!plot.area) return;
  Dimension width = 0, height = 0;
  // The size is read when the timer fires, so after several quick resizes only the final size
  // reaches refit.
  XtVaGetValues(plot.area, XmNwidth, &width, XmNheight, &height, nullptr);
  if (plot.refit) plot.refit(width, height);
}

void resize_cb(Widget, XtPointer data, XtPointer) {
  auto& plot = *static_cast<scrolled_plot*>(data);
  // With ignore_own_resizes set, resizes are skipped while self_resize is nonzero; a pending timer
  // also absorbs new resizes.
  if ((plot.ignore_own_resizes && self_resize) || plot.resize_timer) return;
  plot.resize_timer = XtAppAddTimeOut(app_context, plot_event_delay_ms, resize_timeout, &plot);
}

// The bar is created unmanaged, so it stays hidden until show_plot_bar manages it.
Widget make_bar(Widget scrolled, const char* name, unsigned char orientation, int maximum, bool max_on_top) {
  Widget bar = XtVaCreateWidget(name, xmScrollBarWidgetClass, scrolled, XmNorientation, orientation, XmNminimum, 0,
                                XmNmaximum, maximum, XmNsliderSize, 1, XmNrepeatDelay, 15, XmNhighlightThickness, 0,
                                nullptr);
  if (orientation == XmHORIZONTAL)
    XtVaSetValues(bar, XmNheight, plot_bar_thickness, XmNincrement, 10, XmNtroughColor,
                  program_colors.plot_background, nullptr);
  else
    XtVaSetValues(bar, XmNwidth, plot_bar_thickness, nullptr);
  // XmMAX_ON_TOP puts the maximum value at the top of a vertical bar.
  if (max_on_top) XtVaSetValues(bar, XmNprocessingDirection, XmMAX_ON_TOP, nullptr);
  return bar;
}

}  // namespace

void create_scrolled_plot(scrolled_plot& plot, Widget shell, int width, int height, const char* hbar_name,
                          const char* vbar_name, int vertical_maximum, bool max_on_top) {
  plot.scrolled = XtVaCreateManagedWidget("scrolled_window", xmScrolledWindowWidgetClass, shell, XmNscrollingPolicy,
                                          XmAPPLICATION_DEFINED, XmNscrollBarDisplayPolicy, XmSTATIC, XmNspacing, 0,
                                          XmNscrolledWindowMarginWidth, 0, XmNscrolledWindowMarginHeight, 0,
                                          XmNshadowThickness, 0, nullptr);
  plot.form = XtVaCreateManagedWidget("form", xmFormWidgetClass, plot.scrolled, XmNmarginWidth, 0, XmNmarginHeight,
                                      0, XmNshadowThickness, 0, nullptr);
  plot.area = XtVaCreateManagedWidget(
      "drawing_area", xmDrawingAreaWidgetClass, plot.form, XmNwidth, static_cast<Dimension>(std::max(1, width)),
      XmNheight, static_cast<Dimension>(std::max(1, height)), XmNmarginWidth, 0, XmNmarginHeight, 0, XmNbackground,
      program_colors.plot_background, XmNresizePolicy, XmRESIZE_ANY, XmNtopAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      nullptr);
  // The horizontal maximum starts at 1; set_plot_columns_bar sets the real range later.
  plot.hbar = make_bar(plot.scrolled, hbar_name, XmHORIZONTAL, 1, false);
  plot.vbar = make_bar(plot.scrolled, vbar_name, XmVERTICAL, vertical_maximum, max_on_top);
  // Both flags are zero to match the unmanaged bars, so the first show_plot_bar with on set
  // manages them.
  plot.hbar_shown = plot.vbar_shown = 0;
  XmScrolledWindowSetAreas(plot.scrolled, plot.hbar, plot.vbar, plot.form);
}

void show_plot_bar(Widget bar, int& shown, int on) {
  // shown caches the managed state, so repeated calls with the same value do nothing.
  if (!bar || shown == on) return;
  shown = on;
  if (on)
    XtManageChild(bar);
  else
    XtUnmanageChild(bar);
}

void set_plot_columns_bar(const scrolled_plot& plot, int columns, int width, int first) {
  if (!plot.hbar) return;
  // Every value is clamped: 500 columns, width 120 and first 40 give a slider over 40..160 of 500.
  // Zero columns and width give maximum 1 and slider 1.
  XtVaSetValues(plot.hbar, XmNmaximum, std::max(1, columns), XmNsliderSize, std::max(1, width), XmNpageIncrement,
                std::max(1, width), XmNvalue, std::max(0, first), nullptr);
}

void set_plot_levels_bar(const scrolled_plot& plot, int range, int slider, int increment, int value) {
  if (!plot.vbar) return;
  // Unlike the columns bar, these values go to the bar unclamped.
  XtVaSetValues(plot.vbar, XmNmaximum, range, XmNsliderSize, slider, XmNpageIncrement, slider, XmNincrement, increment,
                XmNvalue, value, nullptr);
}

void add_plot_bar_handlers(const scrolled_plot& plot, XtCallbackProc across, XtCallbackProc up_down,
                           XtEventHandler pointer) {
  for (Widget bar : {plot.hbar, plot.vbar}) {
    if (!bar) continue;
    // Both value-changed and drag go to the same callback, so the plot follows the slider while it
    // is dragged.
    XtCallbackProc cb = bar == plot.hbar ? across : up_down;
    XtAddCallback(bar, XmNvalueChangedCallback, cb, nullptr);
    XtAddCallback(bar, XmNdragCallback, cb, nullptr);
    // The pointer handler tells the bars apart only by the different int_data values given here.
    XtAddEventHandler(bar, PointerMotionMask | ButtonReleaseMask, False, pointer,
                      int_data(bar == plot.hbar ? 39 : 38));
  }
}

void add_plot_event_timers(scrolled_plot& plot, void (*draw)(), void (*refit)(int width, int height),
                           bool ignore_own_resizes) {
  plot.draw = draw;
  plot.refit = refit;
  plot.ignore_own_resizes = ignore_own_resizes;
  // The address of plot is the client data, so the scrolled_plot must stay at that address while
  // the drawing area exists.
  XtAddCallback(plot.area, XmNexposeCallback, expose_cb, &plot);
  XtAddCallback(plot.area, XmNresizeCallback, resize_cb, &plot);
}
