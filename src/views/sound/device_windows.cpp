// The placements of the two device windows and the pieces they share: the
// JACK row with its connect menu and port toggles, the calibrate buttons.
#include "views/sound/device_windows.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "views/sound/device_window_parts.h"
#include "audio/input_kind.h"
#include "audio/jack_client.h"
#include "audio/mixers.h"
#include "audio/oss_devices.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/tone_generator.h"
#include "core/controls.h"
#include "core/error_dialog.h"
#include "core/display_handles.h"
#include "core/pixmaps.h"
#include "core/progress.h"
#include "core/shortcuts.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/scroll_control_window.h"
#include "views/spectrogram/spectro_rulers.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/stats.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/selection_slots.h"
#include "views/common/window_links.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"

// The two windows' placements (desktop, position, shown flag) and the two JACK rows. Every JACK
// callback picks its row by its client code: 1000 and above is the input row, below 1000 the
// output row.
device_window_state input_window_place, output_window_place;
jack_connect_row jack_in_row, jack_out_row;

// Value-initialises the whole placement, so the desktop, the position and the shown flag all
// return to their defaults.
void input_devices_init() { input_window_place = device_window_state{}; }
void output_devices_init() { output_window_place = device_window_state{}; }

void input_devices_set_desktop(int desktop) { input_window_place.desktop = desktop; }
void input_devices_set_position(int x, int y) {
  input_window_place.x = x;
  input_window_place.y = y;
}
// Either pointer may be null, so a caller can ask for one coordinate only.
void input_devices_get_position(int* x, int* y) {
  if (x) *x = input_window_place.x;
  if (y) *y = input_window_place.y;
}
int input_devices_desktop() { return input_window_place.desktop; }
int input_devices_shown() { return input_window_place.shown; }

void output_devices_set_desktop(int desktop) { output_window_place.desktop = desktop; }
void output_devices_set_position(int x, int y) {
  output_window_place.x = x;
  output_window_place.y = y;
}
void output_devices_get_position(int* x, int* y) {
  if (x) *x = output_window_place.x;
  if (y) *y = output_window_place.y;
}
int output_devices_desktop() { return output_window_place.desktop; }
int output_devices_shown() { return output_window_place.shown; }

// Returns 1 while any busy level is open or a progress display runs. The window callbacks check it
// and refuse to change devices in that state.
int device_windows_busy() { return busy_depth() > 0 || progress_active() ? 1 : 0; }

// ---- the JACK row ----------------------------------------------------------------------------

