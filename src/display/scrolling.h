// The spectrogram's time axis while browsing: scroll offset (lines back from
// the newest line to the bottom row), the cursor, and the one entry that
// moves the view for a reason code and redraws what depends on it.
#pragma once

struct spectro_time_state {
  int scroll_offset = 0;    // lines back from the newest line; a multiple of the zoom at 2 or more
  int cursor_x = 0, cursor_y = 0;
  int last_offset = -1;     // last drawn offset; -1 forces a redraw
  int full_redraw = 0;
};
extern spectro_time_state spectro_time;

int spectro_scroll_offset();
// Lines the history covers beyond the visible ones (the largest offset).
int spectro_scroll_limit();
// Moves the spectrogram (axis 1) for a reason: 1, 2, 3 and 11 scroll to
// value; 6 and 7 redraw at the current place. The waveform axis (0) is left
// to its window.
void manage_scrolling_display(int value, int axis, int reason);
// The cursor to the middle of the spectrogram rows.
void center_cursor();
