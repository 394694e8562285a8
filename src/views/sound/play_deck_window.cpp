// The "play deck" window: selection memories, position and duration, the
// transport buttons, speed, pitch scale and shift, output level and clip
// light, and the Options panel with the effects and the output choice.
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "analysis/average.h"
#include "analysis/measurements.h"
#include "views/common/window_frame.h"
#include "views/sound/device_windows.h"
#include "audio/jack_client.h"
#include "audio/mixers.h"
#include "audio/oss_devices.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/tone_generator.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/options.h"
#include "core/pixmaps.h"
#include "core/progress.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/views.h"
#include "core/window_kinds.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectro_events.h"
#include "views/spectrogram/transport.h"
#include "engine/selection_slots.h"
#include "views/common/window_links.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "engine/current_file.h"
#include "audio/play_engine.h"

// Builds the play deck's widgets and keeps them in step with the play engine. Callbacks turn
// slider values and button presses into play_effects fields and engine calls, while the show and
// update functions copy engine state back into sliders, toggles and text. Fields the JACK thread
// reads are written between jack_lock and jack_unlock, and shift or filter changes are followed by
// a filter redesign. Sliders map to values through the deck_ arithmetic functions: speed and scale
// on curved scales, shift and filter edges as even steps of rate / 2048 Hz. View functions wait
// until build_play_deck_window sets dw.shell, and most also until play_deck_opened marks the deck
// shown.
play_deck_record play_deck_state;

