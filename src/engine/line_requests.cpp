// Browse-mode line requests and the full recompute of the spectrogram.
#include "engine/line_requests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/buffers.h"
#include "engine/history_sizing.h"
#include "core/shortcuts.h"
#include "core/display_settings.h"
#include "core/options.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_consumers.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "core/input_source.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/current_file.h"

line_request_state line_requests;
void (*line_request_submit)(int, int, int, int, int) = get_line_;

namespace {

line_request_state& lr = line_requests;
// Debug: rows computed for the request tables since their last row was drawn.
int requested_rows_computed = 0;

int lines_in_history() { return std::clamp(history_lines, 0, request_lines_max); }

int time_zoom() { return spectro.time_zoom == 0 ? 1 : spectro.time_zoom; }

int fold_line(long long s) {
  const int n = lines_in_history();
  if (n <= 0) return 0;
  s %= n;
  if (s < 0) s += n;
  return static_cast<int>(s);
}

// A loaded file's samples lie at ring positions [T, T + F), T the transform
// size at load; around them the rings hold zeros the file does not have. A
// window reaching into them would show the file starting or stopping in
// the middle of the window: broadband splatter the file does not contain.
// So a line shows the file only when its whole window lies on the file's
// samples; the line whose slide passes the last sample is computed at the
// last full window, and every other line shows the background. A file
// shorter than one window has the one window that ends at its last sample.
struct file_window_ends {
  bool on = false;
  long long first = 0, last = 0;  // window end positions that lie on the file
};

file_window_ends file_windows() {
  file_window_ends f;
  if (input_kind != input_kind_file || current_file_path[0] == 0 || sample_rings.ring_wrap_end != 0) return f;
  const int t = sample_rings.load_fft_size;
  if (t <= 0) return f;
  const long long end = static_cast<long long>(sample_rings.ring_write_pos) - t - sample_rings.load_padding;
  if (end <= t) return f;
  f.on = true;
  f.last = end;
  f.first = std::min<long long>(static_cast<long long>(t) + window_length(), end);
  return f;
}

// Whether history line s shows the file; *position becomes where its window
// ends (unchanged when no file is loaded).
bool line_shows_file(const file_window_ends& f, int* position) {
  if (!f.on) return true;
  const long long p = *position;
  const int slide = std::max(geometry.slide_size, 1);
  if (p < f.first || p - slide >= f.last) return false;
  if (p > f.last) *position = static_cast<int>(f.last);
  return true;
}

// The rows of lines outside the file hold the background, computed.
void mark_lines_outside_file(int count, bool clear_rows) {
  const file_window_ends f = file_windows();
  if (!f.on) return;
  const int width = history_line_pixels;
  for (int s = 0; s < count; ++s) {
    int p = history_line_position(s);
    if (line_shows_file(f, &p)) continue;
    line_requests.computed[s] = 1;
    line_requests.drawn[s] = 1;
    if (clear_rows) engine_hooks.clear_history_row(width, s, target_history);
  }
}

// The row copies of the blit read the tables through row_requests.
void publish_tables() {
  row_requests.request = lr.request;
  row_requests.copy = lr.copy_waiting;
  row_requests.drawn = lr.drawn;
  row_requests.rows = lr.request_count;
  row_requests.zoom = time_zoom();
}

void empty_tables() {
  lr.request_next = lr.request_count = 0;
  lr.copy_next = lr.copy_count = 0;
  std::fill(std::begin(lr.request), std::end(lr.request), -1);
  std::fill(std::begin(lr.copy), std::end(lr.copy), -1);
  std::fill(std::begin(lr.copy_waiting), std::end(lr.copy_waiting), 0);
}

// The position of row j (1 .. a - 1) of a line's a rows, past the line's
// position base: j a-ths of a slide, rounded down once. A step rounded first
// would drift from that by up to j samples, and a 2x zoom step, which keeps
// old row j at new row 2 j, would show other positions than a redraw at the
// new zoom computes. A slide shorter than a (never zoomed to) steps by
// samples. Past the ring's end it wraps to its start.
long long between_line_position(long long base, int j, int a) {
  const int slide = geometry.slide_size;
  const long long p = base + (slide >= a ? static_cast<long long>(j) * slide / a : j);
  const long long wrap = sample_rings.ring_wrap_end != 0 ? sample_rings.ring_wrap_end : sample_rings.ring_size;
  return wrap > 0 && p >= wrap ? p - wrap : p;
}

// One entry per display row: row i shows line first + i z (z lines per row).
// Rows that would reach further back than the history holds request
// nothing; neither do lines already computed. At a zoom-in (a = -z rows per
// line) row k a shows line first + k, and with copies the rows between take
// positions j a-ths of a slide past that line's position.
void fill_request_table(int first_line, int z, int with_copies) {
  const int rows = request_display_rows();
  const int n = lines_in_history();
  empty_tables();
  lr.request_count = rows;
  if (n <= 0) return;
  if (z >= 1) {
    for (int i = 0; i < rows; ++i) {
      if (static_cast<long long>(rows - i) * z > n) continue;
      const int s = fold_line(static_cast<long long>(first_line) + static_cast<long long>(i) * z);
      lr.request[i] = lr.computed[s] ? -1 : s;
    }
    return;
  }
  const int a = -z;
  const int lines = (rows + a - 1) / a;
  for (int k = 0; k < lines; ++k) {
    if (lines - k > n) continue;
    const int s = fold_line(static_cast<long long>(first_line) + k);
    lr.request[k * a] = lr.computed[s] ? -1 : s;
    if (!with_copies) continue;
    const long long base = history_line_position(s);
    for (int j = 1; j < a && k * a + j < rows; ++j) {
      const long long p = between_line_position(base, j, a);
      lr.copy[k * a + j] = static_cast<int>(p);
      lr.copy_waiting[k * a + j] = 1;
    }
  }
  lr.copy_count = with_copies ? rows : 0;
}

// A zoom-in scroll moved the window's rows by shift rows (down > 0): the
// pending copy entries move with their rows, so what is still to compute
// stays with the row that shows it.
void shift_copy_table(int shift, int rows) {
  if (shift > 0) {
    for (int row = rows - 1; row >= 0; --row) {
      const int src = row - shift;
      lr.copy[row] = src >= 0 ? lr.copy[src] : -1;
      lr.copy_waiting[row] = src >= 0 ? lr.copy_waiting[src] : 0;
    }
  } else if (shift < 0) {
    for (int row = 0; row < rows; ++row) {
      const int src = row - shift;
      lr.copy[row] = src < rows ? lr.copy[src] : -1;
      lr.copy_waiting[row] = src < rows ? lr.copy_waiting[src] : 0;
    }
  }
}

// At a zoom-in of a rows per line with first_line on row 0: the rows
// first_row .. first_row + count - 1 get fresh positions (they were drawn
// from the history as placeholders); every line row whose line is not
// computed requests it. Rows outside keep their (shifted) entries.
void refill_uncovered_rows(int a, int first_line, int first_row, int count, int shift) {
  const int rows = request_display_rows();
  const int n = lines_in_history();
  if (a < 2 || n <= 0) return;
  shift_copy_table(shift, rows);
  lr.request_next = lr.copy_next = 0;
  lr.request_count = lr.copy_count = rows;
  std::fill(std::begin(lr.request), std::end(lr.request), -1);
  const int lines = (rows + a - 1) / a;
  const int end = std::min(first_row + count, rows);
  for (int k = 0; k < lines; ++k) {
    const int line_row = k * a;
    if (lines - k > n) {
      for (int j = 0; j < a && line_row + j < rows; ++j) {
        lr.copy[line_row + j] = -1;
        lr.copy_waiting[line_row + j] = 0;
      }
      continue;
    }
    const int s = fold_line(static_cast<long long>(first_line) + k);
    lr.request[line_row] = lr.computed[s] ? -1 : s;
    lr.copy[line_row] = -1;
    lr.copy_waiting[line_row] = 0;
    const long long base = history_line_position(s);
    for (int j = 1; j < a && line_row + j < rows; ++j) {
      const int row = line_row + j;
      if (row < first_row || row >= end) continue;
      const long long p = between_line_position(base, j, a);
      lr.copy[row] = static_cast<int>(p);
      lr.copy_waiting[row] = 1;
    }
  }
}

// First history line of the visible rows at offset o (possibly negative).
long long visible_first_line(int o) {
  const int z = time_zoom();
  const int rows = request_display_rows();
  if (z >= 1) {
    long long t = static_cast<long long>(current_history_line) - o - static_cast<long long>(z) * rows;
    if (z >= 2) t -= ((t % z) + z) % z;
    return t;
  }
  return static_cast<long long>(current_history_line) - o - (rows + -z - 1) / -z;
}

void check_line_bounds(int s, int row, int position) {
  if (!settings_resources.debug) return;
  const int rows = request_display_rows();
  if (s < -1 || s >= history_lines || row < -1 || row >= rows || position < 0 ||
      position >= sample_rings.ring_size)
    std::fprintf(stderr, "OOB get_line_(p%d s%d w%d) pl=%d pw=%d ws=%d\n", s, row, position, history_lines,
                 rows, sample_rings.ring_size);
}

// The window calibration leaves the colour scale to its hook, which start-up
// does not set yet: lines quantised with a zero scale would all be full
// colour.
void ensure_color_scale() {
  if (geometry.color_scale[color_scale_magnitude].scale == 0.0f) update_display_scales();
}

void take_request(int i) {
  const int s = lr.request[i];
  lr.request[i] = -1;
  lr.computed[s] = 1;
  lr.drawn[s] = 1;
}

enum : int { pick_none, pick_request, pick_copy, pick_scan };
struct line_pick {
  int kind = pick_none;
  int index = -1;
  int line = -1;
  int row = -1;
  int position = 0;
};

// The next entry of the drift walk without taking it: the two tables in
// display-row order, then the background scan.
line_pick peek_drift_entry() {
  const int n = lines_in_history();
  while (lr.request_next < lr.request_count &&
         (lr.request[lr.request_next] < 0 || lr.request[lr.request_next] >= n))
    ++lr.request_next;
  while (lr.copy_next < lr.copy_count &&
         (lr.copy[lr.copy_next] < 0 || lr.copy[lr.copy_next] >= sample_rings.ring_size))
    ++lr.copy_next;
  const bool request = lr.request_next < lr.request_count;
  const bool copy = lr.copy_next < lr.copy_count;
  line_pick p;
  if (request && (!copy || lr.request_next < lr.copy_next)) {
    p.kind = pick_request;
    p.index = p.row = lr.request_next;
    p.line = lr.request[p.index];
    p.position = history_line_position(p.line);
  } else if (copy) {
    p.kind = pick_copy;
    p.index = p.row = lr.copy_next;
    p.position = lr.copy[p.index];
  } else {
    while (lr.scan_index < n && lr.computed[lr.scan_index]) ++lr.scan_index;
    if (lr.scan_index >= n) return p;
    p.kind = pick_scan;
    p.index = p.line = lr.scan_index;
    p.position = history_line_position(p.line);
  }
  return p;
}

void take_drift_entry(const line_pick& p) {
  if (p.kind == pick_request) {
    take_request(p.index);
    ++lr.request_next;
  } else if (p.kind == pick_copy) {
    lr.copy[p.index] = -1;
    lr.copy_waiting[p.index] = 0;
    ++lr.copy_next;
  } else if (p.kind == pick_scan) {
    lr.computed[p.index] = 1;
    lr.drawn[p.index] = 1;
    ++lr.scan_index;
  }
}

// With a drift beam every line must be reached by walking the beam forward
// one drift slide at a time; the steps short of a line only feed the beam.
int next_line_request_drift(int* history_line, int* display_row, int* position) {
  const line_beam beam = line_consumers.beam();
  const int ds = std::max(beam.slide, 1);
  lr.beam_length = beam.width * ds;
  for (;;) {
    const line_pick p = peek_drift_entry();
    if (p.kind == pick_none) return 0;
    const int target = p.position;
    if (p.kind == pick_copy && target <= lr.walk_position && lr.walk_position - target <= ds) {
      take_drift_entry(p);
      engine_hooks.duplicate_display_row(p.row);
      continue;
    }
    *history_line = -1;
    *display_row = -1;
    if (target < lr.walk_position || static_cast<long long>(target) > static_cast<long long>(lr.walk_position) + lr.beam_length) {
      line_consumers.reset_beam(1, 0);
      lr.walk_position = target - lr.beam_length;
      if (lr.walk_position > 0) line_consumers.set_drift_origin(static_cast<float>(lr.walk_position / ds));
      *position = lr.walk_position;
      return 2;
    }
    lr.walk_position += ds;
    if (lr.walk_position < target) {
      *position = lr.walk_position;
      return 2;
    }
    take_drift_entry(p);
    *history_line = p.line;
    *display_row = p.row;
    *position = target;
    return 1;
  }
}

}  // namespace

