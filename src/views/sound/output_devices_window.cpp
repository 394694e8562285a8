// The "output devices" window: where playback and the tone generator go and
// at what rate. It also keeps the output choice (output_mode) and the
// output menus of the play deck and the tone generator in step.
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "views/common/window_frame.h"
#include "audio/audio_config.h"
#include "views/sound/device_window_parts.h"
#include "views/sound/device_window_widgets.h"
#include "views/sound/device_windows.h"
#include "audio/input_routing.h"
#include "audio/jack_client.h"
#include "audio/mixers.h"
#include "audio/oss_devices.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "views/sound/tone_window_entries.h"
#include "core/controls.h"
#include "core/options.h"
#include "core/window_kinds.h"
#include "views/spectrogram/stats.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "core/run_mode.h"

namespace {

// Builds and runs the output devices window: one row per play device with its toggle, left and
// right position menus, mixer scale and info text, plus optional JACK and standard output rows, a
// rate menu and the phono toggle. Every widget handle lives in the single record `ow`, which stays
// empty until build_output_devices_window runs, so each refresh function returns early while
// `ow.shell` is null. User callbacks write the shared device state, then route through
// apply_output_choice, which restarts playback and brings the tone generator, deck menu, pan
// layout and position menus into line. While device_windows_busy() reports true, callbacks undo
// the user's change on screen instead of applying it. `tone_entry` is the spare last slot of each
// position_entries row, one past the mapping entries.
constexpr int tone_entry = input_mapping_max;  // the last entry of a position menu

// Widgets of one play device's row; position_menu and position_entries are indexed by side, 0 left
// and 1 right.
struct play_row {
  Widget toggle = nullptr;
  Widget position_menu[2] = {};
  Widget position_entries[2][input_mapping_max + 1] = {};
  Widget mixer_scale = nullptr;
  Widget info = nullptr;
};

// Every widget the window owns, filled once by build_output_devices_window; rows, JACK and stdout
// handles stay null when their row is not built.
struct output_window_record {
  Widget shell = nullptr;
  Widget rate_menu = nullptr;
  Widget rate_entries[standard_rate_slots] = {};
  Widget custom_entry = nullptr;
  play_row plays[audio_device_max];
  Widget jack_toggle = nullptr, jack_info = nullptr;
  Widget stdout_toggle = nullptr, stdout_info = nullptr;
  Widget phono = nullptr;
};
output_window_record ow;

// The standard-output copy flags kept while standard output is off (play
// copies to it whenever it is on).
struct stdout_flags {
  // Filled only when standard output is switched off; `saved` says whether the two copies are
  // current.
  int capture = 0, tone = 0;
  int saved = 0;
};
stdout_flags kept_stdout;

// Truncates the custom rate to an int, so 44100.7 gives 44100; zero or negative gives 0, which
// rate_cb treats as no rate.
int custom_output_rate() {
  return input_config.custom_sample_rate > 0.0f ? static_cast<int>(input_config.custom_sample_rate) : 0;
}

void show_rate_entry() {
  show_rate_choice(ow.rate_menu, ow.rate_entries, ow.custom_entry, custom_output_rate(),
                   static_cast<int>(std::lround(output_settings.output_sample_rate)));
}

void show_toggles() {
  if (!ow.shell) return;
  for (int d = 0; d < play_device_count && d < audio_device_max; ++d) set_toggle(ow.plays[d].toggle, play_devices[d].enabled);
  set_toggle(ow.jack_toggle, jack_output.enabled);
  set_toggle(ow.stdout_toggle, stdout_stream.enabled);
  set_toggle(ow.phono, output_settings.phono_needle_on);
}

// ---- callbacks ----------------------------------------------------------------------------------

void rate_cb(Widget, XtPointer client, XtPointer call) {
  // Callbacks with no event are skipped, so only user choices act, not changes made from code.
  const auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
  if (!cbs || !cbs->event) return;
  if (device_windows_busy()) {
    // Puts the menu back on the rate actually in use, undoing the user's pick.
    show_rate_entry();
    return;
  }
  const int k = data_int(client);
  // Standard slots read the table one place on, so k = 0 uses sample_rate_table[1]; any other k,
  // such as the custom entry, takes the custom rate.
  const int rate = k >= 0 && k < standard_rate_slots ? sample_rate_table[k + 1] : custom_output_rate();
  if (rate <= 0) return;
  change_output_rate(rate, k);
}

void after_output_toggle() {
  // The mode is worked out again from the toggles as they now stand, and both the tone menu and
  // the deck menu follow it.
  output_settings.output_mode = current_output();
  apply_output_choice(output_settings.output_mode, 1, 1);
}

void play_toggle_cb(Widget w, XtPointer client, XtPointer) {
  const int d = data_int(client);
  if (d < 0 || d >= play_device_count) return;
  if (device_windows_busy()) {
    // Resets the toggle to the stored state, so the click has no effect.
    set_toggle(w, play_devices[d].enabled);
    return;
  }
  play_devices[d].enabled = XmToggleButtonGetState(w) ? 1 : 0;
  after_output_toggle();
}

void stdout_toggle_cb(Widget w, XtPointer, XtPointer) {
  if (device_windows_busy()) {
    set_toggle(w, stdout_stream.enabled);
    return;
  }
  stdout_stream.enabled = XmToggleButtonGetState(w) ? 1 : 0;
  // Runs before after_output_toggle so the capture and tone copy flags are already right when
  // output restarts.
  update_stdout_flags();
  after_output_toggle();
}

void jack_toggle_cb(Widget w, XtPointer, XtPointer) {
  if (device_windows_busy()) {
    set_toggle(w, jack_output.enabled);
    return;
  }
  set_jack_side_enabled(jack_output, XmToggleButtonGetState(w));
  // JACK is closed before the new output is applied and a reconnect is scheduled only afterwards,
  // so the connection picks up the new choice.
  jack_close();
  after_output_toggle();
  jack_schedule_connect();
}

void phono_cb(Widget w, XtPointer, XtPointer) {
  output_settings.phono_needle_on = XmToggleButtonGetState(w) ? 1 : 0;
  // Only a paused player needs a restart for the needle setting to take effect.
  if (paused) restart_play_output(1);
}

void position_cb(Widget, XtPointer client, XtPointer call) {
  const auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
  if (!cbs || !cbs->event) return;
  const int code = data_int(client);
  // The code packs position and mapping as p * 16 + m, as set in build_position_menu; for example,
  // 35 gives p = 2 and m = 3.
  const int p = code / 16, m = code % 16;
  if (p < 0 || p >= virtual_position_max || m < 0 || m >= input_mapping_max) return;
  if (device_windows_busy()) {
    // Moves the menus back to the mappings in force.
    sync_output_positions();
    return;
  }
  virtual_positions[p].input_mapping = m;
  restart_play_output(1);
}

void mixer_cb(Widget, XtPointer client, XtPointer call) {
  // Passes the device index and the raw scale value; the value is 0 to 100, as show_output_level
  // keeps it.
  set_mixer_level(data_int(client), 0, 3, static_cast<XmScaleCallbackStruct*>(call)->value,
                  level_from_output_window);
}

void jack_channels_changed() { apply_output_choice(output_settings.output_mode, 0, 0); }

void close_cb(Widget, XtPointer, XtPointer) { close_output_devices_window(); }

// ---- building ------------------------------------------------------------------------------------

Widget build_position_menu(Widget parent, int d, int side, int x, int y) {
  const play_device& pd = play_devices[d];
  const int p = side ? pd.right_position : pd.left_position;
  Widget menu = create_pulldown("virtual_position", parent);
  // Groups hold 1 to 3 mappings, 3 when the geometry is out of range; with per = 2 and 5 mappings
  // the menu reads 0 1 | 2 3 | 4.
  const int per = geometry.mappings_per_group >= 1 && geometry.mappings_per_group <= 3 ? geometry.mappings_per_group : 3;
  const int n = std::clamp(input_mapping_count, 1, input_mapping_max);
  for (int m = 0; m < n; ++m) {
    if (m > 0 && m % per == 0) add_separator(menu);
    ow.plays[d].position_entries[side][m] =
        menu_pb(mapping_position_label(m), menu, position_cb, int_data(p * 16 + m), entry_kind::push_button);
  }
  add_separator(menu);
  // An insensitive, callback-free entry that only sync_output_positions selects, to show that the
  // tone is playing on this device.
  Widget tone = menu_pb("tone", menu, nullptr, nullptr, entry_kind::push_button);
  XtSetSensitive(tone, False);
  ow.plays[d].position_entries[side][tone_entry] = tone;
  return create_option_menu(parent, menu, nullptr, nullptr, 0, 0, -1, x, y);
}

void build_play_row(Widget column, int d) {
  play_row& r = ow.plays[d];
  Widget form = device_row(column);
  r.toggle = toggle_pb_at(audio_device_label(d, 1), form, play_toggle_cb, int_data(d), entry_kind::n_of_many, 8, 0);
  // The left menu sits at y 0 and the right one at y 36, in the same column.
  r.position_menu[0] = build_position_menu(form, d, 0, 107, 0);
  r.position_menu[1] = build_position_menu(form, d, 1, 107, 36);
  r.mixer_scale = build_mix_scale(form, "mixer_scale", 224, 2, mixer_cb, d);
  r.info = build_device_information(form, play_devices[d].mixer, calibrate_play_base + d);
}

}  // namespace

