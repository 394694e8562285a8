/*
 * Hz zoom adapts pixels already drawn, so the picture changes at once. For each active channel
 * group, a column map from compress_column_map or expand_column_map is applied in place with
 * one-column copies and background fills. shift_band then moves the group's columns for the new
 * first column. Both entry points act on the history ring's visible rows (one or two bands, since
 * the ring wraps) when not paused and without backing store. They act on the window drawable
 * unless window_follows_history leaves it to the next scroll.
 */
#include "views/spectrogram/hz_zoom.h"

#include <X11/Xlib.h>

#include <algorithm>

#include "core/buffer_pixmaps.h"
#include "core/buffers.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/spectro_geometry.h"
#include "views/spectrogram/spectro_widgets.h"
#include "views/spectrogram/stats.h"
#include "engine/geometry.h"
#include "core/run_mode.h"

namespace {

// Upper bound on a group's width and the size of zoom_band's static column map;
// group_width_in_window clamps to it, so src is never overrun.
constexpr int max_columns = 2048;

// A band of rows of one drawable.
struct row_band {
  Drawable drawable = 0;
  int top = 0, rows = 0;
};

void fill_columns(const row_band& b, int x, int n) {
  GC gc = program_colors.background_gc;
  if (gc == nullptr || n <= 0) return;
  XFillRectangle(the_display, b.drawable, gc, x, b.top, static_cast<unsigned>(n), static_cast<unsigned>(b.rows));
}

void copy_column(const row_band& b, int from, int to) {
  GC gc = program_colors.background_gc;
  if (gc == nullptr) return;
  XCopyArea(the_display, b.drawable, b.drawable, gc, from, b.top, 1, static_cast<unsigned>(b.rows), to, b.top);
}

// Applies a column map to the group starting at f; ascending when every
// source lies at or right of its destination, else descending.
void apply_column_map(const row_band& b, int f, int w, const int* src, bool ascending) {
  // Each column is read before it is overwritten only in this order: compress sources lie at or
  // right of d, expand sources at or left of it. Columns that map to themselves are skipped.
  for (int k = 0; k < w; ++k) {
    const int d = ascending ? k : w - 1 - k;
    if (src[d] == d) continue;
    if (src[d] < 0)
      fill_columns(b, f + d, 1);
    else
      copy_column(b, f + src[d], f + d);
  }
}

// Width of group g cut to end within the drawing width.
int group_width_in_window(const channel_group& g) {
  return std::clamp(std::min(g.width, spectro_window.width - g.window_start), 0, max_columns);
}

// Each group shifts only within its own columns, so pixels never cross into a neighbour; with
// abs(n) >= w the copy is skipped and the whole group is filled. Example n = -3, w = 10: columns
// f+3..f+9 move to f..f+6 and f+7..f+9 are filled.
void shift_band(const row_band& b, int n) {
  GC gc = program_colors.background_gc;
  if (gc == nullptr || n == 0 || b.rows <= 0) return;
  for (const channel_group& g : channel_groups) {
    if (!g.active) continue;
    const int f = g.window_start, w = group_width_in_window(g);
    if (w <= 0) continue;
    const int m = std::min(std::abs(n), w);
    if (n < 0) {
      if (m < w)
        XCopyArea(the_display, b.drawable, b.drawable, gc, f + m, b.top, static_cast<unsigned>(w - m),
                  static_cast<unsigned>(b.rows), f, b.top);
      fill_columns(b, f + w - m, m);
    } else {
      if (m < w)
        XCopyArea(the_display, b.drawable, b.drawable, gc, f, b.top, static_cast<unsigned>(w - m),
                  static_cast<unsigned>(b.rows), f + m, b.top);
      fill_columns(b, f, m);
    }
  }
}

// r is the integer quotient of the larger factor by the smaller. Compressing maps first and then
// shifts by old_first/r - new_first. Expanding shifts first by old_first - new_first/r and then
// maps. src is static and reused by every call.
void zoom_band(const row_band& b, int old_first, int new_first, int old_k, int new_k) {
  static int src[max_columns];
  if (b.drawable == 0 || b.rows <= 0) return;
  if (new_k > old_k) {
    const int r = new_k / old_k;
    for (const channel_group& g : channel_groups) {
      if (!g.active) continue;
      const int w = group_width_in_window(g);
      if (w <= 1) continue;
      compress_column_map(w, r, src);
      apply_column_map(b, g.window_start, w, src, true);
    }
    shift_band(b, old_first / r - new_first);
  } else {
    const int r = old_k / new_k;
    shift_band(b, old_first - new_first / r);
    for (const channel_group& g : channel_groups) {
      if (!g.active) continue;
      const int w = group_width_in_window(g);
      if (w <= 1) continue;
      expand_column_map(w, r, src);
      apply_column_map(b, g.window_start, w, src, false);
    }
  }
}

// The history rows that the window shows, as one or two bands of the ring.
int history_bands(row_band* out) {
  const int rows = spectro_geom.spectrogram_rows;
  if (history_pixmap == 0 || history_lines <= 0 || rows <= 0) return 0;
  const int n = std::min(rows, history_lines);
  const int first = current_history_line - n;
  if (first >= 0) {
    out[0] = {history_pixmap, first, n};
    return 1;
  }
  out[0] = {history_pixmap, first + history_lines, -first};
  out[1] = {history_pixmap, 0, current_history_line};
  return out[1].rows > 0 ? 2 : 1;
}

// The window's part is left to the next scroll when the display keeps up,
// and only when the history rows it scrolls in were adapted.
bool window_follows_history() { return !paused && !spectro_window.backing_store_on && stats_shown.video_fps >= 20; }

}  // namespace

