// The "tone generator" window: the generator's only control surface. The
// generator runs exactly while it is open.
#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "views/common/window_frame.h"
#include "views/sound/device_windows.h"
#include "audio/jack_client.h"
#include "audio/mixers.h"
#include "audio/oss_devices.h"
#include "views/sound/tone_window_entries.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/format.h"
#include "core/pixmaps.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "dsp/filters.h"
#include "audio/tone_generator.h"

namespace {

// Size of every digit text buffer and of the copies made from one; hz_text writes at most this
// many bytes, terminator included.
constexpr int text_size = 128;
constexpr int digits_max = 8;  // five integer digits and up to three decimals

// One frequency readout: a read-only text field over one up and one down arrow per digit. buffer
// holds the same string as the text field and is the string the digit callbacks edit and parse.
struct frequency_digits {
  Widget text = nullptr;
  char buffer[text_size] = {};
  Widget up[digits_max] = {};
  Widget down[digits_max] = {};
  // x where each digit's arrows end, measured from the arrow form's left; the wheel handler uses
  // it to find which digit the pointer lies over in the text.
  int right_edge[digits_max] = {};
  int position[digits_max] = {};  // 1-based character of the digit
  int count = 0;
  // Either 2 or 3 as passed to create_frequency_digits; it sets how many digits follow the point
  // and how hz_text scales the fraction.
  int decimals = 2;
};

// Indices into tone_window_record::rows; panel_row_count sizes that array, and
// tone_window_show_modulation_rows manages a subset of these rows for each modulation kind.
enum panel_row : int {
  row_mod_function,
  row_mod_frequency,
  row_depth,
  row_positive_phase,
  row_exponential,
  row_up_direction,
  row_pulse_duration,
  row_sweep_duration,
  row_manual_trigger,
  panel_row_count
};

// Every widget and piece of view state of the one tone generator window. A non-null shell marks
// the window as built, and the public functions below test it before touching any widget.
struct tone_window_record {
  Widget shell = nullptr;
  Widget slider = nullptr;
  Widget modulation_menu = nullptr;
  Widget panel = nullptr;
  Widget rows[panel_row_count] = {};
  Widget depth_scale = nullptr;
  Widget db_scale = nullptr;
  Widget mix_scale = nullptr;
  Widget output_menu = nullptr;
  Widget output_off = nullptr, output_jack = nullptr, output_stdout = nullptr;
  Widget output_devices[audio_device_max] = {};
  Widget positive_phase = nullptr, exponential = nullptr, up_direction = nullptr;
  frequency_digits main, lower, upper, modulator;
  // 1 while a restore timeout is scheduled; press_arrow drops wheel steps until spin_arrow_restore
  // clears it.
  int spin_timer_pending = 0;
  Widget spin_pressed = nullptr;
  // The arrow's own shadow colours, saved before they are swapped so the restore can put them
  // back.
  Pixel spin_top = 0, spin_bottom = 0;
  // Written by visibility_cb through a pointer; tone_visibility_cb reads it to skip redrawing
  // while the window is unmapped.
  int unmapped = 0;
};
// The single window record; its frequency_digits members are also the client data of the wheel
// handlers, so they must keep their addresses.
tone_window_record tw;

// The pulse and sweep duration menus.
constexpr int tone_pulse_durations[28] = {0,    -1,   -2,   -3,    -4,    -5,    -8,     -10,    -16,    -32,
                                          50,   75,   100,  150,   200,   250,   500,    750,    1000,   2000,
                                          5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000};
// 25 entries; the count passed to index_of in build_modulation_panel must match it, as 28 must
// match the pulse table.
constexpr int tone_sweep_durations[25] = {50,    75,    100,   150,    200,    250,    500,    750,    1000,
                                          2000,  3000,  4000,  5000,   10000,  15000,  20000,  30000,  45000,
                                          60000, 120000, 300000, 600000, 900000, 1800000, 3600000};

// ---- digits -----------------------------------------------------------------------------

// Writes the value (value >= 0) or parses the text (value < 0).
double hz_text(char* text, Widget widget, double value, int decimals) {
  // Format mode: the new string is built aside and only copied into text and the field when it
  // differs, so an unchanged value does not reset the field.
  if (value >= 0) {
    char fresh[text_size];
    fresh[0] = 0;
    cat_double_fixed("", value, 0, 1, decimals + 6, decimals, " Hz", fresh);
    if (std::strcmp(fresh, text) != 0) {
      std::snprintf(text, text_size, "%s", fresh);
      if (widget) XmTextFieldSetString(widget, text);
    }
    return value;
  }
  // Parse mode works on a copy because the split below writes terminators into the string, and
  // text must keep its full contents for the field.
  char copy[text_size];
  std::snprintf(copy, sizeof copy, "%s", text);
  // The whole part is read up to the point; the fraction is read up to the first space, which cuts
  // off the " Hz" unit.
  char* point = std::strchr(copy, '.');
  int whole = 0, fraction = 0;
  if (point) {
    *point = 0;
    whole = string_to_int(copy);
    char* end = std::strchr(point + 1, ' ');
    if (end) *end = 0;
    // The fraction is read as a plain integer, so the scaling below holds when it has exactly
    // `decimals` digits, as the format mode writes it.
    fraction = string_to_int(point + 1);
  } else {
    whole = string_to_int(copy);
  }
  // E.g. "440.25 Hz" with 2 decimals: whole 440, fraction 25, (44000 + 25) * 0.01 = 440.25; with 3
  // decimals, "2.500 Hz" gives (2000 + 500) * 0.001 = 2.5.
  if (decimals == 2)
    value = (whole * 100.0 + fraction) * 0.01;
  else
    value = (whole * 1000.0 + fraction) * 0.001;
  // The string is pushed back unchanged, so an edit made in the buffer by bump_digit reaches the
  // screen.
  if (widget) XmTextFieldSetString(widget, text);
  return value;
}

// +k raises character k (1-based) by one, -k lowers it; no carry.
void bump_digit(char* text, int k) {
  // k of 0 gives i = -1 and changes nothing; an index past the string's end is refused the same
  // way.
  const int i = std::abs(k) - 1;
  if (i < 0 || i >= static_cast<int>(std::strlen(text))) return;
  char& c = text[i];
  // The point, spaces and the unit are not digits and stay as they are, so an arrow aimed at them
  // does nothing.
  if (c < '0' || c > '9') return;
  // Wraps within the digit: raising the tens digit of 95 gives 05, not 105.
  if (k > 0)
    c = c == '9' ? '0' : static_cast<char>(c + 1);
  else
    c = c == '0' ? '9' : static_cast<char>(c - 1);
}

// Puts the slider at f's linear place between the stored limits on its 0..512 scale. The formula
// reduces to (f - lower) / (upper - lower) * 512: with limits 100 and 1100, f = 600 gives 256.
// Values outside the limits are clamped, and when upper is not above lower the slider goes to 0.
void set_slider(double f) {
  if (!tw.slider) return;
  const double lower = tone_lower_frequency(), upper = tone_upper_frequency();
  int v = 0;
  if (upper > lower) {
    const double x = std::rint((1.0 - (upper - f) / (upper - lower)) * 512.0);
    v = static_cast<int>(std::clamp(x, 0.0, 512.0));
  }
  XmScaleSetValue(tw.slider, v);
}

// Builds an etched frame holding the text and, below it, a form of arrow pairs placed at absolute
// x positions. The frame is moved to x, y only when x >= 0.
void create_frequency_digits(Widget parent, const char* name, frequency_digits& d, XtCallbackProc callback,
                             int columns, int arrow, int first_x, int down_y, int digit_width,
                             int point_width, int decimals, int x, int y) {
  Arg args[4];
  int n = 0;
  if (x >= 0) {
    XtSetArg(args[n], XmNx, x); n++;
    XtSetArg(args[n], XmNy, y); n++;
  }
  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, parent, XmNshadowType, XmSHADOW_ETCHED_OUT,
                                         XmNmarginWidth, 4, XmNmarginHeight, 2, nullptr);
  if (n) XtSetValues(frame, args, n);
  Widget column = XtVaCreateManagedWidget("rowcol", xmRowColumnWidgetClass, frame, XmNorientation, XmVERTICAL,
                                          XmNmarginWidth, 0, XmNmarginHeight, 0, XmNspacing, 0, nullptr);
  d.text = XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, column, XmNeditable, False,
                                   XmNcursorPositionVisible, False, XmNtraversalOn, False, XmNshadowThickness, 0,
                                   XmNhighlightThickness, 0, XmNmarginWidth, 0, XmNmarginHeight, 1, XmNcolumns,
                                   columns, nullptr);
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, column, nullptr);
  d.decimals = decimals;
  // Five integer digits, the point at character 6, then the decimals: with 2 decimals the 7 digits
  // sit at characters 1 to 5, 7 and 8.
  d.count = 5 + decimals;
  int ax = first_x;
  for (int i = 0; i < d.count; ++i) {
    const int k = i < 5 ? i + 1 : i + 2;  // the point is character 6
    // The point takes no arrows, only its width, before the first decimal.
    if (i == 5) ax += point_width;
    d.position[i] = k;
    d.up[i] = XtVaCreateManagedWidget("spin_arrow", xmArrowButtonWidgetClass, form, XmNarrowDirection,
                                      XmARROW_UP, XmNwidth, arrow, XmNheight, arrow, XmNx, ax, XmNy, 0,
                                      XmNtraversalOn, False, XmNhighlightThickness, 0, nullptr);
    d.down[i] = XtVaCreateManagedWidget("spin_arrow", xmArrowButtonWidgetClass, form, XmNarrowDirection,
                                        XmARROW_DOWN, XmNwidth, arrow, XmNheight, arrow, XmNx, ax, XmNy,
                                        down_y, XmNtraversalOn, False, XmNhighlightThickness, 0, nullptr);
    // Each arrow passes +k or -k, the digit's 1-based character, which is the sign convention
    // bump_digit expects.
    XtAddCallback(d.up[i], XmNactivateCallback, callback, int_data(k));
    XtAddCallback(d.down[i], XmNactivateCallback, callback, int_data(-k));
    // The edge takes the wider of arrow and digit: for the main digits (arrow 20, digit 22) it is
    // ax + 22, for the small ones (arrow 11, digit 8) ax + 11.
    d.right_edge[i] = ax + digit_width + std::max(0, arrow - digit_width);
    ax += digit_width;
  }
}

