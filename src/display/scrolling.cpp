// Scrolling the spectrogram while browsing.
#include "display/scrolling.h"

#include <X11/keysym.h>

#include <algorithm>

#include <X11/Intrinsic.h>
#include <X11/keysym.h>

#include "analysis/waveform.h"
#include "core/buffers.h"
#include "core/shortcuts.h"
#include "display/zoom.h"
#include "core/state.h"
#include "core/display_settings.h"
#include "display/history.h"
#include "display/selection.h"
#include "display/spectro_layout.h"
#include "display/spectro_window.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "engine/sample_fetch.h"

// Shared by the functions below: the scroll offset, the last drawn offset (-1 when nothing drawn
// can be reused), the full-redraw flag and the cursor position.
spectro_time_state spectro_time;

int spectro_scroll_offset() { return spectro_time.scroll_offset; }

int spectro_visible_rows() { return request_display_rows(); }

// A zoom of 0 counts as 1.
int spectro_visible_lines() {
  const int z = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
  const int rows = spectro_visible_rows();
  // Positive zoom multiplies the rows and negative zoom divides them, rounding up: 100 rows at
  // zoom 3 give 300 lines, and at zoom -4 give (100 + 3) / 4 = 25.
  return z >= 1 ? rows * z : (rows + -z - 1) / -z;
}

// The largest offset leaves a full screen of lines plus one inside the history: a span of 1000
// with 300 visible gives 699. A short history gives 0.
int spectro_scroll_limit() { return std::max(history_span_lines - spectro_visible_lines() - 1, 0); }

void manage_scrolling_display(int value, scroll_axis axis, scroll_reason reason) {
  // Only the spectrogram axis is handled; any other axis returns at once.
  if (axis != scroll_axis::spectrogram) return;
  int offset = spectro_time.scroll_offset;
  // Selection reasons use value as the event and select at the cursor row under the current
  // offset, without scrolling.
  if (reason == scroll_reason::select_press || reason == scroll_reason::select_extend) {
    spectro_select_at(value, reason == scroll_reason::select_extend, offset, spectro_time.cursor_y, 1);
    return;
  }
  // Reasons that carry a target take value as the new offset; refresh reasons keep the current
  // one.
  switch (reason) {
    case scroll_reason::scroll_to:
    case scroll_reason::drag:
    case scroll_reason::keep_cursor:
    case scroll_reason::key: offset = value; break;
    default: break;
  }
  const bool in_place = reason == scroll_reason::refresh || reason == scroll_reason::refresh_no_band;
  const int z = spectro.time_zoom;
  // The offset is clamped before rounding, so rounding down cannot leave the range. At zoom 4 an
  // offset of 50 becomes 48, a whole number of rows.
  offset = std::clamp(offset, 0, spectro_scroll_limit());
  if (z >= 2) offset -= offset % z;
  const bool moved = offset != spectro_time.last_offset;
  // An unchanged offset redraws only for a refresh in place or a pending full redraw.
  if (!moved && !in_place && !spectro_time.full_redraw) return;
  // A notice stands in for the rows until something can be drawn again.
  if (spectro_window.notice_shown) return;
  // Jobs in flight draw into rows about to be copied.
  if (paused) wait_and_flush_lines();
  // Nothing on the screen to reuse: a refresh in place, or a first draw.
  if (!moved || spectro_time.last_offset == -1 || spectro_time.full_redraw) history_view.full_refresh = 1;
  // Recorded before drawing, so a call made while the rows are drawn sees the new offset as
  // already drawn.
  spectro_time.scroll_offset = offset;
  spectro_time.last_offset = offset;
  spectro_time.full_redraw = 0;
  // The band and the cursor line come off the picture while it moves.
  spectro_selection_off();
  // At zoom 1, outside the browse state, the picture is refreshed at the offset; otherwise its
  // rows are scrolled with the zoom.
  if (z == 1 && !line_requests.browse_state)
    refresh_spectrogram(offset);
  else
    scroll_spectrogram_rows(offset, z);
  spectro_selection_on();
}

