// The "progress bar" dialog: a 101 x 23 drawing area with an XOR bar and
// its percentage, and a "Stop" button.
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/MwmUtil.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <cmath>
#include <cstdio>

#include "views/common/window_frame.h"
#include "core/display_handles.h"
#include "core/format.h"
#include "core/pixmaps.h"
#include "core/progress.h"
#include "core/shells.h"
#include "core/shortcuts.h"
#include "views/spectrogram/progress_window.h"
#include "views/spectrogram/color_maps.h"

namespace {

// Kept between calls: build_progress_window sets both, and the show, hide and expose paths use
// them.
struct progress_widgets {
  Widget shell = nullptr;
  Widget area = nullptr;
};
progress_widgets dialog;

// The dialog's fixed size, and where the percentage text starts inside the bar area.
constexpr int dialog_width = 156, dialog_height = 34;
constexpr int text_x = 38, text_y = 16;

// The bar and the text share this XOR GC, so drawing the same thing twice removes it.
GC bar_gc() { return program_colors.xor_band_gc; }

void draw_percent_text(int percent) {
  if (the_display == nullptr || progress_state.bar_window == 0 || bar_gc() == nullptr) return;
  char text[16];
  // Padded to three places, so every percentage covers the same columns and an XOR redraw of the
  // old value removes it exactly.
  char* e = padded_int_to_str(percent, 0, 0, 3, text);
  e = string_copy(e, "%");
  XDrawString(the_display, progress_state.bar_window, bar_gc(), text_x, text_y, text,
              static_cast<int>(e - text));
}

void fill_bar(int from, int to) {
  if (to <= from || the_display == nullptr || progress_state.bar_window == 0 || bar_gc() == nullptr) return;
  // Fills columns from to to − 1, 22 rows high. For example, 30 → 45 inverts 15 columns; an empty
  // or reversed range draws nothing.
  XFillRectangle(the_display, progress_state.bar_window, bar_gc(), from, 0, static_cast<unsigned>(to - from), 22);
}

void draw_full() {
  if (the_display == nullptr || progress_state.bar_window == 0) return;
  // Clears the 100 × 22 bar region before the XOR bar and text are laid on. This gives a known
  // background whatever the window held before.
  if (program_colors.foreground_gc != nullptr)
    XFillRectangle(the_display, progress_state.bar_window, program_colors.foreground_gc, 0, 0, 100, 22);
  fill_bar(0, progress_state.percent_shown);
  draw_percent_text(progress_state.percent_shown);
}

void expose_cb(Widget, XtPointer, XtPointer call) {
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Only the last Expose of a series (count 0) repaints; a callback with no event also repaints.
  if (cbs != nullptr && cbs->event != nullptr && cbs->event->type == Expose && cbs->event->xexpose.count > 0)
    return;
  // A window given new X windows (its own were destroyed) draws into them.
  if (XtIsRealized(dialog.area)) progress_state.bar_window = XtWindow(dialog.area);
  draw_full();
}

// Only sets the flag; the dialog stays up until the operation hides it.
void stop_cb(Widget, XtPointer, XtPointer) { progress_state.stop_requested = 1; }

}  // namespace

void progress_close_request() { progress_state.stop_requested = 1; }

// A percent sign: a slanted line between two rings.
void draw_progress_icon(Drawable pixmap, Drawable) {
  if (the_display == nullptr || icon_gcs[0] == nullptr) return;
  // The same slant is drawn twice, one pixel apart, in two GCs to give it an edge.
  XDrawLine(the_display, pixmap, icon_gcs[1], 16, 38, 34, 10);
  XDrawLine(the_display, pixmap, icon_gcs[0], 15, 38, 33, 10);
  // The rings are drawn two pixels wide with round caps. The width is then put back to 0 (thin
  // lines), because icon_gcs[0] is shared.
  XSetLineAttributes(the_display, icon_gcs[0], 2, LineSolid, CapRound, JoinRound);
  XDrawArc(the_display, pixmap, icon_gcs[0], 11, 10, 9, 9, 0, 360 * 64);
  XDrawArc(the_display, pixmap, icon_gcs[0], 28, 29, 9, 9, 0, 360 * 64);
  XSetLineAttributes(the_display, icon_gcs[0], 0, LineSolid, CapButt, JoinMiter);
  for (int i = 0; i < 20; ++i) {
    // Twenty dots at radius 4.5 around each ring's centre, placed with lrint so they land on whole
    // pixels.
    const double a = i * 2.0 * 3.14159265358979 / 20.0;
    const int dx = static_cast<int>(std::lrint(4.5 * std::cos(a))), dy = static_cast<int>(std::lrint(4.5 * std::sin(a)));
    XDrawPoint(the_display, pixmap, icon_gcs[2], 15 + dx, 14 + dy);
    XDrawPoint(the_display, pixmap, icon_gcs[2], 32 + dx, 33 + dy);
  }
}

