/*
 * Builds the main window's button-3 popup menu from Motif cascade menus. It records each widget
 * that needs a later update in the global spectro_popup_items. It then keeps the sensitivity of
 * those widgets, and the label of the transport entry, in step with the run mode.
 * spectro_build_popup_menu clears that record, creates the popup, and calls each build_*_menu
 * helper in order. It ends by calling update_popup_mode_labels, which walks mode_entries, a table
 * of addresses of record fields. Entries that are built only under a condition (paste stdout, log
 * to stderr) stay null in the record, and every later step skips them. Toggle entries are set to
 * the current display state as they are created, without running their callbacks.
 */
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/popup_menu.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/spectrogram/spectrum_panel.h"

#include <Xm/RowColumn.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>
#include <X11/keysym.h>

#include "views/common/window_links.h"
#include "audio/play_engine.h"
#include "core/applied_options.h"
#include "core/controls.h"
#include "core/format.h"
#include "core/shortcuts.h"
#include "core/display_settings.h"
#include "views/spectrogram/quit.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/transport.h"
#include "views/spectrogram/zoom.h"
#include "views/common/zoom_factors.h"
#include "engine/geometry.h"
#include "views/common/window_frame.h"
#include "files/audio_file.h"
#include "core/input_source.h"
#include "core/run_mode.h"

// Set to 1 when the menu is built with debug_measure applied; after that it follows the "log to
// stderr" toggle.
int measure_log_on = 0;