// Runs only while paused. The value is not used, because the refresh reason keeps the current
// offset.
void force_display_refresh() {
  if (!paused) return;
  manage_scrolling_display(static_cast<int>(scroll_reason::refresh), scroll_axis::spectrogram,
                           scroll_reason::refresh);
}

// A last offset of -1 makes the next move count as moved and sets a full history refresh.
void mark_full_redraw() {
  spectro_time.full_redraw = 1;
  spectro_time.last_offset = -1;
  spectro_time.scroll_offset = 0;
}

void center_cursor() {
  spectro_time.cursor_x = spectro_window.width / 2;
  spectro_time.cursor_y = request_display_rows() / 2;
}

namespace {

unsigned long last_scroll_key_time = 0;
bool scroll_key_seen = false;

}  // namespace

// Returns 1 when the step may go. Times 1000, 1010 and 1015 give accept, refuse and accept,
// because a refused step leaves the last accepted time in place. An older time wraps in the
// unsigned subtraction and is accepted.
int accept_scroll_key_time(unsigned long time) {
  // Held keys repeat faster than a redraw: at most one step per 15 ms. An
  // event without a time (CurrentTime, sent by another client) is taken.
  if (time == 0) return 1;
  if (scroll_key_seen && time - last_scroll_key_time < 15) return 0;
  scroll_key_seen = true;
  last_scroll_key_time = time;
  return 1;
}

// Returns -1 for a key the axis does not take: Up and Down belong to the spectrogram, Left and
// Right to the other axes. Home goes to the maximum and End to 0. The long long sum cannot
// overflow before the clamp: offset 690 plus a page of 300 with maximum 699 gives 699.
int scroll_key_offset(unsigned long keysym, int axis, int offset, int step, int page, int maximum) {
  const bool spectrogram = axis == zoom_axis_spectrogram;
  long long v = offset;
  switch (keysym) {
    case XK_Home: v = maximum; break;
    case XK_End: v = 0; break;
    case XK_Prior: v += page; break;
    case XK_Next: v -= page; break;
    case XK_Up:
      if (!spectrogram) return -1;
      v += step;
      break;
    case XK_Down:
      if (!spectrogram) return -1;
      v -= step;
      break;
    case XK_Left:
      if (spectrogram) return -1;
      v += step;
      break;
    case XK_Right:
      if (spectrogram) return -1;
      v -= step;
      break;
    default: return -1;
  }
  if (v > maximum) v = maximum;
  if (v < 0) v = 0;
  return static_cast<int>(v);
}

// Returns 1 when the key is consumed, even if nothing moves, and 0 for other keys, while
// recording, with modifiers held, or for a repeat that comes too soon.
int scroll_by_key(const _XEvent* event, int axis, unsigned long keysym, int count) {
  if (recording) return 0;
  switch (keysym) {
    case XK_Home: case XK_End: case XK_Prior: case XK_Next:
    case XK_Up: case XK_Down: case XK_Left: case XK_Right: break;
    default: return 0;
  }
  if (event != nullptr) {
    const XKeyEvent& key = event->xkey;
    if (key.state & static_cast<unsigned int>(modifier_mask)) return 0;
    if (!accept_scroll_key_time(key.time)) return 0;
  }
  if (count < 1) count = 1;
  // With at most one history line the key is consumed without scrolling.
  if (history_lines <= 1) return 1;
  int step, page, maximum, offset;
  if (axis == zoom_axis_spectrogram) {
    const int z = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
    // At negative zoom the step shrinks and stays at least 1: zoom -32 gives 1.
    step = z >= 1 ? scale_by_factor(16, z) : std::max(16 / -z, 1);
    page = std::max(spectro_visible_lines(), 1);
    // Matches spectro_scroll_limit, with the page kept at least 1.
    maximum = std::max(history_span_lines - page - 1, 0);
    offset = spectro_time.scroll_offset;
  } else {
    const int t = waveform_state.timebase == 0 ? 1 : waveform_state.timebase;
    // Half a slide, scaled by the timebase, is the waveform step. Its range is bounded by how full
    // the sample rings are.
    step = std::max(scale_by_factor(geometry.slide_size, t) / 2, 1);
    page = std::max(scale_by_factor(waveform_state.width, t), 1);
    maximum = std::max(sample_rings.ring_fill - page - 1, 0);
    offset = waveform_state.offset;
  }
  const long long total = static_cast<long long>(step) * count;
  // A repeat count multiplies the step. The product is capped so that the int stays in range and
  // offset plus step fits.
  step = total > 0x3fffffff ? 0x3fffffff : static_cast<int>(total);
  const int v = scroll_key_offset(keysym, axis, offset, step, page, maximum);
  if (v >= 0 && v != offset)
    manage_scrolling_display(v, axis == zoom_axis_spectrogram ? scroll_axis::spectrogram : scroll_axis::waveform,
                             scroll_reason::key);
  return 1;
}

