// The "piano keys" window: a three-octave keyboard (21 white keys, 15 black)
// with key 21 at the tuning frequency. While recording with the tone
// generator on, keys retune the generator and trigger its pulse or sweep;
// otherwise they drive the play deck. Other windows use it as a pitch
// readout (piano_show_frequency).
#include <Xm/DrawingA.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "views/common/window_frame.h"
#include "audio/output_fades.h"
#include "views/sound/play_deck_widgets.h"
#include "audio/play_engine.h"
#include "views/sound/tone_window_entries.h"
#include "core/controls.h"
#include "core/display_handles.h"
#include "core/format.h"
#include "core/pixmaps.h"
#include "core/shells.h"
#include "core/shortcut_events.h"
#include "core/shortcuts.h"
#include "views/spectrogram/color_maps.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "audio/tone_generator.h"

// Draws a 36-key, three-octave keyboard in a fixed 251 by 60 drawing area and turns pointer drags,
// wheel steps and character keys into key numbers 0..35, each sounding at tuning times
// 2^((k-21)/12). Every press goes through press_piano_ratio. While the deck is not playing and the
// tone generator is on, it retunes the generator, and it also triggers it while recording. While
// not recording, it applies the ratio to the play deck through one of five control modes.
// piano_keys.highlighted is the single sounding key: releases, bends and the auto-repeat timeout
// all act on it.
piano_keys_record piano_keys;