bool position_shows_file(int position) {
  int p = position;
  return line_shows_file(file_windows(), &p);
}

int request_display_rows() {
  int rows = history_view.rows > 0 ? history_view.rows : engine_hooks.spectrogram_height();
  return std::clamp(rows, 0, request_rows_max);
}

int history_line_position(int s) {
  const int n = lines_in_history();
  if (n <= 0) return sample_rings.ring_write_pos;
  long long k = (static_cast<long long>(current_history_line) - s - 1) % n;
  if (k < 0) k += n;
  long long p = sample_rings.ring_write_pos - k * geometry.slide_size;
  const long long wrap = sample_rings.ring_wrap_end != 0 ? sample_rings.ring_wrap_end : sample_rings.ring_size;
  if (sample_rings.ring_wrap_end != 0) {
    if (p < 0) p += wrap;
    else if (p > wrap) p -= wrap;
  }
  // Before the first wrap a line further back than the ring holds has no
  // samples: the caller gives its window the place before the first sample.
  return static_cast<int>(std::max<long long>(p, -0x7fffffffLL));
}

int file_end_samples() {
  const file_window_ends f = file_windows();
  if (!f.on) return 0;
  const long long beyond = static_cast<long long>(sample_rings.ring_write_pos) - f.last;
  return beyond > 0 ? static_cast<int>(beyond) : 0;
}

