// The histogram window as the engine and the display see it. Not built yet:
// it never opens, so its refreshes do nothing.
#pragma once

#include "core/window_placement.h"

inline constexpr int histogram_mapping_count = 9;

struct histogram_channel {
  int enabled = 1;
};
extern histogram_channel histogram_channels[histogram_mapping_count];

struct histogram_window_record {
  int shown = 0;
  window_placement placement{0, -1, -1, -1, 512, 256};
  int zoom[4] = {-1, -1, -1, -1};
  int histogram_decay = 0;   // seconds, negative milliseconds, 0 off
  int redraw_all = 0;        // histogram_draw redraws every segment next time
  int combine_colors[3] = {};  // per channel group
  int bin_shift = 0;         // columns hold 2^bin_shift sample values
  int scroll_offset = 0;     // first shown column
};
extern histogram_window_record histogram_window_state;

// Sample value and level of a column; sign (optional) gets "-" or "+";
// without it a negative sample gives a negative level.
float histogram_bin_to_level(int column, int* sample, char* sign);
// Column of a signed level (dB); r (optional) gets the rounding step used.
int histogram_level_to_bin(float level, int* r);
// Column of a linear sample value.
int histogram_sample_to_bin(float value);
void histogram_accumulate(const float* values, int n, int mapping, int decay);
void histogram_alloc();
void histogram_cancel_drag(int redraw);
void histogram_draw();
void histogram_mapping_changed();
void histogram_new_data();
void histogram_paste_sensitivity();
int histogram_refresh(int scroll_bars, int pixmap, int title, int clear, int axis, int group);
void histogram_update_decay(int force, int check_size);
