// The widgets of the device windows: the information rows and the window
// entry points (app/window_table.cpp opens them).
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

// Replace a row's information text; the text widget, or null without one.
Widget set_input_device_info(int device, const char* text);
Widget set_output_device_info(int device, const char* text);
Widget set_stdin_info(const char* text);
Widget set_jack_in_info(const char* text);
Widget set_stdout_info(const char* text);
Widget set_jack_out_info(const char* text);

// A play device's output level (0..100 per side) on its row's slider.
void show_output_level(int play, int left, int right);
// A record device's input level from its source's and gain control's sides
// (-1 without a gain control) on its row's slider, by its channel mask; the
// level shown (0..100).
int show_input_level(int record, int source_left, int source_right, int gain_left, int gain_right);

void draw_input_devices_icon(Drawable pixmap);
void draw_output_devices_icon(Drawable pixmap);

void open_input_devices_window(Widget widget, XtPointer data, XtPointer call);
void open_output_devices_window(Widget widget, XtPointer data, XtPointer call);
void close_input_devices_window();
void close_output_devices_window();
// The windows' content in the frames window_shell builds.
Widget build_input_devices_window(Widget shell);
Widget build_output_devices_window(Widget shell);

// A test view of the output window's widgets (null before they are built).
struct output_devices_view {
  Widget shell, rate_menu, jack_toggle, stdout_toggle, phono;
  Widget play_toggles[8];
  Widget position_menus[8][2];
  Widget mixer_scales[8];
};
output_devices_view output_devices_widgets();
// What each opening fills, after the frame raised the window.
void input_devices_opened(window_opening opening);
void output_devices_opened(window_opening opening);