namespace {

// Every widget the deck creates. built() treats a non-null shell as the deck existing, and any
// widget may still be null; the JACK and stdout entries exist only when those outputs do.
play_deck_widget_set dw;
pop_down_panel options_panel;
// Bin of the cursor shown while a pass slider is dragged, or -1 when none, so repeated drag events
// at the same bin redraw nothing.
int filter_cursor_bin = -1;

// Shown in Position when there is no selection, when the position lies outside it, or while
// recording.
constexpr char no_position[] = "~~:~~:~~.~~~";
constexpr int transport_count = 8;
// Entry count of the Digital Gain Boost menu, counting both ends of the dB range.
constexpr int gain_steps = (playdeck_gain_highest_db - playdeck_gain_lowest_db) / playdeck_gain_step_db + 1;

// Left-to-right order of the transport buttons; each value is also the button's client data and
// its index into dw.transport and pixmaps.
enum transport_kind : int {
  fast_reverse_button,
  reverse_button,
  record_button,
  direction_button,
  pause_button,
  play_button,
  fast_forward_button,
  open_button
};

// std::nearbyint follows the current rounding mode, so under the default mode halves go to even:
// 2.5 becomes 2.
int nearest(double x) { return static_cast<int>(std::nearbyint(x)); }

bool built() { return dw.shell != nullptr; }
bool shown() { return built() && play_deck_state.shown; }

double deck_rate() { return play_spectrum_rate(); }

// Clamps to the slider's own minimum and maximum, so an engine value beyond the slider's range
// shows at its end. A null widget is ignored, so this can run before the deck is built.
void set_scale(Widget w, int v) {
  if (!w) return;
  int lo = 0, hi = 0;
  XtVaGetValues(w, XmNminimum, &lo, XmNmaximum, &hi, nullptr);
  XmScaleSetValue(w, std::clamp(v, lo, hi));
}
void set_sensitive(Widget w, bool on) {
  if (w) XtSetSensitive(w, on ? True : False);
}

// ---- readouts --------------------------------------------------------------

void show_speed_text() {
  if (!dw.speed_text) return;
  char t[32];
  // The sign gives the direction; forward at half speed reads +0.500X.
  std::snprintf(t, sizeof t, "%c%.3fX", play_reverse ? '-' : '+', play_speed);
  set_text(dw.speed_text, t);
}

void show_scale_text() {
  if (!dw.scale_text) return;
  char t[32];
  std::snprintf(t, sizeof t, " %.3fX", static_cast<double>(play_effects.pitch_scale));
  set_text(dw.scale_text, t);
}

void show_filter_text(Widget w, int steps) {
  if (!w) return;
  char t[32];
  deck_filter_text(steps, deck_rate(), t, sizeof t);
  set_text(w, t);
}

// ---- transport pixmaps -----------------------------------------------------

struct transport_pixmaps {
  // One pixmap per look: normal, pressed (select colour as ground) and insensitive (shadow colour
  // as ink).
  Pixmap normal = 0, pressed = 0, insensitive = 0;
};
transport_pixmaps pixmaps[transport_count];

// Draws a button's symbol in the GC's foreground on a 44-pixel-high pixmap; make_transport_pixmaps
// paints the ground beforehand.
void draw_transport_glyph(Drawable d, GC gc, int kind) {
  Display* x = the_display;
  switch (kind) {
    case fast_reverse_button: {
      XPoint a[3] = {{21, 8}, {4, 21}, {21, 34}};
      XPoint b[3] = {{38, 8}, {21, 21}, {38, 34}};
      XFillPolygon(x, d, gc, a, 3, Convex, CoordModeOrigin);
      XFillPolygon(x, d, gc, b, 3, Convex, CoordModeOrigin);
      break;
    }
    case reverse_button: {
      XPoint a[3] = {{30, 8}, {12, 21}, {30, 34}};
      XFillPolygon(x, d, gc, a, 3, Convex, CoordModeOrigin);
      for (int i = 0; i < 3; ++i) XDrawPoint(x, d, gc, 34 + 2 * i, 21);
      break;
    }
    case record_button: XFillArc(x, d, gc, 8, 8, 27, 27, 0, 360 * 64); break;
    case direction_button: {
      XSegment s[4] = {{6, 15, 36, 15}, {6, 15, 12, 9}, {6, 27, 36, 27}, {36, 27, 30, 33}};
      XDrawSegments(x, d, gc, s, 4);
      break;
    }
    case pause_button: XFillRectangle(x, d, gc, 10, 10, 25, 25); break;
    case play_button: {
      XPoint a[3] = {{12, 8}, {30, 21}, {12, 34}};
      XFillPolygon(x, d, gc, a, 3, Convex, CoordModeOrigin);
      XPoint b[3] = {{30, 8}, {32, 8}, {32, 34}};
      XFillPolygon(x, d, gc, b, 3, Convex, CoordModeOrigin);
      for (int i = 0; i < 3; ++i) XDrawPoint(x, d, gc, 6 - 2 * i + 2, 21);
      XDrawLine(x, d, gc, 34, 8, 34, 34);
      break;
    }
    case fast_forward_button: {
      XPoint a[3] = {{5, 8}, {22, 21}, {5, 34}};
      XPoint b[3] = {{22, 8}, {39, 21}, {22, 34}};
      XFillPolygon(x, d, gc, a, 3, Convex, CoordModeOrigin);
      XFillPolygon(x, d, gc, b, 3, Convex, CoordModeOrigin);
      break;
    }
    case open_button: {
      XPoint a[3] = {{21, 8}, {33, 21}, {9, 21}};
      XFillPolygon(x, d, gc, a, 3, Convex, CoordModeOrigin);
      XFillRectangle(x, d, gc, 9, 26, 24, 4);
      break;
    }
    default: break;
  }
}

// Builds three pixmaps per button from the transport row's background; XmGetColors derives the
// select and shadow colours used for the pressed and insensitive looks. One GC, created from the
// first pixmap that exists, is reused for all of them. A button whose normal pixmap is 0 gets none
// of its pixmaps set.
void make_transport_pixmaps(Widget parent) {
  Display* x = the_display;
  if (!x) return;
  Pixel bg = 0, fg = 0, select = 0, shadow = 0;
  XtVaGetValues(parent, XmNbackground, &bg, XmNforeground, &fg, nullptr);
  Pixel top = 0;
  XmGetColors(XtScreen(parent), app_colormap, bg, &fg, &top, &shadow, &select);
  GC gc = nullptr;
  for (int k = 0; k < transport_count; ++k) {
    // The direction and open buttons are one pixel narrower than the rest.
    const int w = k == direction_button || k == open_button ? 43 : 44;
    const struct {
      Pixmap* p;
      Pixel ground, ink;
    } looks[3] = {{&pixmaps[k].normal, bg, fg}, {&pixmaps[k].pressed, select, fg}, {&pixmaps[k].insensitive, bg, shadow}};
    for (const auto& l : looks) {
      *l.p = create_pixmap(w, 44);
      if (!*l.p) continue;
      if (!gc) gc = XCreateGC(x, *l.p, 0, nullptr);
      XSetForeground(x, gc, l.ground);
      XFillRectangle(x, *l.p, gc, 0, 0, static_cast<unsigned>(w), 44);
      XSetForeground(x, gc, l.ink);
      draw_transport_glyph(*l.p, gc, k);
    }
  }
  if (gc) XFreeGC(x, gc);
}

// ---- callbacks -------------------------------------------------------------

void start_from_button() {
  // Starts playback only when stopped, so a button that changed direction or speed does not
  // restart a running play.
  if (!playing) start_play();
}

// A direction button first turns the deck to its own direction. Pressed again in that direction,
// the fast buttons step the speed with faster set to 1, and the plain buttons step it with faster
// 0 while playing or start play when stopped. Every case ends in update_play_deck_mode, which
// resets the toggles from the engine's state, so a toggle's own pressed look never outlasts the
// click.
void transport_cb(Widget, XtPointer client, XtPointer) {
  switch (data_int(client)) {
    case fast_reverse_button:
      if (!play_reverse) toggle_play_direction();
      else change_play_speed(nullptr, 1);
      start_from_button();
      break;
    case reverse_button:
      if (!play_reverse) {
        toggle_play_direction();
        start_from_button();
      } else if (!playing) {
        start_play();
      } else {
        change_play_speed(nullptr, 0);
      }
      break;
    case record_button:
      // A progress operation owns the buffers: the button springs back.
      if (!progress_active()) toggle_record_pause(record_switch::toggle);
      break;
    case direction_button: toggle_play_direction(); break;
    case pause_button: toggle_record_pause(record_switch::toggle); break;
    case play_button:
      if (play_reverse) {
        toggle_play_direction();
        start_from_button();
      } else if (!playing) {
        start_play();
      } else {
        change_play_speed(nullptr, 0);
      }
      break;
    case fast_forward_button:
      if (play_reverse) toggle_play_direction();
      else change_play_speed(nullptr, 1);
      start_from_button();
      break;
    case open_button:
      // The open button behaves as a push button: its toggle is cleared before the dialog opens.
      set_toggle(dw.transport[open_button], 0);
      window_links.open_file_open_dialog();
      break;
    default: break;
  }
  update_play_deck_mode();
}

// n is the memory number 1..12. After recalling it, the deck shows the memory the engine reports
// as current.
void memory_cb(Widget w, XtPointer client, XtPointer) {
  const int n = data_int(client);
  if (!XmToggleButtonGetState(w)) {
    // One of many: a memory stays shown until another is chosen.
    set_toggle(w, 1);
    return;
  }
  use_selection_slot(n, 1);
  show_selection_slot(shown_selection_slot(recording));
}

// client is 1 while dragging and 0 on release, which picks the scroll reason. Without a non-empty
// selection the slider moves nothing.
void position_cb(Widget, XtPointer client, XtPointer call) {
  const auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  int start = 0, end = 0;
  if (get_selection(&start, &end) != 1 || end <= start) return;
  const int p = deck_position_from_slider(start, end, cbs->value);
  manage_scrolling_display(p, scroll_axis::waveform,
                           data_int(client) ? scroll_reason::deck_dragged : scroll_reason::deck_released);
}

// Ignored while recording. With keep pitch constant, the scale is locked to the new speed.
// Transport toggles are refreshed only on release (client 0), not on every drag step.
void speed_cb(Widget, XtPointer client, XtPointer call) {
  const auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  if (recording) return;
  ask_play_speed(deck_speed_from_slider(cbs->value));
  show_speed_text();
  if (play_effects.keep_pitch_constant) {
    lock_pitch_to_speed();
    show_pitch_scale();
  }
  if (!data_int(client)) update_transport_toggles(0);
}

// With keep pitch constant the pace becomes 1 / scale; a scale of 2 sets pace 0.5.
void scale_cb(Widget, XtPointer, XtPointer call) {
  const auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  if (recording) return;
  play_effects.pitch_scale = static_cast<float>(deck_scale_from_slider(cbs->value));
  set_pitch_factor();
  show_scale_text();
  if (play_effects.keep_pitch_constant) {
    set_deck_pace(1.0 / play_effects.pitch_scale);
    show_speed(0);
  }
}

// The slider holds half the shift steps, so value 100 stores 200 steps, that is 200 * rate / 2048
// Hz. The pass filters are then redesigned because they depend on the shift.
void shift_cb(Widget, XtPointer, XtPointer call) {
  const auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  if (recording) return;
  jack_lock();
  play_effects.pitch_shift = 2 * cbs->value;
  jack_unlock();
  show_pitch_shift();
  design_pass_filters(0, static_cast<float>(play_speed), 1);
}

// Returns speed, scale and shift to neutral; both effect fields change under a single lock, so the
// JACK thread sees them reset together.
void center_cb(Widget, XtPointer, XtPointer) {
  if (recording) return;
  jack_lock();
  play_effects.pitch_scale = 1.0f;
  play_effects.pitch_shift = 0;
  jack_unlock();
  ask_play_speed(1.0);
  set_pitch_factor();
  // The shift's guard bins go with the shift.
  design_pass_filters(0, static_cast<float>(play_speed), 1);
  show_speed(0);
  show_pitch_scale();
  show_pitch_shift();
}

// Both drag and release land here. While recording the level goes to every enabled record device,
// otherwise to every enabled play device.
void gain_cb(Widget, XtPointer, XtPointer call) {
  const int v = static_cast<XmScaleCallbackStruct*>(call)->value;
  if (recording) {
    for (int i = 0; i < record_device_count; ++i)
      if (record_devices[i].enabled) set_mixer_level(i, 1, 3, v, level_from_play_deck);
  } else {
    for (int i = 0; i < play_device_count; ++i)
      if (play_devices[i].enabled) set_mixer_level(i, 0, 3, v, level_from_play_deck);
  }
}

// Client data of the Options toggles, handed to option_cb.
enum option_toggle : int {
  opt_loop,
  opt_click_damping,
  opt_phono_needle,
  opt_notch_50,
  opt_notch_60,
  opt_keep_pitch,
  opt_lpf,
  opt_hpf,
  opt_mono,
  opt_surround
};

// Writes the toggled option into play_effects, using the locked helper for every field except
// keep_pitch_constant. Notch and pass toggles are followed by a redesign of their filters.
void option_cb(Widget w, XtPointer client, XtPointer) {
  const int on = XmToggleButtonGetState(w) ? 1 : 0;
  const float speed = static_cast<float>(play_speed);
  auto locked = [](int& field, int value) {
    jack_lock();
    field = value;
    jack_unlock();
  };
  switch (data_int(client)) {
    case opt_loop: locked(play_effects.loop, on); break;
    case opt_click_damping: locked(play_effects.click_damping, on); break;
    case opt_phono_needle: locked(play_effects.phono_needle, on); break;
    case opt_notch_50:
    case opt_notch_60:
      locked(data_int(client) == opt_notch_50 ? play_effects.notch_50 : play_effects.notch_60, on);
      design_notch_filters(1, speed, 1);
      break;
    case opt_keep_pitch: play_effects.keep_pitch_constant = on; break;
    case opt_lpf:
    case opt_hpf:
      locked(data_int(client) == opt_lpf ? play_effects.lpf_on : play_effects.hpf_on, on);
      design_pass_filters(1, speed, 1);
      break;
    // Mono and surround change the channel layout: the pan pad is laid out again, channel modes
    // are recomputed under the lock, and the matrix history is cleared.
    case opt_mono:
    case opt_surround:
      locked(data_int(client) == opt_mono ? play_effects.mono_mix_down : play_effects.surround_matrix, on);
      set_pan_layout(play_effects.pan_layout);
      jack_lock();
      update_play_channel_modes();
      jack_unlock();
      clear_matrix_history_locked();
      break;
    default: break;
  }
}

// Removes the frequency cursor from the average and spectrogram windows and clears the piano
// highlight; does nothing when no cursor is shown.
void erase_filter_cursor() {
  if (!play_deck_state.filter_cursor_shown) return;
  play_deck_state.filter_cursor_shown = 0;
  filter_cursor_bin = -1;
  if (average_window_shown()) window_links.average_erase_cursor();
  spectro_erase_overlays(0);
  piano_show_frequency(-1, 0);
}

// Marks the dragged filter edge in the other views. hz = steps * rate / 2048, so 512 steps at
// 48000 Hz is 12000 Hz, and the bin is hz * bins_per_hz, rounded. A drag that stays in the same
// bin draws nothing again.
void show_filter_cursor(int steps) {
  const double hz = steps * deck_rate() / 2048.0;
  const int bin = nearest(hz * bins_per_hz);
  if (play_deck_state.filter_cursor_shown && bin == filter_cursor_bin) return;
  erase_filter_cursor();
  filter_cursor_bin = bin;
  play_deck_state.filter_cursor_shown = 1;
  if (average_window_shown()) window_links.average_set_cursor(bin, 0, 0);
  spectro_set_cursor(bin, 0, 1);
  piano_show_frequency(bin, 1);
}

// client: 0 lpf released, 1 lpf dragged, 2 hpf released, 3 hpf dragged.
void pass_slider_cb(Widget, XtPointer client, XtPointer call) {
  const int c = data_int(client);
  // Slider value v means 2v steps, so the edges move in even steps from 0 to 1024.
  const int steps = 2 * static_cast<XmScaleCallbackStruct*>(call)->value;
  const bool low = c < 2;
  jack_lock();
  (low ? play_effects.lpf : play_effects.hpf) = steps;
  jack_unlock();
  show_filter_text(low ? dw.lpf_text : dw.hpf_text, steps);
  // Dragging (odd client) shows the cursor at the edge; releasing removes it.
  if (c % 2) show_filter_cursor(steps);
  else erase_filter_cursor();
  design_pass_filters(1, static_cast<float>(play_speed), 1);
}

void gain_menu_cb(Widget, XtPointer client, XtPointer call) {
  const auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
  if (cbs == nullptr || cbs->event == nullptr) return;  // only a click chooses
  jack_lock();
  play_effects.digital_gain = data_int(client);
  apply_digital_gain_setting();
  jack_unlock();
  // Together the two calls put the clip light out at once, whatever hold remained: the first
  // counts the hold down, and with the hold then 0 the second clears a lit light.
  show_clip(0);
  play_deck_state.clip_hold = 0;
  show_clip(0);
}

void output_menu_cb(Widget, XtPointer client, XtPointer call) {
  const auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
  // As with the gain menu, only a callback that carries an event selects an output.
  if (cbs == nullptr || cbs->event == nullptr) return;
  select_output(data_int(client), 1, 0);
}

void options_arrow_cb(Widget, XtPointer, XtPointer) { toggle_pop_down_panel(&options_panel, dw.shell); }

// The speed, direction and pitch readouts follow the keys, the popup and
// the piano as well as the deck's own controls.
void refresh_speed_readouts(view_states) {
  // Works only while the deck is shown; update_transport_toggles(1) also redraws the speed slider
  // and text.
  if (!shown()) return;
  update_transport_toggles(1);
  show_pitch_scale();
  show_pitch_shift();
}

// ---- building ---------------------------------------------------------------

Widget scale_at(const char* name, Widget parent, int lo, int hi, int step, int x, int y, int width, int value,
                XtCallbackProc cb, int drag_data, int release_data) {
  // Creates a horizontal slider at a fixed place with its value clamped to lo..hi. Drag events
  // call cb with drag_data and value changes with release_data, which lets one callback tell
  // dragging from release.
  Widget s = XtVaCreateManagedWidget(name, xmScaleWidgetClass, parent, XmNorientation, XmHORIZONTAL, XmNminimum,
                                     lo, XmNmaximum, hi, XmNscaleMultiple, step, XmNwidth, width, XmNx, x, XmNy, y,
                                     XmNvalue, std::clamp(value, lo, hi), XmNhighlightThickness, 0, nullptr);
  set_scale_trough_color(s);
  XtAddCallback(s, XmNvalueChangedCallback, cb, int_data(release_data));
  XtAddCallback(s, XmNdragCallback, cb, int_data(drag_data));
  return s;
}

// Creates an Options toggle already set to the current value, with its option_toggle kind as
// client data.
Widget option_toggle(const char* name, Widget parent, int kind, int on) {
  Widget t = toggle_pb(name, parent, option_cb, int_data(kind), entry_kind::n_of_many);
  set_toggle(t, on);
  return t;
}

// Draws the 22 by 8 curve beside a pass slider in the label's colours. Row 1 is the top, so the
// low-pass curve is high on the left and drops between x 9 and 13; the high-pass curve is its
// mirror.
void draw_pass_picture(Widget label, int low) {
  Display* x = the_display;
  Pixel bg = 0, fg = 0;
  XtVaGetValues(label, XmNbackground, &bg, XmNforeground, &fg, nullptr);
  Pixmap p = create_pixmap(22, 8);
  if (!p) return;
  GC gc = XCreateGC(x, p, 0, nullptr);
  XSetForeground(x, gc, bg);
  XFillRectangle(x, p, gc, 0, 0, 22, 8);
  XSetForeground(x, gc, fg);
  // The pass band high, the stop band low, a slope between.
  XPoint pts[4] = {{0, static_cast<short>(low ? 1 : 7)},
                   {9, static_cast<short>(low ? 1 : 7)},
                   {13, static_cast<short>(low ? 7 : 1)},
                   {21, static_cast<short>(low ? 7 : 1)}};
  XDrawLines(x, p, gc, pts, 4, CoordModeOrigin);
  XFreeGC(x, gc);
  XtVaSetValues(label, XmNlabelType, XmPIXMAP, XmNlabelPixmap, p, nullptr);
}

// One row holds the toggle, a 0..512 slider (half of the 0..1024 steps), the Hz readout at x 252
// and the curve at x 314.
void pass_filter_row(Widget parent, bool low) {
  Widget form = create_form("form", parent, 320, 30);
  Widget t = toggle_pb_at(low ? "low pass filter" : "high pass filter", form, option_cb,
                          int_data(low ? opt_lpf : opt_hpf), entry_kind::n_of_many, 0, 0);
  set_toggle(t, low ? play_effects.lpf_on : play_effects.hpf_on);
  const int steps = low ? play_effects.lpf : play_effects.hpf;
  // The slider starts where the toggle's label ends when the font makes
  // the label wider than its place, so the label stays whole.
  Dimension label = 0;
  XtVaGetValues(t, XmNwidth, &label, nullptr);
  // The slider starts at x 105 or later and shrinks by as much as x grows, so it always ends at
  // 247, before the readout. A 120-pixel label puts it at 122 with width 125.
  const int x = std::max(105, static_cast<int>(label) + 2);
  Widget s = scale_at(low ? "lpf" : "hpf", form, 0, 512, 34, x, 0, 142 - (x - 105), steps / 2, pass_slider_cb,
                      low ? 1 : 3, low ? 0 : 2);
  Widget text = create_readonly_text_at("", 9, form, 252, 0);
  Widget picture = XtVaCreateManagedWidget("pass_filter", xmLabelWidgetClass, form, XmNx, 314, XmNy, 4, XmNwidth,
                                           22, XmNheight, 8, XmNrecomputeSize, False, XmNmarginWidth, 0,
                                           XmNmarginHeight, 0, nullptr);
  draw_pass_picture(picture, low ? 1 : 0);
  XtManageChild(form);
  (low ? dw.lpf_toggle : dw.hpf_toggle) = t;
  (low ? dw.lpf : dw.hpf) = s;
  (low ? dw.lpf_text : dw.hpf_text) = text;
  add_scale_wheel_handler(s);
}

Widget labelled_menu_row(Widget parent, const char* label) {
  Widget form = create_form("form", parent, 320, 36);
  create_label_at(label, form, 0, 8);
  XtManageChild(form);
  return form;
}

// The Options panel opens and closes under the deck through options_panel; every toggle and menu
// starts from the current play_effects values.
void build_options(Widget column) {
  Widget rows = create_pop_down_panel(&options_panel, column, options_arrow_cb, 340, 0);
  dw.options_panel = rows;
  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, rows, XmNshadowType, XmSHADOW_ETCHED_IN,
                                         XmNwidth, 355, nullptr);
  XtVaCreateManagedWidget("Options", xmLabelWidgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  Widget r = XtVaCreateManagedWidget("rowcol", xmRowColumnWidgetClass, frame, XmNorientation, XmVERTICAL,
                                     XmNspacing, 0, nullptr);
  dw.loop = option_toggle("loop", r, opt_loop, play_effects.loop);
  dw.click_damping = option_toggle("transition point click damping", r, opt_click_damping, play_effects.click_damping);
  dw.phono_needle = option_toggle("phono needle", r, opt_phono_needle, play_effects.phono_needle);
  add_spacer(r);
  add_spacer(r);
  dw.notch_50 = option_toggle("50 Hz notch filter (-24 dB)", r, opt_notch_50, play_effects.notch_50);
  dw.notch_60 = option_toggle("60 Hz notch filter (-24 dB)", r, opt_notch_60, play_effects.notch_60);
  dw.keep_pitch = option_toggle("keep pitch constant, lock speed:scale ratio to 1", r, opt_keep_pitch,
                                play_effects.keep_pitch_constant);
  pass_filter_row(r, true);
  pass_filter_row(r, false);
  add_spacer(r);
  add_spacer(r);
  dw.mono = option_toggle("mono mix down", r, opt_mono, play_effects.mono_mix_down);
  dw.surround = option_toggle("surround matrix encoding", r, opt_surround, play_effects.surround_matrix);
  // Digital gain.
  {
    Widget form = labelled_menu_row(r, "Digital Gain Boost");
    Widget menu = create_pulldown("digital_gain_boost", form);
    Widget chosen = nullptr;
    for (int i = 0; i < gain_steps; ++i) {
      const int db = playdeck_gain_lowest_db + playdeck_gain_step_db * i;
      char label[16];
      // Zero is written out because %+d would print +0.
      if (db == 0) std::snprintf(label, sizeof label, "0 dB");
      else std::snprintf(label, sizeof label, "%+d dB", db);
      Widget e = menu_pb(label, menu, gain_menu_cb, int_data(db), entry_kind::push_button);
      // The entry matching the current gain becomes the menu's shown choice; if none matches, the
      // option menu gets null.
      if (db == play_effects.digital_gain) chosen = e;
    }
    dw.gain_menu = create_option_menu(form, menu, chosen, nullptr, 0, 0, -1, 150, 0);
  }
  // Output device.
  {
    Widget form = labelled_menu_row(r, "Output Device");
    Widget menu = create_pulldown("output_device", form);
    dw.output_off = menu_pb("OFF", menu, output_menu_cb, int_data(output_none), entry_kind::push_button);
    add_separator(menu);
    // At most eight play devices get entries, the size of dw.output_devices. The JACK and stdout
    // entries exist only when those outputs are available, so their widgets may stay null.
    for (int i = 0; i < play_device_count && i < 8; ++i)
      dw.output_devices[i] = menu_pb(audio_device_label(i, 1), menu, output_menu_cb, int_data(i), entry_kind::push_button);
    if (jack_available)
      dw.output_jack = menu_pb("JACK", menu, output_menu_cb, int_data(output_jack), entry_kind::push_button);
    if (stdout_stream.enabled)
      dw.output_stdout = menu_pb("stdout", menu, output_menu_cb, int_data(output_stdout), entry_kind::push_button);
    // No initial choice is given here; play_deck_opened sets it through sync_output_menu.
    dw.output_menu = create_option_menu(form, menu, nullptr, nullptr, 0, 0, -1, 150, 0);
  }
}

// Places the three pitch sliders, their readouts, the center button, the pan pad and the vertical
// gain slider by pixel in a fixed 340 by 96 form.
void build_controls_form(Widget column) {
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNwidth, 340, XmNheight, 96,
                                        XmNresizePolicy, XmRESIZE_NONE, nullptr);
  create_label_at("speed", form, 0, 9);
  // Speed runs -128..128 through deck_speed_from_slider, scale -1024..1024 through
  // deck_scale_from_slider, and shift -512..512 holding half the steps.
  dw.speed = scale_at("speed", form, -128, 128, 17, 39, 9, 142, deck_slider_from_speed(play_speed), speed_cb, 1, 0);
  dw.speed_text = create_readonly_text_at("", 8, form, 183, 9);
  create_label_at("scale", form, 0, 39);
  dw.pitch_scale = scale_at("pitch scale", form, -1024, 1024, 136, 39, 39, 142,
                            deck_slider_from_scale(play_effects.pitch_scale), scale_cb, 1, 0);
  dw.scale_text = create_readonly_text_at("", 8, form, 183, 39);
  create_label_at("shift", form, 0, 69);
  dw.pitch_shift = scale_at("pitch shift", form, -512, 512, 68, 39, 69, 142, play_effects.pitch_shift / 2, shift_cb,
                            1, 0);
  dw.shift_text = create_readonly_text_at("", 9, form, 183, 69);
  dw.center = create_center_button(form, 104, 86, center_cb);
  create_pan_pad(form);
  create_label_at("gain", form, 338, 1);
  // The 0..100 gain slider both sets mixer levels and shows them through show_gain_level.
  dw.gain = XtVaCreateManagedWidget("gain", xmScaleWidgetClass, form, XmNorientation, XmVERTICAL, XmNminimum, 0,
                                    XmNmaximum, 100, XmNscaleMultiple, 6, XmNheight, 94, XmNx, 321, XmNy, 1,
                                    XmNhighlightThickness, 0, nullptr);
  set_scale_trough_color(dw.gain);
  XtAddCallback(dw.gain, XmNvalueChangedCallback, gain_cb, nullptr);
  XtAddCallback(dw.gain, XmNdragCallback, gain_cb, nullptr);
  Pixel red = 0;
  XColor exact{}, screen_color{};
  // If red cannot be allocated, the clip light keeps pixel 0.
  if (XAllocNamedColor(the_display, app_colormap, "red", &screen_color, &exact)) red = screen_color.pixel;
  // Created unmanaged: show_clip manages it to light it and unmanages it to put it out.
  dw.clip = XtVaCreateWidget("clip", xmLabelWidgetClass, form, XmNx, 340, XmNy, 77, XmNbackground, red, nullptr);
}

}  // namespace

