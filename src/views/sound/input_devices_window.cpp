// The "input devices" window: where live samples come from and at what
// rate. Every change goes through input_reconfigure, which re-derives the
// rate, reallocates the buffers and restarts recording when it ran.
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/measurements.h"
#include "views/common/window_frame.h"
#include "audio/audio_config.h"
#include "views/sound/device_window_parts.h"
#include "views/sound/device_window_widgets.h"
#include "views/sound/device_windows.h"
#include "audio/input_kind.h"
#include "audio/jack_client.h"
#include "audio/mixers.h"
#include "audio/oss_devices.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "audio/tone_generator.h"
#include "engine/history_sizing.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/options.h"
#include "core/applied_options.h"
#include "core/window_kinds.h"
#include "core/views.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/stats.h"
#include "views/spectrogram/transport.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "views/common/window_links.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "audio/oss_io.h"

namespace {

// mask_entries are indexed by channel mask (0 mono, 1 left, 2 right, 3 stereo). sources holds at
// most seven source toggles.
struct record_row {
  Widget toggle = nullptr;
  Widget mask_menu = nullptr;
  Widget mask_entries[4] = {};
  Widget sources[7] = {};
  Widget mix_scale = nullptr;
  Widget info = nullptr;
};

// Every widget stays null until the window is built. The public functions check iw.shell before
// touching rows.
struct input_window_record {
  Widget shell = nullptr;
  Widget rate_menu = nullptr;
  Widget rate_entries[standard_rate_slots] = {};
  Widget custom_entry = nullptr;
  Widget calibrated_text = nullptr;
  Widget decimate_menu = nullptr;
  Widget gain_menu = nullptr;
  Widget anti_alias = nullptr;
  Widget downmix_bar = nullptr;
  Widget band_low = nullptr, band_high = nullptr;
  int downmix_slider = 128;  // the slider's share of the bar: 128 / decimation
  record_row records[audio_device_max];
  Widget jack_toggle = nullptr, jack_info = nullptr;
  Widget stdin_toggle = nullptr, stdin_info = nullptr;
  Widget tone_toggle = nullptr;
};
// The one input window's widgets.
input_window_record iw;

// The order must match the mask values that mask_cb decodes from its client code.
const char* const mask_names[4] = {"mono", "left", "right", "stereo"};

bool quadrature() { return options_applied.quadrature_on != 0; }

// True only for an activation carrying an X event. The menu callbacks use it to ignore activations
// raised without a click.
bool chosen_by_click(XtPointer call) {
  const auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
  return cbs && cbs->event;
}

// ---- texts --------------------------------------------------------------------------------------

// The rate menu shows the device rate, whoever set it (the menu, the JACK
// server).
void show_rate_entry() {
  // The device rate is rounded and the custom rate truncated to whole hertz before being compared
  // with the entries.
  show_rate_choice(iw.rate_menu, iw.rate_entries, iw.custom_entry, static_cast<int>(input_config.custom_sample_rate),
                   static_cast<int>(std::lround(input_config.device_sample_rate)));
}

// Empty while the calibration is exactly 1. Example: 48000 with calibration 1.000025 gives r
// 48001.2, shown with six decimals and "+25 PPM". Rates of 10 MHz and above get three decimals.
void show_calibrated_rate() {
  if (!iw.calibrated_text) return;
  char text[96] = "";
  if (rate_calibration != 1.0) {
    const double r = input_config.device_sample_rate * rate_calibration;
    char ppm[32];
    std::snprintf(ppm, sizeof ppm, "%+.8g", (rate_calibration - 1.0) * 1000000.0);
    std::snprintf(text, sizeof text, "%.*f    (%s PPM)", r >= 10000000.0 ? 3 : 6, r, ppm);
  }
  set_text(iw.calibrated_text, text);
}

// The band runs from the frequency offset over the calibrated rate divided by the decimation,
// taken as at least 1. Example: 48000 Hz decimated by 4 in a real analysis shows 6000 Hz of width.
// Quadrature prints explicit signs. A negative low edge without quadrature gets one digit fewer,
// its minus sign taking that column.
void show_band_texts() {
  if (!iw.band_low) return;
  const double low = compute_frequency_offset(input_kind, 0);
  double width = input_config.device_sample_rate * rate_calibration / std::max(input_config.decimate_by, 1);
  // A complex analysis shows the whole decimated rate, a real one half.
  if (!geometry.complex_spectrum) width /= 2.0;
  char a[32], b[32];
  const int low_digits = low < 0 && !quadrature() ? 6 : 7;
  std::snprintf(a, sizeof a, quadrature() ? "%+.*g" : "%.*g", low_digits, low);
  std::snprintf(b, sizeof b, quadrature() ? "%+.7g" : "%.7g", low + width);
  set_text(iw.band_low, a);
  set_text(iw.band_high, b);
}

// The down mixer's range for the decimation.
void set_downmix_limits() {
  const downmix_range r = downmix_limits(input_config.decimate_by, quadrature() ? 1 : 0);
  if (input_config.downmix > r.most) set_downmix(r.most);
  if (quadrature() && input_config.downmix < r.least) set_downmix(r.least);
  iw.downmix_slider = r.slider;
  if (!iw.downmix_bar) return;
  const int v = std::clamp(input_config.downmix, r.least, r.most);
  XtVaSetValues(iw.downmix_bar, XmNminimum, r.least, XmNmaximum, r.most, XmNvalue, v, XmNscaleMultiple, r.page,
                nullptr);
}

// ---- callbacks -----------------------------------------------------------------------------------

void refuse_busy() {
  // After a refused change, the toggles and rate texts are redrawn from the stored state, so the
  // clicked widget shows the unchanged setting again.
  sync_input_device_toggles();
  input_devices_show_rate();
}

// Client k is a table slot, or -1 for the custom rate. rate_index is stored before
// set_input_sample_rate, which returns at once for the current rate. A zero custom rate is
// refused.
void rate_cb(Widget, XtPointer client, XtPointer call) {
  if (!chosen_by_click(call)) return;
  if (device_windows_busy()) return refuse_busy();
  const int k = data_int(client);
  const float rate = k >= 0 && k < standard_rate_slots ? static_cast<float>(sample_rate_table[k + 1])
                                                       : input_config.custom_sample_rate;
  if (!(rate > 0.0f)) return;
  input_config.rate_index = k;
  set_input_sample_rate(rate, 1);
}

// k is clamped to the menu's 13 entries and the decimation becomes 2 to the k. Live quadrature
// input is rerouted only when decimation switches between 1 and more than 1. Example: 1 to 4
// reroutes, 2 to 8 does not. The slide size is rescaled before reconfiguring. The down mixer's
// range is recomputed after it, and reapplied while decimating.
void decimate_cb(Widget, XtPointer client, XtPointer call) {
  if (!chosen_by_click(call)) return;
  if (device_windows_busy()) return refuse_busy();
  const int k = std::clamp(data_int(client), 0, 12);
  const int old = input_config.decimate_by;
  if (k == input_config.decimate_log2 && old == (1 << k)) return;
  input_config.decimate_log2 = k;
  input_config.decimate_by = 1 << k;
  const bool reroute = input_kind != input_kind_file && quadrature() && ((old == 1) != (input_config.decimate_by == 1));
  rescale_slide_size(old, input_config.decimate_by);
  input_reconfigure(-1, reroute ? 1 : 0, 1);
  set_downmix_limits();
  if (input_config.decimate_by > 1) set_downmix(input_config.downmix);
  show_band_texts();
  window_links.average_size_changed(-1, 0);
}

// The client is the entry's gain in dB.
void gain_cb(Widget, XtPointer client, XtPointer call) {
  if (!chosen_by_click(call)) return;
  set_decimate_gain_db(static_cast<float>(data_int(client)));
}

// Turning the filter on resets every channel's decimator; turning it off resets nothing.
void anti_alias_cb(Widget w, XtPointer, XtPointer) {
  input_config.antialias_filter = XmToggleButtonGetState(w) ? 1 : 0;
  if (input_config.antialias_filter) reset_decimators(input_channel_max);
}

// A new down mixer setting moves the band: a committed one re-runs the
// routing of the live input (which also relabels every frequency axis);
// while the slider is dragged only the labels follow.
void follow_downmix(bool committed) {
  if (committed && input_kind != input_kind_file)
    reapply_input_kind();
  else
    compute_frequency_offset(input_kind, 1);
  show_band_texts();
}

// Fires both while dragging and on release; only the value-changed reason commits.
void downmix_cb(Widget, XtPointer, XtPointer call) {
  const auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  set_downmix(cbs->value);
  follow_downmix(cbs->reason == XmCR_VALUE_CHANGED);
}

// Zero may lie outside the quadrature range, and set_downmix_limits then raises it to the bottom.
// The result is committed.
void centre_cb(Widget, XtPointer, XtPointer) {
  set_downmix(0);
  set_downmix_limits();
  follow_downmix(true);
}

// Sensitivity is updated first so the incompatible sources grey out. Then the input is rerouted
// and recording restarted. A device of -1 means a non-device source, for which input_reconfigure
// skips apply_record_source.
void after_input_toggle(int device) {
  update_input_sensitivity();
  refresh_record_caps(-1);
  input_reconfigure(device, 1, 1);
  window_links.average_size_changed(-1, 0);
}

void record_toggle_cb(Widget w, XtPointer client, XtPointer) {
  const int d = data_int(client);
  if (d < 0 || d >= record_device_count) return;
  if (device_windows_busy()) return refuse_busy();
  record_devices[d].enabled = XmToggleButtonGetState(w) ? 1 : 0;
  after_input_toggle(d);
}

void tone_toggle_cb(Widget w, XtPointer, XtPointer) {
  if (device_windows_busy()) return refuse_busy();
  tone_input_on = XmToggleButtonGetState(w) ? 1 : 0;
  after_input_toggle(-1);
}

void stdin_toggle_cb(Widget w, XtPointer, XtPointer) {
  if (device_windows_busy()) return refuse_busy();
  stdin_stream.enabled = XmToggleButtonGetState(w) ? 1 : 0;
  after_input_toggle(-1);
}

// Enabling fills an unset port mask. The JACK client is closed before reconfiguring and a new
// connection is only scheduled after it.
void jack_toggle_cb(Widget w, XtPointer, XtPointer) {
  if (device_windows_busy()) return refuse_busy();
  set_jack_side_enabled(jack_input, XmToggleButtonGetState(w));
  jack_close();
  after_input_toggle(-1);
  jack_schedule_connect();
}

// The input side's port-count hook. port_count_cb has already closed JACK and schedules the
// connection after this returns.
void jack_channels_changed() { after_input_toggle(-1); }

// Client code is device times 4 plus mask: 9 is device 2, left. The channel count is always
// updated, but the input is reconfigured only when the device is enabled.
void mask_cb(Widget, XtPointer client, XtPointer call) {
  if (!chosen_by_click(call)) return;
  const int code = data_int(client);
  const int d = code / 4, m = code % 4;
  if (d < 0 || d >= record_device_count) return;
  if (device_windows_busy()) return refuse_busy();
  if (m == record_channel_mask(d)) return;
  set_record_channel_mask(d, m);
  update_record_channel_count(d);
  if (record_devices[d].enabled) input_reconfigure(d, 1, 1);
}

// Client code is device times 8 plus source. The source may set its own channel mask; a returned
// 0..3 moves the mask menu to it, and any other value leaves it.
void source_cb(Widget w, XtPointer client, XtPointer) {
  if (!XmToggleButtonGetState(w)) return;  // the radio box's other toggle
  const int code = data_int(client);
  const int d = code / 8, s = code % 8;
  if (d < 0 || d >= record_device_count || s == current_record_source(d)) return;
  if (device_windows_busy()) return refuse_busy();
  const int mask = select_record_source(d, s);
  if (mask >= 0 && mask < 4 && iw.records[d].mask_entries[mask])
    XtVaSetValues(iw.records[d].mask_menu, XmNmenuHistory, iw.records[d].mask_entries[mask], nullptr);
  update_record_channel_count(d);
  if (record_devices[d].enabled) input_reconfigure(d, 1, 1);
}

// Sets the record side's (1) mixer level for the device's current mask. Unlike the other row
// controls, it has no busy check.
void mix_cb(Widget, XtPointer client, XtPointer call) {
  const int d = data_int(client);
  set_mixer_level(d, 1, record_channel_mask(d), static_cast<XmScaleCallbackStruct*>(call)->value,
                  level_from_input_window);
}

void close_cb(Widget, XtPointer, XtPointer) { close_input_devices_window(); }

// ---- building ------------------------------------------------------------------------------------

void build_record_row(Widget column, int d) {
  // Columns: toggle at x 8, mask menu at 107, source radio box at 120 below it, mix scale at 224,
  // information at 284. An out-of-range mask falls back to the nearest of the four entries. Only
  // the first seven sources get toggles.
  record_row& r = iw.records[d];
  Widget form = device_row(column);
  r.toggle = toggle_pb_at(audio_device_label(d, 0), form, record_toggle_cb, int_data(d), entry_kind::n_of_many, 8, 0);
  Widget masks = create_pulldown("channel_mask", form);
  for (int m = 0; m < 4; ++m)
    r.mask_entries[m] = menu_pb(mask_names[m], masks, mask_cb, int_data(d * 4 + m), entry_kind::push_button);
  const int mask = std::clamp(record_channel_mask(d), 0, 3);
  r.mask_menu = create_option_menu(form, masks, r.mask_entries[mask], nullptr, 0, 0, -1, 107, 0);
  Widget box = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, form, XmNradioBehavior, True,
                                       XmNorientation, XmVERTICAL, XmNspacing, 0, XmNmarginHeight, 0, XmNx, 120,
                                       XmNy, 34, nullptr);
  const int sources = std::min(record_source_count(d), 7);
  for (int s = 0; s < sources; ++s) {
    r.sources[s] = toggle_pb(record_source_name(d, s, 1), box, source_cb, int_data(d * 8 + s), entry_kind::one_of_many);
    set_toggle(r.sources[s], s == current_record_source(d));
  }
  r.mix_scale = build_mix_scale(form, "mix_scale", 224, 2, mix_cb, d);
  r.info = build_device_information(form, record_devices[d].mixer, d);
}

}  // namespace

