#include "views/spectrogram/history_blit.h"

#include <X11/Intrinsic.h>

#include <cstdio>

#include <unistd.h>

#include "core/buffer_pixmaps.h"
#include "core/buffers.h"
#include "core/clock.h"
#include "core/display_handles.h"
#include "core/options.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/selection_display.h"
#include "views/spectrogram/spectro_mouse.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/geometry.h"
#include "engine/sample_fetch.h"
#include "files/audio_file.h"
#include "core/screen.h"

// ---- display blit ----

namespace {

// history_view's size wins when positive, else the window's; view_width below does the same.
int view_rows() {
  return history_view.rows > 0 ? history_view.rows : spectro_window.height;
}

int view_width() {
  return history_view.width > 0 ? history_view.width : spectro_window.width;
}

Drawable spectro_target() {
  return spectro_window.spectro_drawable > 0 ? static_cast<Drawable>(spectro_window.spectro_drawable) : 0;
}

bool blit_ready() {
  // A notice in place of the data, or the spectrogram switched off: no row
  // is drawn over it.
  if (spectro_window.notice_shown || !spectro.spectrogram_on) return false;
  // Every copy here needs a display, the history pixmap, the window drawable, the background GC
  // and at least one line; without them the caller's request is dropped silently.
  return the_display != nullptr && history_pixmap != 0 && spectro_target() != 0 &&
         program_colors.background_gc != nullptr && history_lines > 0;
}

void copy_row(int line, int row, int width) {
  XCopyArea(the_display, history_pixmap, spectro_target(), program_colors.background_gc, 0, line,
            static_cast<unsigned>(width), 1, 0, row);
}

// Row copies gathered into one request per run of adjacent rows showing
// adjacent lines.
struct row_run {
  // line and row start the run, count is its length, and width is set by the caller before the
  // first add.
  int line = 0, row = 0, count = 0, width = 0;
  void add(int l, int r) {
    if (count > 0 && l == line + count && r == row + count) {
      ++count;
      return;
    }
    send();
    line = l;
    row = r;
    count = 1;
  }
  // count goes back to 0, so the final send after a loop sends only the last run, and a second
  // send does nothing.
  void send() {
    if (count > 0)
      XCopyArea(the_display, history_pixmap, spectro_target(), program_colors.background_gc, 0, line,
                static_cast<unsigned>(width), static_cast<unsigned>(count), 0, row);
    count = 0;
  }
};

}  // namespace

void blit_history_row(int row_op, int row, int display_row) {
  if (!blit_ready() || display_row < 0 || row < 0) return;
  // Any op other than 1 or 3 leaves from at 0, so nothing is copied.
  Pixmap from = row_op == 1 ? history_pixmap : row_op == 3 ? line_tmp_pixmap : 0;
  if (from == 0) return;
  XCopyArea(the_display, from, spectro_target(), program_colors.background_gc, 0, row,
            static_cast<unsigned>(view_width()), 1, 0, display_row);
  // A row under the selection band or the time-cursor line shows inverted.
  if (spectro_row_highlighted(display_row)) draw_cursor_row_line(display_row, 0);
}

// d is the movement in lines turned into rows: zoom above 1 divides (lines per row), a negative
// zoom multiplies by -zoom (rows per line). E.g. remembered 100, new 140, zoom 2: d = -20.
int scroll_history_view(int* position, int* first_row, int* rows, int width, int zoom, int /*band*/) {
  long long d = static_cast<long long>(history_view.remembered_position) - *position;
  if (zoom > 1) d /= zoom;
  else if (zoom <= 0) d *= -static_cast<long long>(zoom);
  history_view.remembered_position = *position;
  history_view.remembered_zoom = zoom;
  const int all = *rows;
  // A requested full refresh is taken once: every row is drawn from row 0.
  if (history_view.full_refresh) {
    history_view.full_refresh = 0;
    *first_row = 0;
    return *rows = all;
  }
  if (d == 0) {
    *first_row = -1;
    return 0;
  }
  const bool can_copy = history_view.window_copy && blit_ready() && width > 0 && all > 0;
  // Position grew: rows move up by -d and the bottom -d rows are left to draw. E.g. all 400, d
  // -20: rows 20..399 go to 0..379, first_row 380, 20 returned.
  if (can_copy && d < 0 && -d < all) {
    const int up = static_cast<int>(-d);
    XCopyArea(the_display, spectro_target(), spectro_target(), program_colors.background_gc, 0, up,
              static_cast<unsigned>(width), static_cast<unsigned>(all - up), 0, 0);
    // With zoom 2 that example advances position by 2 * 380 = 760 lines, to the line of row 380;
    // at negative zoom position is left alone.
    if (zoom > 0) *position += zoom * (static_cast<int>(d) + all);
    *first_row = all - up;
    return *rows = up;
  }
  // Position shrank: rows move down by d and the top d rows are left to draw.
  if (can_copy && d > 0 && d < all) {
    const int down = static_cast<int>(d);
    XCopyArea(the_display, spectro_target(), spectro_target(), program_colors.background_gc, 0, 0,
              static_cast<unsigned>(width), static_cast<unsigned>(all - down), 0, down);
    *first_row = 0;
    return *rows = down;
  }
  *first_row = 0;
  return *rows = all;
}