namespace {

// The row holds only widgets and the last connection result. The port count, the mask and the
// connect target live in the global jack_input or jack_output, chosen by row.input.
jack_side& side_of(const jack_connect_row& row) { return row.input ? jack_input : jack_output; }

// A side's connect menu is rebuilt only while that side's window is shown and that JACK side is
// enabled.
bool side_on(const jack_connect_row& row) {
  return row.input ? input_devices_shown() && jack_input.enabled : output_devices_shown() && jack_output.enabled;
}

// The per-side hook that runs after the port count changes, indexed by side (0 output, 1 input).
// build_jack_row stores it and port_count_cb calls it.
void (*channels_changed[2])() = {nullptr, nullptr};

// The first shown_ports toggles are set from the mask's bits and managed; the rest are unmanaged.
// A mask of -1 counts as no bits. Example: mask 5 (binary 101) with 3 ports shown sets toggles 1
// and 3 and clears 2. The state is set with notify False, so port_toggle_cb does not fire.
void refresh_port_toggles(jack_connect_row& row, int shown_ports) {
  const jack_side& s = side_of(row);
  const unsigned mask = s.port_mask == -1 ? 0u : static_cast<unsigned>(s.port_mask);
  for (int j = 0; j < jack_port_toggles; ++j) {
    if (!row.ports[j]) continue;
    if (j < shown_ports) {
      XmToggleButtonSetState(row.ports[j], (mask >> j & 1u) ? True : False, False);
      XtManageChild(row.ports[j]);
    } else {
      XtUnmanageChild(row.ports[j]);
    }
  }
}

// Only a click acts, since programmatic activations carry no event. The client code is the side
// base plus the entry: 1002 is the input row's third client, and entry 999 is "OFF". Each choice
// first restores the mask to all ports and drops the old connections.
void connect_entry_cb(Widget, XtPointer client, XtPointer call) {
  const auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
  if (!cbs || !cbs->event) return;
  const int code = data_int(client);
  jack_connect_row& row = code >= 1000 ? jack_in_row : jack_out_row;
  const int entry = code % 1000;  // 999 "OFF", else a client
  jack_side& s = side_of(row);
  s.port_mask = all_ports_mask(s.port_count);
  jack_disconnect_ports(row.input);
  if (entry == 999) {
    std::snprintf(s.connect_to, sizeof s.connect_to, "off");
    row.result = 0;
  } else if (entry >= 0 && entry < jack_client_entries) {
    // The whole buffer is copied and then terminated, so a name that fills the buffer still ends
    // in a zero.
    std::memcpy(s.connect_to, row.client_names[entry], sizeof s.connect_to);
    s.connect_to[sizeof s.connect_to - 1] = 0;
    char connected[jack_connect_name_size];
    // row.result keeps the number of the other client's ports that this connection found. The port
    // toggles are later shown for that many ports.
    row.result = jack_connect_ports(row.input, s.connect_to, connected, s.port_mask);
  }
  update_jack_connect_menu(row.input, row.result);
}

// Flips bit j of the side's mask and reconnects with the new mask. Example: mask 3 with toggle 2
// (j = 1) clicked becomes 1. A mask of 0 leaves the side disconnected. The menu is rebuilt only
// when the number of ports found differs from the stored result, and that rebuild also stores the
// new count.
void port_toggle_cb(Widget, XtPointer client, XtPointer) {
  const int code = data_int(client);
  jack_connect_row& row = code >= 1000 ? jack_in_row : jack_out_row;
  const int j = code % 1000;
  jack_side& s = side_of(row);
  const unsigned mask = (s.port_mask == -1 ? 0u : static_cast<unsigned>(s.port_mask)) ^ (1u << j);
  s.port_mask = static_cast<int>(mask);
  jack_disconnect_ports(row.input);
  if (mask != 0) {
    char connected[jack_connect_name_size];
    const int found = jack_connect_ports(row.input, s.connect_to, connected, s.port_mask);
    if (found != row.result) update_jack_connect_menu(row.input, found);
  }
}

// The menu is refreshed whenever it is pressed.
void connect_pressed_cb(Widget, XtPointer client, XEvent*, Boolean*) {
  update_jack_connect_menu(data_int(client), -1);
}

// Client code is the side base plus the port count, so 1002 is stereo on the input side. The same
// count is ignored. For a new count the JACK client is closed, the mask is reset to all n ports
// and the window's hook runs. Only then is a new connection scheduled.
void port_count_cb(Widget, XtPointer client, XtPointer call) {
  const auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
  if (!cbs || !cbs->event) return;
  const int code = data_int(client);
  const int input = code >= 1000 ? 1 : 0;
  const int n = code % 1000;
  jack_side& s = input ? jack_input : jack_output;
  if (n == s.port_count) return;
  jack_close();
  s.port_count = n;
  s.port_mask = all_ports_mask(n);
  if (channels_changed[input]) channels_changed[input]();
  jack_schedule_connect();
}

}  // namespace