// Example w = 5, r = 2: src = 0, 2, 4, -1, -1. The product is taken as long long so a large r
// cannot overflow; r below 1 counts as 1.
int compress_column_map(int w, int r, int* src) {
  if (w <= 0) return 0;
  r = std::max(r, 1);
  for (int d = 0; d < w; ++d) {
    const long long s = static_cast<long long>(d) * r;
    src[d] = s < w ? static_cast<int>(s) : -1;
  }
  return w;
}

// Fills from the right, r destinations per source from (w-1)/r down to 1; columns left over at the
// left keep their own. Example w = 5, r = 2: src = 0, 1, 1, 2, 2.
int expand_column_map(int w, int r, int* src) {
  if (w <= 0) return 0;
  r = std::max(r, 1);
  for (int d = 0; d < w; ++d) src[d] = d;
  int d = w - 1;
  for (int s = (w - 1) / r; s >= 1 && d > 0; --s)
    for (int k = 0; k < r && d > 0; ++k) src[d--] = s;
  return w;
}

void shift_group_columns(int n) {
  if (n == 0 || the_display == nullptr) return;
  row_band bands[2];
  // History rows are adapted only when not paused and without backing store; the window is adapted
  // separately unless it follows them.
  if (!paused && !spectro_window.backing_store_on) {
    const int count = history_bands(bands);
    for (int i = 0; i < count; ++i) shift_band(bands[i], n);
  }
  if (spectro_window.spectro_drawable > 0 && !window_follows_history())
    shift_band({static_cast<Drawable>(spectro_window.spectro_drawable), 0, spectro_geom.spectrogram_rows}, n);
}

void zoom_group_columns(int old_first, int new_first, int old_k, int new_k) {
  if (!spectro.spectrogram_on || old_k == new_k || old_k <= 0 || new_k <= 0 || the_display == nullptr) return;
  if (!paused && !spectro_window.backing_store_on) {
    row_band bands[2];
    const int count = history_bands(bands);
    for (int i = 0; i < count; ++i) zoom_band(bands[i], old_first, new_first, old_k, new_k);
  }
  if (spectro_window.spectro_drawable > 0 && !window_follows_history())
    zoom_band({static_cast<Drawable>(spectro_window.spectro_drawable), 0, spectro_geom.spectrogram_rows}, old_first,
              new_first, old_k, new_k);
}