// Builds the deck's six rows into the frame's shell, records every widget in dw, and manages the
// row-column last; it returns null.
Widget build_play_deck_window(Widget shell) {
  play_deck_widget_set& w = dw;
  w.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, w.shell, XmNorientation, XmVERTICAL,
                                   XmNmarginWidth, 0, XmNmarginHeight, 0, XmNspacing, 0, nullptr);
  // 1: the twelve memories.
  Widget memories = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, column, XmNorientation, XmHORIZONTAL,
                                            XmNspacing, 0, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  for (int i = 0; i < 12; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "F%d", i + 1);
    // Client data is the memory number 1..12.
    Widget t = toggle_pb(name, memories, memory_cb, int_data(i + 1), entry_kind::one_of_many);
    // The two-digit names F10..F12 get narrower margins.
    XtVaSetValues(t, XmNindicatorOn, False, XmNshadowThickness, 2, XmNmarginTop, 5, XmNmarginBottom, 5,
                  XmNmarginLeft, i < 9 ? 7 : 4, XmNmarginRight, i < 9 ? 6 : 4, nullptr);
    w.memories[i] = t;
  }
  // 2: Position and Duration.
  Widget times = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, column, XmNorientation, XmHORIZONTAL,
                                         XmNspacing, 59, nullptr);
  for (int i = 0; i < 2; ++i) {
    Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, times, XmNshadowType, XmSHADOW_ETCHED_IN,
                                           nullptr);
    Widget row = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, frame, XmNorientation, XmHORIZONTAL,
                                         nullptr);
    XtVaCreateManagedWidget(i == 0 ? "Position" : "Duration", xmLabelWidgetClass, row, nullptr);
    (i == 0 ? w.position_text : w.duration_text) = create_readonly_text(i == 0 ? no_position : "", 12, row);
  }
  // 3: the position slider.
  w.position = scale_at("position", column, 0, 1024, 68, 0, 0, 340, 0, position_cb, 1, 0);
  // 4: the transport.
  Widget transport = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, column, XmNorientation,
                                             XmHORIZONTAL, XmNspacing, 0, nullptr);
  make_transport_pixmaps(transport);
  for (int k = 0; k < transport_count; ++k) {
    Widget t = XtVaCreateManagedWidget("play_deck_buttons", xmToggleButtonWidgetClass, transport, XmNlabelType,
                                       XmPIXMAP, XmNindicatorOn, False, XmNshadowThickness, 2, XmNmarginWidth, 0,
                                       XmNmarginHeight, 0, XmNhighlightThickness, 0, XmNfillOnSelect, True, nullptr);
    if (pixmaps[k].normal)
      XtVaSetValues(t, XmNlabelPixmap, pixmaps[k].normal, XmNselectPixmap, pixmaps[k].pressed,
                    XmNlabelInsensitivePixmap, pixmaps[k].insensitive, XmNselectInsensitivePixmap,
                    pixmaps[k].insensitive, nullptr);
    XtAddCallback(t, XmNvalueChangedCallback, transport_cb, int_data(k));
    w.transport[k] = t;
  }
  // 5: speed, scale, shift, pan pad, gain.
  build_controls_form(column);
  // 6: Options.
  build_options(column);
  // Mouse-wheel handlers for the main sliders; the pass sliders got theirs in pass_filter_row.
  for (Widget s : {w.position, w.speed, w.pitch_scale, w.pitch_shift, w.gain}) add_scale_wheel_handler(s);
  // The pan pad takes its own keys.
  add_window_keys(w.shell, pan_pad_widget());
  XtManageChild(column);
  return nullptr;
}