// Formats value into the readout's buffer and field with the readout's own decimals.
void show_text(frequency_digits& d, double value) { hz_text(d.buffer, d.text, value, d.decimals); }

// ---- spin arrows and the wheel ---------------------------------------------------------

void spin_arrow_restore(XtPointer, XtIntervalId*) {
  // Clearing the flag first lets the next wheel step press an arrow again.
  tw.spin_timer_pending = 0;
  if (tw.spin_pressed)
    XtVaSetValues(tw.spin_pressed, XmNtopShadowColor, tw.spin_top, XmNbottomShadowColor, tw.spin_bottom, nullptr);
  tw.spin_pressed = nullptr;
}

// Makes a wheel step look and act like a click: it swaps the arrow's shadow colours so it looks
// pressed, calls its activate callbacks with a made-up activate struct, and after 30 ms
// spin_arrow_restore swaps the colours back.
void press_arrow(Widget arrow, XEvent* event) {
  if (tw.spin_timer_pending) return;  // one arrow shown pressed at a time
  Pixel top = 0, bottom = 0;
  XtVaGetValues(arrow, XmNtopShadowColor, &top, XmNbottomShadowColor, &bottom, nullptr);
  XtVaSetValues(arrow, XmNtopShadowColor, bottom, XmNbottomShadowColor, top, nullptr);
  XmArrowButtonCallbackStruct cbs{};
  cbs.reason = XmCR_ACTIVATE;
  cbs.event = event;
  cbs.click_count = 1;
  XtCallCallbacks(arrow, XmNactivateCallback, &cbs);
  // Flushes so the pressed look reaches the server now rather than after the timeout.
  XFlush(XtDisplay(arrow));
  tw.spin_pressed = arrow;
  tw.spin_top = top;
  tw.spin_bottom = bottom;
  tw.spin_timer_pending = 1;
  XtAppAddTimeOut(XtWidgetToApplicationContext(arrow), 30, spin_arrow_restore, nullptr);
}