namespace {

constexpr int white_keys = 21;
constexpr int key_count = 36;
// White keys sit 12 pixels apart and are filled 11 wide, leaving a one-pixel divider, so the 21 of
// them span x 0..251.
constexpr int white_width = 12;
constexpr int keyboard_width = 251;
constexpr int keyboard_height = 60;
// Black keys cover rows 0..36 of the 60; below that every column belongs to a white key.
constexpr int black_height = 37;

// key is the key number 0..35. left_limit and right_limit are the x where a neighbouring black key
// ends or begins in the upper band, or -1 when no black key is on that side. x..x_end is the key's
// 11-pixel lower band.
struct white_key {
  int key, left_limit, right_limit, x, x_end;
};
struct key_geometry {
  white_key whites[white_keys];
  int white_of_key[key_count];  // black keys map to the white key before them
  int black_left[key_count];    // left edge of a black key, -1 for white keys
};

// Built at compile time. White i in octave i/7 gets key 12 * octave + offsets[i % 7], so white 12
// is key 21 and white 20 is key 35. For white 0, black key 1 gets its left edge at 12 - 5 = 7 and
// spans x 7..13, so white 0's upper band ends at 7 and white 1's begins at 14.
constexpr key_geometry make_geometry() {
  key_geometry g{};
  constexpr int offsets[7] = {0, 2, 4, 5, 7, 9, 11};
  // After white keys 0, 1, 3, 4, 5 of an octave a black key follows, its left
  // edge this far before the next white key.
  constexpr int black_back[7] = {5, 3, 0, 5, 4, 3, 0};
  // -1 marks a white key; the second loop overwrites only the 15 black entries, five per octave.
  for (int k = 0; k < key_count; ++k) g.black_left[k] = -1;
  for (int i = 0; i < white_keys; ++i) {
    const int octave = i / 7, step = i % 7;
    g.whites[i] = {12 * octave + offsets[step], -1, -1, white_width * i, white_width * i + 11};
  }
  for (int i = 0; i < white_keys; ++i) {
    const int step = i % 7;
    g.white_of_key[g.whites[i].key] = i;
    // Steps 2 and 6 have no black key after them, and the last white key has no right neighbour to
    // share one with.
    if (black_back[step] == 0 || i + 1 >= white_keys) continue;
    const int left = white_width * (i + 1) - black_back[step];
    const int black = g.whites[i].key + 1;
    g.black_left[black] = left;
    g.white_of_key[black] = i;
    g.whites[i].right_limit = left;
    g.whites[i + 1].left_limit = left + 7;
  }
  return g;
}
constexpr key_geometry geometry = make_geometry();

// timeout_pending records whether this window armed the shared release timeout, so
// remove_pending_release cancels only that one.
struct piano_window_record {
  Widget shell = nullptr;
  Widget area = nullptr;
  Widget sustain = nullptr;
  int timeout_key = -1;
  int timeout_pending = 0;
};
piano_window_record pw;

// A character's position in this string is the key it plays: the ten digits are keys 0..9, and the
// letters continue up to key 35.
constexpr char key_chars[] = "1234567890qwertyuiopasdfghjklzxcvbnm";

// Shows the tuning with two decimals; it is called after every tuning change and when the window
// is realized.
void write_title() {
  if (!pw.shell) return;
  char title[title_buffer_size];
  char* end = cat_float("piano keys  A2 = ", piano_keys.tuning, 2, " Hz", title);
  append_title_suffix(end, 0, title + sizeof title);
  XtVaSetValues(pw.shell, XmNtitle, title, nullptr);
}

// Paints one key's whole shape. A black key is a single 7 by 37 rectangle. A white key is its
// 11-wide lower band plus its upper band between the neighbouring black keys; for example, white 1
// (key 2) fills x 14..20 above row 37. Without a realized window or a GC it draws nothing.
void fill_key(int k, GC gc) {
  if (!pw.area || !XtWindow(pw.area) || gc == nullptr || k < 0 || k >= key_count) return;
  Display* d = XtDisplay(pw.area);
  const Window w = XtWindow(pw.area);
  if (geometry.black_left[k] >= 0) {
    XFillRectangle(d, w, gc, geometry.black_left[k], 0, 7, black_height);
    return;
  }
  const white_key& wk = geometry.whites[geometry.white_of_key[k]];
  XFillRectangle(d, w, gc, wk.x, black_height, 11, keyboard_height - black_height);
  const int from = wk.left_limit >= 0 ? wk.left_limit : wk.x;
  const int to = wk.right_limit >= 0 ? wk.right_limit : wk.x + 11;
  XFillRectangle(d, w, gc, from, 0, static_cast<unsigned>(std::max(to - from, 0)), black_height);
}

// Prefers the grey GC and falls back to the foreground GC, returning null only when neither
// exists, in which case fill_key draws nothing.
GC highlight_gc() {
  for (GC gc : {program_colors.grey_gc, program_colors.foreground_gc})
    if (gc) return gc;
  return nullptr;
}

// Only the black keys and the dividers are drawn; the white keys are the area's white background.
// A divider starts below row 37 where a black key covers the gap beside it, and otherwise runs the
// full height.
void draw_keyboard() {
  if (!pw.area || !XtWindow(pw.area) || !program_colors.background_gc) return;
  Display* d = XtDisplay(pw.area);
  const Window w = XtWindow(pw.area);
  for (int k = 0; k < key_count; ++k)
    if (geometry.black_left[k] >= 0)
      XFillRectangle(d, w, program_colors.background_gc, geometry.black_left[k], 0, 7, black_height);
  for (int i = 0; i < white_keys - 1; ++i) {
    const white_key& wk = geometry.whites[i];
    const int top = wk.right_limit >= 0 ? black_height : 0;
    XDrawLine(d, w, program_colors.background_gc, wk.x + 11, top, wk.x + 11, keyboard_height);
  }
}

void piano_expose_cb(Widget, XtPointer, XtPointer call) {
  const auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // Redraws once per burst of exposes, on the event whose count is 0; a callback without an Expose
  // event redraws at once.
  if (cbs && cbs->event && cbs->event->type == Expose && cbs->event->xexpose.count != 0) return;
  draw_keyboard();
}

// Equals 2^((k - 21) / 12): key 21 gives 1, key 33 gives 2 and key 9 gives 0.5.
double key_ratio(int k) { return std::pow(2.0, (100.0 * k - 2100.0) / 1200.0); }

// Runs when no new press arrived before the delay set in piano_key_char. The pending flag is
// cleared before releasing, so a later remove_pending_release does not try to remove a timeout
// that has already fired.
void piano_release_timeout_cb(XtPointer data, XtIntervalId*) {
  forget_shared_timeout();
  pw.timeout_pending = 0;
  release_piano_key(data_int(data));
}

void remove_pending_release() {
  if (pw.timeout_pending) {
    remove_shared_timeout();
    pw.timeout_pending = 0;
  }
}

// Moves the tuning by shift_by semitones; 440 with shift_by 12 goes to 880 up or 220 down. A step
// that would pass 99999.99 upward or fall below piano_min_tuning downward is dropped whole,
// leaving the tuning unchanged.
void piano_shift_tuning(int up) {
  const double c = piano_keys.shift_by * 100.0;
  const double t = piano_keys.tuning * std::pow(2.0, (up ? c : -c) / 1200.0);
  if (up ? t > 99999.99 : t < piano_min_tuning) return;
  piano_keys.tuning = static_cast<float>(t);
  write_title();
}

// Bends relative to last_ratio, so repeated bends accumulate. A negative bend_by is a fraction of
// a semitone (-4 gives 100 / 4 = 25 cents); a positive one counts semitones. From ratio 1, a
// 50-cent bend up gives 2^(50/1200), about 1.029. Passing key -1 keeps the highlight where it is.
void piano_bend(int right) {
  if (piano_keys.highlighted < 0) return;
  const double d = piano_keys.bend_by < 0 ? -100.0 / piano_keys.bend_by : piano_keys.bend_by * 100.0;
  const double r = std::pow(2.0, (right ? d : -d) / 1200.0) * piano_keys.last_ratio;
  if (r < 0.01 || r > 99999.99) return;
  press_piano_ratio(-1, r);
}

// ---- menu callbacks ----------------------------------------------------------------------------

void shift_cb(Widget, XtPointer client, XtPointer) { piano_shift_tuning(data_int(client)); }
// Acts only for the radio entry being set, not for the one being cleared.
void shift_by_cb(Widget w, XtPointer client, XtPointer) {
  if (XmToggleButtonGetState(w)) piano_keys.shift_by = data_int(client);
}
void set_tuning_cb(Widget, XtPointer client, XtPointer) { piano_set_tuning(data_int(client)); }
void grab_cb(Widget, XtPointer, XtPointer) { piano_set_tuning(tone_frequency()); }
void bend_cb(Widget, XtPointer client, XtPointer) { piano_bend(data_int(client)); }
void bend_by_cb(Widget w, XtPointer client, XtPointer) {
  if (XmToggleButtonGetState(w)) piano_keys.bend_by = data_int(client);
}
void note_width_cb(Widget w, XtPointer client, XtPointer) {
  if (XmToggleButtonGetState(w)) piano_set_note_width(data_int(client));
}
void control_cb(Widget w, XtPointer client, XtPointer) {
  if (XmToggleButtonGetState(w)) piano_set_control(data_int(client));
}
void sustain_cb(Widget w, XtPointer, XtPointer) { piano_set_sustain(XmToggleButtonGetState(w) ? 1 : 0); }
void close_cb(Widget, XtPointer, XtPointer) { close_piano_keys_window(); }

// "1 semitone", "N semitones", "1 octave", "2 octaves".
const char* interval_label(int semitones, char* out) {
  if (semitones == 12) return string_copy(out, "1 octave"), out;
  if (semitones == 24) return string_copy(out, "2 octaves"), out;
  cat_int("", semitones, semitones == 1 ? " semitone" : " semitones", out);
  return out;
}

// Marks the entry matching the current setting without calling its callback, so building the menu
// changes no setting.
Widget radio_entry(const char* label, Widget menu, XtCallbackProc cb, int value, int current) {
  Widget e = menu_pb(label, menu, cb, int_data(value), entry_kind::one_of_many);
  if (e && value == current) XmToggleButtonSetState(e, True, False);
  return e;
}

// Radio groups start checked at the values piano_keys holds when the menu is built. Shift sizes
// run 1..24 semitones. Bend sizes are the fractions -6..-2 (labelled 16.67..50 cents) and then
// 1..12 semitones. Note widths are 10..90 cents, 100..1100 cents and 1..8 octaves. Control modes
// 0..4 match the cases of piano_apply_to_play_deck.
void build_menu(Widget parent) {
  Widget menu = create_popup_menu(parent);
  char label[64];
  Widget cal = create_cascade_menu("calibration", menu, 0);
  menu_pb_accel("shift up", cal, shift_cb, int_data(1), entry_kind::push_button, "Up");
  menu_pb_accel("shift down", cal, shift_cb, int_data(0), entry_kind::push_button, "Down");
  add_separator(cal);
  Widget shift_by = create_cascade_menu("shift by", cal, 1);
  for (int s = 1; s <= 24; ++s) {
    radio_entry(interval_label(s, label), shift_by, shift_by_cb, s, piano_keys.shift_by);
    if (s == 12) add_separator(shift_by);
  }
  Widget set = create_cascade_menu("set", cal, 0);
  for (int hz : {55, 110, 220, 440, 880, 1760, 3520}) {
    cat_int("", hz, " Hz", label);
    menu_pb(label, set, set_tuning_cb, int_data(hz), entry_kind::push_button);
  }
  add_separator(set);
  menu_pb("grab tone generator", set, grab_cb, nullptr, entry_kind::push_button);
  Widget bend = create_cascade_menu("pitch bend", menu, 0);
  menu_pb_accel("bend up", bend, bend_cb, int_data(1), entry_kind::push_button, "Right");
  menu_pb_accel("bend down", bend, bend_cb, int_data(0), entry_kind::push_button, "Left");
  add_separator(bend);
  Widget bend_by = create_cascade_menu("bend by", bend, 1);
  for (int v = -6; v <= -2; ++v) {
    cat_float("", static_cast<float>(-100.0 / v), 2, " cents", label);
    radio_entry(label, bend_by, bend_by_cb, v, piano_keys.bend_by);
  }
  add_separator(bend_by);
  for (int s = 1; s <= 12; ++s) radio_entry(interval_label(s, label), bend_by, bend_by_cb, s, piano_keys.bend_by);
  Widget width = create_cascade_menu("note width", menu, 1);
  for (int c = 10; c <= 90; c += 10) {
    cat_int("", c, " cents", label);
    radio_entry(label, width, note_width_cb, c, piano_keys.note_width);
  }
  add_separator(width);
  for (int s = 1; s <= 11; ++s) radio_entry(interval_label(s, label), width, note_width_cb, 100 * s, piano_keys.note_width);
  add_separator(width);
  for (int o = 1; o <= 8; ++o) {
    cat_int("", o, o == 1 ? " octave" : " octaves", label);
    radio_entry(label, width, note_width_cb, 1200 * o, piano_keys.note_width);
  }
  Widget control = create_cascade_menu("play deck control", menu, 1);
  const char* controls[] = {"speed", "scale", "speed + scale", "shift", "filter"};
  for (int m = 0; m < 5; ++m) radio_entry(controls[m], control, control_cb, m, piano_keys.control);
  // Kept so piano_set_sustain can set this toggle when sustain changes from elsewhere.
  pw.sustain = menu_pb("infinite sustain", menu, sustain_cb, nullptr, entry_kind::n_of_many);
  add_separator(menu);
  menu_pb_accel("Close", menu, close_cb, nullptr, entry_kind::push_button, accelerator_label("W"));
}

// Button 1 presses or drags over the keys; a drag sounds only when it reaches a new key, because
// press_piano_key ignores the highlighted one.
void piano_event_cb(Widget, XtPointer, XEvent* event, Boolean*) {
  switch (event->type) {
    case ButtonPress:
      if (event->xbutton.button == Button1) press_piano_key(piano_key_at(event->xbutton.x, event->xbutton.y));
      break;
    case MotionNotify:
      if (event->xmotion.state & Button1Mask) press_piano_key(piano_key_at(event->xmotion.x, event->xmotion.y));
      break;
    case ButtonRelease: {
      const unsigned b = event->xbutton.button;
      // Only these four modifiers count. A wheel step with none of them retunes (button 4 is up);
      // with Shift alone it bends (button 5 is up); with any other combination it does nothing.
      const unsigned mods = event->xbutton.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
      if (b == Button1) {
        release_piano_key(piano_keys.highlighted);
      } else if (b == Button4 || b == Button5) {
        if (mods == 0)
          piano_shift_tuning(b == Button4);
        else if (mods == ShiftMask)
          piano_bend(b == Button5);
      }
      break;
    }
    case KeyPress: {
      const KeySym sym = XLookupKeysym(&event->xkey, 0);
      // With a modifier held, W closes the window, the arrow keys are swallowed, and other keys go
      // to the shared shortcuts.
      if (classify_modifiers(event->xkey.state) != 0) {
        if (sym == XK_w) {
          close_piano_keys_window();
        } else if (sym != XK_Up && sym != XK_Down && sym != XK_Left && sym != XK_Right) {
          handle_shortcut_key(event->xkey.state, sym, 0, 0);
        }
        break;
      }
      if (sym == XK_Up || sym == XK_Down)
        piano_shift_tuning(sym == XK_Up);
      else if (sym == XK_Left || sym == XK_Right)
        piano_bend(sym == XK_Right);
      else if (handle_shortcut_key(event->xkey.state, sym, 0, 1) != 0 &&
               shortcut_action_table.selection_slot_key)
        shortcut_action_table.selection_slot_key(sym, 0);
      break;
    }
    case KeyRelease: handle_key_release(event); break;
    default: break;
  }
}

}  // namespace