void copy_history_rows(int first_line, int first_row, int count, int z) {
  if (!blit_ready() || count <= 0) return;
  if (z < 1) z = 1;
  row_run run;
  run.width = view_width();
  // A negative first line counts from the ring's end; still below 0 it becomes 0.
  long long line = first_line;
  if (line < 0) line += history_lines;
  if (line < 0) line = 0;
  for (int i = 0; i < count; ++i) {
    // Past the end the line jumps to 0 instead of wrapping by the remainder; e.g. 1000 lines,
    // first 998, z 2 gives 998, 0, 2, 4.
    if (line >= history_lines) line = 0;  // rows after the wrap start over at line 0
    run.add(static_cast<int>(line), first_row + i);
    line += z;
  }
  run.send();
}

void copy_history_rows_requested(int first_line, int first_row, int count, int z) {
  if (!blit_ready() || count <= 0) return;
  const row_request_tables& t = row_requests;
  // While a file loads, a row waiting for samples that have not come shows
  // its line as it is (cleared), not the spectrum of a line before it.
  if (t.request == nullptr || audio_file_loading()) {
    copy_history_rows(first_line, first_row, count, z);
    return;
  }
  if (z < 1) z = 1;
  row_run run;
  run.width = view_width();
  long long line = first_line < 0 ? first_line + history_lines : first_line;
  if (line < 0) line = 0;
  for (int i = 0; i < count; ++i) {
    if (line >= history_lines) line = 0;
    const int row = first_row + i;
    // A row waits when the request table covers it with a request of 0 or more; skipping it also
    // breaks the run there, and the placeholder pass fills it afterwards.
    const bool waiting = row >= 0 && row < t.rows && t.request[row] >= 0;
    if (!waiting) run.add(static_cast<int>(line), row);
    line += z;
  }
  run.send();
  copy_history_rows_placeholder(first_row, count);
}

void copy_history_rows_placeholder(int first_row, int count) {
  const row_request_tables& t = row_requests;
  if (!blit_ready() || t.request == nullptr || count <= 0 || audio_file_loading()) return;
  const int width = view_width();
  const Drawable to = spectro_target();
  GC gc = program_colors.background_gc;
  // previous bounds the downward search, so a waiting row never takes a line at or below the line
  // requested by the waiting row before it.
  int previous = 1;  // the requested line of the previous waiting row
  int source = 0;    // the last line copied as a placeholder
  int last_row = -1;
  // Only at negative zoom: with t.zoom -3 each line fills 3 rows, so up to 2 rows above a waiting
  // row that are marked in t.copy take the same pixels.
  const int spread = t.zoom <= 0 ? -t.zoom - 1 : 0;
  for (int row = first_row < 0 ? 0 : first_row; row < first_row + count && row < t.rows; ++row) {
    const int s = t.request[row];
    if (s < 0 || s >= history_lines) continue;
    // Nearest drawn line from s down to the previous waiting row's line.
    for (int l = s; l >= previous; --l) {
      if (t.drawn == nullptr || t.drawn[l]) {
        source = l;
        break;
      }
    }
    previous = s;
    copy_row(source, row, width);
    last_row = row;
    // At a fractional zoom-in the rows above that still take a copy.
    for (int k = 1; k <= spread && row - k >= 0; ++k)
      if (t.copy != nullptr && t.copy[row - k])
        XCopyArea(the_display, to, to, gc, 0, row, static_cast<unsigned>(width), 1, 0, row - k);
  }
  // Marked rows below the last placeholder repeat that placeholder's row.
  if (spread > 0 && last_row >= 0 && t.copy != nullptr)
    for (int row = last_row + 1; row < t.rows; ++row)
      if (t.copy[row])
        XCopyArea(the_display, to, to, gc, 0, last_row, static_cast<unsigned>(width), 1, 0, row);
}