// Only releases of buttons 4 and 5, the X wheel buttons, count; other clicks pass through
// untouched.
void spin_wheel_cb(Widget w, XtPointer client, XEvent* event, Boolean*) {
  if (event->type != ButtonRelease) return;
  const unsigned button = event->xbutton.button;
  if (button != Button4 && button != Button5) return;
  frequency_digits& d = *static_cast<frequency_digits*>(client);
  int digit = -1;
  // Over the text the digit is the first one whose right edge lies right of the pointer; a pointer
  // past the last edge picks none and the step is dropped.
  if (w == d.text) {
    for (int i = 0; i < d.count; ++i)
      if (d.right_edge[i] > event->xbutton.x) {
        digit = i;
        break;
      }
  } else {
    for (int i = 0; i < d.count; ++i)
      if (w == d.up[i] || w == d.down[i]) digit = i;
  }
  if (digit < 0) return;
  // Button 4 raises the digit, button 5 lowers it, through that digit's own arrow callbacks.
  press_arrow(button == Button4 ? d.up[digit] : d.down[digit], event);
}

void watch_spin_wheel(frequency_digits& d) {
  // The handlers keep the address of d, so d must outlive the widgets; here it is always a member
  // of tw.
  XtAddEventHandler(d.text, ButtonReleaseMask, False, spin_wheel_cb, &d);
  for (int i = 0; i < d.count; ++i) {
    XtAddEventHandler(d.up[i], ButtonReleaseMask, False, spin_wheel_cb, &d);
    XtAddEventHandler(d.down[i], ButtonReleaseMask, False, spin_wheel_cb, &d);
  }
}

// ---- callbacks ---------------------------------------------------------------------------

void tone_slider_cb(Widget, XtPointer, XtPointer call) {
  const auto* cbs = static_cast<XmScaleCallbackStruct*>(call);
  const double lower = tone_lower_frequency(), upper = tone_upper_frequency();
  // The inverse of set_slider: lower + (upper - lower) * value / 512, e.g. limits 100 and 1100
  // with value 256 give 600.
  const double f = upper + (upper - lower) * (cbs->value / 512.0 - 1.0);
  tone_set_main_frequency(f, 1, 1);
  // The text shows what the generator reports after the call, not the slider's own f.
  show_text(tw.main, tone_main_frequency());
}

// A main frequency outside the limits widens the limit to it before the slider is moved, because
// set_slider maps by the stored limits; e.g. raising main to 1500 with an upper limit of 1100
// makes 1500 the new upper limit.
void tone_main_digit_cb(Widget, XtPointer client, XtPointer) {
  bump_digit(tw.main.buffer, data_int(client));
  const double f = hz_text(tw.main.buffer, tw.main.text, -1.0, 2);
  if (tone_lower_frequency() > f) {
    tone_store_lower(f);
    show_text(tw.lower, f);
  }
  if (f > tone_upper_frequency()) {
    tone_store_upper(f);
    show_text(tw.upper, f);
  }
  set_slider(f);
  tone_set_main_frequency(f, 0, 1);
}

// Applies a digit step to a limit readout only when the limits stay in order; the buffer is saved
// first so a refused step can be put back.
void limit_digit(frequency_digits& d, int k, bool lower) {
  char saved[text_size];
  std::memcpy(saved, d.buffer, sizeof saved);
  bump_digit(d.buffer, k);
  // Parsed without a widget, so the field is not touched until the value is accepted.
  const double f = hz_text(d.buffer, nullptr, -1.0, 2);
  // The lower limit must stay strictly below the upper one and the upper strictly above the lower;
  // reaching equality is refused too.
  const bool ok = lower ? f < tone_upper_frequency() : f > tone_lower_frequency();
  if (ok) {
    if (lower)
      tone_store_lower(f);
    else
      tone_store_upper(f);
    XmTextFieldSetString(d.text, d.buffer);
    // The main frequency is passed in again, read from its own text, once a limit has changed.
    tone_take_main_frequency(tone_window_parse_main());
  } else {
    // Reaching or crossing the other limit is undone.
    std::memcpy(d.buffer, saved, sizeof saved);
    XmTextFieldSetString(d.text, d.buffer);
  }
  // Called whether the step was kept or undone.
  tone_update_increments(1);
}

