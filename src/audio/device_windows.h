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

// The output menus' choice: a play device index, -1 standard output, -2
// JACK or -3 "OFF"; the other outputs are switched off. The flags make the
// play deck's and the tone generator's menus follow.
void select_output(int mode, int from_deck, int from_tone);
void apply_output_choice(int mode, int tone_follows, int deck_follows);
