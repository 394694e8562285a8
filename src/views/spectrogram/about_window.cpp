/*
 * Builds the About window's content: a read-only, multi-line text page with the program's name,
 * its formatted version and a short description, then a separator and an OK row. The shell is
 * titled, centred and sized before any widget is created. The OK row and the key handlers on the
 * text and on its column all lead to about_close_cb, which closes the window kind. about_icon_draw
 * draws two overlapping arcs into the given pixmap.
 */
#include "views/spectrogram/about_window.h"

#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include <cstring>

#include "views/common/window_frame.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/shells.h"
#include "core/sysinfo.h"
#include "core/window_kinds.h"
#include "views/spectrogram/color_maps.h"

namespace {

// The pixel size is passed to center_shell and then set on the shell itself.
constexpr int about_width = 489, about_height = 311;

// The page: name and version are filled in.
void about_page(char* out, char* end) {
  char version[32];
  format_version(version);
  const char* lines[] = {
      "\n  kestrova ", version,
      "\n\n  An interactive spectrogram viewer and signal analyser for X11.\n\n"
      "  It shows the live spectrogram of sound input (OSS devices, JACK or\n"
      "  standard input) and browses sample files, with readouts of time,\n"
      "  frequency and level at the pointer, and analysis windows for\n"
      "  averages, histograms, waveforms and measurements.\n\n"
      "  Press the right mouse button over the spectrogram for the menu.\n"};
  // Each piece is copied with its terminator and out then steps past the text only, so after every
  // copy out points at a NUL. A piece that does not fit together with its NUL stops the loop, and
  // the page ends with the previous piece.
  for (const char* l : lines) {
    const std::size_t n = std::strlen(l);
    if (static_cast<std::size_t>(end - out) <= n) break;
    std::memcpy(out, l, n + 1);
    out += n;
  }
}

}  // namespace

void about_icon_draw(Drawable pixmap, Drawable) {
  if (the_display == nullptr) return;
  // Each arc is drawn only if its GC exists. The second one, with a slightly different start and
  // extent, is drawn over the first.
  if (icon_gcs[2] != nullptr) XDrawArc(the_display, pixmap, icon_gcs[2], 14, 14, 20, 20, 1856, 19328);
  if (icon_gcs[0] != nullptr) XDrawArc(the_display, pixmap, icon_gcs[0], 14, 14, 20, 20, 1920, 19200);
}

void about_close_cb(Widget, XtPointer, XtPointer) { close_window(window_about); }

Widget build_about_window(Widget shell) {
  char title[title_buffer_size] = "about kestrova";
  // The session is always named here, even when titles do not carry it.
  append_title_suffix(title + std::strlen(title), 1, title + sizeof title);
  // The same string, with the session suffix, serves as both the window title and the icon name.
  XtVaSetValues(shell, XmNtitle, title, XmNiconName, title, nullptr);
  center_shell(shell, about_width, about_height);
  XtVaSetValues(shell, XmNwidth, about_width, XmNheight, about_height, nullptr);
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, shell, XmNorientation,
                                   XmVERTICAL, nullptr);
  char page[1024];
  about_page(page, page + sizeof page);
  Arg args[12];
  int n = 0;
  XtSetArg(args[n], XmNcolumns, 67); n++;
  XtSetArg(args[n], XmNrows, 17); n++;
  XtSetArg(args[n], XmNeditable, False); n++;
  XtSetArg(args[n], XmNcursorPositionVisible, False); n++;
  XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT); n++;
  XtSetArg(args[n], XmNvalue, page); n++;
  // Only once the program colours are made does the text take the top-level background pixel.
  // Before that it keeps the widget default.
  if (program_colors.made) {
    XtSetArg(args[n], XmNbackground, program_colors.top_background.pixel); n++;
  }
  Widget text = XtCreateManagedWidget("about", xmTextWidgetClass, column, args, n);
  add_separator(column);
  add_ok_row(column, about_close_cb, 225);
  XtManageChild(column);
  // Handlers go on both the text and its column, so keys reach about_close_cb from either widget.
  add_key_handler(text, about_close_cb);
  add_key_handler(column, about_close_cb);
  return nullptr;
}

void show_about_box() { open_window(window_about); }

