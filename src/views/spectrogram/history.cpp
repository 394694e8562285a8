/*
 * Stages spectrogram pixels as X point batches, kept per input mapping and per colour index 0 to
 * 127, then draws them into the history pixmap or the line staging pixmap. prepare_history_line
 * reserves room for a row in each active mapping, settling or draining earlier work when the
 * target changes or room runs out, and then clears that row. Workers add points through
 * batch_line_points under each set's lock, and flush_point_batches draws and empties the batches.
 * The clear of a new picture can be deferred and done in bands just ahead of the row being drawn.
 * The file also draws separators and cursor rows, counts the active channel groups and keeps a
 * peak hold that decays a set amount per line.
 */
#include "views/spectrogram/history.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/buffer_pixmaps.h"
#include "core/display_handles.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/history_rows.h"
#include "core/display_settings.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "engine/geometry.h"

point_batch_set point_batches[9];
peak_state peaks;

namespace {

bool mapping_ok(int m) { return m >= 0 && m < input_mapping_max; }

// Empties the batches; the caller holds the lock (or no worker runs).
void empty_batches(point_batch_set& b) {
  for (int c = 0; c < 128; ++c) b.current[c] = nullptr;
  b.batches_used = 0;
  b.points_left = point_flush_points;
}

bool mapping_is_active(int m) {
  // A mapping takes part only when it is both enabled and active.
  return input_mappings[m].enabled && input_mappings[m].active;
}

Drawable window_drawable() {
  // A non-positive handle is read as no window and returns 0, which the drawing functions below
  // treat as nothing to draw.
  return spectro_window.spectro_drawable > 0 ? static_cast<Drawable>(spectro_window.spectro_drawable) : 0;
}

}  // namespace

void reset_point_batches(int mapping) {
  if (!mapping_ok(mapping)) return;
  point_batch_set& b = point_batches[mapping];
  // Storage is allocated once, then emptied and all counters are zeroed under the set's lock.
  std::lock_guard<std::mutex> hold(b.lock);
  if (b.storage == nullptr) {
    // Plain malloc: storage lives until the process ends, like the
    // mapping buffers; a failure leaves the mapping drawing nothing.
    b.storage = static_cast<point_batch*>(std::malloc(sizeof(point_batch) * point_batch_count));
  }
  empty_batches(b);
  b.points_held = 0;
  b.points_reserved = 0;
  b.points_lost = 0;
  b.points_flushed = 0;
  b.pending_target = 0;
}

int reserve_point_batches(int mapping, int n) {
  // An invalid mapping or a non-positive count reports success without reserving anything.
  if (!mapping_ok(mapping) || n <= 0) return 1;
  point_batch_set& b = point_batches[mapping];
  // When nothing is reserved, any count is accepted, even one above point_batch_room, so a single
  // row always fits after a full settle.
  if (b.points_reserved > 0 && b.points_reserved + n > point_batch_room) return 0;
  b.points_reserved += n;
  return 1;
}

// Each pixel joins the open batch of its colour, and a new batch is taken from storage when that
// one is full. Pixels with no batch left are counted as lost. Returns 1 when the flush countdown
// reaches zero or anything was lost, so the caller flushes.
int batch_line_points(int mapping, const uint8_t* line, int n, int x0, int y) {
  if (!mapping_ok(mapping) || line == nullptr || n <= 0) return 0;
  point_batch_set& b = point_batches[mapping];
  std::lock_guard<std::mutex> hold(b.lock);
  const short row = static_cast<short>(y);
  int lost = 0;
  for (int i = 0; i < n; ++i) {
    // Colours above 127 are clamped into the 128-entry tables.
    const int c = line[i] > 127 ? 127 : line[i];
    point_batch* batch = b.current[c];
    if (batch == nullptr || batch->count >= point_batch_points) {
      if (b.storage == nullptr || b.batches_used >= point_batch_count) {
        ++lost;  // no room: never write past the storage
        continue;
      }
      batch = &b.storage[b.batches_used++];
      batch->color = static_cast<uint32_t>(c);
      batch->count = 0;
      b.current[c] = batch;
    }
    // Coordinates are narrowed to short, as XPoint stores them.
    XPoint& p = batch->points[batch->count++];
    p.x = static_cast<short>(x0 + i);
    p.y = row;
  }
  b.points_lost += lost;
  b.points_held += n - lost;
  // The countdown drops by every pixel, lost ones included.
  b.points_left -= n;
  return b.points_left <= 0 || lost > 0;
}