Widget build_progress_window(Widget shell) {
  XtVaSetValues(shell, XmNwidth, dialog_width, XmNheight, dialog_height, nullptr);
  // The shell has a fixed size and is centred before any child is made.
  center_shell(shell, dialog_width, dialog_height);
  Widget column = XtVaCreateManagedWidget("rowcol", xmRowColumnWidgetClass, shell, XmNmarginWidth, 0,
                                          XmNmarginHeight, 0, nullptr);
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNwidth, dialog_width,
                                        XmNheight, dialog_height, XmNresizePolicy, XmRESIZE_NONE, nullptr);
  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, form, XmNshadowType, XmSHADOW_ETCHED_IN,
                                         XmNmarginWidth, 0, XmNmarginHeight, 0, XmNx, 4, XmNy, 4, nullptr);
  // 101 × 23 leaves room for the 100 × 22 fill used by draw_full, since percent_shown runs to 100.
  dialog.area = XtVaCreateManagedWidget("progress_area", xmDrawingAreaWidgetClass, frame, XmNwidth, 101,
                                        XmNheight, 23, XmNmarginWidth, 0, XmNmarginHeight, 0,
                                        XmNresizePolicy, XmRESIZE_NONE, nullptr);
  XtAddCallback(dialog.area, XmNexposeCallback, expose_cb, nullptr);
  Widget stop = XtVaCreateManagedWidget("Stop", xmPushButtonWidgetClass, form, XmNx, 115, XmNy, 4,
                                        XmNmarginWidth, 4, XmNmarginHeight, 4, XmNborderWidth, 0,
                                        XmNhighlightThickness, 0, nullptr);
  XtAddCallback(stop, XmNactivateCallback, stop_cb, nullptr);
  dialog.shell = shell;
  // The built widgets are reached through dialog, and the caller gets nullptr.
  return nullptr;
}

// bar_window stays 0 until realization; the drawing functions do nothing while it is 0.
void progress_window_realized(Widget) { progress_state.bar_window = XtWindow(dialog.area); }

namespace {

void show_progress_window(const char* title) {
  if (the_display == nullptr || app_shell == nullptr) return;
  // Returns without drawing if the dialog's shell cannot be had.
  if (window_shell(window_progress_bar) == nullptr) return;
  char title_buffer[title_buffer_size];
  XtVaSetValues(dialog.shell, XmNtitle, decorate_title(title ? title : "progress bar", title_buffer), nullptr);
  raise_shell(dialog.shell);
  // Raising gives the window new X windows when another client destroyed its own.
  progress_state.bar_window = XtWindow(dialog.area);
  draw_full();
  // On the screen before the work starts.
  busy_scope busy;
  // Events are processed twice inside a busy scope, so the raised dialog and its first picture are
  // on screen before the caller's work takes over.
  process_pending_events(1);
  process_pending_events(1);
}

// The percentage is drawn in XOR: the old text goes, the bar grows, the new
// text comes.
void move_progress_bar(int from, int to) {
  draw_percent_text(from);
  fill_bar(from, to);
  draw_percent_text(to);
}

// Pending events are handled once more before popdown, so a final bar move is flushed while the
// dialog is still mapped.
void hide_progress_window() {
  if (the_display == nullptr || dialog.shell == nullptr) return;
  busy_scope busy;
  process_pending_events(1);
  XtPopdown(dialog.shell);
}

}  // namespace

void install_progress_display() {
  // Hands these three functions to the core, which calls show, then bar_moved for each step, then
  // hide.
  progress_display = {.show = show_progress_window, .bar_moved = move_progress_bar, .hide = hide_progress_window};
}