void tone_lower_digit_cb(Widget, XtPointer client, XtPointer) { limit_digit(tw.lower, data_int(client), true); }
void tone_upper_digit_cb(Widget, XtPointer client, XtPointer) { limit_digit(tw.upper, data_int(client), false); }

void tone_mod_digit_cb(Widget, XtPointer client, XtPointer) {
  bump_digit(tw.modulator.buffer, data_int(client));
  // The modulator readout carries three decimals, so it is parsed in thousandths.
  tone_store_mod_frequency(hz_text(tw.modulator.buffer, tw.modulator.text, -1.0, 3));
  tone_update_increments(1);
}

void wave_cb(Widget, XtPointer client, XtPointer) { tone_select_wave(data_int(client)); }
void mod_wave_cb(Widget, XtPointer client, XtPointer) { tone_select_mod_wave(data_int(client)); }
void modulation_cb(Widget, XtPointer client, XtPointer) { tone_select_modulation(data_int(client), 1); }
void channel_cb(Widget, XtPointer client, XtPointer) { tone_set_channel_mode(data_int(client)); }
void pulse_duration_cb(Widget, XtPointer client, XtPointer) { tone_set_pulse_duration(data_int(client)); }
void sweep_duration_cb(Widget, XtPointer client, XtPointer) { tone_set_sweep_duration(data_int(client)); }

// Toggle 0 is positive phase, 1 exponential, 2 up direction (see build_modulation_panel); each
// passes its state in its own position and -1 in the other two, and any other client value takes
// the third position.
void flag_cb(Widget w, XtPointer client, XtPointer) {
  const int set = XmToggleButtonGetState(w) ? 1 : 0;
  switch (data_int(client)) {
    case 0: tone_set_flags(set, -1, -1); break;
    case 1: tone_set_flags(-1, set, -1); break;
    default: tone_set_flags(-1, -1, set); break;
  }
}

// Wired to both drag and value-changed, so the depth follows the slider while it is dragged.
void depth_cb(Widget, XtPointer, XtPointer call) {
  tone_set_depth(static_cast<XmScaleCallbackStruct*>(call)->value);
}

void db_cb(Widget, XtPointer, XtPointer call) { tone_set_gain_db(static_cast<XmScaleCallbackStruct*>(call)->value); }

void tone_mix_cb(Widget, XtPointer, XtPointer call) {
  // Only output modes that index a play device (0 to play_device_count - 1) have a mixer level;
  // any other mode leaves the scale without effect.
  const int mode = output_settings.output_mode;
  if (mode < 0 || mode >= play_device_count) return;
  set_mixer_level(mode, 0, 3, static_cast<XmScaleCallbackStruct*>(call)->value, level_from_tone_window);
}

// One button both starts and stops: a trigger is started when none is running (nothing remaining),
// else the running one is stopped.
void tone_manual_trigger_cb(Widget, XtPointer, XtPointer) {
  if (tone_trigger_remaining() <= 0)
    tone_trigger_start();
  else
    tone_trigger_stop();
}

void tone_output_cb(Widget, XtPointer client, XtPointer call) {
  const auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
  if (cbs == nullptr || cbs->event == nullptr) return;  // only a click chooses
  select_output(data_int(client), 0, 1);
}

void tone_close_cb(Widget, XtPointer, XtPointer) { close_tone_generator_window(); }

}  // namespace

// The generator is switched off before its output is moved to the closing marker, which
// tone_show_output displays as OFF; only then is the window popped down and the mixer polling
// stopped.
void close_tone_generator_window() {
  tone_set_on(0);
  tone_select_output(tone_output_closing, 1);
  if (tw.shell) XtPopdown(tw.shell);
  stop_mixer_poll(0);
  sync_output_positions();
}