// The column is created unmanaged and managed once all rows exist.
Widget build_input_devices_window(Widget shell) {
  iw.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, iw.shell, XmNorientation, XmVERTICAL,
                                   XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  Widget top = device_row(column);
  // The rate and its calibration.
  const int custom_rate = input_config.custom_sample_rate > 0.0f ? static_cast<int>(input_config.custom_sample_rate) : 0;
  Widget rates = build_rate_pulldown(top, rate_cb, iw.rate_entries, custom_rate, &iw.custom_entry);
  Widget chosen = nullptr;
  // A rate_index in range preselects its table entry. A negative one preselects the custom entry
  // when there is one.
  if (input_config.rate_index >= 0 && input_config.rate_index < standard_rate_slots)
    chosen = iw.rate_entries[input_config.rate_index];
  int shift = 0;
  if (iw.custom_entry) {
    if (input_config.rate_index < 0) chosen = iw.custom_entry;
    // A custom rate of more than five digits pushes the fields after it along.
    shift = std::max(0, std::snprintf(nullptr, 0, "%d", custom_rate) - 5) * 7;
  }
  iw.rate_menu = create_option_menu(top, rates, chosen, nullptr, 0, 0, -1, 82, 5);
  iw.calibrated_text = create_readonly_text_at("", 32, top, 177 + shift, 10);
  // Decimation.
  device_window_label("Decimate By", top, 6, 46);
  Widget decimations = create_pulldown("decimate_by", top);
  chosen = nullptr;
  // Thirteen entries, "none" and then 2 up to 4096, each with client k.
  for (int k = 0; k <= 12; ++k) {
    char label[16];
    if (k == 0) std::snprintf(label, sizeof label, "none");
    else std::snprintf(label, sizeof label, "%d", 1 << k);
    Widget e = menu_pb(label, decimations, decimate_cb, int_data(k), entry_kind::push_button);
    if (k == input_config.decimate_log2) chosen = e;
  }
  iw.decimate_menu = create_option_menu(top, decimations, chosen, nullptr, 0, 0, -1, 82, 42);
  Widget gains = create_pulldown("decimate_gain", top);
  chosen = nullptr;
  const int now = static_cast<int>(input_config.decimate_gain_db);
  for (int db = 0; db <= 90; db += 6) {
    char label[16];
    std::snprintf(label, sizeof label, "+%2d dB", db);
    Widget e = menu_pb(label, gains, gain_cb, int_data(db), entry_kind::push_button);
    if (db == now) chosen = e;
  }
  // A gain off the 6 dB grid or outside 0..90 gets an extra entry so the menu can still show it.
  // Example: 10 dB adds "+10 dB" at the end.
  if (now % 6 != 0 || now > 90 || now < 0) {
    char label[16];
    std::snprintf(label, sizeof label, "+%2d dB", now);
    chosen = menu_pb(label, gains, gain_cb, int_data(now), entry_kind::push_button);
  }
  iw.gain_menu = create_option_menu(top, gains, chosen, nullptr, 0, 0, -1, 171 + shift, 42);
  iw.anti_alias = toggle_pb_at("anti-alias filter", top, anti_alias_cb, nullptr, entry_kind::n_of_many, 278 + shift, 48);
  set_toggle(iw.anti_alias, input_config.antialias_filter);
  // The down mixer.
  device_window_label("Down Mixer", top, 6, 80);
  // This wide range is narrowed by set_downmix_limits when the window opens.
  iw.downmix_bar = XtVaCreateManagedWidget("down_mix_bar", xmScaleWidgetClass, top, XmNorientation, XmHORIZONTAL,
                                           XmNminimum, -8192, XmNmaximum, 8192, XmNshowValue, False, XmNwidth, 128,
                                           XmNx, 89, XmNy, 81, XmNvalue, std::clamp(input_config.downmix, -8192, 8192),
                                           nullptr);
  XtAddCallback(iw.downmix_bar, XmNvalueChangedCallback, downmix_cb, nullptr);
  XtAddCallback(iw.downmix_bar, XmNdragCallback, downmix_cb, nullptr);
  // Quadrature fields get an extra column for the sign; each column counts 8 pixels. Example
  // without quadrature: field 72, "..." at 294, high edge at 312, "Hz" at 384.
  const int columns = quadrature() ? 9 : 8;
  const int field = columns * 8 + 8;
  iw.band_low = create_readonly_text_at("", columns, top, 222, 76);
  device_window_label("...", top, 222 + field, 82);
  iw.band_high = create_readonly_text_at("", columns, top, 240 + field, 76);
  device_window_label("Hz", top, 240 + 2 * field, 82);
  if (quadrature()) create_center_button(top, 147, 98, centre_cb);
  add_separator(column);
  // The rows.
  build_device_header(column, "Channel", 128);
  for (int d = 0; d < record_device_count && d < audio_device_max; ++d) build_record_row(column, d);
  if (jack_available) {
    // Must be set before the row is built, since build_jack_row reads it to pick the input side
    // and the 1000 code base.
    jack_in_row.input = 1;
    iw.jack_toggle = build_jack_device_row(column, jack_in_row, jack_toggle_cb, jack_channels_changed,
                                           calibrate_jack_in, &iw.jack_info);
  }
  if (settings_resources.stdin) {
    iw.stdin_toggle = build_stream_device_row(column, "stdin", stdin_toggle_cb, "standard input", calibrate_stdin,
                                              &iw.stdin_info);
  }
  {
    Widget form = device_row(column);
    iw.tone_toggle = toggle_pb_at("tone generator", form, tone_toggle_cb, nullptr, entry_kind::n_of_many, 8, 0);
    // The tone row has no calibrate button and no information field.
    create_readonly_text_at("loopback", 20, form, 284, 0);
  }
  add_separator(column);
  add_ok_row(column, close_cb, 4);
  XtManageChild(column);
  add_key_handler(iw.shell, close_cb);
  // The rate menu, the calibrated rate and the band follow every change of
  // the rate or of what the band is measured from.
  register_view({"input devices rate",
                 view_state::sample_rate | view_state::frequency_offset | view_state::frequency_range |
                     view_state::transform | view_state::input_config,
                 [](view_states) {
                   show_rate_entry();
                   input_devices_show_rate();
                 }});
  return nullptr;
}