void blit_history_rows_zoomed(int first_line, int first_row, int end_row, int width,
                              int rows_per_line) {
  if (!blit_ready() || end_row <= first_row) return;
  if (rows_per_line < 1) rows_per_line = 1;
  // Callers without the view's width pass 0: a copy 0 wide would leave the
  // rows showing what they showed before.
  if (width <= 0) width = view_width();
  int line = first_line < 0 ? first_line + history_lines : first_line;
  if (line < 0 || line >= history_lines) line = 0;
  int r = 0;
  for (int row = first_row; row < end_row; ++row, ++r) {
    int l = line + r / rows_per_line;
    // Resetting r with line keeps the repeat count correct after the wrap.
    if (l >= history_lines) {  // across the wrap the count restarts with line 0
      line = 0;
      r = 0;
      l = 0;
    }
    copy_row(l, row, width);
  }
}

void scroll_in_new_lines(int n) {
  if (!blit_ready() || n <= 0 || !spectro_window.visible) return;
  const int rows = view_rows();
  if (rows <= 3) return;
  const int width = view_width();
  GC gc = program_colors.background_gc;
  const Drawable to = spectro_target();
  // An overlay drawn over the rows would move with them.
  if (n < rows && history_view.window_copy && !spectro_mouse.overlay_active) {
    XCopyArea(the_display, to, to, gc, 0, n, static_cast<unsigned>(width),
              static_cast<unsigned>(rows - n), 0, 0);
  } else {
    n = rows;
  }
  // The n newest lines end just before current_history_line; first below 0 means the older ones
  // sit at the ring's end.
  int first = current_history_line - n;
  const int first_row = rows - n;
  if (first < 0) {
    // Older piece from the end of the pixmap, then the rest from line 0.
    const int older = -first;
    const int start = history_lines - older;
    const int copied = std::min(older, n);
    // A negative start means the ring is shorter than the older piece; that piece is then not
    // copied.
    if (start >= 0)
      XCopyArea(the_display, history_pixmap, to, gc, 0, start, static_cast<unsigned>(width),
                static_cast<unsigned>(copied), 0, first_row);
    if (n - copied > 0)
      XCopyArea(the_display, history_pixmap, to, gc, 0, 0, static_cast<unsigned>(width),
                static_cast<unsigned>(n - copied), 0, first_row + copied);
  } else {
    XCopyArea(the_display, history_pixmap, to, gc, 0, first, static_cast<unsigned>(width),
              static_cast<unsigned>(n), 0, first_row);
  }
}

void clear_missing_rows(int a, int z) {
  if (!blit_ready() || !spectro_window.visible) return;
  const int rows = view_rows();
  if (rows <= 3) return;
  if (z == 0) z = 1;
  long long d;
  if (z >= 1) {
    // d is minus the count of top rows before line a. E.g. z 1, current 500, a 0, 600 rows: d =
    // -100, so 100 rows are filled; z below 0 means -z rows per line.
    d = (static_cast<long long>(current_history_line) - a - static_cast<long long>(rows) * z) / z;
  } else {
    d = (static_cast<long long>(current_history_line) - a - (rows - z - 1) / (-z)) * (-z);
  }
  // Nothing to fill when every row has a line, or when the gap covers the whole window.
  if (d >= 0 || -d >= rows) return;
  XFillRectangle(the_display, spectro_target(), program_colors.background_gc, 0, 0,
                 static_cast<unsigned>(view_width()), static_cast<unsigned>(-d));
}

void xslip_marker_received(Widget, XtPointer, XEvent* e, Boolean*) {
  if (!pacing_message_arrived(e)) return;
  if (!settings_resources.debugjitter) return;
  const long now = debug_timer_us(0);
  // A negative last time marks the first marker, whose change is printed as 0.
  const long change = spectro_mouse.last_jitter_us < 0 ? 0 : now - static_cast<long>(spectro_mouse.last_jitter_us);
  std::fprintf(stderr, "%7ld us %+7ld us\n", now, change);
  spectro_mouse.last_jitter_us = now;
}

