// The time selection of the spectrogram and waveform views: the state
// machine's display side (bands, time-cursor line, length tag, titles), the
// LOCK state and the play needle. The memories themselves are in
// engine/selection_slots.h. Main thread only.
#pragma once

#include <X11/Xlib.h>

#include "engine/selection_slots.h"

// Memories cleared, state idle, auto-repeat stopped; at start-up and after
// every buffer allocation.
void reset_selections();
// The state machine for an event (4 press, 5 release, 6 motion) at sample
// position p; window 1 the spectrogram, 0 the waveform.
void now_selecting(int type, int window, int p, int extend, int show_tag);
// Ends every mouse mode: the spectrogram's and the average, histogram and
// waveform windows' drags.
void end_all_mouse_modes();
// Leaves the LOCK state (only in LOCK).
void unlock_selection();
// After new data: idle, or selected when a selection exists while paused.
void resync_selection_state();

// The band and the time-cursor line for the cursor row c over r rows:
// only the rows that change are inverted.
void draw_spectro_selection_band(int cursor_row, int rows);
void refresh_spectro_selection_band(int unlock, int forget);
// The remembered band follows a scroll of the picture by n rows (down > 0).
void shift_spectro_selection_band(int forget, int n);
// Takes the band and the line off the picture (before a repaint) and puts
// them back after it.
void spectro_selection_off();
void spectro_selection_on();
void draw_waveform_selection_band(Drawable drawable, int cursor_column);
void refresh_waveform_selection_band(Drawable drawable, int unlock, int forget);
void show_selection_length_tag(int window);
void erase_selection_length_tag(int window);
// The title field: "LOCK", "<Fn>" or "<Fn_".
char* format_selection_indicator(char* dest);

void reset_play_needle();
// kind 4 down, 5 up, 6 move, -1 from the press flag.
void move_play_needle(int kind, int position, int press);
