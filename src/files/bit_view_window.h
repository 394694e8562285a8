// The "bit view" window's entry points (the window is bit_view_window.cpp).
#pragma once

struct audio_file;

// Builds the window on first use, shows it and starts reading the opened
// file (its descriptor and decoder pass to the window, which closes them).
void open_bit_view(audio_file& file);
// Raises the window when shown: 1, else 0.
int raise_bit_view_if_shown();
// Stops reading and pops the window down; returns the previous shown flag.
int close_bit_view();
int bit_view_shown();