namespace {

void tone_visibility_cb(Widget, XtPointer, XEvent* event, Boolean*) {
  // visibility_cb may change visible and tw.unmapped; visible stays 1 unless it does.
  int visible = 1;
  const int draw = visibility_cb(event, &visible, &tw.unmapped);
  tone_set_visible(visible);
  // A redraw of a mapped window reads the main frequency back from its text.
  if (draw && !tw.unmapped) tone_take_main_frequency(tone_window_parse_main());
}

// ---- building ----------------------------------------------------------------------------------

int index_of(const int* table, int count, int v) {
  // Linear search; -1 when v is not in the table.
  for (int i = 0; i < count; ++i)
    if (table[i] == v) return i;
  return -1;
}

// 7: the modulation panel: one row per control, each shown only with the
// modulations that use it.
// A "Duration" option menu of the durations in the modulation panel, a
// separator before each of breaks, current shown selected.
Widget duration_row(Widget panel, const char* name, std::span<const int> durations, std::array<int, 3> breaks,
                    XtCallbackProc callback, int current) {
  // Created unmanaged at a fixed place; both duration rows share that place and no modulation kind
  // shows both.
  Widget r = XtVaCreateWidget("rowcol2", xmRowColumnWidgetClass, panel, XmNx, 13, XmNy, 55, nullptr);
  Widget menu = create_pulldown(name, r);
  Widget sel = nullptr;
  for (const int v : durations) {
    // A separator goes before each value found in breaks: for the pulse menu, before 50, 1000 and
    // 60000.
    if (std::find(breaks.begin(), breaks.end(), v) != breaks.end()) add_separator(menu);
    Widget e = menu_pb_duration(menu, callback, v, entry_kind::push_button, 0);
    // When current is absent no entry is preselected, which is why the callers fix such durations
    // before building.
    if (v == current) sel = e;
  }
  create_option_menu(r, menu, sel, "Duration", 0, 0, -1, -1, -1);
  return r;
}

// The panel has a fixed size and does not resize, and every row sits at an absolute position; rows
// of different modulation kinds may overlap because only one kind's rows are managed at a time.
void build_modulation_panel(tone_window_record& w, Widget column) {
  Widget panel = w.panel = XtVaCreateManagedWidget("form", xmFormWidgetClass, column, XmNwidth, 255, XmNheight, 132,
                                                   XmNresizePolicy, XmRESIZE_NONE, nullptr);
  // The blank ground is a gadget: a window of its own would lie over the
  // toggles, which draw in the panel's window.
  XtVaCreateManagedWidget(" ", xmLabelGadgetClass, panel, XmNwidth, 240, XmNheight, 121, XmNrecomputeSize, False,
                          nullptr);
  {
    Widget r = XtVaCreateWidget("rowcol2", xmRowColumnWidgetClass, panel, XmNorientation, XmHORIZONTAL, XmNx, 13,
                                XmNy, 0, nullptr);
    Widget mods = create_pulldown("waveform_type", r);
    Widget sel = nullptr;
    // Only this subset of the wave names is offered as a modulating function.
    for (int v : {1, 2, 3, 4, 5, 13}) {
      Widget e = menu_pb(tone_wave_names[v], mods, mod_wave_cb, int_data(v), entry_kind::push_button);
      if (v == tone_mod_wave()) sel = e;
    }
    create_option_menu(r, mods, sel, "Function", 0, 0, -1, -1, -1);
    w.rows[row_mod_function] = r;
  }
  {
    Widget r = XtVaCreateWidget("rowcol2", xmRowColumnWidgetClass, panel, XmNx, 73, XmNy, 43, XmNmarginWidth, 0,
                                XmNmarginHeight, 0, nullptr);
    // Ten columns and three decimals for the modulator frequency, with the same small arrow layout
    // as the limit readouts.
    create_frequency_digits(r, "frequency_small_text", w.modulator, tone_mod_digit_cb, 10, 11, -1, 11, 8, 3, 3,
                            -1, -1);
    w.rows[row_mod_frequency] = r;
  }
  {
    // No margins: the scale with its value reaches the panel's bottom.
    Widget r = XtVaCreateWidget("rowcol2", xmRowColumnWidgetClass, panel, XmNorientation, XmHORIZONTAL,
                                XmNspacing, 6, XmNmarginHeight, 0, XmNx, 15, XmNy, 92, nullptr);
    XtVaCreateManagedWidget("Depth %", xmLabelWidgetClass, r, nullptr);
    // The stored depth is clamped into the scale's 0..100 range before it is shown.
    w.depth_scale = XtVaCreateManagedWidget("depth_scale", xmScaleWidgetClass, r, XmNorientation, XmHORIZONTAL,
                                            XmNminimum, 0, XmNmaximum, 100, XmNscaleMultiple, 6, XmNshowValue,
                                            True, XmNwidth, 135, XmNvalue, std::clamp(tone_depth(), 0, 100),
                                            nullptr);
    XtAddCallback(w.depth_scale, XmNvalueChangedCallback, depth_cb, nullptr);
    XtAddCallback(w.depth_scale, XmNdragCallback, depth_cb, nullptr);
    w.rows[row_depth] = r;
  }
  // Positive phase and exponential share one position; they belong to pulse and sweep, which are
  // never shown together.
  w.positive_phase = toggle_pb_at("positive phase", panel, flag_cb, int_data(0), entry_kind::n_of_many, 75, 7);
  w.exponential = toggle_pb_at("exponential", panel, flag_cb, int_data(1), entry_kind::n_of_many, 75, 7);
  w.up_direction = toggle_pb_at("up direction", panel, flag_cb, int_data(2), entry_kind::n_of_many, 75, 29);
  // Notify is False, so setting the initial states does not call flag_cb.
  XmToggleButtonSetState(w.positive_phase, tone_positive_phase() ? True : False, False);
  XmToggleButtonSetState(w.exponential, tone_exponential() ? True : False, False);
  XmToggleButtonSetState(w.up_direction, tone_up_direction() ? True : False, False);
  w.rows[row_positive_phase] = w.positive_phase;
  w.rows[row_exponential] = w.exponential;
  w.rows[row_up_direction] = w.up_direction;
  // Durations not in the menus fall back before the menus are built.
  if (index_of(tone_pulse_durations, 28, tone_pulse_duration()) < 0) tone_set_pulse_duration(100);
  if (index_of(tone_sweep_durations, 25, tone_sweep_duration()) < 0) tone_set_sweep_duration(1000);
  w.rows[row_pulse_duration] = duration_row(panel, "pulse_duration", tone_pulse_durations, {50, 1000, 60000},
                                            pulse_duration_cb, tone_pulse_duration());
  w.rows[row_sweep_duration] = duration_row(panel, "sweep_duration", tone_sweep_durations, {1000, 60000, 3600000},
                                            sweep_duration_cb, tone_sweep_duration());
  // Below the Duration menus it shows with: where the font makes them
  // taller than their place, they would cover its top.
  Dimension duration_height = 0;
  // The trigger sits below the taller of the two Duration rows' preferred heights, but never above
  // y 72: a height of 20 puts it at 75, one of 15 keeps it at 72.
  for (int r : {row_pulse_duration, row_sweep_duration}) {
    XtWidgetGeometry preferred{};
    XtQueryGeometry(w.rows[r], nullptr, &preferred);
    duration_height = std::max(duration_height, preferred.height);
  }
  w.rows[row_manual_trigger] =
      XtVaCreateWidget("Manual Trigger", xmPushButtonWidgetClass, panel, XmNmarginWidth, 5, XmNmarginHeight, 5,
                       XmNx, 94, XmNy, std::max(72, 55 + static_cast<int>(duration_height)), nullptr);
  XtAddCallback(w.rows[row_manual_trigger], XmNactivateCallback, tone_manual_trigger_cb, nullptr);
  // Every row starts unmanaged; the panel shows only its blank label until
  // tone_window_show_modulation_rows manages the rows of one kind.
  for (Widget r : w.rows) XtUnmanageChild(r);
}

// 9: output, channel and the two level scales.
void build_output_row(tone_window_record& w, Widget column) {
  Widget bottom = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, column, XmNorientation,
                                          XmHORIZONTAL, XmNspacing, 7, nullptr);
  Widget left = XtVaCreateManagedWidget("rowcol3", xmRowColumnWidgetClass, bottom, XmNorientation, XmVERTICAL,
                                        nullptr);
  XtVaCreateManagedWidget("Output Device", xmLabelWidgetClass, left, nullptr);
  Widget outputs = create_pulldown("output_card", left);
  // Each entry's client value is the output mode select_output receives.
  w.output_off = menu_pb("OFF", outputs, tone_output_cb, int_data(output_none), entry_kind::push_button);
  add_separator(outputs);
  // Entries stop at whichever is smaller of the play device count and the array size; slots past
  // that stay null.
  for (int i = 0; i < play_device_count && i < audio_device_max; ++i)
    w.output_devices[i] =
        menu_pb(audio_device_label(i, 1), outputs, tone_output_cb, int_data(i), entry_kind::push_button);
  // JACK and stdout entries exist only when available, so their record fields may stay null.
  if (jack_available)
    w.output_jack = menu_pb("JACK", outputs, tone_output_cb, int_data(output_jack), entry_kind::push_button);
  if (stdout_stream.enabled)
    w.output_stdout = menu_pb("stdout", outputs, tone_output_cb, int_data(output_stdout), entry_kind::push_button);
  // No entry is preselected here; tone_show_output sets the history once the window is realized.
  w.output_menu = create_option_menu(left, outputs, nullptr, nullptr, 0, 0, -1, -1, -1);
  XtVaCreateManagedWidget("Channel", xmLabelWidgetClass, left, nullptr);
  Widget channels = create_pulldown("channel_mode", left);
  Widget chosen = nullptr;
  // Five channel modes, matched by index against the current one.
  for (int i = 0; i < 5; ++i) {
    Widget e = menu_pb(tone_channel_names[i], channels, channel_cb, int_data(i), entry_kind::push_button);
    if (i == tone_channel_mode()) chosen = e;
  }
  create_option_menu(left, channels, chosen, nullptr, 0, 0, -1, -1, -1);
  Widget levels = XtVaCreateManagedWidget("form", xmFormWidgetClass, bottom, nullptr);
  XmString db_title = XmStringCreateLocalized(const_cast<char*>("dB"));
  // Gain from -132 to 0 dB, the stored gain clamped into that range.
  w.db_scale = XtVaCreateManagedWidget("vert_scale", xmScaleWidgetClass, levels, XmNorientation, XmVERTICAL,
                                       XmNminimum, -132, XmNmaximum, 0, XmNscaleMultiple, 6, XmNshowValue, True,
                                       XmNheight, 120, XmNhighlightThickness, 2, XmNx, 20, XmNy, 0, XmNtitleString,
                                       db_title, XmNvalue, std::clamp(tone_gain_db(), -132, 0), nullptr);
  // The title string is freed right after creation; Motif keeps its own copy of XmString
  // resources.
  XmStringFree(db_title);
  XtAddCallback(w.db_scale, XmNvalueChangedCallback, db_cb, nullptr);
  XtAddCallback(w.db_scale, XmNdragCallback, db_cb, nullptr);
  XmString mix_title = XmStringCreateLocalized(const_cast<char*>("mix"));
  // The mix scale gets no initial value here; tone_show_mix_level fills it from the mixer while
  // the tone plays.
  w.mix_scale = XtVaCreateManagedWidget("vert_scale", xmScaleWidgetClass, levels, XmNorientation, XmVERTICAL,
                                        XmNminimum, 0, XmNmaximum, 100, XmNscaleMultiple, 6, XmNshowValue, False,
                                        XmNheight, 116, XmNx, 100, XmNy, 2, XmNtitleString, mix_title, nullptr);
  XmStringFree(mix_title);
  XtAddCallback(w.mix_scale, XmNvalueChangedCallback, tone_mix_cb, nullptr);
  XtAddCallback(w.mix_scale, XmNdragCallback, tone_mix_cb, nullptr);
}

}  // namespace