// The pop-down panel needs the realized shell, and refresh_speed_readouts is registered to run on
// play_speed view changes.
void play_deck_realized(Widget shell) {
  init_pop_down_panel(&options_panel, shell);
  register_view({"play deck speed", bits(view_state::play_speed), refresh_speed_readouts});
}

// ---- arithmetic --------------------------------------------------------------

double deck_speed_from_slider(int v) {
  // Below 0 the slider is linear, so -64 gives 0.5. Above 0 the speed is 128 / (128 - v), so 64
  // gives 2 and 120 gives 16. Clamping to 1/128..16 makes -128 give 1/128 and every v from 120 up
  // give 16.
  double s = 1.0;
  if (v < 0) s = (v + 128) / 128.0;
  else if (v > 0) s = v >= 128 ? 128.0 : 128.0 / (128 - v);
  return std::clamp(s, 1.0 / 128.0, 16.0);
}

// Inverse of deck_speed_from_slider: 0.5 gives 64 - 128 = -64, 2 gives 128 - 64 = 64, and 16 gives
// 120.
int deck_slider_from_speed(double s) {
  int v = 0;
  if (s < 1.0) v = nearest(128.0 * s) - 128;
  else if (s > 1.0) v = 128 - nearest(128.0 / s);
  return std::clamp(v, -128, 128);
}