int file_end_lines() { return file_end_samples() / std::max(geometry.slide_size, 1); }

int row_sample_offset(int o, int b, int z, int r) {
  const int q = row_axis_offset(o, b, z, r);
  const file_window_ends f = file_windows();
  if (!f.on) return q;
  // The row whose slide passes the file's last sample shows its last whole
  // transform: the line work computes it there.
  int p = static_cast<int>(std::clamp<long long>(static_cast<long long>(sample_rings.ring_write_pos) - q,
                                                 -0x7fffffffLL, 0x7fffffffLL));
  line_shows_file(f, &p);
  return static_cast<int>(std::clamp<long long>(static_cast<long long>(sample_rings.ring_write_pos) - p,
                                                -0x7fffffffLL, 0x7fffffffLL));
}

int row_axis_offset(int o, int b, int z, int r) {
  const int slide = geometry.slide_size;
  if (z == 1 || z == 0) return slide * (o + b - 1);
  if (z < 0) return slide * (o + (r - z - 1) / -z - 1) - (r - b) * slide / -z;
  const int n = lines_in_history();
  int i = current_history_line - o - b * z;
  i -= ((i % z) + z) % z;
  if (i >= 0 && current_history_line % z != 0) i += z;
  if (i < 0 && n > 0) i += n;
  int d = current_history_line - i - 1;
  if (d < 0) d += n;
  return d * slide;
}

void reset_line_requests(int restart, int full) {
  empty_tables();
  if (restart) lr.scan_index = 0;
  if (full) {
    lr.walk_position = -lr.beam_length - 1;
    std::fill(std::begin(lr.computed), std::end(lr.computed), 1);
  }
  publish_tables();
}