Widget build_output_devices_window(Widget shell) {
  ow.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, ow.shell, XmNorientation, XmVERTICAL,
                                   XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  // The rate.
  Widget top = device_row(column);
  Widget rates = build_rate_pulldown(top, rate_cb, ow.rate_entries, custom_output_rate(), &ow.custom_entry);
  for (int k = 0; k < standard_rate_slots; ++k) {
    // A standard rate can be chosen only if at least one play device has a value other than -1 for
    // it.
    bool allowed = false;
    for (int d = 0; d < play_device_count; ++d) allowed = allowed || play_devices[d].rates[k] != -1;
    XtSetSensitive(ow.rate_entries[k], allowed ? True : False);
  }
  ow.rate_menu = create_option_menu(top, rates, nullptr, nullptr, 0, 0, -1, 82, 5);
  add_separator(column);
  build_device_header(column, "Position", 119);
  add_separator(column);
  for (int d = 0; d < play_device_count && d < audio_device_max; ++d) build_play_row(column, d);
  if (jack_available) {
    // Marks the shared JACK row as the output side before it is built.
    jack_out_row.input = 0;
    ow.jack_toggle = build_jack_device_row(column, jack_out_row, jack_toggle_cb, jack_channels_changed,
                                           calibrate_jack_out, &ow.jack_info);
  }
  if (settings_resources.stdout) {
    ow.stdout_toggle = build_stream_device_row(column, "stdout", stdout_toggle_cb, "standard output",
                                               calibrate_stdout, &ow.stdout_info);
  }
  add_separator(column);
  ow.phono = toggle_pb("phono needle on in pause", column, phono_cb, nullptr, entry_kind::n_of_many);
  add_separator(column);
  add_ok_row(column, close_cb, 4);
  XtManageChild(column);
  add_key_handler(ow.shell, close_cb);
  // Always returns null; the window is reached through ow.shell.
  return nullptr;
}