void close_input_devices_window() { close_device_window(iw.shell, input_window_place); }

namespace {

// A rate entry stays sensitive when at least one record device reports that slot (not -1). With no
// record devices, every entry is greyed.
void show_rate_sensitivity() {
  for (int k = 0; k < standard_rate_slots; ++k) {
    bool reported = false;
    for (int d = 0; d < record_device_count; ++d) reported = reported || record_devices[d].rates[k] != -1;
    if (iw.rate_entries[k]) XtSetSensitive(iw.rate_entries[k], reported ? True : False);
  }
}

}  // namespace

// ---- reconfiguration -----------------------------------------------------------------------------

void input_reconfigure(int index, int reroute, int restart) {
  // The record source is re-applied only when rerouting an enabled device during recording.
  if (reroute && recording && index >= 0 && index < record_device_count && record_devices[index].enabled)
    apply_record_source(index);
  // The old rate is kept to scale the frequency range and to decide whether to mark a rate change.
  const double old_rate = sample_rate;
  epoch_rebase(record_epoch, recording);
  // Rerouting re-runs the input kind's whole setup. Otherwise the rate is re-derived, the
  // transform rebuilt when needed and the filter labels redrawn.
  if (reroute) {
    reapply_input_kind();
  } else {
    derive_sample_rate();
    if (update_transform_needs()) apply_transform_change(0);
    refresh_filter_labels();
  }
  // Scaled by old over new. Example: 48000 to 96000 gives 0.5.
  if (sample_rate > 0.0 && old_rate > 0.0) update_frequency_range(static_cast<float>(old_rate / sample_rate));
  // The rulers, the title and this window's texts follow the marks.
  if (sample_rate != old_rate) mark_changed(view_state::sample_rate | view_state::frequency_range);
  show_band_texts();
  // Playback is stopped before the buffers are reallocated.
  if (playing) stop_play_if_playing();
  // A failed allocation or a failed restart pauses the run. Only on success is the rate
  // measurement restarted, including when no restart was asked for.
  if (allocate_buffers(ring_action::reallocate, history_mode::budget, 1) < 0) {
    pause_if_running();
  } else if (restart && recording && start_record_io() == -1) {
    pause_if_running();
  } else {
    // New buffers, and perhaps another set of streams: the rates measured
    // so far no longer apply.
    restart_rate_measurement(1, 1);
  }
}

