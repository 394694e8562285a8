/*
 * Keeps the stored placement of the input and output devices windows and carries out the output
 * menus' choice. Each window has its own record in an unnamed namespace: init puts it back to not
 * shown with no desktop and no position (-1), the setters store what the settings give, and the
 * getters hand it back. select_output switches every output off and turns on the chosen one.
 * apply_output_choice then reroutes the mappings to the outputs, restarts play output and lets the
 * tone window and the play deck follow.
 */
#include "audio/device_window_widgets.h"
#include "audio/device_windows.h"

#include "audio/audio_config.h"
#include "audio/jack_client.h"
#include "audio/oss_devices.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "audio/tone_window_entries.h"
#include "engine/input_mapping.h"

namespace {
struct device_window_state {
  int shown = 0;
  int desktop = -1;
  int x = -1, y = -1;
};
// These two records are separate objects from input_window_place and output_window_place in
// audio/device_window_parts.h.
device_window_state input_window, output_window;
}  // namespace

void input_devices_init() { input_window = device_window_state{}; }
void output_devices_init() { output_window = device_window_state{}; }

void input_devices_set_desktop(int desktop) { input_window.desktop = desktop; }
void input_devices_set_position(int x, int y) {
  input_window.x = x;
  input_window.y = y;
}
// Either pointer may be null; that coordinate is then not written.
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

// The output choice of the play deck's and the tone generator's menus: one
// play device, standard output, JACK or nothing.
void select_output(int mode, int from_deck, int from_tone) {
  // Every play device is switched off first, so at most one is on after the choice below.
  for (int i = 0; i < play_device_count; ++i) play_devices[i].enabled = 0;
  const int jack_was_on = jack_output.enabled;
  // JACK output is closed before the choice is made, even when JACK is chosen again.
  if (jack_was_on) {
    jack_close();
    jack_output.enabled = 0;
  }
  // Choosing JACK while it is not available leaves every output off, yet output_mode still records
  // the choice.
  if (mode == output_jack && jack_available) jack_output.enabled = 1;
  else if (mode == output_stdout) stdout_stream.enabled = 1;
  else if (mode >= 0 && mode < play_device_count) play_devices[mode].enabled = 1;
  output_settings.output_mode = mode;
  apply_output_choice(mode, from_tone, from_deck);
  // Scheduled when JACK was on before or is on now, so switching JACK off reaches
  // jack_schedule_connect as well as switching it on.
  if (jack_was_on || jack_output.enabled) jack_schedule_connect();
}

void apply_output_choice(int mode, int tone_follows, int deck_follows) {
  // False only for a negative mode that is neither JACK nor standard output, such as OFF; the pan
  // pad then gets a layout for 0 mappings.
  const bool one_output = mode == output_jack || mode == output_stdout || mode >= 0;
  route_outputs_from_mapping();
  set_pan_layout(one_output ? routing_mapping_count() : 0);
  restart_play_output(1);
  // The tone window shows the new output; only a running tone is moved to it at once.
  if (tone_follows) {
    tone_show_output(mode);
    if (tone_is_on()) tone_select_output(mode, 1);
  }
  if (deck_follows) sync_output_menu(mode);
}