void close_output_devices_window() { close_device_window(ow.shell, output_window_place); }

// ---- the output choice -----------------------------------------------------------------------------

void select_output(int mode, int from_deck, int from_tone) {
  // Every play device is switched off first, so at most the chosen one ends up enabled.
  for (int i = 0; i < play_device_count; ++i) play_devices[i].enabled = 0;
  bool jack_touched = false;
  if (jack_output.enabled) {
    jack_close();
    jack_output.enabled = 0;
    jack_touched = true;
  }
  if (mode == output_jack && jack_available) {
    jack_close();
    jack_output.enabled = 1;
    // A mask of -1 means no ports were chosen, so every port is selected.
    if (jack_output.port_mask == -1) jack_output.port_mask = all_ports_mask(jack_output.port_count);
    jack_touched = true;
  } else if (mode == output_stdout) {
    stdout_stream.enabled = 1;
    update_stdout_flags();
  } else if (mode >= 0 && mode < play_device_count) {
    play_devices[mode].enabled = 1;
  } else {
    // With no JACK, jack_touched can still be set by the close above, so a reconnect is still
    // scheduled.
    mode = output_none;  // "OFF", or JACK in a build without it
  }
  show_toggles();
  output_settings.output_mode = mode;
  // Both menus show the choice whichever one made it; the generator moves
  // to it when it runs.
  (void)from_deck;
  (void)from_tone;
  apply_output_choice(mode, 1, 1);
  if (jack_touched) jack_schedule_connect();
}

