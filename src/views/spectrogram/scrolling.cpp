// Scrolling the spectrogram while browsing.
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "views/spectrogram/spectrum_panel.h"

#include <X11/Intrinsic.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "analysis/measurements.h"
#include "analysis/waveform.h"
#include "views/common/window_links.h"
#include "audio/play_engine.h"
#include "core/buffers.h"
#include "core/progress.h"
#include "core/display_handles.h"
#include "core/shortcuts.h"
#include "views/common/zoom_factors.h"
#include "core/views.h"
#include "core/display_settings.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/selection.h"
#include "views/spectrogram/selection_display.h"
#include "views/spectrogram/spectro_events.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_layout.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_requests.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/stream_settings.h"
#include "core/debug.h"

int spectro_visible_rows() { return request_display_rows(); }

int spectro_visible_lines() {
  const int z = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
  const int rows = spectro_visible_rows();
  return z >= 1 ? rows * z : (rows + -z - 1) / -z;
}

int spectro_scroll_limit() { return std::max(history_span_lines - spectro_visible_lines() - 1, 0); }

int spectro_file_end_offset() {
  const int lines = file_end_lines();
  if (lines <= 0) return 0;
  const int z = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
  const int step = z >= 2 ? z : 1;
  const int rows = spectro_visible_rows();
  const long long wanted = static_cast<long long>(lines) * std::max(geometry.slide_size, 1);
  // The smallest offset whose bottom row lies at or before the file's last
  // line: the rows' positions grow with the offset.
  int low = 0, high = spectro_scroll_limit() / step;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (row_sample_offset(mid * step, 1, z, rows) >= wanted)
      high = mid;
    else
      low = mid + 1;
  }
  return low * step;
}

namespace {

int zoom_now() { return spectro.time_zoom == 0 ? 1 : spectro.time_zoom; }

// The rows drawn again at the current offset (or a new one): the pipeline
// flushed first, the band and cursor line taken off while the rows move.
void redraw_rows(int offset, bool in_place) {
  const int z = spectro.time_zoom;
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
  spectro_selection_off();
  // An overlay on the rows would be copied or covered with them and then
  // XOR-erased where it no longer is: it is taken off and drawn again.
  const bool overlay = spectro_mouse.overlay_active && spectro_mouse.overlay_drawn;
  if (overlay) spectro_erase_overlays(1);
  if (z == 1 && !line_requests.browse_state)
    refresh_spectrogram(offset);
  else
    scroll_spectrogram_rows(offset, z == 0 ? 1 : z);
  if (overlay) spectro_redraw_overlays(0, spectro_geom.spectrogram_rows - 1);
  // Debug: told once the server has done the copies, not when they were sent.
  auto tell_rows_copied = [offset] {
    if (!spectro_debug() || the_display == nullptr) return;
    XSync(the_display, False);
    std::fprintf(stderr, "rows copied at offset %d\n", offset);
  };
  // Rows waiting for their lines are computed at once, while the server
  // still copies the rows around them, rather than at the next idle moment.
  const bool waiting = paused && visible_lines_requested();
  if (!waiting) tell_rows_copied();
  spectro_selection_on();
  if (waiting) {
    run_line_work_now();
    tell_rows_copied();
  }
}

// Where the views' common position lies as a ring index.
int ring_index_of(int q) {
  long long p = static_cast<long long>(sample_rings.ring_write_pos) - q;
  const long long wrap = sample_rings.ring_wrap_end;
  if (wrap > 0 && p >= wrap) p -= wrap;
  if (wrap > 0 && p < 0) p += wrap;
  return static_cast<int>(p);
}

int spectro_select_sample(int event, int extend, int offset, int row, int show);

// The last position analysed lay in the file before its samples had come.
bool analysed_before_samples = false;

// The spectrum under the cursor at ring index p for the panel and the
// measurements: one job per active mapping, drained; then the clip count
// over the transform length where the needle is not playing it already.
void analyse_position(int p) {
  if (recording || history_lines <= 1 || sample_rings.ring_size <= 0) return;
  const bool panel = spectro_panel_shown() && spectro_window.visible && !spectro_window.notice_shown;
  if (!panel && !measure_requests.active) return;
  // A row drawn as background has nothing to measure, nor has one whose
  // samples the decoder has not published yet: the readouts say so.
  const bool in_file = position_shows_file(p);
  const bool data = in_file && ring_block_published(p);
  analysed_before_samples = in_file && !data;
  measure_settings.line_without_data = data ? 0 : 1;
  spectrum_panel.row_without_data = !data;
  // The windows measure the cursor's line only when they read the lines,
  // not the average. Samples not come yet are not read at all: nothing
  // computed from them (a cached transform) could outlive the load.
  if (!analysed_before_samples) {
    submit_all_mappings_at(p, measure_requests.active, measure_requests.per_line && data, 1);
    spectro_time.cursor_jobs += transform_mapping_count;
    wait_and_flush_lines();
  }
  // A clean panel under a drawn overlay gets the overlay's panel part again.
  if (panel) draw_spectrum_panel(spectro_mouse.overlay_active);
  const bool needle_free = (paused && !output_settings.phono_needle_on) ||
                           (playing && play_needle.on && !play_effects.phono_needle);
  if (measure_requests.clip_counting && needle_free && ring_block_published(p))
    count_clips_range(p, geometry.transform_size);
  if (measure_requests.active) window_links.measure_update_all(1);
}

}  // namespace

