// The entry points of the tone generator and piano keys windows and the
// piano keys' key handler, and what the generator shows through its window.
#pragma once

#include <X11/Intrinsic.h>

#include "audio/tone_generator.h"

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
