// The main window's mouse state: the mode, its points, the divider drag,
// the pacing counters and the length tag. Read by the overlays and the row
// copies, which need not depend on the event code that sets it.
#pragma once

struct spectro_mouse_state {
  int mode = 0;  // 0 none, 1 cross-hair, 2 band, 3 harmonic marks, 4 periodicity bars
  int anchor_column = -1, anchor_row = -1;
  int mark_column = -1, mark_row = -1;
  float mark_fraction = 0.0f;
  int mark_steps = 0;
  int overlay_active = 0;
  int overlay_drawn = 0;  // the mode's overlay is on screen
  // The divider between the spectrogram and the panel.
  int on_divider = 0, divider_dragging = 0, divider_line_drawn = 0, divider_row = -1;
  // Pacing.
  int markers_in_flight = 0;
  long long last_jitter_us = -1;
  // The selection-length tag on screen (XOR text).
  int tag_x = -1, tag_y = -1;
  char tag_text[32] = {};
};
extern spectro_mouse_state spectro_mouse;

// A divider drag is under way.
int spectro_divider_dragging();