void apply_output_choice(int mode, int tone_follows, int deck_follows) {
  int enabled = 0;
  for (int i = 0; i < play_device_count; ++i) enabled += play_devices[i].enabled ? 1 : 0;
  // Pan dots appear only for a single output: JACK, standard output, or a device mode with exactly
  // one play device on; otherwise the layout is 0 dots.
  const bool single = mode == output_jack || mode == output_stdout || (mode >= 0 && enabled == 1);
  update_output_sensitivity();
  sync_input_device_toggles();
  refresh_record_caps(-1);
  route_outputs_from_mapping();
  set_pan_layout(single ? routing_mapping_count() : 0);
  // Runs after routing and pan layout are set, so the restarted output uses both.
  restart_play_output(1);
  if (tone_follows) {
    tone_show_output(mode);
    // A running generator is moved as well; a stopped one only shows the choice in its menu.
    if (tone_is_on()) tone_select_output(mode, 1);
  }
  if (deck_follows) sync_output_menu(mode);
  sync_output_positions();
}

void update_stdout_flags() {
  if (stdout_stream.enabled) {
    // The saved flags come back only if the tone generator is running; otherwise both copies are
    // turned on.
    if (tone_is_on() && kept_stdout.saved) {
      stdout_stream.capture = kept_stdout.capture;
      tone_to_stdout = kept_stdout.tone;
    } else {
      stdout_stream.capture = 1;
      tone_to_stdout = 1;
    }
    // Cleared so a later switch-off saves the flags in force at that point.
    kept_stdout.saved = 0;
  } else {
    kept_stdout.capture = stdout_stream.capture;
    kept_stdout.tone = tone_to_stdout;
    kept_stdout.saved = 1;
    stdout_stream.capture = 0;
    tone_to_stdout = 0;
  }
}

void update_output_sensitivity() {
  if (!ow.shell) return;
  // While JACK carries the output, play toggles, position menus and the rate menu are insensitive.
  const Boolean free = jack_output.enabled ? False : True;
  int enabled = 0;
  for (int d = 0; d < play_device_count && d < audio_device_max; ++d) {
    enabled += play_devices[d].enabled ? 1 : 0;
    if (ow.plays[d].toggle) XtSetSensitive(ow.plays[d].toggle, free);
    for (Widget m : ow.plays[d].position_menu)
      if (m) XtSetSensitive(m, free);
  }
  if (ow.rate_menu) XtSetSensitive(ow.rate_menu, free);
  // JACK can be chosen only when no play device is enabled.
  if (ow.jack_toggle) XtSetSensitive(ow.jack_toggle, enabled == 0 ? True : False);
  if (jack_out_row.channels_menu) XtSetSensitive(jack_out_row.channels_menu, enabled == 0 ? True : False);
  show_jack_row(jack_out_row, jack_output.enabled);
  if (jack_output.enabled) update_jack_connect_menu(0, -1);
  sync_output_positions();
}

