// Spectrogram history rows and point batches: workers sort each quantised
// line's pixels by colour into their mapping's batches; the main thread draws
// each batch with one point request into the history pixmap (or the line
// staging pixmap). Also the row clear, the channel-group helpers and the
// peak-hold values of the spectrum panel.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>

inline constexpr int point_batch_points = 1024;
inline constexpr int point_batch_words = 2 + point_batch_points;  // colour, count, points
inline constexpr int point_batch_count = 512;
inline constexpr int point_flush_points = 131072;
// Points that may sit unflushed in one mapping's batches: every colour may
// hold one partly filled batch (128), the rest are full, so this many points
// always fit in the storage. Room for the lines a full set of line batches
// keeps in flight at 1024 pixels, so batches seldom wait for a drain.
inline constexpr int point_batch_room = (point_batch_count - 128) * point_batch_points;

// The drawing targets of a flush or row clear are in engine/geometry.h.

struct point_batch {
  uint32_t color;
  uint32_t count;
  XPoint points[point_batch_points];
};
static_assert(sizeof(point_batch) == point_batch_words * 4);

struct point_batch_set {
  GC* gc_table = nullptr;   // 128 GCs of the mapping's colour map
  int batches_used = 0;
  int points_left = point_flush_points;
  int points_reserved = 0;  // points of submitted lines not yet flushed
  int pending_target = 0;   // target of the points held (main thread)
  int points_held = 0;      // points in the batches now
  int points_lost = 0;      // points refused for want of room (never expected)
  long long points_flushed = 0;  // points drawn (or emptied) by flushes so far
  point_batch* current[128] = {};
  point_batch* storage = nullptr;  // point_batch_count batches
  std::mutex lock;          // workers add, the main thread draws
};

extern point_batch_set point_batches[9];

// ---- point batches ----

// Empty batches, points_left 131072; allocates the storage on first use.
// Main thread, no job of the mapping in flight.
void reset_point_batches(int mapping);
// Before submitting a line of n pixels of mapping m: 1 when it fits among the
// points already submitted and not flushed (reserves it), 0 when the caller
// must first drain the pipeline and flush the mapping. Main thread.
int reserve_point_batches(int mapping, int n);
// Adds the line (one colour index 0..127 per pixel) at columns x0.. of row y
// to the mapping's batches. Returns 1 when a flush is requested. Never writes
// past the storage: points that do not fit are dropped and counted. Worker
// threads; takes the mapping's batch lock.
int batch_line_points(int mapping, const uint8_t* line, int n, int x0, int y);
// One XDrawPoints per used batch into the target, in the order taken; then
// empty. Main thread.
void flush_point_batches(int mapping, int target);
void flush_all_point_batches();
// drain_pipeline, then flush_all_point_batches.
void wait_and_flush_lines();
// Main thread, before a line of up to width pixels per mapping is submitted:
// reserves room for it in every active mapping's batches (when one is full,
// waits for the jobs in flight and flushes it first; likewise when the held
// points belong to the other pixmap), then clears the row.
// Has the signature of a row clear, so the pipeline can call it as one.
void prepare_history_line(int width, int row, int target);

// The drawable of a target code (0 when it does not exist).
Drawable history_target_drawable(int target);

// ---- clearing a new picture ----

// A new whole-file history is not cleared at once: the server touches every
// page of a picture of tens of megabytes to clear it, and the load's round
// trips before decoding would each wait for that. Rows [0, first_rows) are
// cleared now; the rest when the load calls finish_history_clear, just before
// it waits for its own pages, so that both go on together. A row drawn
// before then (through clear_history_row) first clears a band up to and past
// it.
void defer_history_clear(Drawable picture, int width, int height, int first_rows);
// Clears every row not yet cleared (safe at any time: those rows hold no
// line yet) and flushes the request. Main thread.
void finish_history_clear();
// First row not yet cleared, or -1 when nothing is deferred (tests).
int history_clear_front();
// Before a history row is drawn by other means than clear_history_row: the
// deferred clear first reaches a band up to and past it.
void clear_history_ahead_of(int row);

// ---- rows ----

// Background over columns 0..width-1 of the row in the target, and the
// separator points of every active group that starts past column 2.
void clear_history_row(int width, int row, int target);
void draw_cursor_row_line(int row, int offscreen);
void draw_spectro_separators();
void xor_fill_group_rows(int first_row, int count);

// ---- channel groups ----

// channel_groups and panel_length are in engine/geometry.h.

// With recount: a group is active when an active mapping belongs to it.
// Number of active groups; none makes group A active and gives 1 with
// force, else 0.
int count_active_groups(int recount, int force);
int widest_group_width();
int is_last_active_group(int group);

// ---- peak hold ----

inline constexpr int peak_values = 2048;
struct peak_state {
  int16_t values[3][peak_values];
  int decay = 8;  // dB per second, 0 holds
  int reload = 0, step = 0, countdown = 0;
};
extern peak_state peaks;

void reset_peak_hold();
// frames per second from lines per second and the jump step.
void set_peak_decay_step(double lines_per_second, int jump_step);
// The peak hold's decay from the display settings, then its step.
void sync_peak_decay(double lines_per_second, int jump_step);
int next_peak_decay();
// Sinks every value of the active groups by amount, held at 32767.
void apply_peak_decay(int amount);
// Keeps the smaller of the held value and p for column i of group g.
void update_peak_hold(int group, int column, int p);