void request_lines(int first_line) {
  engine_hooks.wait_and_flush_lines();
  fill_request_table(fold_line(first_line), time_zoom(), 0);
  publish_tables();
  start_line_work();
}

void refill_line_requests(int zoom_in, int first_line, int mode) {
  // Rows are rebuilt whole whatever moved them: the window copies of the
  // surviving rows are not reused.
  (void)mode;
  engine_hooks.wait_and_flush_lines();
  fill_request_table(fold_line(first_line), zoom_in > 1 ? -zoom_in : 1, 1);
  publish_tables();
  start_line_work();
}

void request_visible_lines() {
  const int z = time_zoom();
  const long long first = visible_first_line(engine_hooks.scroll_offset());
  if (z < 0)
    refill_line_requests(-z, fold_line(first), 1);
  else
    request_lines(fold_line(first));
}

int start_line_work() {
  if (lr.work_proc == 0) lr.work_proc = engine_hooks.add_idle_work(line_work_proc);
  return lr.work_proc != 0 ? 1 : 0;
}

void stop_line_work(int clear_browse_state) {
  if (lr.work_proc != 0) {
    engine_hooks.remove_idle_work(lr.work_proc);
    lr.work_proc = 0;
    engine_hooks.wait_and_flush_lines();
  }
  if (clear_browse_state) lr.browse_state = 0;
}

int next_line_request(int* history_line, int* display_row, int* position) {
  if (line_consumers.beam().width > 1) return next_line_request_drift(history_line, display_row, position);
  const file_window_ends file = file_windows();
  while (lr.request_next < lr.request_count) {
    const int i = lr.request_next++;
    const int s = lr.request[i];
    if (s < 0 || s >= lines_in_history()) continue;
    take_request(i);
    int p = history_line_position(s);
    if (!line_shows_file(file, &p)) {
      engine_hooks.clear_history_row(history_line_pixels, s, target_history);
      if (engine_hooks.blit_row) engine_hooks.blit_row(row_op_history_and_window, s, i);
      continue;
    }
    *history_line = s;
    *display_row = i;
    *position = p;
    return 1;
  }
  while (lr.copy_next < lr.copy_count) {
    const int i = lr.copy_next++;
    int p = lr.copy[i];
    // A table left from rings since replaced holds nothing to compute.
    if (p < 0 || p >= sample_rings.ring_size) continue;
    lr.copy[i] = -1;
    lr.copy_waiting[i] = 0;
    if (!line_shows_file(file, &p)) {
      engine_hooks.clear_display_row(i);
      continue;
    }
    *history_line = -1;
    *display_row = i;
    *position = p;
    return 1;
  }
  const int n = lines_in_history();
  while (lr.scan_index < n) {
    const int s = lr.scan_index++;
    if (lr.computed[s]) continue;
    lr.computed[s] = 1;
    lr.drawn[s] = 1;
    int p = history_line_position(s);
    if (!line_shows_file(file, &p)) {
      engine_hooks.clear_history_row(history_line_pixels, s, target_history);
      continue;
    }
    *history_line = s;
    *display_row = -1;
    *position = p;
    return 1;
  }
  return 0;
}

namespace {

bool visible_requests_left() { return lr.request_next < lr.request_count || lr.copy_next < lr.copy_count; }

// The position of the line before history line s when a load computes it
// before s: not for the oldest line, nor when that line holds no samples
// of the file.
bool line_before(const file_window_ends& file, int s, int* position) {
  if (lines_in_history() <= 1 || s == fold_line(current_history_line)) return false;
  int q = history_line_position(fold_line(static_cast<long long>(s) - 1));
  if (q < 0 && sample_rings.ring_wrap_end == 0) return false;
  if (!line_shows_file(file, &q)) return false;
  *position = q;
  return true;
}

// A "group delay" line shows its phases against the line before it, as a
// load computes the lines one after the other: when the phases held are
// not that line's, it is computed first for its phases alone; a line with
// none before it starts from zeros, as the load's first line does.
void prepare_line_phases(int s) {
  if (s < 0 || line_consumers.beam().width > 1 || !group_delay_runs()) return;
  int q = 0;
  if (line_before(file_windows(), s, &q)) {
    if (line_phases_position() != q) feed_line_phases(q);
  } else if (line_phases_position() != line_phases_zero) {
    engine_hooks.wait_and_flush_lines();
    zero_line_phases();
  }
}

// Rows computed between two sends of the finished ones while a screen is filled.
constexpr int rows_per_send = 64;

// A sample position needed, as the int the callers return (capped).
int clip_position(long long v) { return v > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(v); }

}  // namespace