void spectro_scroll_keys(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type != KeyPress) return;
  const KeySym keysym = XLookupKeysym(&event->xkey, 0);
  const int modifiers = classify_modifiers(event->xkey.state);
  // Up and Down with modifier class 2 step the time zoom later. pending_key is static so the
  // deferred call can still read it, and a second press before that call runs replaces the key.
  if (modifiers == 2 && (keysym == XK_Up || keysym == XK_Down)) {
    // The zoom may redraw and pump events: it runs when nothing else does.
    static unsigned long pending_key = 0;
    pending_key = keysym;
    run_when_not_busy([](void* key) {
      step_zoom(0, *static_cast<unsigned long*>(key), 0, zoom_axis_spectrogram);
    }, &pending_key);
    return;
  }
  // Plain keys scroll the spectrogram one step. Other modifier classes are ignored.
  if (modifiers == 0) scroll_by_key(event, zoom_axis_spectrogram, keysym, 1);
}

// ---- selection and key entry points ----

void spectro_select_at(int event, int extend, int offset, int row, int show) {
  // Rows as the picture has them.
  const int r = request_display_rows();
  // Nothing is selected without rows or while the spectrogram is off.
  if (r <= 0 || !spectro.spectrogram_on) return;
  const int g = std::clamp(row, 0, r - 1);
  // The clamped row is counted from the bottom: with 200 rows, row 250 becomes g = 199 and passes
  // 1.
  const int p = row_sample_offset(offset, r - g, spectro.time_zoom, r);
  now_selecting(event, 1, p, extend, show);
  draw_spectro_selection_band(spectro_time.cursor_y, r);
}

namespace {
int repeat_on = 0;
}  // namespace

void start_scroll_repeat(KeySym) { repeat_on = 1; }
void stop_scroll_repeat() { repeat_on = 0; }

void select_all() {
  // Works only while paused and with no button held.
  if (!paused || selection_model.button_held) return;
  int a = 0, b = 0, n = 0, f = 0;
  get_data_range(&a, &b);
  const int got = get_selection(&n, &f);
  spectro_selection_off();
  // Pressing again on a selection that already covers the whole data range clears it. Otherwise
  // the whole range is selected. The band is taken off and put back so that it is drawn for the
  // new state.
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
  // n is 1-based and kept 0-based in the slot. A value outside 1..selection_memories is ignored.
  if (n < 1 || n > selection_memories) return;
  const int previous = selection_model.slot;
  // While recording, both slots are marked at the ring's write position: the previous slot with 0
  // and the new one with 1. The band is not redrawn.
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
  // F1 to F12 give slots 1 to 12, and two other keysyms also give 11 and 12.
  if (keysym >= XK_F1 && keysym <= XK_F12)
    n = static_cast<int>(keysym - XK_F1) + 1;
  else if (keysym == 0x1005FF10)
    n = 11;
  else if (keysym == 0x1005FF11)
    n = 12;
  // Returns 1 for a key that is not a slot key and 0 when a slot was used.
  if (n == 0) return 1;
  use_selection_slot(n, play);
  return 0;
}