// A factor of 8 each way around 1: v = 1024 gives 8, -1024 gives 1/8, and 0 gives 1.
double deck_scale_from_slider(int v) { return std::pow(8.0, v / 1024.0); }

// Inverse of deck_scale_from_slider, clamped to the slider's range; zero, negative or NaN scales
// give 0. For example, 2 gives round(1024 / 3) = 341 and 0.5 gives -341.
int deck_slider_from_scale(double scale) {
  if (!(scale > 0.0)) return 0;
  const int v = scale >= 1.0 ? nearest(std::log(scale) / std::log(8.0) * 1024.0)
                             : -nearest(std::log(scale) / std::log(1.0 / 8.0) * 1024.0);
  return std::clamp(v, -1024, 1024);
}

// Rounds hz * 2048 / rate, then moves toward zero to an even count: 1000 Hz at 48000 is 42.67,
// which rounds to 43 and is stored as 42. A non-positive rate or a non-finite hz gives 0.
int deck_steps_from_hz(double hz, double rate) {
  if (!(rate > 0.0) || !std::isfinite(hz)) return 0;
  return 2 * (nearest(hz * 2048.0 / rate) / 2);
}

// Value 0 is the selection's end and 1024 its start; start 0, end 2048 and value 512 give 1024.
// Past 1048576 samples the length is divided by 1024 first, so positions move in whole steps of
// length / 1024.
int deck_position_from_slider(int start, int end, int value) {
  const long long length = static_cast<long long>(end) - start;
  if (length > 1048576) return end - static_cast<int>((length / 1024) * value);
  return end - static_cast<int>(length * value / 1024);
}