void analyse_common_position() {
  // A long operation owns the mappings' buffers (as for a move).
  if (recording || progress_active() || busy_depth() > 0) return;
  const int p = ring_index_of(waveform_state.offset + waveform_state.cursor_offset);
  spectro_time.last_panel_position = p;
  analyse_position(p);
}

void register_position_spectrum_view() {
  register_view({"position spectrum", bits(view_state::input_config), [](view_states) { analyse_common_position(); }});
}

namespace {

// A redraw in place: LOCK keeps the cursor where it was locked, and the
// selection follows the spectrogram's cursor row as if the pointer had moved
// there. A refresh of the waveform view leaves both views where they are.
void refresh_selection_in_place(int offset, bool spectrogram) {
  if (selection_model.state == selection_locked) {
    if (selection_display.saved_cursor_row >= 0) spectro_time.cursor_y = selection_display.saved_cursor_row;
    if (selection_display.saved_cursor_column >= 0) waveform_state.cursor_column = selection_display.saved_cursor_column;
  }
  if (!spectrogram || selection_model.state == selection_none || history_lines <= 1 || !paused) return;
  // While the button is held the pointer drives the selection: a motion
  // from here would turn a click into a drag, and move the end of a drag
  // held in the waveform window (and the view under it) to the spectrogram's row.
  if (selection_model.button_held) return;
  // A pointer that names no row (in the panel, or running the panel's own
  // marks) moves no position, nor does a redraw while it rests there.
  if (!spectro_pointer_names_row(spectro_time.cursor_y)) return;
  // The band follows when the rows are drawn again.
  spectro_select_sample(MotionNotify, 0, offset, spectro_time.cursor_y, 0);
}

}  // namespace

int spectro_cursor_row_after_scroll(int a, int rows, int m, int row) {
  int g = row;
  if (rows > m) {
    if (m > 0) g = static_cast<int>(rows - static_cast<long long>(a) * rows / m);
  } else if (a < rows / 2) {
    g = rows - a;
  } else if (a > m - rows / 2) {
    g = m - a;
  } else {
    g = rows / 2;
  }
  return std::clamp(g, 1, std::max(rows - 2, 1));
}

int clamp_scroll_offset(int a) {
  const int z = zoom_now();
  a = std::min(a, history_span_lines - spectro_visible_lines() - 1);
  if (a < 0) a = 0;
  if (z >= 2) a -= a % z;
  return a;
}

int spectro_follow_offset(long long x, int slide, int span, int visible, int rows, int z, int* cursor_row) {
  if (slide < 1) slide = 1;
  if (z == 0) z = 1;
  long long a = x / slide;
  const long long m = static_cast<long long>(span) - visible - 1;
  const int r = rows, h = rows / 2;
  const long long hl = scale_by_factor(h, z);
  long long g;
  if (r > m) {
    if (m > 0) {
      a = z > 0 ? a * m / (static_cast<long long>(z) * r + m) : a * -z * m / (-z * m + r);
      g = r - a * r / m;
    } else {
      g = r - unscale_by_factor(static_cast<int>(std::min<long long>(a, 0x3fffffff)), z);
      a = 0;
    }
  } else if (a < h + hl) {
    a = z > 0 ? a / (z + 1) : static_cast<long long>(z) * a / (z - 1);
    g = r - a;
  } else if (a > hl + m - h) {
    const long long ap = a - scale_by_factor(static_cast<int>(r - m), z);
    a = z > 0 ? ap / (z + 1) : static_cast<long long>(z) * ap / (z - 1);
    g = m - a;
  } else {
    a -= hl;
    g = h;
  }
  *cursor_row = static_cast<int>(std::clamp<long long>(g, 1, std::max(r - 2, 1)));
  return static_cast<int>(std::clamp<long long>(a, -0x3fffffffLL, 0x3fffffffLL));
}