Drawable history_target_drawable(int target) {
  // The live and plain history targets both draw into history_pixmap; any other value returns 0,
  // which makes a flush discard its points.
  switch (target) {
    case target_history:
    case target_history_live:
      return history_pixmap;
    case target_line_tmp:
      return line_tmp_pixmap;
    default:
      return 0;
  }
}

void flush_point_batches(int mapping, int target) {
  if (!mapping_ok(mapping)) return;
  point_batch_set& b = point_batches[mapping];
  std::lock_guard<std::mutex> hold(b.lock);
  Display* d = the_display;
  const Drawable to = history_target_drawable(target);
  if (d != nullptr && to != 0 && b.gc_table != nullptr && b.storage != nullptr) {
    // Marks the history as drawn by the server before any points land in it.
    if (to == history_pixmap && b.batches_used > 0) history_drawn_by_server(false);
    for (int k = 0; k < b.batches_used; ++k) {
      point_batch& batch = b.storage[k];
      // The mask keeps the index inside the 128-entry GC table.
      GC gc = b.gc_table[batch.color & 127];
      if (gc == nullptr || batch.count == 0) continue;  // a refused GC draws nothing
      XDrawPoints(d, to, gc, batch.points, static_cast<int>(batch.count), CoordModeOrigin);
    }
  }
  // The points are counted as flushed and released from the reservation even when nothing could be
  // drawn, so the batches are always emptied.
  b.points_flushed += b.points_held;
  b.points_reserved -= b.points_held;
  if (b.points_reserved < 0) b.points_reserved = 0;
  b.points_held = 0;
  empty_batches(b);
}

void flush_all_point_batches() {
  for (int m = 0; m < input_mapping_max; ++m) {
    // Only active mappings are drawn, but every set's reservation is zeroed.
    if (m < input_mapping_count && mapping_is_active(m)) flush_point_batches(m, target_history_live);
    // No job is in flight here: nothing submitted is still unbatched.
    point_batches[m].points_reserved = 0;
  }
}

void wait_and_flush_lines() {
  // Waits for the pipeline's jobs before drawing the line rows, so no row is drawn while a job
  // still writes it.
  drain_pipeline();
  flush_all_line_rows();
}

namespace {

// Waits for the jobs in flight and draws mapping m's points where they
// belong; every reservation is then settled by the points it brought.
void settle_and_flush(int m) {
  // After the drain every submitted line has been batched, so each reservation becomes exactly
  // what is held. The flush then subtracts that amount, which leaves mapping m at 0 and lets its
  // next reservation succeed.
  drain_pipeline();
  for (point_batch_set& b : point_batches) {
    std::lock_guard<std::mutex> hold(b.lock);
    b.points_reserved = b.points_held;
  }
  const int held = point_batches[m].pending_target;
  // Mapping m's points go to the target they were batched for, or to the live history when none
  // was recorded.
  flush_point_batches(m, held != 0 ? held : target_history_live);
}

}  // namespace

void prepare_history_line(int width, int row, int target) {
  // Points of the staging pixmap and of the history never share batches.
  const int kind = target == target_line_tmp ? target_line_tmp : target_history_live;
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m) {
    if (!mapping_is_active(m)) continue;
    point_batch_set& b = point_batches[m];
    // Points still reserved for the other target are drawn there first, so a switch never mixes
    // history and staging points.
    if (b.points_reserved > 0 && b.pending_target != 0 && b.pending_target != kind) settle_and_flush(m);
    b.pending_target = kind;
    if (reserve_point_batches(m, width)) continue;
    // Drawing what the workers have batched so far usually makes room; only
    // when the lines still in flight hold too much is the pipeline drained.
    flush_point_batches(m, kind);
    if (reserve_point_batches(m, width)) continue;
    // Reached only when the flush freed too little; after settling the reservation is 0, so this
    // last reservation always succeeds.
    settle_and_flush(m);
    reserve_point_batches(m, width);
  }
  // The row is cleared after every mapping has its room.
  clear_history_row(width, row, target);
}

// ---- clearing a new picture ----