void sync_output_positions() {
  // Under JACK the position menus are left as they stand, since update_output_sensitivity has
  // already made them insensitive.
  if (!ow.shell || jack_output.enabled) return;
  for (int d = 0; d < play_device_count && d < audio_device_max; ++d) {
    play_row& r = ow.plays[d];
    // The tone entry is shown only while recording with the generator on and this device playing
    // the tone.
    const bool tone_here = play_devices[d].plays_tone && recording && tone_is_on();
    for (int side = 0; side < 2; ++side) {
      if (!r.position_menu[side]) continue;
      const int p = side ? play_devices[d].right_position : play_devices[d].left_position;
      int m = p >= 0 && p < virtual_position_max ? virtual_positions[p].input_mapping : 0;
      // A position out of range, a mapping out of range or a missing entry all fall back to
      // mapping 0.
      if (m < 0 || m >= input_mapping_max || !r.position_entries[side][m]) m = 0;
      Widget shown = tone_here ? r.position_entries[side][tone_entry] : r.position_entries[side][m];
      if (shown) XtVaSetValues(r.position_menu[side], XmNmenuHistory, shown, nullptr);
      XtSetSensitive(r.position_menu[side], tone_here ? False : True);
      // Mappings that are turned off stay listed but cannot be picked.
      for (int k = 0; k < input_mapping_max; ++k)
        if (r.position_entries[side][k])
          XtSetSensitive(r.position_entries[side][k], input_mappings[k].enabled ? True : False);
    }
  }
}

void show_output_level(int play, int left, int right) {
  if (!ow.shell || play < 0 || play >= audio_device_max || !ow.plays[play].mixer_scale) return;
  // The scale shows the mean of both channels, rounded down and held to 0 to 100; 70 and 31 give
  // 50.
  XmScaleSetValue(ow.plays[play].mixer_scale, std::clamp((left + right) / 2, 0, 100));
}

Widget set_output_device_info(int play, const char* text) {
  if (!ow.shell || play < 0 || play >= audio_device_max) return nullptr;
  return set_info_text(ow.plays[play].info, text);
}

Widget set_stdout_info(const char* text) { return set_info_text(ow.stdout_info, text); }
Widget set_jack_out_info(const char* text) { return set_info_text(ow.jack_info, text); }

void draw_output_devices_icon(Drawable pixmap) { draw_device_icon(pixmap, 12, 18, 27); }

void output_devices_opened(window_opening) {
  // Starts the mixer poll, then brings every control in line with the current state, since it may
  // have changed while the window was closed.
  output_window_place.shown = 1;
  start_mixer_poll();
  show_toggles();
  show_rate_entry();
  show_output_rates();
  update_output_sensitivity();
}

void open_output_devices_window(Widget w, XtPointer, XtPointer) {
  open_window_entry(window_output_devices, w, nullptr);
}

void output_devices_show_rate_menu() { show_rate_entry(); }


output_devices_view output_devices_widgets() {
  // Rows that were never built pass on null handles.
  output_devices_view v{ow.shell, ow.rate_menu, ow.jack_toggle, ow.stdout_toggle, ow.phono, {}, {}, {}};
  for (int d = 0; d < audio_device_max; ++d) {
    v.play_toggles[d] = ow.plays[d].toggle;
    v.position_menus[d][0] = ow.plays[d].position_menu[0];
    v.position_menus[d][1] = ow.plays[d].position_menu[1];
    v.mixer_scales[d] = ow.plays[d].mixer_scale;
  }
  return v;
}