namespace {

waveform_span current_waveform_span() {
  waveform_span s;
  s.fill = sample_rings.ring_fill;
  s.width = waveform_state.width;
  s.margin = waveform_state.right_margin;
  s.timebase = waveform_state.timebase == 0 ? 1 : waveform_state.timebase;
  s.stride = std::max(waveform_state.offset_stride, 1);
  s.trace = std::max(waveform_state.trace_width, 0);
  s.reserve = std::max(waveform_state.end_reserve, 0);
  s.newest = file_end_samples();
  return s;
}

void needle_follows_waveform(int press) {
  if (playing || (paused && output_settings.phono_needle_on))
    move_play_needle(-1, waveform_state.offset + waveform_state.cursor_offset, press);
}

}  // namespace

int spectro_position_row() {
  const int rows = spectro_visible_rows();
  if (rows <= 0) return spectro_time.cursor_y;
  const long long q = static_cast<long long>(waveform_state.offset) + waveform_state.cursor_offset;
  int best = 0;
  long long nearest = -1;
  for (int row = 0; row < rows; ++row) {
    const long long d =
        std::llabs(row_sample_offset(spectro_time.scroll_offset, rows - row, spectro.time_zoom, rows) - q);
    if (nearest < 0 || d < nearest) {
      nearest = d;
      best = row;
    }
  }
  return best;
}

int spectro_zoom_pivot_row() {
  return spectro_pointer_names_row(spectro_time.cursor_y) ? spectro_time.cursor_y : spectro_position_row();
}

void spectro_scroll_to(int a, int keep, int press) {
  const int z = zoom_now();
  if (z >= 2) a -= a % z;
  spectro_time.scroll_offset = a;
  const int rows = spectro_visible_rows();
  if (scroll_repeat_active()) {
    // The drag goes on over the rows scrolled in.
    spectro_select_at(MotionNotify, 0, a, spectro_time.cursor_y, 0);
    return;
  }
  if (!keep) {
    // Placed from the newest offset a view goes to: a file's end, not the
    // zeros after it.
    const int newest = spectro_file_end_offset();
    const int m = history_span_lines - spectro_visible_lines() - 1 - newest;
    spectro_time.cursor_y = spectro_cursor_row_after_scroll(a - newest, rows, m, spectro_time.cursor_y);
  }
  // The waveform view follows the sample under the cursor row, its cursor
  // placed for that sample.
  const int sample = row_sample_offset(a, rows - spectro_time.cursor_y, z, rows);
  const int c = waveform_follow_cursor(sample, 1, 0);
  waveform_state.offset = clamp_waveform_offset(sample - c, current_waveform_span());
  needle_follows_waveform(press);
}

int align_waveform_offset(int a, const waveform_span& s) {
  if (s.stride > 1) a -= a % s.stride;
  if (s.timebase > 1) a -= a % s.timebase;
  return a;
}

int clamp_waveform_offset(int a, const waveform_span& s) {
  const long long limit = static_cast<long long>(s.fill) - scale_by_factor(s.width, s.timebase == 0 ? 1 : s.timebase) - 1;
  long long v = std::min<long long>(a, limit);
  if (s.stride > 1 && v > 0) v -= v % s.stride;
  // Short of a screenful the newest sample stays at the right edge.
  return static_cast<int>(std::max<long long>(v, 0));
}