// Builds the port-count option menu, the connect option menu below it and the port toggles below
// that. Counts run from 1 up to the larger of most and 2: with most 4 the entries are mono,
// stereo, "3 ports" and "4 ports". If the side's count matches no entry, nothing is preselected.
// row.input must already be set, because it selects the side and the code base.
void build_jack_row(jack_connect_row& row, Widget parent, int x, int y, int most, void (*changed)()) {
  const int input = row.input;
  // Registered here so that port_count_cb can reach this window's hook for the side.
  channels_changed[input] = changed;
  const int base = input ? 1000 : 0;
  jack_side& s = side_of(row);
  Widget counts = create_pulldown("jack_channels", parent);
  Widget chosen = nullptr;
  for (int n = 1; n <= most || n <= 2; ++n) {
    char label[24];
    if (n == 1) std::snprintf(label, sizeof label, "mono");
    else if (n == 2) std::snprintf(label, sizeof label, "stereo");
    else std::snprintf(label, sizeof label, "%d ports", n);
    Widget e = menu_pb(label, counts, port_count_cb, int_data(base + n), entry_kind::push_button);
    if (n == s.port_count) chosen = e;
  }
  row.channels_menu = create_option_menu(parent, counts, chosen, nullptr, 0, 0, -1, x, y);
  row.connect_pulldown = create_pulldown("jack_connect", parent);
  // The "waiting" entry has no callback. It is shown while jack_list_clients reports a negative
  // count.
  row.waiting = menu_pb("waiting for sync", row.connect_pulldown, nullptr, nullptr, entry_kind::push_button);
  row.off = menu_pb("OFF", row.connect_pulldown, connect_entry_cb, int_data(base + 999), entry_kind::push_button);
  // Under the port count, so that the row's information column stays clear.
  row.connect_option = create_option_menu(parent, row.connect_pulldown, row.waiting, nullptr, 0, 0, -1, x, y + 34);
  // A fixed width keeps the option menu from resizing as client names of different lengths are
  // shown.
  XtVaSetValues(row.connect_option, XmNresizeWidth, False, XmNwidth, 130, nullptr);
  // A button-press handler, not a callback, so the client list is refreshed as the menu is being
  // opened.
  XtAddEventHandler(row.connect_option, ButtonPressMask, False, connect_pressed_cb, int_data(input));
  row.ports_box = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, parent, XmNorientation, XmHORIZONTAL,
                                          XmNpacking, XmPACK_COLUMN, XmNnumColumns, 2, XmNspacing, 0,
                                          XmNmarginWidth, 0, XmNmarginHeight, 0, XmNx, x, XmNy, y + 72, nullptr);
  for (int j = 0; j < jack_port_toggles; ++j) {
    char label[8];
    std::snprintf(label, sizeof label, "%d", j + 1);
    // The toggles are created unmanaged; refresh_port_toggles manages only as many as there are
    // connected ports.
    row.ports[j] = XtVaCreateWidget(label, xmToggleButtonWidgetClass, row.ports_box, XmNindicatorSize, 11,
                                    XmNmarginWidth, 0, XmNmarginHeight, 0, XmNspacing, 1, nullptr);
    XtAddCallback(row.ports[j], XmNvalueChangedCallback, port_toggle_cb, int_data(base + j));
  }
}

// Does nothing for a row that was never built, which is the case when JACK is not available. The
// port-count menu is left managed and is only greyed through sensitivity.
void show_jack_row(jack_connect_row& row, int on) {
  if (!row.connect_option) return;
  if (on) {
    XtManageChild(row.connect_option);
    XtManageChild(row.ports_box);
  } else {
    XtUnmanageChild(row.connect_option);
    XtUnmanageChild(row.ports_box);
  }
}

// Stores any result other than -1 even when the menu is not refreshed. Client entries are created
// on first need, relabelled only when their name changed, and surplus entries are unmanaged. The
// entry shown is "waiting" for a negative count, "OFF" for none, otherwise the client matching
// connect_to or else "OFF". Port toggles appear only for a matching client, so connect_to "off"
// shows OFF with no toggles.
void update_jack_connect_menu(int side, int result) {
  jack_connect_row& row = side ? jack_in_row : jack_out_row;
  if (result != -1) row.result = result;
  if (!row.connect_pulldown || !side_on(row)) return;
  char names[jack_client_entries][jack_connect_name_size];
  const int n = jack_list_clients(side, names);
  const int base = side ? 1000 : 0;
  for (int i = 0; i < jack_client_entries; ++i) {
    if (i < n) {
      if (!row.clients[i]) {
        row.clients[i] = menu_pb(names[i], row.connect_pulldown, connect_entry_cb, int_data(base + i),
                                 entry_kind::push_button);
      } else if (std::strcmp(row.client_names[i], names[i]) != 0) {
        set_label(row.clients[i], names[i]);
      }
      // The cached name is updated after the comparison, so the next refresh compares against what
      // is now shown.
      std::memcpy(row.client_names[i], names[i], jack_connect_name_size);
      XtManageChild(row.clients[i]);
    } else if (row.clients[i]) {
      XtUnmanageChild(row.clients[i]);
      // The cached name is cleared, so a client reappearing at this index differs from the cache
      // and gets relabelled.
      row.client_names[i][0] = 0;
    }
  }
  Widget shown = nullptr;
  int ports = 0;
  if (n < 0) {
    shown = row.waiting;
  } else if (n == 0) {
    shown = row.off;
  } else {
    const jack_side& s = side_of(row);
    for (int i = 0; i < n; ++i)
      if (std::strcmp(s.connect_to, names[i]) == 0) {
        shown = row.clients[i];
        ports = row.result;
      }
    if (!shown) shown = row.off;
  }
  XtVaSetValues(row.connect_option, XmNmenuHistory, shown, nullptr);
  refresh_port_toggles(row, ports);
}

