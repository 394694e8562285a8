// The main window's time and Hz scroll bars kept in step with the view.
#pragma once

struct time_scrollbar_values {
  int maximum = 1, step = 1, visible = 1, offset = 0;
};
// The bar's values for the lines the history covers, the last time row, the
// time zoom and the scroll offset (capped to what can be scrolled).
time_scrollbar_values time_scrollbar_for(int span_lines, int last_time_row, int zoom, int offset);

// Sets the time scroll bar from the view: with fast (and no resize) only
// its slider moves. After a resize the caller attaches the panels again.
void update_time_scrollbar(int resize, int fast);
void update_hz_scrollbar();