// Builds the window's content into the given frame shell and records its widgets in tw; it always
// returns nullptr.
Widget build_tone_generator_window(Widget shell) {
  tone_window_record& w = tw;
  w.shell = shell;
  // The column stays unmanaged until every child exists, so it is laid out once at the end.
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, w.shell, XmNorientation, XmVERTICAL,
                                   XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  // 1: the main digits.
  Widget top = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, column, XmNorientation, XmHORIZONTAL,
                                       XmNspacing, 0, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  // probe_big_font writes the main readout's widget name into this buffer.
  char big_name[40];
  probe_big_font(big_name);
  // Main readout: 11 columns, 20-pixel arrows, 22-pixel digits and two decimals.
  create_frequency_digits(top, big_name, w.main, tone_main_digit_cb, 11, 20, 2, 21, 22, 11, 2, -1, -1);
  // 2: the slider.
  w.slider = XtVaCreateManagedWidget("frequency_scale", xmScaleWidgetClass, column, XmNorientation, XmHORIZONTAL,
                                     XmNminimum, 0, XmNmaximum, 512, XmNscaleMultiple, 34, XmNwidth, 256,
                                     XmNhighlightThickness, 0, nullptr);
  set_scale_trough_color(w.slider);
  XtAddCallback(w.slider, XmNvalueChangedCallback, tone_slider_cb, nullptr);
  XtAddCallback(w.slider, XmNdragCallback, tone_slider_cb, nullptr);
  // 3: lower and upper.
  Widget limits = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, column, XmNorientation,
                                          XmHORIZONTAL, XmNspacing, 66, nullptr);
  create_frequency_digits(limits, "frequency_small_text", w.lower, tone_lower_digit_cb, 9, 11, -1, 11, 8, 3, 2,
                          -1, -1);
  create_frequency_digits(limits, "frequency_small_text", w.upper, tone_upper_digit_cb, 9, 11, -1, 11, 8, 3, 2,
                          -1, -1);
  // 4: the waveform.
  Widget waves = create_pulldown("waveform_type", column);
  Widget chosen = nullptr;
  // Waves 0 to 12, with a separator after the doublet impulse entry.
  for (int i = 0; i <= 12; ++i) {
    Widget e = menu_pb(tone_wave_names[i], waves, wave_cb, int_data(i), entry_kind::push_button);
    if (i == tone_wave()) chosen = e;
    if (i == tone_wave_doublet_impulse) add_separator(waves);
  }
  create_option_menu(column, waves, chosen, "Function", 0, 0, -1, -1, -1);
  add_separator(column);
  // 6: the modulation.
  Widget mod_row = XtVaCreateManagedWidget("rowcol2", xmRowColumnWidgetClass, column, XmNorientation,
                                           XmHORIZONTAL, nullptr);
  Widget kinds = create_pulldown("modulation_type", mod_row);
  chosen = nullptr;
  for (int i = 0; i < tone_modulation_count; ++i) {
    Widget e = menu_pb(tone_modulation_names[i], kinds, modulation_cb, int_data(i), entry_kind::push_button);
    if (i == tone_modulation_kind()) chosen = e;
  }
  w.modulation_menu = create_option_menu(mod_row, kinds, chosen, "Modulation", 0, 0, -1, -1, -1);
  build_modulation_panel(w, column);
  add_separator(column);
  build_output_row(w, column);
  // 10: OK.
  add_separator(column);
  add_ok_row(column, tone_close_cb, 4);
  XtManageChild(column);
  // Wheel handlers are added once all widgets exist; the frequency_digits handlers keep pointers
  // into tw.
  for (Widget s : {w.slider, w.depth_scale, w.db_scale, w.mix_scale}) add_scale_wheel_handler(s);
  for (frequency_digits* d : {&w.main, &w.lower, &w.upper, &w.modulator}) watch_spin_wheel(*d);
  XtAddEventHandler(w.shell, VisibilityChangeMask | StructureNotifyMask, False, tone_visibility_cb, nullptr);
  add_key_handler(w.shell, tone_close_cb);
  return nullptr;
}

