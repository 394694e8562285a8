// The main window's widget handles and drawing state, apart from the code
// that builds and lays out the window, so the drawing modules read them
// without depending on that code.
#pragma once

#include <X11/Intrinsic.h>

struct spectro_window_state {
  long spectro_drawable = -1;  // window id of "drawing_area" (root in "-root" mode)
  Window frame_window = 0;     // the window-manager frame around the main window
  Window ramp_window = 0;
  Widget form = nullptr;
  Widget drawing_form = nullptr;
  Widget drawing_area = nullptr;
  Widget color_ramp = nullptr;
  Widget horizontal_scroll_bar = nullptr;
  Widget vertical_scroll_bar = nullptr;
  Widget corner_box = nullptr;
  Widget popup = nullptr;
  Widget transport_item = nullptr;
  Widget quit_item = nullptr;
  int width = 0, height = 0;  // drawing size in use
  bool size_measured = false;  // width and height read from the laid-out area, not the size asked for
  int time_scrollbar_wanted = 0;  // the time scroll bar is to be shown (paused)
  int notice_shown = 0;           // the drawing area shows a notice instead of data
  int frame_x = 0, frame_y = 0;   // the frame's place before a forced refit
  int backing_store_on = 0;
  int visible = 0;
  int unmapped = 0;
  GC background = nullptr;
  // Cursors every window may use, made with the main window (0 before).
  Cursor busy_cursor = 0, crosshair_cursor = 0, divider_cursor = 0, invisible_cursor = 0;
};
extern spectro_window_state spectro_window;

// Fills a pixmap (or the root window) with the plot background.
void spectro_clear_pixmap(Drawable drawable, int width, int height);
// Rows first..first+count-1 of the drawable, with the same fill.
void spectro_clear_pixmap_rows(Drawable drawable, int width, int first, int count);
// Whether those clears draw pixel value 0 (what fresh shared memory holds).
bool spectro_clear_pixel_is_zero(Drawable drawable);
void spectro_clear_root(int width, int height);

// The popup menu's entries (popup_menu builds them).
inline constexpr int hz_factor_count = 7;  // 1X .. 64X
inline constexpr int reduction_item_count = 5;

// The entries whose label, state or sensitivity changes after the build.
struct spectro_popup_items_record {
  Widget menu = nullptr;
  Widget transport = nullptr;  // "Record" / "Pause" / "Stop"
  Widget open_file = nullptr;
  Widget select_all = nullptr;
  Widget paste_stdout = nullptr;  // null without "-stdout"
  Widget save_selection = nullptr;
  Widget save_file = nullptr;
  Widget play_selection = nullptr;
  Widget slow_down = nullptr;
  Widget speed_up = nullptr;
  Widget flip_direction = nullptr;
  Widget ruler = nullptr;
  Widget timebase_scaling = nullptr;  // the cascade button
  Widget hz_factors[hz_factor_count] = {};
  Widget reduction = nullptr;  // the cascade button
  Widget reductions[reduction_item_count] = {};
  Widget measure_log = nullptr;  // null without "-debugmeasure"
  Widget quit = nullptr;
};
extern spectro_popup_items_record spectro_popup_items;