namespace {

struct deferred_clear {
  Drawable picture = 0;
  int width = 0, height = 0;
  // Rows below front are cleared; front -1 means no clear is pending.
  int front = -1;  // rows [front, height) not yet cleared; -1 none
};
deferred_clear pending_clear;

// Rows cleared per request ahead of the drawing: a megabyte at 1024 pixels.
constexpr int clear_band_rows = 256;

// Clears rows [front, end), with end capped at the height. front advances even when the picture is
// no longer the history pixmap and nothing is drawn, and reaching the height ends the pending
// clear.
void clear_picture_rows(int end) {
  deferred_clear& c = pending_clear;
  if (c.front < 0) return;
  if (end > c.height) end = c.height;
  if (end <= c.front) return;
  // The same fill as a whole-picture clear, over these rows only.
  if (the_display != nullptr && c.picture != 0 && c.picture == history_pixmap) {
    history_drawn_by_server(false);
    spectro_clear_pixmap_rows(c.picture, c.width, c.front, end - c.front);
  }
  c.front = end;
  if (c.front >= c.height) c.front = -1;
}

}  // namespace

void defer_history_clear(Drawable picture, int width, int height, int first_rows) {
  // A new picture in shared memory is all zeros already: when that is the
  // background, the server need not touch a page of it.
  if (shared_history().id == picture && spectro_clear_pixel_is_zero(picture)) {
    pending_clear = deferred_clear{};
    return;
  }
  // Clears the first first_rows rows at once; 0 or less clears nothing yet and leaves it all to
  // the drawing.
  pending_clear = deferred_clear{picture, width, height, 0};
  clear_picture_rows(first_rows > 0 ? first_rows : 0);
}

void finish_history_clear() {
  if (pending_clear.front < 0) return;
  // Clears every remaining row in one request.
  clear_picture_rows(pending_clear.height);
  // Sent now, so the server works on it while this thread goes on.
  if (the_display != nullptr) XFlush(the_display);
}

int history_clear_front() {
  // A replaced picture has nothing deferred.
  if (pending_clear.picture != history_pixmap) pending_clear.front = -1;
  return pending_clear.front;
}

void clear_history_ahead_of(int row) {
  // A row at or past front clears up to 256 rows beyond it: with front 256 and row 300, rows 256
  // to 555 are cleared.
  if (history_clear_front() >= 0 && row >= pending_clear.front) clear_picture_rows(row + clear_band_rows);
}

// ---- rows ----

void clear_history_row(int width, int row, int target) {
  Display* d = the_display;
  const Drawable to = history_target_drawable(target);
  GC bg = program_colors.background_gc;
  if (d == nullptr || to == 0 || bg == nullptr || width <= 0) return;
  // Deferred rows are cleared up to and past this row first, so a later band never wipes a row
  // already drawn.
  if (to == history_pixmap) {
    clear_history_ahead_of(row);
    history_drawn_by_server(false);
  }
  XDrawLine(d, to, bg, 0, row, width - 1, row);
  GC fg = program_colors.foreground_gc;
  // For each active group starting past column 2, a foreground separator point at two pixels
  // before its start and a background gap pixel just before it.
  for (const channel_group& g : channel_groups) {
    if (!g.active || g.pixmap_start <= 2) continue;
    if (fg != nullptr) XDrawPoint(d, to, fg, g.pixmap_start - 2, row);
    XDrawPoint(d, to, bg, g.pixmap_start - 1, row);
  }
}

void draw_cursor_row_line(int row, int offscreen) {
  Display* d = the_display;
  GC gc = program_colors.xor_band_gc;
  // offscreen draws into the scratch pixmap instead of the window; there is one segment per active
  // group of positive width.
  Drawable to = offscreen ? scratch_pixmaps.pixmap : window_drawable();
  if (d == nullptr || gc == nullptr || to == 0) return;
  XSegment segs[3];
  int n = 0;
  for (const channel_group& g : channel_groups) {
    if (!g.active || g.width <= 0) continue;
    segs[n++] = {static_cast<short>(g.window_start), static_cast<short>(row),
                 static_cast<short>(g.window_start + g.width - 1), static_cast<short>(row)};
  }
  if (n > 0) XDrawSegments(d, to, gc, segs, n);
}

void draw_spectro_separators() {
  Display* d = the_display;
  GC gc = program_colors.foreground_gc;
  Drawable to = window_drawable();
  if (d == nullptr || gc == nullptr || to == 0) return;
  const int w = spectro_window.width, h = spectro_window.height;
  XSegment segs[4];
  int n = 0;
  // The divider: the row below the spectrogram, above the spectrum panel.
  const int rows = history_view.rows;
  // The divider is drawn only when both views are on and the row lies inside the window.
  if (spectro.spectrum_on && spectro.spectrogram_on && rows > 0 && rows < h && w > 0)
    segs[n++] = {0, static_cast<short>(rows), static_cast<short>(w - 1), static_cast<short>(rows)};
  for (const channel_group& g : channel_groups) {
    if (!g.active || g.window_start <= 2) continue;
    const short x = static_cast<short>(g.window_start - 2);
    // A vertical separator two pixels left of each active group that starts past column 2.
    segs[n++] = {x, 0, x, static_cast<short>(h > 0 ? h - 1 : 0)};
  }
  if (n > 0) XDrawSegments(d, to, gc, segs, n);
}

