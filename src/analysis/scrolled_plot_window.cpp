/*
 * Builds and drives a plot held in a Motif scrolled window with application-defined scrolling: a
 * form fills the work area and a drawing area fills the form, with two scroll bars beside it.
 * create_scrolled_plot must run first and leaves both bars unmanaged. show_plot_bars then manages
 * or unmanages a bar only when the wanted state differs from the flag kept in the record. The
 * set_plot_ functions load a bar's range, slider and position, and add_plot_bar_handlers routes
 * the bars' movements and pointer events to the caller.
 */
#include "analysis/scrolled_plot_window.h"

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdint>

#include "display/color_maps.h"

namespace {

// Creates the bar without managing it, so it stays hidden until show_plot_bar; only a horizontal
// bar gets the 10-unit arrow step and the plot background as trough colour.
Widget make_bar(Widget scrolled, const char* name, unsigned char orientation, int maximum, bool max_on_top) {
  Widget bar = XtVaCreateWidget(name, xmScrollBarWidgetClass, scrolled, XmNorientation, orientation, XmNminimum, 0,
                                XmNmaximum, maximum, XmNsliderSize, 1, XmNrepeatDelay, 15, XmNhighlightThickness, 0,
                                nullptr);
  if (orientation == XmHORIZONTAL)
    XtVaSetValues(bar, XmNheight, plot_bar_thickness, XmNincrement, 10, XmNtroughColor,
                  program_colors.plot_background, nullptr);
  else
    XtVaSetValues(bar, XmNwidth, plot_bar_thickness, nullptr);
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
  // Width and height are raised to at least 1, so a zero or negative request still gives a
  // one-pixel area; the four form attachments make the area follow the form on resize.
  plot.area = XtVaCreateManagedWidget(
      "drawing_area", xmDrawingAreaWidgetClass, plot.form, XmNwidth, static_cast<Dimension>(std::max(1, width)),
      XmNheight, static_cast<Dimension>(std::max(1, height)), XmNmarginWidth, 0, XmNmarginHeight, 0, XmNbackground,
      program_colors.plot_background, XmNresizePolicy, XmRESIZE_ANY, XmNtopAttachment, XmATTACH_FORM,
      XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
      nullptr);
  // The horizontal bar starts with maximum 1 until set_plot_columns_bar loads a range.
  plot.hbar = make_bar(plot.scrolled, hbar_name, XmHORIZONTAL, 1, false);
  plot.vbar = make_bar(plot.scrolled, vbar_name, XmVERTICAL, vertical_maximum, max_on_top);
  // Both flags start at 0 to match the unmanaged bars, so the first show_plot_bars call with 1
  // does manage them.
  plot.hbar_shown = plot.vbar_shown = 0;
  XmScrolledWindowSetAreas(plot.scrolled, plot.hbar, plot.vbar, plot.form);
}

// A bar never built, or one whose state already matches, is left alone, so repeated calls cost no
// widget traffic.
void show_plot_bar(Widget bar, int& shown, int on) {
  if (!bar || shown == on) return;
  shown = on;
  if (on)
    XtManageChild(bar);
  else
    XtUnmanageChild(bar);
}

void show_plot_bars(scrolled_plot& plot, int horizontal, int vertical) {
  show_plot_bar(plot.hbar, plot.hbar_shown, horizontal);
  show_plot_bar(plot.vbar, plot.vbar_shown, vertical);
}

// Columns and slider are raised to 1 and the first column to 0; the page step equals the slider,
// so 1200 columns shown 400 at a time page by 400.
void set_plot_columns_bar(const scrolled_plot& plot, int columns, int width, int first) {
  if (!plot.hbar) return;
  XtVaSetValues(plot.hbar, XmNmaximum, std::max(1, columns), XmNsliderSize, std::max(1, width), XmNpageIncrement,
                std::max(1, width), XmNvalue, std::max(0, first), nullptr);
}

// Unlike the columns bar, these values pass through unclamped, so the caller keeps them within the
// bar's range.
void set_plot_levels_bar(const scrolled_plot& plot, int range, int slider, int increment, int value) {
  if (!plot.vbar) return;
  XtVaSetValues(plot.vbar, XmNmaximum, range, XmNsliderSize, slider, XmNpageIncrement, slider, XmNincrement, increment,
                XmNvalue, value, nullptr);
}

void add_plot_bar_handlers(const scrolled_plot& plot, XtCallbackProc across, XtCallbackProc up_down,
                           XtEventHandler pointer) {
  // Value-changed and drag go to one routine per bar, so a release and a continuous drag update
  // the view alike; the pointer handler gets 39 as client data from the horizontal bar and 38 from
  // the vertical one, which lets one handler tell them apart.
  for (Widget bar : {plot.hbar, plot.vbar}) {
    if (!bar) continue;
    XtCallbackProc cb = bar == plot.hbar ? across : up_down;
    XtAddCallback(bar, XmNvalueChangedCallback, cb, nullptr);
    XtAddCallback(bar, XmNdragCallback, cb, nullptr);
    XtAddEventHandler(bar, PointerMotionMask | ButtonReleaseMask, False, pointer,
                      reinterpret_cast<XtPointer>(static_cast<intptr_t>(bar == plot.hbar ? 39 : 38)));
  }
}