int line_work_proc() {
  // Nothing while a long operation owns the event pump or the buffers.
  if (engine_hooks.progress_operation_active()) return 0;
  if (busy_depth() > 0) return 0;
  // Browsing only: recording and playback own the rings and the history.
  if (!paused) {
    if (batched_rows_waiting() > 0) engine_hooks.wait_and_flush_lines();
    lr.work_proc = 0;
    return 1;
  }
  const int per_line = std::max(transform_mapping_count, 1);
  const int batch = std::max(geometry.line_batch, 1);
  int previous_line = -2;
  // Rows on the screen are all computed in this round: a drain between
  // rounds would leave the workers idle while the rows are drawn. Finished
  // rows are sent to the server as the round goes on, so that it draws them
  // while the rest are computed.
  int rows_unsent = 0;
  // The background scan gives way to input waiting (a key for another
  // page) after each group of lines a worker takes at once.
  const int scan_group = std::max(line_batch_lines(), 1) * per_line;
  for (int jobs = 0; jobs < batch || visible_requests_left(); jobs += per_line) {
    if (jobs > 0 && jobs % scan_group == 0 && !visible_requests_left() && engine_hooks.input_waiting()) break;
    int s = -1, row = -1, p = 0;
    // Debug: the moment the last requested row reaches the screen.
    const bool requests_left = visible_requests_left();
    const int got = next_line_request(&s, &row, &p);
    const bool last_request = settings_resources.debug && requests_left && !visible_requests_left();
    if (got == 0) {
      engine_hooks.wait_and_flush_lines();
      if (last_request) {
        engine_hooks.sync_display();  // told once the server has drawn them
        std::fprintf(stderr, "requested rows drawn %d computed\n", requested_rows_computed);
        requested_rows_computed = 0;
      }
      if (settings_resources.debug) std::fprintf(stderr, "line work done\n");
      lr.work_proc = 0;
      lr.browse_state = 0;
      lr.lines_filled = -1;
      return 1;
    }
    // Staging rows and history rows never share a flush.
    if (got == 1) {
      if (dsp_threads_running() > 0 && previous_line != -2 && s != previous_line &&
          (s == -1 || previous_line == -1))
        engine_hooks.wait_and_flush_lines();
      previous_line = s;
    }
    if (p < 0 && sample_rings.ring_wrap_end == 0) p = -geometry.transform_size;
    const int draw = got == 1 ? 1 : 0;
    if (draw) prepare_line_phases(s);
    if (draw) check_line_bounds(s, row, p);
    line_request_submit(p, 1, draw, s, row);
    if (row >= 0) ++requested_rows_computed;
    if (row >= 0 && ++rows_unsent >= rows_per_send) {
      if (s >= 0 && batched_rows_waiting() > 0)
        blit_finished_rows();
      else if (engine_hooks.flush_point_batches)
        engine_hooks.flush_point_batches(0, s >= 0 ? target_history : target_line_tmp);
      rows_unsent = 0;
    }
    if (last_request) {
      engine_hooks.wait_and_flush_lines();
      engine_hooks.sync_display();  // told once the server has drawn them
      std::fprintf(stderr, "requested rows drawn %d computed\n", requested_rows_computed);
      requested_rows_computed = 0;
      previous_line = -2;
    }
  }
  // Rows computed in batches reach the window round by round, as single
  // lines would.
  if (batched_rows_waiting() > 0) engine_hooks.wait_and_flush_lines();
  // History rows finished so far go to the server now rather than in one
  // burst at the next drain.
  else if (engine_hooks.flush_point_batches) engine_hooks.flush_point_batches(0, target_history);
  return 0;
}

int visible_lines_requested() { return lr.work_proc != 0 && visible_requests_left() ? 1 : 0; }

void run_line_work_now() {
  const unsigned long id = lr.work_proc;
  if (id == 0) return;
  if (line_work_proc()) engine_hooks.remove_idle_work(id);
}

namespace {
// The next requested row whose line shows samples of the file, passing (and
// clearing) the rows before it that have none; false when none is left.
bool next_file_request(const file_window_ends& file, int lines, int* index, int* line, int* position) {
  while (lr.request_next < lr.request_count) {
    const int i = lr.request_next;
    const int s = lr.request[i];
    if (s < 0 || s >= lines) {
      ++lr.request_next;
      continue;
    }
    int p = history_line_position(s);
    if (!line_shows_file(file, &p)) {
      ++lr.request_next;
      take_request(i);
      engine_hooks.clear_history_row(history_line_pixels, s, target_history);
      if (engine_hooks.blit_row) engine_hooks.blit_row(row_op_history_and_window, s, i);
      continue;
    }
    *index = i;
    *line = s;
    *position = p;
    return true;
  }
  return false;
}
}  // namespace

int complete_line_requests(int limit) {
  // A beam is walked up to each requested line as its samples arrive, as the
  // line work walks it; copies and the scan wait for the line work.
  if (line_consumers.beam().width > 1) {
    for (;;) {
      const line_pick next = peek_drift_entry();
      if (next.kind != pick_request) return -1;
      const long long needed = static_cast<long long>(next.position) + geometry.transform_size;
      if (limit != -1 && needed > limit) return clip_position(needed);
      int s = -1, row = -1, p = 0, got;
      while ((got = next_line_request_drift(&s, &row, &p)) == 2) line_request_submit(p, 1, 0, -1, -1);
      if (got == 0) return -1;
      if (p < 0 && sample_rings.ring_wrap_end == 0) p = -geometry.transform_size;
      line_request_submit(p, 1, 1, s, row);
    }
  }
  const file_window_ends file = file_windows();
  int i = 0, s = 0, p = 0;
  while (next_file_request(file, lines_in_history(), &i, &s, &p)) {
    const long long needed = static_cast<long long>(p) + geometry.transform_size;
    if (limit != -1 && needed > limit) return clip_position(needed);
    ++lr.request_next;
    take_request(i);
    if (p < 0 && sample_rings.ring_wrap_end == 0) p = -geometry.transform_size;
    line_request_submit(p, 0, 1, s, i);
  }
  return -1;
}