// The row-column is managed only after the area and its popup menu exist. The function returns
// null; the area is reached through piano_keys_area.
Widget build_piano_keys_window(Widget shell) {
  pw.shell = shell;
  Widget column = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, pw.shell, XmNmarginWidth, 0,
                                   XmNmarginHeight, 0, nullptr);
  pw.area = XtVaCreateManagedWidget("drawing_area", xmDrawingAreaWidgetClass, column, XmNwidth, keyboard_width,
                                    XmNheight, keyboard_height, XmNresizePolicy, XmRESIZE_NONE, XmNbackground,
                                    WhitePixelOfScreen(XtScreen(pw.shell)), XmNmarginWidth, 0, XmNmarginHeight,
                                    0, nullptr);
  XtAddCallback(pw.area, XmNexposeCallback, piano_expose_cb, nullptr);
  XtAddEventHandler(pw.area,
                    KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                        ButtonMotionMask,
                    False, piano_event_cb, nullptr);
  build_menu(pw.area);
  XtManageChild(column);
  return nullptr;
}

void piano_keys_realized(Widget) {
  // note_width_ratio is 2^(cents / 1200); a width of 100 cents gives about 1.0595.
  piano_keys.note_width_ratio = static_cast<float>(std::pow(2.0, piano_keys.note_width / 1200.0));
  write_title();
}