// Runs once the window is realized: the readouts and slider are filled from the generator, then
// its current settings are passed back through the same setters the controls call.
void tone_generator_realized(Widget) {
  tone_window_record& w = tw;
  // The texts, slider and the generator's bindings.
  show_text(w.lower, tone_lower_frequency());
  show_text(w.upper, tone_upper_frequency());
  show_text(w.main, tone_main_frequency());
  show_text(w.modulator, tone_mod_frequency());
  set_slider(tone_main_frequency());
  tone_set_gain_db(tone_gain_db());
  tone_show_output(output_settings.output_mode);
  tone_set_sample_rate(0, 1);
  tone_select_wave(tone_wave());
  tone_select_modulation(tone_modulation_kind(), 0);
  tone_select_mod_wave(tone_mod_wave());
}

namespace {

// The generator is on before its output is selected; restart is passed through to
// tone_select_output.
void tone_switch_on(int restart) {
  tone_set_on(1);
  tone_select_output(output_settings.output_mode, restart);
  sync_output_positions();
}

}  // namespace

// Draws a horizontal axis at y 24 and one full sine period over it.
void draw_tone_icon(Drawable pixmap, Drawable) {
  if (the_display == nullptr || icon_gcs[0] == nullptr) return;
  // Falls back to the first context when the second is missing.
  XDrawLine(the_display, pixmap, icon_gcs[1] ? icon_gcs[1] : icon_gcs[0], 9, 24, 40, 24);
  XPoint points[31];
  int n = 0;
  double t = 0.0;
  // x runs from 10 to 39, 30 points; 29 steps of 0.21666156 rad bring t to about 6.2832, one
  // period (2π/29 per step).
  for (int x = 10; x <= 39 && n < 31; ++x, t += 0.21666156) {
    points[n].x = static_cast<short>(x);
    // y = 23.5 - 12 sin t, rounded; the last point is forced onto the axis so the curve ends on
    // it.
    points[n].y = static_cast<short>(x == 39 ? 24 : std::lrint(23.5 - 12.0 * std::sin(t)));
    ++n;
  }
  XDrawLines(the_display, pixmap, icon_gcs[0], points, n, CoordModeOrigin);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 17, 11);
  XDrawPoint(the_display, pixmap, icon_gcs[0], 32, 36);
}

