// Readout tags: a small XOR arrow with up to 28 characters of text beside
// the pointer, drawn and erased by drawing again. Used by the main window's
// band and period readouts and by the waveform and average windows.
#pragma once

#include <X11/Xlib.h>

inline constexpr int readout_tag_chars = 28;

struct readout_tag {
  Drawable drawable = 0;
  GC gc = nullptr;
  char text[readout_tag_chars + 1] = {};
  int length = 0;
  int x = -1, y = -1;  // -1 while not shown
};

// The three tags of the main window: selection length or period, band
// frequency difference, band level difference.
extern readout_tag spectro_period_tag, spectro_frequency_tag, spectro_level_tag;

void init_readout_tag(readout_tag& tag, Drawable drawable, GC gc);
// Copies text, cut to the tag's 28 characters.
void set_readout_tag_text(readout_tag& tag, const char* text);
void draw_readout_tag(readout_tag& tag);
// Draws it again when shown (which removes it); with forget it is no
// longer shown.
void erase_readout_tag(readout_tag& tag, int forget);
// Draws it into the shared off-screen pixmap, n rows higher.
void draw_readout_tag_shifted(readout_tag& tag, int n);
// Where a tag of length characters goes for the point (px, py): left or
// right of it, below or above, kept within the limits.
void readout_tag_position(int left, int below, int px, int py, int length, int min_x, int max_x, int min_y,
                          int max_y, int* x, int* y);
// Places the tag and draws it.
void place_readout_tag(readout_tag& tag, int left, int below, int px, int py, int min_x, int max_x, int min_y,
                       int max_y);
// Width of a tag of length characters in pixels.
inline constexpr int readout_tag_width(int length) { return 6 * length + 11; }