namespace {

// Entries that follow the run mode: P paused, Y playing, P or Y.
enum mode_rule : int { when_paused = 1, when_playing, when_paused_or_playing };

// Holds the address of a record field rather than the widget. That lets the table be constexpr and
// read the widget only at update time, after spectro_build_popup_menu has filled the field.
struct mode_entry {
  Widget* item;  // a field of spectro_popup_items
  mode_rule rule;
};
// Each entry is judged on its own, so the order does not matter. A field left null by the build is
// skipped.
constexpr mode_entry mode_entries[] = {
    {&spectro_popup_items.open_file, when_paused},
    {&spectro_popup_items.select_all, when_paused},
    {&spectro_popup_items.paste_stdout, when_paused},
    {&spectro_popup_items.save_selection, when_paused},
    {&spectro_popup_items.save_file, when_paused},
    {&spectro_popup_items.play_selection, when_paused_or_playing},
    {&spectro_popup_items.slow_down, when_playing},
    {&spectro_popup_items.speed_up, when_playing},
    {&spectro_popup_items.flip_direction, when_playing},
    {&spectro_popup_items.timebase_scaling, when_paused_or_playing},
};

// A command whose window or action is not part of this build yet is shown
// greyed out rather than silently doing nothing.
Widget unavailable(Widget w) {
  // Takes null so it can wrap a creation result directly. It returns its argument, so it can sit
  // inside an expression.
  if (w != nullptr) XtSetSensitive(w, False);
  return w;
}

void set_state(Widget item, bool on) {
  // The last argument False keeps the toggle from notifying. Setting the initial state at build
  // time therefore does not call set_transform_size, the draw-type setters or the other value
  // callbacks.
  if (item != nullptr) XmToggleButtonGadgetSetState(item, on ? True : False, False);
}

const char* accel(const char* key) { return accelerator_label(key); }

void open_file_cb(Widget, XtPointer, XtPointer) { window_links.open_file_open_dialog(); }
void file_info_cb(Widget, XtPointer, XtPointer) { window_links.open_file_info_window(); }
void paste_stdout_cb(Widget, XtPointer, XtPointer) { paste_selection_to_stdout(); }
// faster is the client data from the menu entries: 0 from "slow down" and 1 from "speed up". The
// widget is passed on to change_play_speed as well.
void play_speed_cb(Widget w, XtPointer faster, XtPointer) {
  window_links.change_play_speed(w, data_int(faster));
}
void play_direction_cb(Widget, XtPointer, XtPointer) { toggle_play_direction(); }
void measure_log_cb(Widget w, XtPointer, XtPointer) {
  // Called after the toggle has changed, so the state read here is the new one.
  measure_log_on = XmToggleButtonGadgetGetState(w) ? 1 : 0;
}
void select_all_cb(Widget, XtPointer, XtPointer) { select_all(); }
void timebase_zoom_cb(Widget, XtPointer key, XtPointer) {
  // key is XK_Up for "zoom in" or XK_Down for "zoom out"; it is carried through the int client
  // data and widened back to the keysym step_zoom expects.
  step_zoom(0, static_cast<unsigned long>(data_int(key)), 0, zoom_axis_spectrogram);
}
void hz_zoom_cb(Widget, XtPointer key, XtPointer) {
  // key is XK_Left for "zoom in" and XK_Right for "zoom out", carried as int client data.
  step_hz_zoom(static_cast<KeySym>(data_int(key)));
}
void quit_item_cb(Widget, XtPointer, XtPointer) { request_quit(); }

void build_input_menu(Widget top) {
  Widget m = create_cascade_menu("input", top, 0);
  window_menu_entry("devices", m, window_input_devices);
  window_menu_entry("channel mapping", m, window_input_mapping);
  window_menu_entry("color picker", m, window_color_picker);
  window_menu_entry("color aperture", m, window_color_aperture);
  window_menu_entry("scroll control", m, window_scroll_control);
  add_separator(m);
  // Only "open file" is kept in the record, because it is greyed out unless paused; "file info"
  // needs no later update.
  spectro_popup_items.open_file = menu_pb_accel("open file", m, open_file_cb, nullptr, entry_kind::push_button, accel("O"));
  menu_pb_accel("file info", m, file_info_cb, nullptr, entry_kind::push_button, accel("I"));
}

void build_output_menu(Widget top) {
  auto& items = spectro_popup_items;
  Widget m = create_cascade_menu("output", top, 0);
  window_menu_entry("devices", m, window_output_devices);
  window_menu_entry("play deck", m, window_play_deck);
  window_menu_entry("tone generator", m, window_tone_generator);
  window_menu_entry("piano keys", m, window_piano_keys);
  add_separator(m);
  items.select_all = menu_pb_accel("select all", m, select_all_cb, nullptr, entry_kind::push_button, accel("A"));
  // Built only when stdout_on is set. Otherwise the field stays null from the reset in
  // spectro_build_popup_menu, and update_popup_mode_labels skips it.
  if (stdout_on)
    items.paste_stdout = menu_pb_accel("paste stdout", m, paste_stdout_cb, nullptr, entry_kind::push_button, accel("|"));
  items.save_selection =
      menu_pb_accel("save selection as ...", m, window_links.open_file_save_dialog, int_data(1), entry_kind::push_button, accel("S"));
  items.save_file = menu_pb("save file as ...", m, window_links.open_file_save_dialog, int_data(0), entry_kind::push_button);
  add_separator(m);
  items.play_selection = menu_pb_accel("play selection", m, window_links.start_play_cb, nullptr, entry_kind::push_button, accel("P"));
  // These accelerator texts are given literally rather than looked up through accel().
  items.slow_down = menu_pb_accel("slow down", m, play_speed_cb, int_data(0), entry_kind::push_button, ",");
  items.speed_up = menu_pb_accel("speed up", m, play_speed_cb, int_data(1), entry_kind::push_button, ".");
  items.flip_direction = menu_pb_accel("flip direction", m, play_direction_cb, nullptr, entry_kind::push_button, "/");
}

void build_process_menu(Widget top) {
  Widget m = create_cascade_menu("process", top, 0);
  window_menu_entry("drift integrator", m, window_drift_integrator);
  window_menu_entry("equalization", m, window_equalization);
  Widget sizes = create_cascade_menu("transform size", m, 1);
  // Sizes double from transform_size_min up to transform_size_max. For example, 256 to 4096 gives
  // 256, 512, 1024, 2048 and 4096. The entry equal to geometry.transform_size is the one set.
  for (int size = transform_size_min; size <= transform_size_max; size *= 2) {
    char label[16];
    int_to_str(size, 0, label);
    set_state(menu_pb(label, sizes, set_transform_size, int_data(size), entry_kind::one_of_many),
              size == geometry.transform_size);
  }
  window_menu_entry("windowing", m, window_windowing);
}

// "line", "dots", "bars" (never selectable), with the current one set.
// "bars" is shown but not offered.
void build_draw_type_menu(Widget parent, int current, XtCallbackProc set_type, bool bars) {
  // Draw types are numbered 1 to 3 (i + 1), the same numbers the setter receives and that current
  // is compared against. Both callers pass bars false, so "bars" is always greyed.
  Widget m = create_cascade_menu("draw type", parent, 1);
  const char* const names[] = {"line", "dots", "bars"};
  for (int i = 0; i < 3; ++i) {
    Widget item = menu_pb(names[i], m, set_type, int_data(i + 1), entry_kind::one_of_many);
    if (i == 2 && !bars) unavailable(item);
    set_state(item, current == i + 1);
  }
}

void build_displays_menu(Widget top) {
  auto& items = spectro_popup_items;
  Widget m = create_cascade_menu("displays", top, 0);
  // Kept in the record so the ruler toggle can be set elsewhere, with its state started from
  // spectro.rulers_shown.
  items.ruler = menu_pb_accel("ruler", m, ruler_toggle_cb, nullptr, entry_kind::n_of_many, accel("R"));
  set_state(items.ruler, spectro.rulers_shown != 0);

  Widget spectrogram = create_cascade_menu("spectrogram", m, 0);
  set_state(menu_pb("display", spectrogram, toggle_spectrogram_display, nullptr, entry_kind::n_of_many), spectro.spectrogram_on != 0);
  add_separator(spectrogram);
  Widget timebase =
      create_cascade_menu_with_button("timebase scaling", spectrogram, 0, &items.timebase_scaling);
  menu_pb_accel("zoom in", timebase, timebase_zoom_cb, int_data(XK_Up), entry_kind::push_button, accel("Up"));
  menu_pb_accel("zoom out", timebase, timebase_zoom_cb, int_data(XK_Down), entry_kind::push_button, accel("Down"));
  window_menu_entry("zoom control", spectrogram, window_zoom_control);

  Widget spectrum = create_cascade_menu("spectrum", m, 0);
  set_state(menu_pb("display", spectrum, toggle_spectrum_display, nullptr, entry_kind::n_of_many), spectro.spectrum_on != 0);
  add_separator(spectrum);
  build_draw_type_menu(spectrum, spectro.spectrum_draw_type, set_spectrum_draw_type, false);
  set_state(menu_pb("grid lines", spectrum, toggle_grid_lines, nullptr, entry_kind::n_of_many), spectro.grid_lines != 0);

  Widget peak = create_cascade_menu("peak smoothing", m, 0);
  set_state(menu_pb("display", peak, toggle_peak_smoothing, nullptr, entry_kind::n_of_many), spectro.peak_smoothing != 0);
  add_separator(peak);
  menu_pb_accel("clear", peak, clear_peak_smoothing, nullptr, entry_kind::push_button, "Delete");
  Widget decay = create_cascade_menu("decay", peak, 1);
  set_state(menu_pb("peak hold", decay, peak_decay_cb, int_data(0), entry_kind::one_of_many), spectro.peak_decay == 0);
  // Peak hold (0) followed by 1, 2, 4 … 4096 dB/s, which makes 14 entries in all. Powers of two
  // are exact in float, so the equality test against spectro.peak_decay finds the current one.
  for (int db = 1; db <= 4096; db *= 2) {
    char label[24];
    // The number is padded to four places and " dB/s" is written after it; label holds the result.
    string_copy(padded_int_to_str(db, 0, 0, 4, label), " dB/s");
    set_state(menu_pb(label, decay, peak_decay_cb, int_data(db), entry_kind::one_of_many),
              spectro.peak_decay == static_cast<float>(db));
  }
  build_draw_type_menu(peak, spectro.peak_draw_type, set_peak_draw_type, false);

  Widget hz = create_cascade_menu("Hz scaling", m, 1);
  menu_pb_accel("zoom in", hz, hz_zoom_cb, int_data(XK_Left), entry_kind::push_button, accel("Left"));
  menu_pb_accel("zoom out", hz, hz_zoom_cb, int_data(XK_Right), entry_kind::push_button, accel("Right"));
  add_separator(hz);
  for (int i = 0; i < hz_factor_count; ++i) {
    // Factors are powers of two: with hz_factor_count 4, the entries are 1X, 2X, 4X and 8X. The
    // widgets are kept so the selected factor can be changed from outside.
    int factor = 1 << i;
    char label[8];
    string_copy(int_to_str(factor, 0, label), "X");
    items.hz_factors[i] = menu_pb(label, hz, set_hz_factor, int_data(factor), entry_kind::one_of_many);
    set_state(items.hz_factors[i], factor == spectro.hz_scale);
  }
  add_separator(hz);
  Widget reduction = create_cascade_menu_with_button("reduction", hz, 1, &items.reduction);
  const char* const reductions[] = {"pick minimum", "pick maximum", "min max pair", nullptr,
                                    "average", "summation"};
  // k counts only the real entries, not the null separator. That gives pick minimum 0, pick
  // maximum 1, min max pair 2, average 3 and summation 4, the numbers compared with
  // geometry.reduction_mode.
  int k = 0;
  for (const char* r : reductions) {
    if (r == nullptr) {
      add_separator(reduction);
      continue;
    }
    items.reductions[k] = menu_pb(r, reduction, reduction_cb, int_data(k), entry_kind::one_of_many);
    set_state(items.reductions[k], k == geometry.reduction_mode);
    ++k;
  }
  // The reduction submenu is sensitive only while spectro.hz_scale is above 1.
  if (items.reduction != nullptr) XtSetSensitive(items.reduction, spectro.hz_scale > 1 ? True : False);
  add_separator(m);
  window_menu_entry("average", m, window_average);
  window_menu_entry("histogram", m, window_histogram);
  window_menu_entry("waveform", m, window_waveform);
}

void build_measure_menu(Widget top) {
  // Labels in order; null is a separator, "" ends a group. Every entry
  // opens its kind; "SPL" (21) has no entry.
  struct group {
    const char* name;
    int first_kind;
    const char* labels[12];
  };
  static const group groups[] = {
      {"peaks", 0, {"primary Hz", "primary dB", "primary PSD", nullptr, "secondary Hz",
                    "secondary dB", "secondary PSD", nullptr, "delta Hz", "delta dB", "delta PSD",
                    ""}},
      {"fundamental", 9, {"fundamental Hz", "fundamental dB", "fundamental PSD", nullptr,
                          "auto drift rate", "chromatic", "periodicity", "RPM", ""}},
      {"distortion", 16, {"SNR", "THD", "SINAD", "ENOB", "SFDR", ""}},
      {"power", 22, {"full dB", "full PSD", nullptr, "select dB", "select PSD",
                     "select noise ratio", ""}},
      {"system", 27, {"clips", "delta selected", "frequency range", "cursor time", "UTC time",
                      ""}},
  };
  Widget m = create_cascade_menu("measure", top, 0);
  for (const group& g : groups) {
    Widget sub = create_cascade_menu(g.name, m, 0);
    // Kinds are numbered on from first_kind and only real labels use a number. Peaks therefore
    // take 0–8 and fundamental 9–15. Distortion takes 16–20, power 22–26 and system 27–31.
    int kind = g.first_kind;
    for (const char* label : g.labels) {
      if (label == nullptr) {
        add_separator(sub);
        continue;
      }
      // The loop also ends at the twelfth slot. The peaks group fills all twelve, with "" last.
      if (label[0] == 0) break;
      // The measurement window's opener receives the kind as its int client data.
      menu_pb(label, sub, window_row_of(window_measurement).own_opener, int_data(kind++), entry_kind::push_button);
    }
  }
  if (options_applied.debug_measure) {
    add_separator(m);
    // With the debug option on, logging starts on at once and the toggle is shown set to match.
    measure_log_on = 1;
    spectro_popup_items.measure_log = menu_pb("log to stderr", m, measure_log_cb, nullptr, entry_kind::n_of_many);
    set_state(spectro_popup_items.measure_log, true);
  }
}

}  // namespace