// ---- information rows and icons -----------------------------------------------------------------

Widget set_info_text(Widget field, const char* text) {
  // A null field gives null, which the set_*_info functions pass back to say the row does not
  // exist.
  if (!field) return nullptr;
  set_text(field, text);
  return field;
}

// Needs the display, the pixmap and the first GC; a missing second or third GC falls back to the
// first. Draws a vertical bar, a short dash and an arrow. The arrow's shadow, one pixel to the
// left and one shorter, is filled first so the arrow covers all of it but its left edge.
void draw_device_icon(Drawable pixmap, int bar_x, int dash_x, int arrow_x) {
  if (!the_display || !pixmap || !icon_gcs[0]) return;
  GC third = icon_gcs[2] ? icon_gcs[2] : icon_gcs[0];
  GC second = icon_gcs[1] ? icon_gcs[1] : icon_gcs[0];
  XDrawLine(the_display, pixmap, icon_gcs[0], bar_x, 10, bar_x, 38);
  XDrawLine(the_display, pixmap, icon_gcs[0], dash_x, 24, dash_x + 8, 24);
  XPoint shadow[3] = {{static_cast<short>(arrow_x - 1), 14}, {static_cast<short>(arrow_x - 1), 34},
                      {static_cast<short>(arrow_x + 12), 24}};
  XFillPolygon(the_display, pixmap, second, shadow, 3, Convex, CoordModeOrigin);
  XPoint arrow[3] = {{static_cast<short>(arrow_x), 14}, {static_cast<short>(arrow_x), 34},
                     {static_cast<short>(arrow_x + 13), 24}};
  XFillPolygon(the_display, pixmap, third, arrow, 3, Convex, CoordModeOrigin);
}

// ---- calibration --------------------------------------------------------------------------------

namespace {

// Ignored while device_windows_busy reports 1. The client is the row's calibrate code.
void calibrate_cb(Widget, XtPointer client, XtPointer) {
  if (device_windows_busy()) return;
  calibrate_from_row(data_int(client));
}

}  // namespace

// The code says which row is calibrated, decoded by calibrate_row_reading.
Widget build_calibrate_button(Widget parent, int code, int x, int y) {
  Widget b = XtVaCreateManagedWidget("calibrate Sample Rate", xmPushButtonWidgetClass, parent, XmNx, x, XmNy, y,
                                     XmNmarginWidth, 3, XmNmarginHeight, 2, nullptr);
  XtAddCallback(b, XmNactivateCallback, calibrate_cb, int_data(code));
  return b;
}

namespace {

// A calibrate row's measured rate (-1 when none), and the seconds until it
// has settled (0: it has).
struct row_reading {
  // The defaults are what an unknown code returns; calibrate_from_row then rejects the -1 rate.
  double rate = -1.0;
  double settle_wait = 0.0;
};

// Code ranges: 0 up to audio_device_max for record devices, calibrate_play_base plus an index for
// play devices, and single codes for stdin, stdout and the two JACK sides. The first argument of
// rate_settle_wait is 1 for inputs and 0 for outputs.
row_reading calibrate_row_reading(int code) {
  if (code >= 0 && code < audio_device_max) return {record_devices[code].measured_rate, rate_settle_wait(1, code, 1)};
  if (code == calibrate_stdin) return {stdin_stream.measured_rate, rate_settle_wait(1, 0, 0)};
  if (code == calibrate_jack_in) return {jack_input.measured_rate, rate_settle_wait(1, jack_stream_row, 1)};
  if (code >= calibrate_play_base && code < calibrate_play_base + audio_device_max) {
    const int i = code - calibrate_play_base;
    return {play_devices[i].measured_rate, rate_settle_wait(0, i, 1)};
  }
  if (code == calibrate_stdout) return {stdout_stream.measured_rate, rate_settle_wait(0, 0, 0)};
  if (code == calibrate_jack_out) return {jack_output.measured_rate, rate_settle_wait(0, jack_stream_row, 1)};
  return {};
}

}  // namespace