namespace {

// Client messages are not selected by any mask: the drawing area sees them
// only through a non-maskable handler.
void pacing_marker_handler(Widget w, XtPointer client, XEvent* event, Boolean* continue_dispatch) {
  xslip_marker_received(w, client, event, continue_dispatch);
}

// Our markers carry the process id: a client message of the same type from
// another client is not one of ours.
long marker_cookie() { return static_cast<long>(getpid()); }

Widget pacing_widget = nullptr;

void watch_pacing_markers() {
  Widget w = spectro_window.drawing_area;
  // Adds the handler once per drawing area; pacing_widget remembers which one has it.
  if (w == nullptr || w == pacing_widget) return;
  // A former drawing area may be gone already: its handler went with it.
  XtAddEventHandler(w, NoEventMask, True, pacing_marker_handler, nullptr);
  pacing_widget = w;
}

}  // namespace

void send_xslip_marker() {
  if (root_window_mode || the_display == nullptr || spectro_target() == 0) return;
  // The atom is interned on the first marker and reused by pacing_message_arrived.
  if (display_pacing.ping_atom == 0)
    display_pacing.ping_atom = XInternAtom(the_display, "_X_PING", False);
  watch_pacing_markers();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = spectro_target();
  e.xclient.message_type = display_pacing.ping_atom;
  e.xclient.format = 32;
  e.xclient.data.l[0] = marker_cookie();
  // Only a marker the library accepted is counted in flight.
  if (XSendEvent(the_display, spectro_target(), False, NoEventMask, &e) != 0)
    ++display_pacing.markers_in_flight;
}

int pacing_message_arrived(const XEvent* event) {
  if (event == nullptr || event->type != ClientMessage) return 0;
  if (display_pacing.ping_atom == 0 || event->xclient.message_type != display_pacing.ping_atom)
    return 0;
  // The cookie check drops same-typed messages from other clients; the in-flight count never goes
  // below 0.
  if (event->xclient.format != 32 || event->xclient.data.l[0] != marker_cookie()) return 0;
  if (display_pacing.markers_in_flight > 0) --display_pacing.markers_in_flight;
  return 1;
}

void flush_display() {
  if (settings_resources.debugcadence)
    std::fprintf(stderr, "%3d js %3d xpc %3d cadence\n", geometry.jump_step,
                 display_pacing.markers_in_flight, display_pacing.lines_pending);
  // The marker goes out before the flush, so it reaches the server behind this frame's drawing.
  send_xslip_marker();
  ++display_pacing.frames;
  display_pacing.lines_pending = 0;
  if (the_display != nullptr) XFlush(the_display);
}

// The row above takes the place of a row the beam walk has already passed.
void duplicate_display_row(int row) {
  const Drawable to = spectro_window.spectro_drawable > 0 ? static_cast<Drawable>(spectro_window.spectro_drawable) : 0;
  // Row 0 has no row above it to copy.
  if (row <= 0 || the_display == nullptr || to == 0 || program_colors.background_gc == nullptr) return;
  const int width = history_view.width > 0 ? history_view.width : spectro_window.width;
  if (width <= 0) return;
  XCopyArea(the_display, to, to, program_colors.background_gc, 0, row - 1, static_cast<unsigned>(width), 1, 0, row);
}

void copy_display_row(int from, int to) {
  // Copying a row onto itself would change nothing, so it is skipped.
  if (from == to || from < 0 || to < 0 || !blit_ready()) return;
  XCopyArea(the_display, spectro_target(), spectro_target(), program_colors.background_gc, 0, from,
            static_cast<unsigned>(view_width()), 1, 0, to);
}

void clear_display_row(int row) {
  const Drawable to = spectro_window.spectro_drawable > 0 ? static_cast<Drawable>(spectro_window.spectro_drawable) : 0;
  if (row < 0 || the_display == nullptr || to == 0 || program_colors.background_gc == nullptr) return;
  const int width = history_view.width > 0 ? history_view.width : spectro_window.width;
  if (width > 0) XFillRectangle(the_display, to, program_colors.background_gc, 0, row, static_cast<unsigned>(width), 1);
}