// Nothing happens for the current rate or a non-positive one. rate_index follows a matching table
// slot and otherwise keeps its value. The calibration returns to 1 because it was relative to the
// old nominal rate.
void set_input_sample_rate(float rate, int restart) {
  if (rate == input_config.device_sample_rate || !(rate > 0.0f)) return;
  const float old = input_config.device_sample_rate;
  input_config.device_sample_rate = rate;
  for (int k = 0; k < standard_rate_slots; ++k)
    if (sample_rate_table[k + 1] == static_cast<int>(std::lround(rate))) input_config.rate_index = k;
  rate_calibration = 1.0;
  show_rate_entry();
  show_calibrated_rate();
  rescale_slide_size_float(rate, old);
  tone_set_sample_rate(1, 1);
  input_reconfigure(-1, 0, restart);
  window_links.average_size_changed(-1, 0);
}

// Record devices and the tone generator can combine, while JACK and stdin each exclude every other
// source. The rate menu is locked while either JACK side is on. The JACK row is shown, and its
// menu refreshed, only while JACK input is on.
void update_input_sensitivity() {
  if (!iw.shell) return;
  int devices = 0;
  for (int d = 0; d < record_device_count; ++d) devices += record_devices[d].enabled ? 1 : 0;
  const bool jack_in = jack_input.enabled != 0, std_in = stdin_stream.enabled != 0, tone = tone_input_on != 0;
  for (int d = 0; d < record_device_count && d < audio_device_max; ++d) {
    const Boolean s = !jack_in && !std_in ? True : False;
    if (iw.records[d].toggle) XtSetSensitive(iw.records[d].toggle, s);
    if (iw.records[d].mask_menu) XtSetSensitive(iw.records[d].mask_menu, s);
  }
  const Boolean jack_free = devices == 0 && !tone && !std_in ? True : False;
  if (iw.jack_toggle) XtSetSensitive(iw.jack_toggle, jack_free);
  if (jack_in_row.channels_menu) XtSetSensitive(jack_in_row.channels_menu, jack_free);
  if (iw.rate_menu) XtSetSensitive(iw.rate_menu, !jack_in && !jack_output.enabled ? True : False);
  if (iw.stdin_toggle) XtSetSensitive(iw.stdin_toggle, devices == 0 && !tone && !jack_in ? True : False);
  if (iw.tone_toggle) XtSetSensitive(iw.tone_toggle, !jack_in && !std_in ? True : False);
  show_jack_row(jack_in_row, jack_in);
  if (jack_in) update_jack_connect_menu(1, -1);
}