void piano_keys_init() {
  // Resets every setting to piano_keys_record's defaults and marks the window hidden.
  piano_keys = piano_keys_record{};
  piano_keys_shown = 0;
}

// x is clamped onto the keyboard and selects white key x / 12; x = 251 falls on white 20. Below
// row 37 the white key wins. Above it, x at or left of left_limit gives the black key before, and
// x at or right of right_limit gives the black key after. For example, (10, 5) lies past white 0's
// right limit of 7, so it is key 1.
int piano_key_at(int x, int y) {
  x = std::clamp(x, 0, keyboard_width);
  y = std::max(y, 0);
  const int i = std::min(x / white_width, white_keys - 1);
  const white_key& wk = geometry.whites[i];
  if (y > black_height) return wk.key;
  if (wk.left_limit >= 0 && x <= wk.left_limit) return wk.key - 1;
  if (wk.right_limit >= 0 && x >= wk.right_limit) return wk.key + 1;
  return wk.key;
}

// Repaints the previous key in its resting colour (background for black, white for white) and the
// new one in the highlight colour; -1 only clears. Asking for the current key draws nothing.
void highlight_piano_key(int k) {
  if (k == piano_keys.highlighted) return;
  const int old = piano_keys.highlighted;
  if (old >= 0)
    fill_key(old, geometry.black_left[old] >= 0 ? program_colors.background_gc : program_colors.white_gc);
  if (k >= 0) fill_key(k, highlight_gc());
  piano_keys.highlighted = k;
}

