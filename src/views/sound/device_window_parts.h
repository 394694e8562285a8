// What the input and output devices windows share: their placements, the
// JACK row (port count, connect menu and port toggles), the calibrate button
// and the busy check of their callbacks.
#pragma once

#include <X11/Intrinsic.h>

#include "engine/stream_settings.h"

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
// measured rate changes nothing, nor does one not yet settled (a message
// says when to try again). 1 when the calibration changed.
int calibrate_from_row(int code);

// 1 when a device-window change must wait: a file loads or a progress bar
// runs.
int device_windows_busy();

// A row's information text replaced; the field, or null without one.
Widget set_info_text(Widget field, const char* text);
// The device windows' icon: a bar at bar_x, a dash from dash_x and an arrow
// whose back is at arrow_x (its shadow one pixel left).
void draw_device_icon(Drawable pixmap, int bar_x, int dash_x, int arrow_x);

// ---- the parts of both windows -----------------------------------------------
// A label at (x, y) and a form for one row of the window's column.
Widget device_window_label(const char* text, Widget parent, int x, int y);
Widget device_row(Widget column);
// The bold header over the rows: "Device", the second column's title at
// second_x, "Gain" and "Information".
void build_device_header(Widget column, const char* second, int second_x);
// The "Sample Rate" label and the pulldown of the standard rates (client
// data: the slot) and of custom_rate (client data -1) when above 0; the
// entries go to entries[standard_rate_slots] and *custom.
Widget build_rate_pulldown(Widget top, XtCallbackProc cb, Widget* entries, int custom_rate, Widget* custom);
// The rate menu shows the entry of rate: a standard slot or the custom one.
void show_rate_choice(Widget menu, const Widget* entries, Widget custom, int custom_rate, int rate);
// A device's vertical level scale titled "mix" at (x, y); cb gets the device
// as client data while dragged and when set.
Widget build_mix_scale(Widget parent, const char* name, int x, int y, XtCallbackProc cb, int device);
// The information column of a device row at x = 284: the mixer's texts
// (when mixer names one), the calibrate button of code and the rate field,
// which is returned.
Widget build_device_information(Widget form, int mixer, int code);
// The JACK row (toggle, port count, connect menu, "audio connection kit"
// and calibration) and a stream row (toggle, description, calibration):
// the toggle is returned, the rate field goes to *info.
Widget build_jack_device_row(Widget column, jack_connect_row& row, XtCallbackProc toggle_cb, void (*changed)(),
                             int code, Widget* info);
Widget build_stream_device_row(Widget column, const char* label, XtCallbackProc toggle_cb, const char* description,
                               int code, Widget* info);
// A JACK side switched on (all ports when none were chosen) or off.
void set_jack_side_enabled(jack_side& side, bool on);
// Closing a device window: it goes down and the mixers stop being polled.
void close_device_window(Widget shell, device_window_state& place);

// The input devices window's rate and band texts after a calibration.
void input_devices_show_rate();