int complete_loaded_lines(int limit) {
  if (line_consumers.beam().width > 1) return complete_line_requests(limit);
  const file_window_ends file = file_windows();
  const int n = lines_in_history();
  for (;;) {
    // The next requested row's line, passing those with nothing to compute.
    int request_index = 0, request_line = -1, request_position = 0;
    if (!next_file_request(file, n, &request_index, &request_line, &request_position)) request_line = -1;
    // The scan's next line not yet computed.
    int scan_line = -1, scan_position = 0;
    while (lr.scan_index < n) {
      const int s = lr.scan_index;
      if (lr.computed[s]) {
        ++lr.scan_index;
        continue;
      }
      int p = history_line_position(s);
      if (!line_shows_file(file, &p)) {
        ++lr.scan_index;
        lr.computed[s] = 1;
        lr.drawn[s] = 1;
        engine_hooks.clear_history_row(history_line_pixels, s, target_history);
        continue;
      }
      scan_line = s;
      scan_position = p;
      break;
    }
    if (request_line < 0 && scan_line < 0) return -1;
    // Both run forwards through the file: the one whose window ends first
    // goes first, a request on a tie.
    const bool request = request_line >= 0 && (scan_line < 0 || request_position <= scan_position);
    int p = request ? request_position : scan_position;
    const long long needed = static_cast<long long>(p) + geometry.transform_size;
    if (limit != -1 && needed > limit) return clip_position(needed);
    if (p < 0 && sample_rings.ring_wrap_end == 0) p = -geometry.transform_size;
    if (request) {
      ++lr.request_next;
      take_request(request_index);
      line_request_submit(p, 0, 1, request_line, request_index);
    } else {
      ++lr.scan_index;
      lr.computed[scan_line] = 1;
      lr.drawn[scan_line] = 1;
      line_request_submit(p, 1, 1, scan_line, -1);
    }
  }
}

int request_loaded_lines() {
  if (!paused) return 0;
  const int slide = geometry.slide_size > 0 ? geometry.slide_size : 1;
  const int k = (sample_rings.ring_size - ring_margin_samples) / slide;
  if (settings_resources.debug && k != history_lines)
    std::fprintf(stderr, "pix size load error %d != %d\n", history_lines, k);
  stop_line_work(0);
  ensure_color_scale();
  const int n = lines_in_history();
  const int clear = std::clamp(k, 0, n);
  std::memset(lr.computed, 0, static_cast<size_t>(clear));
  std::memset(lr.drawn, 0, static_cast<size_t>(clear));
  // Lines beyond the file hold no samples.
  if (clear < n) std::memset(lr.computed + clear, 1, static_cast<size_t>(n - clear));
  mark_lines_outside_file(clear, true);
  lr.scan_index = 0;
  fill_request_table(fold_line(visible_first_line(engine_hooks.scroll_offset())), time_zoom(), 0);
  lr.lines_filled = 0;
  lr.browse_state = 1;
  publish_tables();
  return 1;
}

void reload_line_requests() {
  lr.walk_position = -lr.beam_length - 1;
  lr.scan_index = 0;
  lr.request_next = 0;
  lr.copy_next = 0;
  request_loaded_lines();
}

void refresh_spectrogram(int o) {
  const int rows = request_display_rows();
  if (!engine_hooks.spectrogram_visible() || !history_pixmap_made() || rows <= 3) return;
  const int z = time_zoom();
  const long long t = visible_first_line(o);
  if (lr.work_proc != 0) {
    if (z < 0)
      refill_line_requests(-z, fold_line(t), 1);
    else
      request_lines(fold_line(t));
  }
  // A top line before the start of the history ring comes from its end.
  const int first = fold_line(t);
  if (z >= 1) {
    if (lr.browse_state)
      engine_hooks.copy_history_rows_requested(first, 0, rows, z);
    else
      engine_hooks.copy_history_rows(first, 0, rows, z);
  } else {
    engine_hooks.blit_history_rows_zoomed(fold_line(t), 0, rows, 0, -z);
    if (lr.browse_state) engine_hooks.copy_history_rows_placeholder(0, rows);
  }
  // Every row was drawn: the next row scroll moves from here.
  history_view.remembered_position = static_cast<int>(t);
  history_view.remembered_zoom = z;
  history_view.full_refresh = 0;
}

void scroll_rows_zoomed_in(long long t, int a, int rows) {
  // Rows still on the screen move within the window; only the uncovered
  // ones are drawn from the history and computed.
  int position = static_cast<int>(t);
  int first_row = 0, count = rows;
  engine_hooks.scroll_history_view(&position, &first_row, &count, engine_hooks.spectrogram_width(), -a, 0);
  if (first_row < 0 || count <= 0) return;
  int shift = 0;
  if (count < rows) shift = first_row == 0 ? count : -count;
  // A line's rows are drawn from its line row down.
  const int lead = first_row % a;
  first_row -= lead;
  count += lead;
  engine_hooks.wait_and_flush_lines();
  const long long first_line = t + first_row / a;
  engine_hooks.blit_history_rows_zoomed(fold_line(first_line), first_row, first_row + count, 0, a);
  if (shift == 0) {
    fill_request_table(fold_line(t), -a, 1);
  } else {
    refill_uncovered_rows(a, fold_line(t), first_row, count, shift);
  }
  publish_tables();
  if (lr.browse_state) engine_hooks.copy_history_rows_placeholder(first_row, count);
  start_line_work();
}

