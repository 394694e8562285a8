// What the selection shows on the spectrogram and waveform: the bands and
// the time-cursor line drawn, the length tag. The row copies read it
// without depending on the selection's state machine.
#pragma once

struct selection_display_state {
  int band_first = -1, band_count = -1;  // spectrogram band drawn; -1 none
  int line_row = -1;                     // time-cursor line drawn; -1 none
  int forget_band = 0, redraw_line = 0;  // spectrogram
  int wave_forget = 0, wave_redraw = 0, wave_full = 0;  // waveform band flags
  int wave_first = -1, wave_width = -1;  // waveform band drawn; -1 none
  int saved_cursor_row = -1, saved_cursor_column = -1;  // at entry into LOCK
  int tag_shown = 0;                     // the spectro length tag is on screen
  int pointer_seen = 0;                  // the cursor row comes from the pointer
  int tag_x = 0, tag_y = 0;
  char tag_text[32] = {};
};
extern selection_display_state selection_display;

// 1 when a newly drawn row must be inverted to match what is shown.
int spectro_row_highlighted(int row);