double calibrate_row_rate(int code) { return calibrate_row_reading(code).rate; }

// Returns 1 after calibrating and 0 when nothing changed. rate_calibration becomes the measured
// rate over the nominal device rate. Example: device 48000 and measured 48001.2 give 1.000025.
// Every view that converts samples to hertz or seconds is then refreshed.
int calibrate_from_row(int code) {
  const row_reading reading = calibrate_row_reading(code);
  const double measured = reading.rate;
  // Written as negated comparisons, so a NaN measured or device rate is rejected as well.
  if (!(measured > 0.0) || !(input_config.device_sample_rate > 0.0f)) return 0;
  // A rate measured over a moment is off by up to a fragment or a period:
  // taken as the calibration it would skew every frequency and time.
  if (const double wait = reading.settle_wait; wait > 0.0) {
    char detail[80];
    // The reading shown may be one timer tick old.
    const int seconds = static_cast<int>(std::ceil(wait + stats_interval_ms / 1000.0));
    std::snprintf(detail, sizeof detail, "try again in %d s", seconds);
    error("calibrate Sample Rate: the measured rate has not settled yet,", detail);
    return 0;
  }
  rate_calibration = measured / input_config.device_sample_rate;
  apply_rate_calibration();
  compute_fft_rate();
  // Uses geometry.fft_rate, which compute_fft_rate has just re-derived from the calibrated rate;
  // this order must stay.
  set_peak_decay_step(geometry.fft_rate, geometry.jump_step);
  input_devices_show_rate();
  update_spectro_title();
  update_time_ruler();
  update_frequency_range(1.0f);
  window_links.reset_time_readouts();
  window_links.update_time_readouts(0);
  scroll_control_show_capture_time(sample_rings.ring_fill);
  reconfigure_drift_integrator({.free_auto = true});
  tone_set_sample_rate(0, 1);
  show_selection_slot(shown_selection_slot(recording));
  refresh_filter_labels();
  // Only windows currently shown are updated.
  if (average_window_shown()) window_links.update_average_window({.title = true, .hz_axis = true});
  if (waveform_state.shown) window_links.waveform_setup_time_ruler();
  refresh_spectro_rulers(1);
  return 1;
}

// ---- the parts of both windows ----------------------------------------------------------------

Widget device_window_label(const char* text, Widget parent, int x, int y) {
  // No label string is given, so Motif uses the widget name, here the text, as the label.
  return XtVaCreateManagedWidget(text, xmLabelWidgetClass, parent, XmNx, x, XmNy, y, nullptr);
}

// XmRESIZE_ANY lets the row grow and shrink as children are managed and unmanaged, such as the
// JACK row's port toggles.
Widget device_row(Widget column) {
  return XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNresizePolicy, XmRESIZE_ANY, nullptr);
}

// The fixed x positions line up with the rows' columns: Gain above the mix scale at 224,
// Information above the texts at 284.
void build_device_header(Widget column, const char* second, int second_x) {
  Widget header = XtVaCreateManagedWidget("form_bold", xmFormWidgetClass, column, nullptr);
  device_window_label("Device", header, 22, 0);
  device_window_label(second, header, second_x, 0);
  device_window_label("Gain", header, 217, 0);
  device_window_label("Information", header, 281, 0);
}

// Entry k is labelled sample_rate_table[k + 1], since the table's slots start at index 1; its
// client is k. The custom entry, with client -1, exists only for a positive custom_rate. Otherwise
// *custom is not written, so the caller must start it at null. entries must hold
// standard_rate_slots widgets.
Widget build_rate_pulldown(Widget top, XtCallbackProc cb, Widget* entries, int custom_rate, Widget* custom) {
  device_window_label("Sample Rate", top, 6, 9);
  Widget rates = create_pulldown("sample_rate", top);
  char label[16];
  for (int k = 0; k < standard_rate_slots; ++k) {
    std::snprintf(label, sizeof label, "%d", sample_rate_table[k + 1]);
    entries[k] = menu_pb(label, rates, cb, int_data(k), entry_kind::push_button);
  }
  if (custom_rate > 0) {
    std::snprintf(label, sizeof label, "%d", custom_rate);
    *custom = menu_pb(label, rates, cb, int_data(-1), entry_kind::push_button);
  }
  return rates;
}

