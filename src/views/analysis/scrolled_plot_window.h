// The scrolled plot the average and histogram windows share: a scrolled
// window holding a form with the drawing area, and two scroll bars of 17
// pixels that come and go with the zoom.
#pragma once

#include <X11/Intrinsic.h>

struct scrolled_plot {
  Widget scrolled = nullptr, form = nullptr, area = nullptr;
  Widget hbar = nullptr, vbar = nullptr;
  int hbar_shown = 0, vbar_shown = 0;
  // Expose and resize events of the area wait a moment so that a burst of
  // them draws or refits once (see add_plot_event_timers).
  XtIntervalId expose_timer = 0, resize_timer = 0;
  void (*draw)() = nullptr;
  void (*refit)(int width, int height) = nullptr;
  bool ignore_own_resizes = false;
};

inline constexpr int plot_bar_thickness = 17;

// Builds the scrolled window, the form and a drawing area of width x height
// under shell, and both bars unmanaged: the horizontal one with increment 10
// and a trough in the plot background, the vertical one over
// 0..vertical_maximum (maximum on top when asked).
void create_scrolled_plot(scrolled_plot& plot, Widget shell, int width, int height, const char* hbar_name,
                          const char* vbar_name, int vertical_maximum, bool max_on_top);
// Gathers the area's expose and resize events for 70 ms: then draw is
// called, and refit with the area's size (which may be unchanged). With
// ignore_own_resizes, resizes while the program sizes its windows itself are
// not gathered.
void add_plot_event_timers(scrolled_plot& plot, void (*draw)(), void (*refit)(int width, int height),
                           bool ignore_own_resizes);
// Manages or unmanages a bar; nothing when it is already so.
void show_plot_bar(Widget bar, int& shown, int on);
// The horizontal bar over columns 0..columns with width visible from first.
void set_plot_columns_bar(const scrolled_plot& plot, int columns, int width, int first);
// The vertical bar over 0..range with a slider of size, its step and value.
void set_plot_levels_bar(const scrolled_plot& plot, int range, int slider, int increment, int value);
// Value-changed and drag callbacks of both bars, and the pointer handler
// that turns their motion and releases into plot events (client data 39
// for the horizontal bar, 38 for the vertical one).
void add_plot_bar_handlers(const scrolled_plot& plot, XtCallbackProc across, XtCallbackProc up_down,
                           XtEventHandler pointer);