// Opening from the popup restarts the output; at start-up it starts as set.
void tone_generator_opened(window_opening opening) {
  if (!opening.first) {
    if (!tone_is_on()) tone_switch_on(1);
    return;
  }
  normalize_lpf80_tables();
  tone_switch_on(opening.from_entry ? 1 : 0);
}

void open_tone_generator_window(Widget w, XtPointer, XtPointer) {
  open_window_entry(window_tone_generator, w, nullptr);
}

int tone_window_exists() { return tw.shell != nullptr; }

void tone_window_show_frequencies() {
  if (!tw.shell) return;
  show_text(tw.lower, tone_lower_frequency());
  show_text(tw.upper, tone_upper_frequency());
  show_text(tw.main, tone_main_frequency());
  set_slider(tone_main_frequency());
}

void tone_window_show_main(double f) {
  if (!tw.shell) return;
  show_text(tw.main, f);
  set_slider(f);
}

double tone_window_parse_main() {
  // Without a window the generator's own value is returned.
  if (!tw.shell) return tone_main_frequency();
  return hz_text(tw.main.buffer, tw.main.text, -1.0, 2);
}

void tone_window_show_modulation_rows(int kind) {
  if (!tw.shell) return;
  // All rows are hidden first; any kind not listed below keeps the panel empty.
  for (Widget r : tw.rows) XtUnmanageChild(r);
  auto show = [](std::initializer_list<int> rows) {
    for (int r : rows) XtManageChild(tw.rows[r]);
  };
  switch (kind) {
    case tone_mod_fm: show({row_mod_function, row_mod_frequency}); break;
    case tone_mod_am: show({row_mod_function, row_mod_frequency, row_depth}); break;
    case tone_mod_pulse: show({row_positive_phase, row_pulse_duration, row_manual_trigger}); break;
    case tone_mod_sweep: show({row_exponential, row_up_direction, row_sweep_duration, row_manual_trigger}); break;
    default: break;
  }
}

void tone_sync_modulation_menu() {
  // The modulation menu is insensitive while the waveform is off.
  if (tw.modulation_menu) XtSetSensitive(tw.modulation_menu, tone_wave() != tone_wave_off ? True : False);
}

void tone_show_output(int output) {
  if (!tw.output_menu) return;
  Widget item = nullptr;
  // The closing marker shows OFF, like no output.
  if (output == output_none || output == tone_output_closing)
    item = tw.output_off;
  else if (output == output_jack)
    item = tw.output_jack;
  else if (output == output_stdout)
    item = tw.output_stdout;
  else if (output >= 0 && output < audio_device_max)
    item = tw.output_devices[output];
  if (item) XtVaSetValues(tw.output_menu, XmNmenuHistory, item, nullptr);
}

void tone_show_mix_level(int play, int left, int right) {
  // Updates only while the tone plays and only for the output it plays on; the scale shows the
  // mean of both channels, e.g. 60 and 81 give 70, clamped to 0..100.
  if (!tw.mix_scale || !tone_is_on() || play != output_settings.output_mode) return;
  XmScaleSetValue(tw.mix_scale, std::clamp((left + right) / 2, 0, 100));
}

tone_window_view tone_window_widgets() { return {tw.shell, tw.slider, tw.modulation_menu, tw.panel}; }

namespace {
// Maps a tone_digits_kind to its readout; any other value gives null.
frequency_digits* digits_of(int which) {
  switch (which) {
    case tone_digits_main: return &tw.main;
    case tone_digits_lower: return &tw.lower;
    case tone_digits_upper: return &tw.upper;
    case tone_digits_modulator: return &tw.modulator;
    default: return nullptr;
  }
}
}  // namespace

Widget tone_window_text(int which) {
  frequency_digits* d = digits_of(which);
  return d ? d->text : nullptr;
}

Widget tone_window_arrow(int which, int digit, int up) {
  frequency_digits* d = digits_of(which);
  // digit is 0-based and must be below count: 7 for the two-decimal readouts, 8 for the modulator.
  if (!d || digit < 0 || digit >= d->count) return nullptr;
  return up ? d->up[digit] : d->down[digit];
}

int tone_window_digit_edge(int which, int digit) {
  frequency_digits* d = digits_of(which);
  if (!d || digit < 0 || digit >= d->count) return -1;
  return d->right_edge[digit];
}