namespace {

// Rows per line of a zoom of 1 or less (a zoom-in), else 0.
int rows_per_line(int z) { return z == 1 ? 1 : z < 0 ? -z : 0; }

// A 2x zoom step at a rows per line: new row n shows what old row g + n / 2
// (zoom in) or g + 2 n (zoom out) showed, when that row is on the screen.
// Rows whose source lies below them are copied top-down, those whose source
// lies above bottom-up, so that every source is read before it is
// overwritten. Returns per line group whether all its rows had a source.
void move_rows_for_zoom_step(long long g, bool in, int a, int rows, uint8_t* group_covered) {
  auto source = [&](int n) -> long long { return in ? g + n / 2 : g + 2LL * n; };
  const int groups = (rows + a - 1) / a;
  for (int k = 0; k < groups; ++k) {
    group_covered[k] = 1;
    for (int n = k * a; n < std::min((k + 1) * a, rows); ++n) {
      const long long s = source(n);
      if (s < 0 || s >= rows) group_covered[k] = 0;
    }
  }
  for (int n = 0; n < rows; ++n) {
    const long long s = source(n);
    if (group_covered[n / a] && s > n) engine_hooks.copy_display_row(static_cast<int>(s), n);
  }
  for (int n = rows - 1; n >= 0; --n) {
    const long long s = source(n);
    if (group_covered[n / a] && s < n) engine_hooks.copy_display_row(static_cast<int>(s), n);
  }
}

// The tables after a 2x zoom step: rows that kept what they show keep their
// pending copy position (zoom_in_copy_table, zoom_out_copy_table); the rows
// between (zoom in) and the uncovered rows take positions j a-ths of a
// slide past their line's position; every line row whose line is not
// computed requests it.
void zoom_step_tables(long long g, bool in, int a, int first_line, int rows, const uint8_t* group_covered) {
  int old_copy[request_rows_max];
  uint8_t old_waiting[request_rows_max];
  std::copy(lr.copy, lr.copy + rows, old_copy);
  std::copy(lr.copy_waiting, lr.copy_waiting + rows, old_waiting);
  const int n_lines = lines_in_history();
  empty_tables();
  lr.request_count = lr.copy_count = rows;
  const int lines = (rows + a - 1) / a;
  for (int k = 0; k < lines; ++k) {
    if (lines - k > n_lines) continue;
    const int s = fold_line(static_cast<long long>(first_line) + k);
    lr.request[k * a] = lr.computed[s] ? -1 : s;
    const long long base = history_line_position(s);
    for (int j = 1; j < a && k * a + j < rows; ++j) {
      const int n = k * a + j;
      const long long src = in ? g + n / 2 : g + 2LL * n;
      // An old row shown at the same position keeps its entry: zoom in,
      // the even rows; zoom out, every row.
      if (group_covered[k] && (!in || n % 2 == 0)) {
        lr.copy[n] = old_copy[src];
        lr.copy_waiting[n] = old_waiting[src];
        continue;
      }
      const long long p = between_line_position(base, j, a);
      lr.copy[n] = static_cast<int>(p);
      lr.copy_waiting[n] = 1;
    }
  }
}

// Runs of line groups whose rows had no source are drawn from the history.
void draw_uncovered_groups(long long t, int a, int rows, const uint8_t* group_covered) {
  const int groups = (rows + a - 1) / a;
  for (int k = 0; k < groups;) {
    if (group_covered[k]) {
      ++k;
      continue;
    }
    int end = k;
    while (end < groups && !group_covered[end]) ++end;
    engine_hooks.blit_history_rows_zoomed(fold_line(t + k), k * a, std::min(end * a, rows), 0, a);
    k = end;
  }
}

// The common part of both steps; in: zoom in.
int zoom_step_2x(long long t, int a, int rows, bool in) {
  const int from = lr.zoom_step_from;
  lr.zoom_step_from = 0;
  const int old_a = rows_per_line(from);
  if (old_a == 0 || a < 1 || rows <= 0 || rows > request_rows_max) return 0;
  if (in ? a != 2 * old_a : old_a != 2 * a) return 0;
  // The window must have kept the rows.
  if (!history_view.window_copy) return 0;
  const long long old_t = lr.zoom_step_top;
  // The old row that showed the new top line.
  const long long g = (t - old_t) * old_a;
  if (in && settings_resources.debug) {
    const long long m = std::min<long long>(g + (rows - 1) / 2, rows);
    if (g < 0 || g >= rows || m < 0 || m > rows)
      std::fprintf(stderr, "OOB fractional_zoom_in_2X(%lld %lld %d %d %d %d) a=%lld b=%lld\n", old_t, t, old_a, a,
                   rows, engine_hooks.scroll_offset(), g, m);
  }
  engine_hooks.wait_and_flush_lines();
  uint8_t group_covered[request_rows_max];
  move_rows_for_zoom_step(g, in, a, rows, group_covered);
  draw_uncovered_groups(t, a, rows, group_covered);
  zoom_step_tables(g, in, a, fold_line(t), rows, group_covered);
  history_view.remembered_position = static_cast<int>(t);
  history_view.remembered_zoom = -a;
  history_view.full_refresh = 0;
  publish_tables();
  if (lr.browse_state) engine_hooks.copy_history_rows_placeholder(0, rows);
  start_line_work();
  return 1;
}

}  // namespace