Widget spectro_build_popup_menu(Widget parent) {
  // Clearing first means no widget from an earlier build is reached by update_popup_mode_labels;
  // any field not rebuilt stays null.
  spectro_popup_items = {};
  Widget menu = create_popup_menu(parent);
  spectro_popup_items.menu = menu;
  // On failure, the record holds only the null menu.
  if (menu == nullptr) return nullptr;
  // The label given here is a starting point; update_popup_mode_labels rewrites it from the run
  // mode.
  spectro_popup_items.transport =
      menu_pb_accel("Record", menu, toggle_record_pause_cb, int_data(0), entry_kind::push_button, "<Pause>");
  add_separator(menu);
  build_input_menu(menu);
  build_output_menu(menu);
  build_process_menu(menu);
  build_displays_menu(menu);
  build_measure_menu(menu);
  window_menu_entry("stats", menu, window_stats);
  add_separator(menu);
  window_menu_entry("about", menu, window_about);
  spectro_popup_items.quit = menu_pb("Quit", menu, quit_item_cb, nullptr, entry_kind::push_button);
  // Run last, once every widget named in mode_entries exists.
  update_popup_mode_labels();
  // The Quit entry is returned, not the menu.
  return spectro_popup_items.quit;
}

void update_popup_mode_labels() {
  for (const mode_entry& e : mode_entries) {
    Widget w = *e.item;
    if (w == nullptr) continue;
    // Example: paused 0 and playing 1 make "slow down" and "play selection" sensitive and grey
    // "open file".
    bool on = e.rule == when_paused    ? paused != 0
              : e.rule == when_playing ? playing != 0
                                       : (paused || playing);
    XtSetSensitive(w, on ? True : False);
  }
  Widget t = spectro_popup_items.transport;
  if (t == nullptr) return;
  // Paused shows "Record". Otherwise it is "Pause" while recording, and "Stop" for any other
  // state.
  const char* label = paused ? "Record" : recording ? "Pause" : "Stop";
  XmString s = XmStringCreateLocalized(const_cast<char*>(label));
  XtVaSetValues(t, XmNlabelString, s, nullptr);
  XmStringFree(s);
}