// Sets each toggle from its stored flag, then re-derives sensitivity.
void sync_input_device_toggles() {
  if (!iw.shell) return;
  for (int d = 0; d < record_device_count && d < audio_device_max; ++d) set_toggle(iw.records[d].toggle, record_devices[d].enabled);
  set_toggle(iw.jack_toggle, jack_input.enabled);
  set_toggle(iw.stdin_toggle, stdin_stream.enabled);
  set_toggle(iw.tone_toggle, tone_input_on);
  update_input_sensitivity();
}

void input_devices_show_rate() {
  show_calibrated_rate();
  show_band_texts();
}

// Mask 1 reads the left side, mask 2 the right, and masks 0 and 3 average both sides. A negative
// gain side means no gain control. Example: stereo, sources 60 and 80, gains 40 and 60 give 240 /
// 4 = 60. An invalid record uses mask 0. The slider is moved only once the window is built.
int show_input_level(int record, int source_left, int source_right, int gain_left, int gain_right) {
  const int mask = record >= 0 && record < record_device_count ? record_channel_mask(record) : 0;
  const bool gain = gain_left >= 0 && gain_right >= 0;
  int v;
  if (mask == 1) v = gain ? (source_left + gain_left) / 2 : source_left;
  else if (mask == 2) v = gain ? (source_right + gain_right) / 2 : source_right;
  else v = gain ? (source_left + source_right + gain_left + gain_right) / 4 : (source_left + source_right) / 2;
  v = std::clamp(v, 0, 100);
  if (iw.shell && record >= 0 && record < audio_device_max && iw.records[record].mix_scale)
    XmScaleSetValue(iw.records[record].mix_scale, v);
  return v;
}

// Null before the window is built or for an index past the rows.
Widget set_input_device_info(int record, const char* text) {
  if (!iw.shell || record < 0 || record >= audio_device_max) return nullptr;
  return set_info_text(iw.records[record].info, text);
}

Widget set_stdin_info(const char* text) { return set_info_text(iw.stdin_info, text); }
Widget set_jack_in_info(const char* text) { return set_info_text(iw.jack_info, text); }

// For input the dash is on the left and the arrow's tip, at x 31, points to the bar at 35.
void draw_input_devices_icon(Drawable pixmap) { draw_device_icon(pixmap, 35, 9, 18); }

void input_devices_opened(window_opening) {
  // Marked shown first, because update_jack_connect_menu, reached through
  // sync_input_device_toggles, refreshes only while the window is shown.
  input_window_place.shown = 1;
  start_mixer_poll();
  refresh_record_caps(-1);
  show_rate_sensitivity();
  show_input_rates();
  set_downmix_limits();
  input_devices_show_rate();
  sync_input_device_toggles();
}

// Opening goes through the shared window entry for the input devices window kind.
void open_input_devices_window(Widget w, XtPointer, XtPointer) {
  open_window_entry(window_input_devices, w, nullptr);
}