// Inverse of deck_position_from_slider: position 1024 in 0..2048 gives 512. Positions past the end
// read 0; positions before the start, and empty selections not passed, read 1024.
int deck_slider_from_position(int start, int end, int position) {
  const long long length = static_cast<long long>(end) - start;
  if (length <= 0 || position < start || position > end) return position > end ? 0 : 1024;
  const long long left = static_cast<long long>(end) - position;
  if (length > 1048575) return static_cast<int>(left / (length / 1024));
  return static_cast<int>(1024 * left / length);
}

// Signed, zero-padded Hz: 1024 steps at 48000 Hz reads +24000Hz. Rates of 20000 and up get one
// more digit of width.
void deck_shift_text(int steps, double rate, char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), rate >= 20000.0 ? "%+06dHz" : "%+05dHz",
                nearest(steps * rate / 2048.0));
}

// Zero-padded edge in Hz: 512 steps at 48000 Hz reads 12000 Hz, and below rate 20000 the width is
// four digits.
void deck_filter_text(int steps, double rate, char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), rate >= 20000.0 ? "%05d Hz" : "%04d Hz",
                nearest(steps * rate / 2048.0));
}

// ---- the deck's entry points ---------------------------------------------------

const play_deck_widget_set& play_deck_widgets() { return dw; }

