// The widgets of the device windows: the information rows and the window
// entry points (core/window_table.cpp opens them).
#pragma once

#include <X11/Intrinsic.h>

#include "audio/device_windows.h"

// Replace a row's information text; the text widget, or null without one.
Widget set_input_device_info(int device, const char* text);
Widget set_output_device_info(int device, const char* text);
Widget set_stdin_info(const char* text);
Widget set_jack_in_info(const char* text);
Widget set_stdout_info(const char* text);
Widget set_jack_out_info(const char* text);

void open_input_devices_window(Widget widget, XtPointer data, XtPointer call);
void open_output_devices_window(Widget widget, XtPointer data, XtPointer call);