// Every press cancels a pending release, so an auto-repeat release-and-press pair keeps the key
// sounding. Pressing the key that is already highlighted does nothing more.
void press_piano_key(int k) {
  remove_pending_release();
  if (k != piano_keys.highlighted && k >= 0 && k < key_count) press_piano_ratio(k, key_ratio(k));
}

// k is -1 for a bend, which changes the pitch but not the highlight. While the deck is not
// playing, the generator centres on c = r * tuning with c / width and c * width beside it; tuning
// 440, ratio 2 and width 1200 cents give 880, 440 and 1760. While recording it also fades in and
// triggers, resetting phases first when any fade is off.
void press_piano_ratio(int k, double r) {
  if (!playing && tone_is_on()) {
    const double c = r * piano_keys.tuning;
    tone_set_frequencies(c, c / piano_keys.note_width_ratio, c * piano_keys.note_width_ratio);
    if (recording) {
      if (any_fade_off_locked()) tone_reset_phases();
      set_fade_state_locked(fade_in);
      tone_trigger_start();
    }
  }
  // When not recording, the ratio drives the play deck; during playback with key fades on, it also
  // fades in and resets the play range.
  if (!recording) {
    piano_apply_to_play_deck(r);
    if (playing && key_fades) {
      set_fade_state_locked(fade_in);
      set_play_range(1);
      show_play_position(1, 1);
    }
  }
  // Kept for bends, note-width changes and control-mode changes, all of which reapply it.
  piano_keys.last_ratio = static_cast<float>(r);
  if (k >= 0) highlight_piano_key(k);
}

