// Scrolling the spectrogram while browsing.
#include "display/scrolling.h"

#include <algorithm>

#include "core/buffers.h"
#include "core/state.h"
#include "core/display_settings.h"
#include "display/history.h"
#include "display/spectro_window.h"
#include "engine/line_requests.h"
#include "engine/sample_fetch.h"

spectro_time_state spectro_time;

int spectro_scroll_offset() { return spectro_time.scroll_offset; }

int spectro_visible_rows() { return request_display_rows(); }

int spectro_visible_lines() {
  const int z = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
  const int rows = spectro_visible_rows();
  return z >= 1 ? rows * z : (rows + -z - 1) / -z;
}

int spectro_scroll_limit() { return std::max(history_span_lines - spectro_visible_lines() - 1, 0); }

void manage_scrolling_display(int value, scroll_axis axis, scroll_reason reason) {
  if (axis != scroll_axis::spectrogram) return;
  int offset = spectro_time.scroll_offset;
  switch (reason) {
    case scroll_reason::scroll_to:
    case scroll_reason::drag:
    case scroll_reason::keep_cursor:
    case scroll_reason::key: offset = value; break;
    default: break;
  }
  const bool in_place = reason == scroll_reason::refresh || reason == scroll_reason::refresh_no_band;
  const int z = spectro.time_zoom;
  offset = std::clamp(offset, 0, spectro_scroll_limit());
  if (z >= 2) offset -= offset % z;
  const bool moved = offset != spectro_time.last_offset;
  if (!moved && !in_place && !spectro_time.full_redraw) return;
  // A notice stands in for the rows until something can be drawn again.
  if (spectro_window.notice_shown) return;
  // Jobs in flight draw into rows about to be copied.
  if (paused) wait_and_flush_lines();
  // Nothing on the screen to reuse: a refresh in place, or a first draw.
  if (!moved || spectro_time.last_offset == -1 || spectro_time.full_redraw) history_view.full_refresh = 1;
  spectro_time.scroll_offset = offset;
  spectro_time.last_offset = offset;
  spectro_time.full_redraw = 0;
  if (z == 1 && !line_requests.browse_state)
    refresh_spectrogram(offset);
  else
    scroll_spectrogram_rows(offset, z);
}

void force_display_refresh() {
  if (!paused) return;
  manage_scrolling_display(static_cast<int>(scroll_reason::refresh), scroll_axis::spectrogram,
                           scroll_reason::refresh);
}

void mark_full_redraw() {
  spectro_time.full_redraw = 1;
  spectro_time.last_offset = -1;
  spectro_time.scroll_offset = 0;
}

void center_cursor() {
  spectro_time.cursor_x = spectro_window.width / 2;
  spectro_time.cursor_y = request_display_rows() / 2;
}
