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

int spectro_scroll_limit() {
  const int z = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
  const int rows = request_display_rows();
  const int visible = z >= 1 ? rows * z : (rows + -z - 1) / -z;
  return std::max(history_span_lines - visible - 1, 0);
}

void manage_scrolling_display(int value, int axis, int reason) {
  if (axis != 1) return;
  int offset = spectro_time.scroll_offset;
  switch (reason) {
    case 1:
    case 2:
    case 3:
    case 11: offset = value; break;
    default: break;
  }
  const int z = spectro.time_zoom;
  offset = std::clamp(offset, 0, spectro_scroll_limit());
  if (z >= 2) offset -= offset % z;
  const bool moved = offset != spectro_time.last_offset;
  if (!moved && reason != 6 && reason != 7 && !spectro_time.full_redraw) return;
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

void center_cursor() {
  spectro_time.cursor_x = spectro_window.width / 2;
  spectro_time.cursor_y = request_display_rows() / 2;
}