// Acts only on the highlighted key, so a late timeout or the release of another key changes
// nothing.
void release_piano_key(int k) {
  if (k != piano_keys.highlighted || k < 0) return;
  if (recording && tone_is_on()) tone_trigger_stop();
  highlight_piano_key(-1);
  set_fade_state_locked(fade_out);
}

// Maps a pitch ratio onto the deck according to the control mode. Mode 2 splits it evenly: ratio 4
// gives speed 2 and scale 2. Mode 3 makes a shift of (r - 1) * tuning Hz, so ratio 2 at 440 is
// +440 Hz. Mode 4 opens a band around r * tuning; with a 1200-cent width, 440 Hz puts the low-pass
// edge at 880 and the high-pass edge at 220.
void piano_apply_to_play_deck(double r) {
  // Play-deck changes wait while a load or a progress bar runs its loop.
  if (busy_depth() > 0) return;
  switch (piano_keys.control) {
    case 0:
      ask_play_speed(r);
      show_speed(1);
      break;
    case 1:
      play_effects.pitch_scale = static_cast<float>(r);
      show_pitch_scale();
      set_pitch_factor();
      break;
    case 2: {
      const double s = std::sqrt(r);
      ask_play_speed(s);
      play_effects.pitch_scale = static_cast<float>(s);
      show_speed(1);
      show_pitch_scale();
      set_pitch_factor();
      break;
    }
    case 3:
      set_pitch_shift_hz((r - 1.0) * piano_keys.tuning);
      show_pitch_shift();
      design_pass_filters(0, static_cast<float>(play_speed), 1);
      break;
    case 4: {
      const double f = r * piano_keys.tuning;
      set_filters_hz(f * piano_keys.note_width_ratio, f / piano_keys.note_width_ratio);
      break;
    }
    default: break;
  }
}

// The negated test also rejects NaN, along with anything below piano_min_tuning or above 99999.99.
void piano_set_tuning(double t) {
  // A tuning of 0 would divide the frequency readout by zero.
  if (!(t >= piano_min_tuning) || t > 99999.99) return;
  piano_keys.tuning = static_cast<float>(t);
  write_title();
}

// Give callers outside this file the same retune and bend as the arrow keys.
void piano_retune(int up) { piano_shift_tuning(up); }
void piano_bend_key(int right) { piano_bend(right); }

// Retunes the generator around its current frequency with the new width, then reapplies the last
// ratio so that the filter band in mode 4 follows at once.
void piano_set_note_width(int cents) {
  piano_keys.note_width = cents;
  piano_keys.note_width_ratio = static_cast<float>(std::pow(2.0, cents / 1200.0));
  const double f = tone_frequency();
  tone_set_frequencies(f, f / piano_keys.note_width_ratio, f * piano_keys.note_width_ratio);
  piano_apply_to_play_deck(piano_keys.last_ratio);
}

