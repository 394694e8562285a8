// The spectrogram's time position as the views read it: the scroll offset,
// the cursor, and the names of the axes and of the reasons a view moves.
// Apart from scrolling's code, so drawing and layout modules need not
// depend on it.
#pragma once

struct spectro_time_state {
  int scroll_offset = 0;    // lines back from the newest line; a multiple of the zoom at 2 or more
  int cursor_x = 0, cursor_y = 0;
  int last_offset = -1;     // last drawn offset; -1 forces a redraw
  int full_redraw = 0;
  int last_panel_position = -1;  // ring index the spectrum panel last showed; -1 none
  int ruler_changed = 0;    // the time ruler's range is to be recomputed
  long long cursor_jobs = 0;  // jobs submitted for the spectrum under the cursor
};
extern spectro_time_state spectro_time;

// The two linked time views.
enum class scroll_axis : int { waveform = 0, spectrogram = 1 };
// Why a view moves; value is read as the reason says.
enum class scroll_reason : int {
  scroll_to = 1,         // value: offset (scroll bar released, zoom control, buffer and file changes)
  drag = 2,              // scroll bar dragged
  keep_cursor = 3,       // zoom change: the cursor row stays
  select_press = 4,      // selection event (value: the X event type)
  select_extend = 5,     // the same with shift held
  refresh = 6,           // redraw at the current place
  refresh_no_band = 7,   // as refresh, without the band step
  follow_position = 8,   // follow a sample position (play, memory jump)
  deck_released = 9,     // play deck slider released
  deck_dragged = 10,     // play deck slider dragged
  key = 11               // scroll keys, "select all"
};

int spectro_scroll_offset();