// Picks the table entry whose rate matches, or else the custom entry. With no match, the menu
// keeps what it showed.
void show_rate_choice(Widget menu, const Widget* entries, Widget custom, int custom_rate, int rate) {
  if (!menu) return;
  Widget shown = nullptr;
  for (int k = 0; k < standard_rate_slots; ++k)
    if (sample_rate_table[k + 1] == rate) shown = entries[k];
  if (!shown && custom && rate == custom_rate) shown = custom;
  if (shown) XtVaSetValues(menu, XmNmenuHistory, shown, nullptr);
}

// A 0..100 vertical scale. Its callback is on both value changes and drags, so the mixer follows
// while the slider moves. The title XmString is freed once it has been set on the widget.
Widget build_mix_scale(Widget parent, const char* name, int x, int y, XtCallbackProc cb, int device) {
  XmString title = XmStringCreateLocalized(const_cast<char*>("mix"));
  Widget s = XtVaCreateManagedWidget(name, xmScaleWidgetClass, parent, XmNorientation, XmVERTICAL, XmNminimum, 0,
                                     XmNmaximum, 100, XmNscaleMultiple, 6, XmNshowValue, False, XmNheight, 118,
                                     XmNx, x, XmNy, y, XmNtitleString, title, nullptr);
  XmStringFree(title);
  XtAddCallback(s, XmNvalueChangedCallback, cb, int_data(device));
  XtAddCallback(s, XmNdragCallback, cb, int_data(device));
  return s;
}

// Stacks the mixer's label, type and codec texts 28 pixels apart, skipping null or empty ones.
// Below them come the calibrate button and then the returned information field. Example: a label
// and a type with no codec put the button at y 56 and the field at 84; an out-of-range mixer puts
// them at 0 and 28.
Widget build_device_information(Widget form, int mixer, int code) {
  int y = 0;
  if (mixer >= 0 && mixer < mixer_device_count) {
    for (const char* t : {mixer_device_label(mixer), mixer_type_text(mixer), mixer_codec_name(mixer)}) {
      if (!t || !t[0]) continue;
      create_readonly_text_at(t, 20, form, 284, y);
      y += 28;
    }
  }
  build_calibrate_button(form, code, 284, y);
  return create_readonly_text_at("~~~~~.~~~~~~", 16, form, 284, y + 28);
}

namespace {

// The description and the calibration of a JACK or stream row.
void build_source_information(Widget form, const char* description, int columns, int code, Widget* info) {
  // Fixed layout: description at 0, calibrate button at 28, information field at 56.
  create_readonly_text_at(description, columns, form, 284, 0);
  build_calibrate_button(form, code, 284, 28);
  *info = create_readonly_text_at("~~~~~.~~~~~~", 16, form, 284, 56);
}

}  // namespace

// The row's port-count menu offers at least stereo, and more when more input channels are mapped.
// row.input must be set before this call.
Widget build_jack_device_row(Widget column, jack_connect_row& row, XtCallbackProc toggle_cb, void (*changed)(),
                             int code, Widget* info) {
  Widget form = device_row(column);
  Widget toggle = toggle_pb_at("JACK", form, toggle_cb, nullptr, entry_kind::n_of_many, 8, 0);
  build_jack_row(row, form, 107, 0, std::max(2, input_mapping_count), changed);
  build_source_information(form, "audio connection kit", 26, code, info);
  return toggle;
}

Widget build_stream_device_row(Widget column, const char* label, XtCallbackProc toggle_cb, const char* description,
                               int code, Widget* info) {
  Widget form = device_row(column);
  Widget toggle = toggle_pb_at(label, form, toggle_cb, nullptr, entry_kind::n_of_many, 8, 0);
  build_source_information(form, description, 20, code, info);
  return toggle;
}

// Enabling a side with an unset mask (-1) gives it all ports; a mask already set is kept.
// Disabling leaves the mask as it is.
void set_jack_side_enabled(jack_side& side, bool on) {
  side.enabled = on ? 1 : 0;
  if (on && side.port_mask == -1) side.port_mask = all_ports_mask(side.port_count);
}

// The shown flag is cleared and the mixer poll stopped even when the shell was never built.
void close_device_window(Widget shell, device_window_state& place) {
  if (shell) XtPopdown(shell);
  place.shown = 0;
  stop_mixer_poll(0);
}