// Neutralises the old mode first by applying ratio 1 under it, and turns both filter toggles off
// when leaving mode 4. Only then does the new mode receive the last ratio. Applying 1 after the
// switch would leave the old mode's effect in place.
void piano_set_control(int m) {
  if (piano_keys.control == 4) set_filter_toggles(0);
  piano_apply_to_play_deck(1.0);
  piano_keys.control = m;
  if (m == 4) set_filter_toggles(1);
  piano_apply_to_play_deck(piano_keys.last_ratio);
  design_pass_filters(1, static_cast<float>(play_speed), 1);
}

// Sustain on sets key_fades to 0, so presses no longer fade. Fades restart only while the window
// is shown, and the toggle is set without calling its callback.
void piano_set_sustain(int on) {
  key_fades = on ? 0 : 1;
  if (piano_keys_shown) restart_fades(fade_out, fade_in, 1);
  if (pw.sustain) XmToggleButtonSetState(pw.sustain, on ? True : False, False);
}

// Marks the window shown, which piano_key_char and piano_set_sustain check, and restarts fades
// unless any fade is off.
void piano_keys_opened(window_opening) {
  piano_keys_shown = 1;
  if (!any_fade_off_locked()) restart_fades(fade_out, fade_on, 1);
}

void open_piano_keys_window(Widget w, XtPointer, XtPointer) { open_window_entry(window_piano_keys, w, nullptr); }

void close_piano_keys_window() {
  restart_fades(fade_on, fade_on, 0);
  piano_keys_shown = 0;
  window_placement_of(window_piano_keys).shown = 0;
  // A release still pending is cancelled so its timeout cannot act after the window closes.
  remove_pending_release();
  if (pw.shell) XtPopdown(pw.shell);
}

// Returns 0 when the key was used, and 1 when the window is hidden, the keysym is not ASCII, or
// the character is not in key_chars. Keysym 0 must be rejected because strchr finds the string's
// terminator for it. A release of a key other than the highlighted one is consumed but ignored.
int piano_key_char(KeySym keysym, int press) {
  if (!piano_keys_shown) return 1;
  if (keysym > 0x7f) return 1;
  const char* p = std::strchr(key_chars, static_cast<int>(keysym));
  if (p == nullptr || keysym == 0) return 1;
  const int key = static_cast<int>(p - key_chars);
  if (press) {
    press_piano_key(key);
  } else if (key == piano_keys.highlighted) {
    // Auto-repeat sends release and press pairs: the release acts only when
    // no press follows within 40 ms.
    remove_pending_release();
    // The timeout carries the key number, and release_piano_key ignores it if another key has been
    // highlighted meanwhile.
    add_shared_timeout(piano_release_timeout_cb, int_data(key));
    pw.timeout_pending = 1;
  }
  return 0;
}

// Lights the key nearest a spectrum bin: f is the bin's frequency over the tuning, and the key is
// round(12 * log2 f + 21). A bin at twice the tuning gives key 33. Results outside 0..35, a
// non-positive or non-finite ratio, or show 0 clear the highlight.
void piano_show_frequency(int bin, int show) {
  int key = -1;
  if (show && piano_keys.tuning >= piano_min_tuning) {
    const float f = static_cast<float>((bin * hz_per_bin + base_frequency) / piano_keys.tuning);
    if (f > 0.0f && std::isfinite(f)) {
      const double k = std::rint(12.0 * std::log(f) / std::log(2.0) + 21.0);
      if (k >= 0 && k <= 35) key = static_cast<int>(k);
    }
  }
  highlight_piano_key(key);
}

// Draws a miniature keyboard: a 34-pixel white square, four full-height dividers, and short lines
// down to row 28 for the black keys.
void draw_piano_icon(Drawable pixmap, Drawable) {
  if (the_display == nullptr || !program_colors.white_gc || !program_colors.background_gc) return;
  XFillRectangle(the_display, pixmap, program_colors.white_gc, 7, 7, 34, 34);
  for (int x : {13, 20, 27, 34}) XDrawLine(the_display, pixmap, program_colors.background_gc, x, 7, x, 41);
  for (int x : {11, 12, 14, 19, 21, 22, 32, 33, 35, 40})
    XDrawLine(the_display, pixmap, program_colors.background_gc, x, 7, x, 28);
}

Widget piano_keys_area() { return pw.area; }
