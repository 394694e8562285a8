#include "audio/device_window_widgets.h"
#include "audio/device_windows.h"

namespace {
struct device_window_state {
  int shown = 0;
  int desktop = -1;
  int x = -1, y = -1;
};
device_window_state input_window, output_window;
}  // namespace

void input_devices_init() { input_window = device_window_state{}; }
void output_devices_init() { output_window = device_window_state{}; }

void input_devices_set_desktop(int desktop) { input_window.desktop = desktop; }
void input_devices_set_position(int x, int y) {
  input_window.x = x;
  input_window.y = y;
}
void input_devices_get_position(int* x, int* y) {
  if (x) *x = input_window.x;
  if (y) *y = input_window.y;
}
int input_devices_desktop() { return input_window.desktop; }
int input_devices_shown() { return input_window.shown; }

void output_devices_set_desktop(int desktop) { output_window.desktop = desktop; }
void output_devices_set_position(int x, int y) {
  output_window.x = x;
  output_window.y = y;
}
void output_devices_get_position(int* x, int* y) {
  if (x) *x = output_window.x;
  if (y) *y = output_window.y;
}
int output_devices_desktop() { return output_window.desktop; }
int output_devices_shown() { return output_window.shown; }

Widget set_input_device_info(int, const char*) { return nullptr; }
Widget set_output_device_info(int, const char*) { return nullptr; }
Widget set_stdin_info(const char*) { return nullptr; }
Widget set_jack_in_info(const char*) { return nullptr; }
Widget set_stdout_info(const char*) { return nullptr; }
Widget set_jack_out_info(const char*) { return nullptr; }

void show_output_level(int, int, int) {}
int show_input_level(int, int, int, int, int) { return 0; }

void sync_input_device_toggles() {}
void sync_output_positions() {}

void open_input_devices_window(Widget, XtPointer, XtPointer) {}
void open_output_devices_window(Widget, XtPointer, XtPointer) {}
