// The "input devices" and "output devices" windows: stored placement (the
// information rows that other parts fill are in
// audio/device_window_widgets.h). The windows themselves are not
// built yet: they never open, and the info setters have no row to fill.
#pragma once

void input_devices_init();
void output_devices_init();

void input_devices_set_desktop(int desktop);
void input_devices_set_position(int x, int y);
void input_devices_get_position(int* x, int* y);
int input_devices_desktop();
int input_devices_shown();

void output_devices_set_desktop(int desktop);
void output_devices_set_position(int x, int y);
void output_devices_get_position(int* x, int* y);
int output_devices_desktop();
int output_devices_shown();

void sync_input_device_toggles();
void sync_output_positions();
