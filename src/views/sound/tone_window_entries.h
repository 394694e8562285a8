// The entry points of the tone generator and piano keys windows and the
// piano keys' key handler, and what the generator shows through its window.
#pragma once

#include "core/window_kinds.h"

#include <X11/Intrinsic.h>

// From the popup menu (widget given: live I/O restarts with the tone while
// recording) or from the session opener at start (no widget).
void open_tone_generator_window(Widget widget, XtPointer data, XtPointer call);
void open_piano_keys_window(Widget widget, XtPointer data, XtPointer call);
// 0 when the piano keys window used the key, 1 otherwise.
int piano_key_char(KeySym keysym, int press);

// The generator's view of its window; each does nothing while the window
// does not exist.
int tone_window_exists();
void tone_window_show_frequencies();   // lower, upper, main texts and slider
void tone_window_show_main(double f);  // main text and slider
double tone_window_parse_main();
void tone_window_show_modulation_rows(int kind);
void tone_sync_modulation_menu();
void tone_show_output(int output);
void tone_show_mix_level(int play, int left, int right);
// The round icon's picture.
void draw_tone_icon(Drawable pixmap, Drawable mask);

// Test view of the window's widgets (null before it is built).
enum tone_digits_kind : int { tone_digits_main, tone_digits_lower, tone_digits_upper, tone_digits_modulator };
struct tone_window_view {
  Widget shell, slider, modulation_menu, panel;
};
tone_window_view tone_window_widgets();
Widget tone_window_text(int digits);
// The up or down arrow of a digit (0-based: five integer digits, then decimals).
Widget tone_window_arrow(int digits, int digit, int up);
// The x where a digit's arrows end in its text (the wheel picks the first
// digit whose edge lies right of the pointer).
int tone_window_digit_edge(int digits, int digit);

// ---- the piano keys ----------------------------------------------------------------

struct piano_keys_record {
  float tuning = 880.0f;  // Hz of key 21 ("A2")
  int shift_by = 12;      // semitones of "shift up" / "shift down"
  int bend_by = -4;       // -d: 100 / d cents; n > 0: n semitones
  int note_width = 100;   // cents
  float note_width_ratio = 1.0594631f;
  int control = 1;        // 0 speed, 1 scale, 2 speed + scale, 3 shift, 4 filter
  int highlighted = -1;   // also the sounding key
  float last_ratio = 1.0f;
};
extern piano_keys_record piano_keys;
// Tunings below this are refused (the readout divides by the tuning).
inline constexpr double piano_min_tuning = 0.5;

void piano_keys_init();
void close_piano_keys_window();
void close_tone_generator_window();
// The tone generator window's content in the frame
// window_shell(window_tone_generator) builds, and what needs its realized
// windows.
Widget build_tone_generator_window(Widget shell);
void tone_generator_realized(Widget shell);
// The piano keys window's content in the frame window_shell(window_piano_keys)
// builds, and what needs its realized windows.
Widget build_piano_keys_window(Widget shell);
void piano_keys_realized(Widget shell);
// Key under a point of the keyboard (white keys only below y 37).
int piano_key_at(int x, int y);
void highlight_piano_key(int k);
void press_piano_key(int k);
void press_piano_ratio(int k, double ratio);
void release_piano_key(int k);
void piano_apply_to_play_deck(double ratio);
void piano_set_tuning(double hz);
void piano_retune(int up);       // by shift_by semitones
void piano_bend_key(int right);  // by bend_by
void piano_set_note_width(int cents);
void piano_set_control(int control);
void piano_set_sustain(int on);
void draw_piano_icon(Drawable pixmap, Drawable mask);
// Test view: the keyboard's drawing area.
Widget piano_keys_area();
// What each opening fills, after the frame raised the window.
void piano_keys_opened(window_opening opening);
void tone_generator_opened(window_opening opening);
