// The toolkit side of playback: callbacks, the pan pad and icon drawing and
// the play deck window entry point.
#pragma once

#include <X11/Intrinsic.h>

#include "audio/play_engine.h"

struct play_deck_record {
  int shown = 0;
  Drawable pan_pad = 0;
  int loop = 1;
  int phono_needle = 0;
  // Settings written by apply_options and read by the settings writer.
  int notch_50 = 0, notch_60 = 0;
  int keep_pitch_constant = 0;
  int lowpass_on = 0, lowpass = 768;
  int highpass_on = 0, highpass = 256;
  int mono_mix_down = 0;
  int surround_matrix = 1;
  int digital_gain = 0;
  // Stored placement ("-playdeck.geometry", ".desktop").
  int desktop = -1, x = -1, y = -1;
};
extern play_deck_record play_deck_state;

void start_play_cb(Widget widget, XtPointer client, XtPointer call);
// Doubles (faster != 0) or halves the play speed within 1/128..16; ignored
// while recording. 1 when the speed changed.
int change_play_speed(Widget widget, int faster);

void draw_pan_pad(Drawable drawable, int full);
// The 48 x 48 play-triangle glyph.
void draw_play_icon(Drawable pixmap);

void open_play_deck_window(Widget widget, XtPointer data, XtPointer call);
