// What the input and output devices windows share: their placements, the
// JACK row (port count, connect menu and port toggles), the calibrate button
// and the busy check of their callbacks.
#pragma once

#include <X11/Intrinsic.h>

#include "audio/jack_client.h"

struct device_window_state {
  int shown = 0;
  int desktop = -1;
  int x = -1, y = -1;
};
extern device_window_state input_window_place, output_window_place;

inline constexpr int jack_client_entries = 30;
inline constexpr int jack_port_toggles = 32;

struct jack_connect_row {
  int input = 0;  // 1 the input side
  Widget channels_menu = nullptr;
  Widget connect_option = nullptr, connect_pulldown = nullptr;
  Widget waiting = nullptr, off = nullptr;
  Widget clients[jack_client_entries] = {};
  char client_names[jack_client_entries][jack_connect_name_size] = {};
  Widget ports_box = nullptr;
  Widget ports[jack_port_toggles] = {};
  int result = 0;  // ports of the other client found by the last connection
};
extern jack_connect_row jack_in_row, jack_out_row;

// The JACK row's port-count menu ("mono", "stereo", "N ports" up to `most`),
// connect menu and port toggles in `parent` at (x, y); `changed` runs after
// a port-count choice.
void build_jack_row(jack_connect_row& row, Widget parent, int x, int y, int most, void (*changed)());
// Shows or hides the connect menu and the port toggles with the side.
void show_jack_row(jack_connect_row& row, int on);

// Row codes of the calibrate buttons.
inline constexpr int calibrate_stdin = 100, calibrate_jack_in = 101;
inline constexpr int calibrate_play_base = 200, calibrate_stdout = 300, calibrate_jack_out = 301;
Widget build_calibrate_button(Widget parent, int code, int x, int y);
// The measured rate of a calibrate row; 0 or less when none.
double calibrate_row_rate(int code);
// Takes the row's measured rate as the calibration of the device rate; no
// measured rate changes nothing. 1 when the calibration changed.
int calibrate_from_row(int code);

// 1 when a device-window change must wait: a file loads or a progress bar
// runs.
int device_windows_busy();

// A row's information text replaced; the field, or null without one.
Widget set_info_text(Widget field, const char* text);
// The device windows' icon: a bar at bar_x, a dash from dash_x and an arrow
// whose back is at arrow_x (its shadow one pixel left).
void draw_device_icon(Drawable pixmap, int bar_x, int dash_x, int arrow_x);

// The input devices window's rate and band texts after a calibration.
void input_devices_show_rate();