void xor_fill_group_rows(int first_row, int count) {
  Display* d = the_display;
  GC gc = program_colors.xor_band_gc;
  Drawable to = window_drawable();
  if (d == nullptr || gc == nullptr || to == 0 || count <= 0) return;
  // One rectangle over the rows of each active group of positive width.
  for (const channel_group& g : channel_groups)
    if (g.active && g.width > 0)
      XFillRectangle(d, to, gc, g.window_start, first_row, static_cast<unsigned>(g.width),
                     static_cast<unsigned>(count));
}

// ---- channel groups ----

int count_active_groups(int recount, int force) {
  // A recount rebuilds the flags from the active mappings' channel_group values and ignores values
  // outside 0 to 2.
  if (recount) {
    for (int g = 0; g < 3; ++g) channel_groups[g].active = 0;
    for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m) {
      int g = input_mappings[m].channel_group;
      if (mapping_is_active(m) && g >= 0 && g < 3) channel_groups[g].active = 1;
    }
  }
  int n = 0;
  for (const channel_group& g : channel_groups) n += g.active ? 1 : 0;
  // With no active group, group 0 is still marked active, but 0 is returned unless force asks for
  // 1.
  if (n == 0) {
    channel_groups[0].active = 1;
    return force ? 1 : 0;
  }
  return n;
}

int widest_group_width() {
  int w = 0;
  for (const channel_group& g : channel_groups)
    if (g.active && g.width > w) w = g.width;
  return w;
}

int is_last_active_group(int group) {
  // Only the groups after the given one are checked; the given group's own flag is not.
  for (int g = group + 1; g < 3; ++g)
    if (g >= 0 && channel_groups[g].active) return 0;
  return 1;
}

// ---- peak hold ----

void reset_peak_hold() {
  for (int g = 0; g < 3; ++g)
    if (channel_groups[g].active)
      for (int16_t& v : peaks.values[g]) v = peak_values;
}

void sync_peak_decay(double lines_per_second, int jump_step) {
  const float d = spectro.peak_decay;
  // The decay setting is truncated to an int; values of 0 or less, or of 1e6 or more, turn decay
  // off.
  peaks.decay = d > 0.0f && d < 1e6f ? static_cast<int>(d) : 0;
  set_peak_decay_step(lines_per_second, jump_step);
}

void set_peak_decay_step(double lines_per_second, int jump_step) {
  if (jump_step < 1) jump_step = 1;
  // f is the number of lines per jump, rounded and at least 1. With 50 and jump 1: decay 10 gives
  // reload 5 and step 1, one unit every fifth line; decay 200 gives reload 0 and step 4, four
  // units every line.
  int f = static_cast<int>(std::rint(lines_per_second / jump_step));
  if (f < 1) f = 1;
  const int decay = peaks.decay;
  if (decay > 0 && decay < f) {
    peaks.reload = f / decay;
    peaks.step = 1;
  } else {
    peaks.reload = 0;
    peaks.step = decay > 0 ? decay / f : 0;
  }
  // The next call to next_peak_decay reloads at once and returns a step.
  peaks.countdown = 0;
}

int next_peak_decay() {
  // With reload 5, the calls return step, 0, 0, 0, 0, then step again; with reload 0 or 1, every
  // call returns step.
  if (peaks.countdown > 1) {
    --peaks.countdown;
    return 0;
  }
  peaks.countdown = peaks.reload;
  return peaks.step;
}

void apply_peak_decay(int amount) {
  // Decay of 0 or less leaves the held values as they are.
  if (amount <= 0) return;
  for (int g = 0; g < 3; ++g) {
    if (!channel_groups[g].active) continue;
    for (int16_t& v : peaks.values[g]) {
      const int next = v + amount;
      v = static_cast<int16_t>(next > 32767 ? 32767 : next);  // held, never wraps negative
    }
  }
}

void update_peak_hold(int group, int column, int p) {
  // Out-of-range groups and columns are ignored, and p is clamped to 0 to 32767 before it is
  // compared.
  if (group < 0 || group >= 3 || column < 0 || column >= peak_values) return;
  if (p < 0) p = 0;
  if (p > 32767) p = 32767;
  int16_t& v = peaks.values[group][column];
  if (p < v) v = static_cast<int16_t>(p);
}