waveform_cursor_place waveform_cursor_for(int x, int fine, int keep, int column, const waveform_span& s) {
  const int w = s.width, m = s.margin, t = s.timebase == 0 ? 1 : s.timebase;
  waveform_cursor_place out;
  if (keep || w < 5) {
    out.column = column;
    out.offset = scale_by_factor(w - column - m, t);
    return out;
  }
  // The cursor's home is the middle of what the trace leaves of the view.
  int h = s.trace <= w ? (w - s.trace) / 2 : 0;
  long long a = scale_by_factor(w - h - m, t), b = scale_by_factor(h + m, t);
  if (fine) a *= 2, b *= 2;
  const long long r = static_cast<long long>(s.fill) - 1;
  const long long p = fine ? 0 : s.reserve;
  const long long l = r - p - a;
  long long c;
  if (l < b) {
    // Little data: the cursor lies where x lies in the samples held.
    h = 0;
    long long d = r - p > 0 ? r - p : r;
    if (d <= 0) d = 1;  // one sample or none held
    const long long n = static_cast<long long>(x) * (w - m) / d;
    c = scale_by_factor(static_cast<int>(std::clamp<long long>(-n, -0x3fffffffLL, 0x3fffffffLL)), t);
  } else if (x > l) {
    c = l - x;
    if (fine) c /= 2;
  } else if (x - s.newest < b) {
    // Near the newest data: a file's end, not the zeros after it.
    c = b - (x - s.newest);
    if (fine) c /= 2;
  } else {
    c = 0;
  }
  const long long col = w - h - m + unscale_by_factor(static_cast<int>(std::clamp<long long>(c, -0x3fffffffLL, 0x3fffffffLL)), t);
  out.column = static_cast<int>(std::clamp<long long>(col, 2, w - 3));
  out.offset = scale_by_factor(w - out.column - m, t);
  return out;
}

int waveform_follow_cursor(int x, int fine, int keep) {
  const waveform_cursor_place p =
      waveform_cursor_for(x, fine, keep, waveform_state.cursor_column, current_waveform_span());
  waveform_state.cursor_column = p.column;
  waveform_state.cursor_offset = p.offset;
  return p.offset;
}

void waveform_scroll_to(int a, int keep, int press) {
  const waveform_span s = current_waveform_span();
  waveform_state.offset = clamp_waveform_offset(align_waveform_offset(a, s), s);
  // A running drag keeps its column: the pointer is still there.
  const int repeat = scroll_repeat_active();
  spectro_follow_sample(waveform_state.offset + waveform_follow_cursor(waveform_state.offset, 0, keep || repeat));
  // The drag goes on over the samples scrolled in.
  if (repeat) now_selecting(MotionNotify, 0, waveform_state.offset + waveform_state.cursor_offset, 0, 0);
  needle_follows_waveform(press);
}

void waveform_select_at(int event, int extend, int offset, int column) {
  const waveform_span s = current_waveform_span();
  waveform_state.offset = std::max(align_waveform_offset(offset, s), 0);
  const int t = s.timebase;
  waveform_state.cursor_offset = std::max(scale_by_factor(s.width - column - s.margin, t), 0);
  const int p = waveform_state.offset + waveform_state.cursor_offset;
  spectro_follow_sample(p);
  now_selecting(event, 0, p, extend, 1);
}

void waveform_set_position(int x, int press) {
  const waveform_span s = current_waveform_span();
  waveform_state.cursor_offset = 0;
  spectro_follow_sample(x);
  const int c = waveform_follow_cursor(x, 1, 0);
  waveform_state.offset = clamp_waveform_offset(align_waveform_offset(x, s) - c, s);
  needle_follows_waveform(press);
}

void spectro_follow_sample(int x) {
  int g = spectro_time.cursor_y;
  const int a = spectro_follow_offset(x, geometry.slide_size, history_span_lines, spectro_visible_lines(),
                                      spectro_visible_rows(), zoom_now(), &g);
  spectro_time.cursor_y = g;
  spectro_time.scroll_offset = clamp_scroll_offset(a);
}