void start_play_cb(Widget, XtPointer, XtPointer) { start_play(); }
int change_play_speed(Widget, int faster) { return step_play_speed(faster); }

// Marks the deck shown first, since the show functions below do nothing otherwise, then fills
// every readout. duration_shown is reset to -1 so the duration is written even when it equals the
// last value shown.
void play_deck_opened(window_opening) {
  play_deck_state.shown = 1;
  start_mixer_poll();
  update_play_deck_mode();
  refresh_filter_labels();
  update_play_deck_title();
  sync_output_menu(output_settings.output_mode);
  show_speed(0);
  show_pitch_scale();
  show_pitch_shift();
  int start = 0, end = 0;
  play_deck_state.duration_shown = -1;
  show_play_deck_duration(played_selection_length(get_selection(&start, &end) == 1 ? end - start : 0));
  draw_pan_pad(0, 1);
}

void open_play_deck_window(Widget w, XtPointer, XtPointer) { open_window_entry(window_play_deck, w, nullptr); }

// Also stops the mixer polling that play_deck_opened started.
void close_play_deck() {
  play_deck_state.shown = 0;
  if (dw.shell) XtPopdown(dw.shell);
  stop_mixer_poll(0);
}

// Skips the rewrite when the sample count equals the one last shown.
void show_play_deck_duration(int samples) {
  if (!shown() || samples == play_deck_state.duration_shown) return;
  play_deck_state.duration_shown = samples;
  char t[40];
  format_duration(samples, t, 0);
  set_text(dw.duration_text, t);
}

// Sets memory n among F1..F12 and clears the rest (all of them when n is outside 1..12), then
// shows the selection's played duration and length.
void show_selection_slot(int n) {
  if (!shown()) return;
  for (int i = 0; i < 12; ++i) set_toggle(dw.memories[i], i + 1 == n);
  int start = 0, end = 0;
  const int length = get_selection(&start, &end) == 1 ? end - start : 0;
  show_play_deck_duration(played_selection_length(length));
  show_delta_samples(length);
}

namespace {

// Paused pointer motion shows the position on every event: only a changed
// text is drawn again.
void show_position_text(const char* text) {
  if (dw.position_text == nullptr) return;
  // XmTextFieldGetString returns a copy, which is freed with XtFree once compared.
  char* now = XmTextFieldGetString(dw.position_text);
  const bool same = now != nullptr && std::strcmp(now, text) == 0;
  XtFree(now);
  if (!same) set_text(dw.position_text, text);
}

}  // namespace

// Position shows the time remaining to the selection's end, end - position. Reasons 9 and 10 come
// from the deck's own slider, which already sits where it was moved, so only the text changes.
void show_play_deck_position(int position, int reason) {
  if (!shown()) return;
  int start = 0, end = 0;
  const bool have = get_selection(&start, &end) == 1 && end > start;
  const bool inside = have && position >= start && position <= end;
  if (inside) {
    char t[40];
    format_duration(end - position, t, 0);
    show_position_text(t);
  } else {
    show_position_text(no_position);
  }
  if (reason == 9 || reason == 10) return;
  set_scale(dw.position, have ? deck_slider_from_position(start, end, position) : 1024);
}

// Re-derives every toggle and sensitivity from the engine's state. Empty memories are disabled
// while playing, and recording disables the sliders and play buttons. Record and open are
// available only while paused, and pause only while not paused. The pan pad takes input only when
// not recording, with the surround matrix on and a pan layout above 0.
void update_play_deck_mode() {
  if (!shown()) return;
  const int slot = shown_selection_slot(recording);
  for (int i = 0; i < 12; ++i) {
    set_toggle(dw.memories[i], i + 1 == slot);
    set_sensitive(dw.memories[i], !(playing && selection_slot_empty(i + 1)));
  }
  if (recording) show_position_text(no_position);
  const bool not_recording = !recording;
  for (Widget s : {dw.position, dw.speed, dw.pitch_scale, dw.pitch_shift}) set_sensitive(s, not_recording);
  for (int k : {fast_reverse_button, reverse_button, direction_button, play_button, fast_forward_button})
    set_sensitive(dw.transport[k], not_recording);
  set_sensitive(dw.transport[record_button], paused);
  set_sensitive(dw.transport[pause_button], !paused);
  set_sensitive(dw.transport[open_button], paused);
  set_toggle(dw.transport[record_button], recording);
  set_toggle(dw.transport[pause_button], paused);
  set_toggle(dw.transport[open_button], 0);
  update_transport_toggles(1);
  enable_pan_pad(!recording && play_effects.surround_matrix && play_effects.pan_layout > 0);
  draw_pan_pad(0, 1);
  // The next level poll reports every level again for the gain slider.
  reset_mixer_level_cache();
  // Clearing the hold lets the following show_clip(0) put the clip light out.
  play_deck_state.clip_hold = 0;
  show_clip(0);
}

