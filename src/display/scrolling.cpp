// Scrolling the spectrogram while browsing.
#include "display/scrolling.h"

#include <X11/keysym.h>

#include <algorithm>

#include "core/buffers.h"
#include "core/shortcuts.h"
#include "core/state.h"
#include "core/display_settings.h"
#include "display/history.h"
#include "display/selection.h"
#include "display/spectro_layout.h"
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

void manage_scrolling_display(int value, scroll_axis axis, scroll_reason reason) {
  if (axis != scroll_axis::spectrogram) return;
  int offset = spectro_time.scroll_offset;
  if (reason == scroll_reason::select_press || reason == scroll_reason::select_extend) {
    spectro_select_at(value, reason == scroll_reason::select_extend, offset, spectro_time.cursor_y, 1);
    return;
  }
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
  // The band and the cursor line come off the picture while it moves.
  spectro_selection_off();
  if (z == 1 && !line_requests.browse_state)
    refresh_spectrogram(offset);
  else
    scroll_spectrogram_rows(offset, z);
  spectro_selection_on();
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

// ---- selection and key entry points ----

void spectro_select_at(int event, int extend, int offset, int row, int show) {
  const int r = spectro_rows_above_panel();
  if (r <= 0) return;
  const int g = std::clamp(row, 0, r - 1);
  const int p = row_sample_offset(offset, r - g, spectro.time_zoom, r);
  now_selecting(event, 1, p, extend, show);
  draw_spectro_selection_band(spectro_time.cursor_y, r);
}

namespace {
Time last_key_time = 0;
int repeat_on = 0;
}  // namespace

int scroll_by_key(XEvent* event, int axis, KeySym keysym, int count) {
  if (recording || axis != 1) return 0;
  if (event != nullptr) {
    if (event->xkey.state & static_cast<unsigned>(modifier_mask)) return 0;
    const Time t = event->xkey.time;
    if (last_key_time != 0 && t >= last_key_time && t - last_key_time < 15) return 0;
    last_key_time = t;
  }
  const int z = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
  const int rows = std::max(spectro_rows_above_panel(), 1);
  const int step = std::max(z > 0 ? 16 * z : 16 / -z, 1) * std::max(count, 1);
  const int page = std::max(z > 0 ? rows * z : rows / -z, 1);
  const int maximum = spectro_scroll_limit();
  long long o = spectro_time.scroll_offset;
  switch (keysym) {
    case XK_Home: o = maximum; break;
    case XK_Up: o += step; break;
    case XK_Down: o = std::max(o - step, 0LL); break;
    case XK_Prior: o += page; break;
    case XK_Next: o = std::max(o - page, 0LL); break;
    case XK_End: o = 0; break;
    case XK_Left:
    case XK_Right: return 1;
    default: return 0;
  }
  o = std::min<long long>(o, maximum);
  if (o != spectro_time.scroll_offset)
    manage_scrolling_display(static_cast<int>(o), scroll_axis::spectrogram, scroll_reason::key);
  return 1;
}

void start_scroll_repeat(KeySym) { repeat_on = 1; }
void stop_scroll_repeat() { repeat_on = 0; }

void select_all() {
  if (!paused || selection_model.button_held) return;
  int a = 0, b = 0, n = 0, f = 0;
  get_data_range(&a, &b);
  const int got = get_selection(&n, &f);
  spectro_selection_off();
  if (got == 1 && n == std::min(a, b) && f == std::max(a, b) && selection_model.state == selection_selected) {
    set_selection_slot(selection_model.slot, -1, -1);
    selection_model.state = selection_idle;
  } else {
    unlock_selection();
    set_selection_slot(selection_model.slot, a, b);
    selection_model.state = selection_selected;
  }
  spectro_selection_on();
  update_spectro_title();
}

void use_selection_slot(int n, int) {
  if (n < 1 || n > selection_memories) return;
  const int previous = selection_model.slot;
  if (recording) {
    const int v = live_mark_value(sample_rings.ring_write_pos);
    if (previous != n - 1) mark_selection_slot(previous, v, 0, 1);
    selection_model.slot = n - 1;
    mark_selection_slot(n - 1, v, 1, 1);
  } else {
    spectro_selection_off();
    selection_model.slot = n - 1;
    resync_selection_state();
    spectro_selection_on();
  }
  update_spectro_title();
}

int selection_slot_key(KeySym keysym, int play) {
  int n = 0;
  if (keysym >= XK_F1 && keysym <= XK_F12)
    n = static_cast<int>(keysym - XK_F1) + 1;
  else if (keysym == 0x1005FF10)
    n = 11;
  else if (keysym == 0x1005FF11)
    n = 12;
  if (n == 0) return 1;
  use_selection_slot(n, play);
  return 0;
}
