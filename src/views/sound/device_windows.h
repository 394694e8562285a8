// The "input devices" and "output devices" windows: their placement, the
// output choice and the input reconfiguration behind their controls (the
// information rows that other parts fill are in
// views/sound/device_window_widgets.h).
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

// The output menus' choice: a play device index, -1 standard output, -2
// JACK or -3 "OFF"; the other outputs are switched off. The flags make the
// play deck's and the tone generator's menus follow.
void select_output(int mode, int from_deck, int from_tone);
void apply_output_choice(int mode, int tone_follows, int deck_follows);
// Standard output switched on or off: its three copy flags return from, or
// go to, their saved copy.
void update_stdout_flags();
void update_output_sensitivity();
// The output window's rate menu shows the output rate (when it exists).
void output_devices_show_rate_menu();
// The JACK connect menu of a side (1 input, 0 output) after a connection
// that found `result` ports of the other client (-1: the stored result).
void update_jack_connect_menu(int side, int result);

// The one routine behind every input change: re-derives the rate,
// reallocates the buffers and (restart) restarts recording when it ran.
void input_reconfigure(int index, int reroute, int restart);
// A new device rate (the calibration returns to 1); nothing for the same.
void set_input_sample_rate(float rate, int restart);
void update_input_sensitivity();
