// The "bit view" window's entry points (the window is bit_view_window.cpp).
#pragma once

#include <X11/Intrinsic.h>

struct audio_file;

// The window's content in the frame window_shell(window_bit_view) builds,
// and what needs its realized windows (pixmaps, the text GC).
Widget build_bit_view_window(Widget shell);
void bit_view_realized(Widget shell);
void draw_bit_view_icon(Drawable pixmap, Drawable mask);

// Builds the window on first use, shows it and starts reading the opened
// file (its descriptor and decoder pass to the window, which closes them).
void open_bit_view(audio_file& file);
// Raises the window when shown: 1, else 0.
int raise_bit_view_if_shown();
// Stops reading and pops the window down; returns the previous shown flag.
int close_bit_view();
int bit_view_shown();