void note_zoom_step(int z, int o) {
  if (z == 0) {
    lr.zoom_step_from = 0;
    return;
  }
  // The top line as the rows were drawn, at the old zoom.
  const int rows = request_display_rows();
  const long long t = z >= 1 ? static_cast<long long>(current_history_line) - o - static_cast<long long>(z) * rows
                             : static_cast<long long>(current_history_line) - o - (rows + -z - 1) / -z;
  lr.zoom_step_from = z;
  lr.zoom_step_top = z >= 2 ? t - ((t % z) + z) % z : t;
}

int fractional_zoom_in_2X(long long t, int a, int rows) { return zoom_step_2x(t, a, rows, true); }

int fractional_zoom_out_2X(long long t, int a, int rows) { return zoom_step_2x(t, a, rows, false); }

void scroll_spectrogram_rows(int o, int z) {
  const int rows = request_display_rows();
  if (!engine_hooks.spectrogram_visible() || !history_pixmap_made() || rows <= 3) return;
  if (z == 0) z = 1;
  const long long t = visible_first_line(o);
  if (lr.work_proc != 0 && z >= 1) request_lines(fold_line(t));
  if (z < 0) {
    // A zoom step by 2x reuses the rows on the screen.
    const int from = rows_per_line(lr.zoom_step_from);
    int reused = 0;
    if (from != 0 && from < -z)
      reused = fractional_zoom_in_2X(t, -z, rows);
    else if (from > -z)
      reused = fractional_zoom_out_2X(t, -z, rows);
    if (reused) return;
    lr.zoom_step_from = 0;
    scroll_rows_zoomed_in(t, -z, rows);
    return;
  }
  lr.zoom_step_from = 0;
  int position = static_cast<int>(t);
  int first_row = 0, count = rows;
  engine_hooks.scroll_history_view(&position, &first_row, &count, engine_hooks.spectrogram_width(), z, 0);
  if (first_row < 0 || count <= 0) return;
  if (lr.browse_state)
    engine_hooks.copy_history_rows_requested(fold_line(position), first_row, count, z);
  else
    engine_hooks.copy_history_rows(fold_line(position), first_row, count, z);
}

void redraw_spectrogram(redraw_options o) {
  if (!engine_hooks.spectrogram_exists()) return;
  if (o.reset_lines) {
    lr.lines_filled = 0;
    history_view.remembered_position = -1;
  }
  // Lines from here on, live or recomputed, are laid out at this slide.
  history_slide = geometry.slide_size;
  if (!paused) return;
  stop_line_work(0);
  // The phases held belong to lines of the picture thrown away.
  forget_line_phases();
  ensure_color_scale();
  reset_line_requests(1, 0);
  // The rings keep their samples: only the history is sized again.
  if (o.resize_history &&
      allocate_buffers(ring_action::keep, o.keep_ring ? history_mode::keep_ring : history_mode::budget,
                       o.keep_ring ? 1 : 0) == -1)
    return;
  if (const line_beam beam = line_consumers.beam(); beam.width > 1) {
    lr.beam_length = beam.width * std::max(beam.slide, 1);
    lr.walk_position = -lr.beam_length - 1;
    if (!o.resize_history) line_consumers.reset_beam(1, 0);
  } else {
    lr.beam_length = 0;
    lr.walk_position = 0;
  }
  const int n = lines_in_history();
  int k = n;
  if (sample_rings.ring_wrap_end == 0) {
    const int slide = geometry.slide_size > 0 ? geometry.slide_size : 1;
    // The newest line, at ring_write_pos / slide, holds samples too.
    k = std::min(sample_rings.ring_write_pos / slide + 1, n);
  }
  std::memset(lr.computed, 0, static_cast<size_t>(k));
  if (k < n) std::memset(lr.computed + k, 1, static_cast<size_t>(n - k));
  // The lines written since the last reset still hold their rows: the newest
  // is the one before current_history_line.
  if (lr.lines_filled != 0 && n > 0) {
    int keep = lr.lines_filled < 0 ? n : std::min(lr.lines_filled, n);
    // With a beam the oldest of them lack the beam's history.
    if (lr.beam_length > 0) keep -= lr.beam_length / std::max(geometry.slide_size, 1) + 1;
    for (int i = 1; i <= keep; ++i) lr.computed[fold_line(static_cast<long long>(current_history_line) - i)] = 1;
  }
  // Before the first wrap only the covered lines hold samples.
  if (sample_rings.ring_wrap_end == 0 && history_span_lines > 0 && history_span_lines < n) {
    for (int i = history_span_lines + 1; i <= n; ++i)
      lr.computed[fold_line(static_cast<long long>(current_history_line) - i)] = 1;
  }
  if (o.clear_drawn) {
    lr.browse_state = 1;
    std::memset(lr.drawn, 0, static_cast<size_t>(k));
  }
  mark_lines_outside_file(k, true);
  publish_tables();
  start_line_work();
  history_view.full_refresh = 1;
  history_view.remembered_position = -1;
  if (o.resize_history) {
    engine_hooks.scroll_to_offset();
  } else {
    request_visible_lines();
  }
}