int manage_scrolling_display(int value, scroll_axis axis, scroll_reason reason) {
  const int r_code = static_cast<int>(reason);
  const bool spectrogram = axis == scroll_axis::spectrogram;
  // History of 0 or 1 line: nothing to browse.
  if (history_lines <= 1 && reason != scroll_reason::refresh && reason != scroll_reason::refresh_no_band) return 0;
  int offset = spectro_time.scroll_offset;
  bool selecting = false;
  if (spectrogram) {
    switch (reason) {
      case scroll_reason::scroll_to:
      case scroll_reason::drag:
      case scroll_reason::key:
        spectro_scroll_to(clamp_scroll_offset(value), 0, reason == scroll_reason::drag);
        break;
      case scroll_reason::keep_cursor:
        // A zoom with the pointer on no row (in the panel, or gone from the
        // window from there) turned about the position's row: it stays.
        if (spectro_pointer_names_row(spectro_time.cursor_y))
          spectro_scroll_to(clamp_scroll_offset(value), 1, 0);
        else
          spectro_time.scroll_offset = clamp_scroll_offset(value);
        break;
      case scroll_reason::select_press:
      case scroll_reason::select_extend:
        spectro_select_at(value, reason == scroll_reason::select_extend, offset, spectro_time.cursor_y, 1);
        selecting = true;
        break;
      case scroll_reason::refresh:
      case scroll_reason::refresh_no_band: refresh_selection_in_place(offset, true); break;
      default: break;
    }
  } else {
    // The waveform view's own position; the spectrogram follows it.
    switch (reason) {
      case scroll_reason::scroll_to:
      case scroll_reason::drag:
      case scroll_reason::key: waveform_scroll_to(value, 0, reason == scroll_reason::drag); break;
      case scroll_reason::keep_cursor: waveform_scroll_to(value, 1, 0); break;
      case scroll_reason::select_press:
      case scroll_reason::select_extend:
        waveform_select_at(value, reason == scroll_reason::select_extend, waveform_state.offset,
                           waveform_state.cursor_column);
        break;
      case scroll_reason::follow_position:
      case scroll_reason::deck_released:
      case scroll_reason::deck_dragged: waveform_set_position(value, reason == scroll_reason::deck_dragged); break;
      case scroll_reason::refresh:
      case scroll_reason::refresh_no_band: refresh_selection_in_place(offset, false); break;
      default: break;
    }
  }
  // Every move but a selection event or a refresh leaves LOCK.
  const bool keeps_lock = r_code >= 4 && r_code <= (spectrogram ? 7 : 6);
  if (!keeps_lock) unlock_selection();

  if (spectro_debug() && waveform_state.shown) {
    const long long limit = static_cast<long long>(sample_rings.ring_fill) -
                            static_cast<long long>(waveform_state.width) * waveform_state.timebase - 1;
    if (waveform_state.offset > limit)
      std::fprintf(stderr, "manage_scrolling_display sv %d > %lld, %d - 1 - %d * %d\n", waveform_state.offset, limit,
                   sample_rings.ring_fill, waveform_state.width, waveform_state.timebase);
  }

  // The common position and its ring index; the readout cache goes.
  const int q = reason == scroll_reason::follow_position ? value
                                                         : waveform_state.offset + waveform_state.cursor_offset;
  const int p = ring_index_of(q);
  invalidate_measure_cache();
  if (p != spectro_time.last_panel_position) {
    // A long operation owns the mappings' buffers: the position is taken
    // up again by the next move after it.
    const bool busy = progress_active() != 0;
    spectro_time.last_panel_position = busy ? -1 : p;
    if (!busy) analyse_position(p);
  } else if (spectro_panel_shown() && !recording) {
    spectro_cursor_readout(1);
  }
  waveform_state.redraw = 1;

  int result = 0;
  if (selecting) {
    // The band is drawn by the selection step.
  } else if (spectro.spectrogram_on) {
    const bool in_place = reason == scroll_reason::refresh || reason == scroll_reason::refresh_no_band;
    const int target = spectrogram ? spectro_time.scroll_offset : clamp_scroll_offset(spectro_time.scroll_offset);
    const bool moved = target != spectro_time.last_offset;
    redraw_rows(target, in_place);
    result = moved ? 1 : 0;
  }
  if (waveform_state.shown && waveform_state.visible && !recording) {
    window_links.waveform_update_hscroll();
    window_links.waveform_draw(1);
  }
  // The rulers and the time scroll bar follow before the next wait.
  mark_changed(view_state::time_position);
  // The deck shows the position as soon as it moves, a selection gesture's
  // (the pointer over the rows while paused) too: else it lags until a refresh.
  if (!recording) window_links.show_play_deck_position(q, r_code);
  if (playing && !play_needle.on &&
      (reason == scroll_reason::scroll_to || reason == scroll_reason::select_press ||
       reason == scroll_reason::deck_released || reason == scroll_reason::key))
    seek_play_position(q);
  return result;
}

