// The program's toolkit set-up for benchmarks that draw real windows.
#pragma once

#include <X11/Shell.h>
#include <Xm/MainW.h>
#include <Xm/Xm.h>

#include <cstdio>

#include "app/startup.h"
#include "core/display_handles.h"
#include "core/screen.h"
#include "core/shells.h"
#include "views/spectrogram/color_maps.h"

// Opens the display and fills the display handles as start-up does; false
// (with a line on standard error) when there is no X display.
inline bool open_bench_display(const char* bench_name) {
  static char name[] = "kestrova";
  static char* argv[] = {name, nullptr};
  int argc = 1;
  app_shell = XtOpenApplication(&app_context, "Kestrova", nullptr, 0, &argc, argv, nullptr, sessionShellWidgetClass,
                                nullptr, 0);
  if (!app_shell) {
    std::fprintf(stderr, "%s: no X display\n", bench_name);
    return false;
  }
  the_display = XtDisplay(app_shell);
  screen_number = DefaultScreen(the_display);
  root_window = RootWindow(the_display, screen_number);
  screen_width = DisplayWidth(the_display, screen_number);
  screen_height = DisplayHeight(the_display, screen_number);
  app_visual = DefaultVisual(the_display, screen_number);
  app_colormap = DefaultColormap(the_display, screen_number);
  app_depth = DefaultDepth(the_display, screen_number);
  top_window = XtVaCreateManagedWidget("top_window", xmMainWindowWidgetClass, app_shell, nullptr);
  create_wm_atoms();
  // The windows are built on the program's frame from its rows.
  install_view_hooks();
  init_program_colors(screen_number);
  return true;
}

// Waits until the drawing area can be drawn on (mapped and exposed).
inline bool pump_until_viewable(Window w) {
  for (int i = 0; i < 2000; ++i) {
    while (XtAppPending(app_context)) XtAppProcessEvent(app_context, XtIMAll);
    XWindowAttributes a;
    if (w && XGetWindowAttributes(the_display, w, &a) && a.map_state == IsViewable) return true;
    XSync(the_display, False);
  }
  return false;
}