// Lights at most one of the four play buttons: while playing, the direction and a speed above 1
// pick fast reverse, reverse, play or fast forward; when stopped, all four are off.
void update_transport_toggles(int with_speed) {
  if (!built()) return;
  for (int k : {fast_reverse_button, reverse_button, play_button, fast_forward_button})
    set_toggle(dw.transport[k], 0);
  if (playing) {
    const bool fast = play_speed > 1.0;
    const int k = play_reverse ? (fast ? fast_reverse_button : reverse_button)
                               : (fast ? fast_forward_button : play_button);
    set_toggle(dw.transport[k], 1);
  }
  set_toggle(dw.transport[direction_button], play_reverse);
  if (with_speed) show_speed(0);
  set_scale(dw.pitch_scale, deck_slider_from_scale(play_effects.pitch_scale));
  set_scale(dw.pitch_shift, play_effects.pitch_shift / 2);
}

// The slider and text update only once the deck is built. with_toggles refreshes the transport,
// which passes 0 back so the two functions do not call each other again.
void show_speed(int with_toggles) {
  if (built()) {
    set_scale(dw.speed, deck_slider_from_speed(play_speed));
    show_speed_text();
  }
  if (with_toggles) update_transport_toggles(0);
}

// Stores the shift as even steps clamped to ±1024, the range the ±512 slider can show; the caller
// redraws.
void set_pitch_shift_hz(double hz) {
  jack_lock();
  play_effects.pitch_shift = std::clamp(deck_steps_from_hz(hz, deck_rate()), -1024, 1024);
  jack_unlock();
}

void show_pitch_shift() {
  if (!built()) return;
  set_scale(dw.pitch_shift, play_effects.pitch_shift / 2);
  char t[32];
  deck_shift_text(play_effects.pitch_shift, deck_rate(), t, sizeof t);
  set_text(dw.shift_text, t);
}

void show_pitch_scale() {
  if (!built()) return;
  set_scale(dw.pitch_scale, deck_slider_from_scale(play_effects.pitch_scale));
  show_scale_text();
}

// Both edges become steps clamped to 0..1024 under one lock. The sliders and labels follow if the
// deck exists, and the filters are redesigned either way.
void set_filters_hz(double lpf_hz, double hpf_hz) {
  const double rate = deck_rate();
  jack_lock();
  play_effects.lpf = std::clamp(deck_steps_from_hz(lpf_hz, rate), 0, 1024);
  play_effects.hpf = std::clamp(deck_steps_from_hz(hpf_hz, rate), 0, 1024);
  jack_unlock();
  if (built()) {
    set_scale(dw.lpf, play_effects.lpf / 2);
    set_scale(dw.hpf, play_effects.hpf / 2);
    refresh_filter_labels();
  }
  design_pass_filters(1, static_cast<float>(play_speed), 1);
}

// Switches both pass filters on or off together and mirrors them in their toggles.
void set_filter_toggles(int on) {
  jack_lock();
  play_effects.lpf_on = play_effects.hpf_on = on ? 1 : 0;
  jack_unlock();
  set_toggle(dw.lpf_toggle, on);
  set_toggle(dw.hpf_toggle, on);
}

// Takes levels only from an enabled device of the kind in use: record devices while recording,
// play devices otherwise. The slider shows the channels' mean, capped at 100.
void show_gain_level(int device, int left, int right, int is_record) {
  if (!shown()) return;
  bool take = false;
  if (is_record) take = recording && device >= 0 && device < record_device_count && record_devices[device].enabled;
  else take = !recording && device >= 0 && device < play_device_count && play_devices[device].enabled;
  if (!take) return;
  set_scale(dw.gain, std::min((left + right) / 2, 100));
}

// A count above 0 lights the light and holds it for 35 calls. Each call with 0 counts down, and
// the light goes out on the call that reaches 0; the widget is managed or unmanaged only when its
// state changes.
void show_clip(int count) {
  play_deck_record& d = play_deck_state;
  if (count > 0) {
    d.clip_hold = 35;
    if (!d.clip_lit) {
      d.clip_lit = 1;
      if (dw.clip) XtManageChild(dw.clip);
    }
    return;
  }
  if (d.clip_hold > 0) --d.clip_hold;
  if (d.clip_hold <= 0 && d.clip_lit) {
    d.clip_lit = 0;
    if (dw.clip) XtUnmanageChild(dw.clip);
  }
}

// Returns 0 before the deck is built, and 1 after refreshing the shift readout and both filter
// edges.
int refresh_filter_labels() {
  if (!built()) return 0;
  show_pitch_shift();
  show_filter_text(dw.lpf_text, play_effects.lpf);
  show_filter_text(dw.hpf_text, play_effects.hpf);
  return 1;
}

// Title and icon name read "play deck", then the shared suffix, then the current file name when
// there is one; the last snprintf is bounded by the space left after the suffix.
void update_play_deck_title() {
  if (!built()) return;
  char title[title_buffer_size];
  char* end = title + std::snprintf(title, sizeof title, "play deck");
  end = append_title_suffix(end, 0, title + sizeof title);
  if (current_file_name && *current_file_name)
    std::snprintf(end, static_cast<size_t>(title + sizeof title - end), "  %s", current_file_name);
  XtVaSetValues(dw.shell, XmNtitle, title, XmNiconName, title, nullptr);
}

// Output codes map to menu entries: none and closed to OFF, JACK and stdout to their own entries,
// and 0..7 to the devices. An unknown code, or an entry that was never created, leaves the menu's
// choice unchanged.
void sync_output_menu(int output) {
  if (!dw.output_menu) return;
  Widget item = nullptr;
  if (output == output_none || output == output_closed) item = dw.output_off;
  else if (output == output_jack) item = dw.output_jack;
  else if (output == output_stdout) item = dw.output_stdout;
  else if (output >= 0 && output < 8) item = dw.output_devices[output];
  if (item) XtVaSetValues(dw.output_menu, XmNmenuHistory, item, nullptr);
}

// Fills the play triangle with icon_gcs[0]. When a mask is given, the same triangle is set in it
// with a short-lived GC drawing 1 bits.
void draw_play_icon(Drawable pixmap, Drawable mask) {
  if (!the_display || !pixmap || !icon_gcs[0]) return;
  XPoint triangle[3] = {{9, 3}, {48, 24}, {9, 45}};
  XFillPolygon(the_display, pixmap, icon_gcs[0], triangle, 3, Convex, CoordModeOrigin);
  if (mask) {
    GC g = XCreateGC(the_display, mask, 0, nullptr);
    XSetForeground(the_display, g, 1);
    XFillPolygon(the_display, mask, g, triangle, 3, Convex, CoordModeOrigin);
    XFreeGC(the_display, g);
  }
}