void force_display_refresh() {
  if (!paused) return;
  // The panel and the waveform are taken again where they are.
  spectro_time.last_panel_position = -1;
  waveform_state.last_position = -1;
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

void show_loaded_file_end() {
  center_cursor();
  // A position analysed before its samples came is analysed again now.
  if (analysed_before_samples) spectro_time.last_panel_position = -1;
  if (const int end = spectro_file_end_offset(); end != spectro_time.scroll_offset) {
    spectro_time.scroll_offset = end;
    request_visible_lines();
  }
  manage_scrolling_display(static_cast<int>(scroll_reason::refresh), scroll_axis::spectrogram, scroll_reason::refresh);
}

namespace {

unsigned long last_scroll_key_time = 0;
bool scroll_key_seen = false;

}  // namespace

int accept_scroll_key_time(unsigned long time) {
  // Held keys repeat faster than a redraw: at most one step per 15 ms. An
  // event without a time (CurrentTime, sent by another client) is taken.
  if (time == 0) return 1;
  if (scroll_key_seen && time - last_scroll_key_time < 15) return 0;
  scroll_key_seen = true;
  last_scroll_key_time = time;
  return 1;
}

int scroll_key_offset(unsigned long keysym, int axis, int offset, int step, int page, int maximum, int newest) {
  const bool spectrogram = axis == zoom_axis_spectrogram;
  long long v = offset;
  switch (keysym) {
    case XK_Home: v = maximum; break;
    case XK_End: v = newest; break;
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
  // Towards the newest end no key passes the offset End goes to; from
  // beyond it none goes further.
  if (v < offset && v < newest) v = std::min(newest, offset);
  if (v > maximum) v = maximum;
  if (v < 0) v = 0;
  return static_cast<int>(v);
}

int scroll_by_key(const XEvent* event, int axis, KeySym keysym, int count) {
  if (recording) return 0;
  // A key event alone names its key.
  if (keysym == 0 && event != nullptr && (event->type == KeyPress || event->type == KeyRelease)) {
    XKeyEvent copy = event->xkey;
    keysym = XLookupKeysym(&copy, 0);
  }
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
  if (history_lines <= 1) return 1;
  int step, page, maximum, offset, newest = 0;
  if (axis == zoom_axis_spectrogram) {
    const int z = spectro.time_zoom == 0 ? 1 : spectro.time_zoom;
    step = z >= 1 ? scale_by_factor(16, z) : std::max(16 / -z, 1);
    page = std::max(spectro_visible_lines(), 1);
    maximum = std::max(history_span_lines - page - 1, 0);
    offset = spectro_time.scroll_offset;
    // A file's end, not the zeros its history holds after it.
    newest = spectro_file_end_offset();
  } else {
    const int t = waveform_state.timebase == 0 ? 1 : waveform_state.timebase;
    step = std::max(scale_by_factor(geometry.slide_size, t) / 2, 1);
    page = std::max(scale_by_factor(waveform_state.width, t), 1);
    maximum = std::max(sample_rings.ring_fill - page - 1, 0);
    offset = waveform_state.offset;
  }
  const long long total = static_cast<long long>(step) * count;
  step = total > 0x3fffffff ? 0x3fffffff : static_cast<int>(total);
  const int v = scroll_key_offset(keysym, axis, offset, step, page, maximum, newest);
  if (v >= 0 && v != offset)
    manage_scrolling_display(v, axis == zoom_axis_spectrogram ? scroll_axis::spectrogram : scroll_axis::waveform,
                             scroll_reason::key);
  return 1;
}

// ---- selection and key entry points ----

namespace {

// The selection event at sample distance p under the cursor row, the
// waveform view following it.
int spectro_select_sample(int event, int extend, int offset, int row, int show) {
  const int r = request_display_rows();
  if (r <= 0 || !spectro.spectrogram_on) return 0;
  const int g = std::clamp(row, 0, r - 1);
  const int p = row_sample_offset(offset, r - g, spectro.time_zoom, r);
  if (scroll_repeat_active()) {
    // During auto-repeat the waveform keeps the cursor offset of the drag.
    waveform_state.offset = std::max(p - waveform_state.cursor_offset, 0);
  } else {
    // The waveform's cursor is placed for the sample at its present
    // timebase, as for a scroll: an offset kept from another column or
    // timebase would put the two cursors on different samples.
    const int c = waveform_follow_cursor(p, 1, 0);
    waveform_state.offset = clamp_waveform_offset(p - c, current_waveform_span());
  }
  now_selecting(event, 1, waveform_state.offset + waveform_state.cursor_offset, extend, show);
  return r;
}

}  // namespace

void spectro_select_at(int event, int extend, int offset, int row, int show) {
  const int r = spectro_select_sample(event, extend, offset, row, show);
  if (r > 0) draw_spectro_selection_band(spectro_time.cursor_y, r);
}

namespace {

// Auto-repeat while a selection drag is held beyond the view's edge.
struct scroll_repeat_state {
  int on = 0;
  KeySym key = 0;
  XtIntervalId timer = 0;
};
scroll_repeat_state scroll_repeat;

void scroll_repeat_tick(XtPointer, XtIntervalId*) {
  scroll_repeat.timer = 0;
  if (!scroll_repeat.on) return;
  {
    // The scroll redraws; nothing may reallocate under it.
    busy_scope busy;
    const int axis = scroll_repeat.key == XK_Left || scroll_repeat.key == XK_Right ? zoom_axis_waveform
                                                                                    : zoom_axis_spectrogram;
    erase_selection_length_tag(axis);
    scroll_by_key(nullptr, axis, scroll_repeat.key, 1);
    show_selection_length_tag(axis);
  }
  if (scroll_repeat.on && app_context != nullptr)
    scroll_repeat.timer = XtAppAddTimeOut(app_context, 15, scroll_repeat_tick, nullptr);
}

}  // namespace

int scroll_repeat_active() { return scroll_repeat.on; }

void start_scroll_repeat(KeySym keysym) {
  scroll_repeat.key = keysym;
  if (scroll_repeat.on) return;
  scroll_repeat.on = 1;
  if (app_context != nullptr && scroll_repeat.timer == 0)
    scroll_repeat.timer = XtAppAddTimeOut(app_context, 15, scroll_repeat_tick, nullptr);
}

void stop_scroll_repeat() {
  scroll_repeat.on = 0;
  if (scroll_repeat.timer != 0) XtRemoveTimeOut(scroll_repeat.timer);
  scroll_repeat.timer = 0;
}

void select_all() {
  if (!paused || selection_model.button_held || history_span_lines <= 1) return;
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
  // Both views show the whole change: the waveform band from scratch, the
  // spectrogram drawn again where it is, the cursor row where it was.
  selection_display.wave_full = 1;
  spectro_time.full_redraw = 1;
  manage_scrolling_display(static_cast<int>(scroll_reason::refresh), scroll_axis::spectrogram,
                           scroll_reason::refresh_no_band);
  spectro_selection_on();
  mark_changed(view_state::selection);
}

void use_selection_slot(int n, int play) {
  if (n < 1 || n > selection_memories) return;
  const int previous = selection_model.slot;
  if (recording) {
    const int v = live_mark_value(sample_rings.ring_write_pos);
    if (previous != n - 1) mark_selection_slot(previous, v, 0, 1);
    selection_model.slot = n - 1;
    mark_selection_slot(n - 1, v, 1, 1);
  } else if (playing) {
    // Playing, only a memory holding a selection is taken.
    selection_model.slot = n - 1;
    int a = 0, b = 0;
    if (get_selection(&a, &b) != 1) {
      selection_model.slot = previous;
      return;
    }
    if (play_effects.loop && play) {
      if (play_needle.on)
        set_play_range(0);
      else
        start_play();
    }
  } else {
    spectro_selection_off();
    selection_model.slot = n - 1;
    resync_selection_state();
    int a = 0, b = 0;
    if (paused && get_selection(&a, &b) == 1) {
      spectro_selection_on();
      // A memory holding a selection brings its far end into view.
      spectro_time.last_panel_position = -1;
      waveform_state.last_position = -1;
      manage_scrolling_display(std::max(a, b), scroll_axis::waveform, scroll_reason::follow_position);
    } else {
      // Nothing selected: the band and the cursor line drawn again in place.
      if (paused) manage_scrolling_display(static_cast<int>(scroll_reason::refresh), scroll_axis::spectrogram,
                                           scroll_reason::refresh);
      spectro_selection_on();
    }
  }
  if (window_links.play_deck_shown()) window_links.show_selection_slot(shown_selection_slot(recording));
  mark_changed(view_state::selection);
  window_links.waveform_update_title();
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
