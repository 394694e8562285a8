#include "engine/history_sizing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/buffers.h"
#include "core/debug.h"
#include "core/clock.h"
#include "core/error_dialog.h"
#include "core/input_channels.h"
#include "core/input_source.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "core/shortcuts.h"
#include "engine/current_file.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/line_consumers.h"
#include "engine/pipeline.h"
#include "engine/transform.h"

namespace {

// Largest ring the sizing hands out: ring_size plus its margin, guard and a
// whole-file padding (below one line per history line) must stay an int.
constexpr int ring_size_limit = 0x7fffffff - ring_margin_samples - ring_guard_samples - 65536;

int history_rows() {
  const int rows = engine_hooks.history_rows();
  return rows > 0 ? rows : 1;
}

// The sizing state size_history writes, kept so that a failed allocation
// leaves everything as it was.
struct sizing_snapshot {
  int history_lines, history_line_pixels, ring_size, slide_size, load_padding, load_fft_size, ring_write_pos;
};

sizing_snapshot take_snapshot() {
  return {history_lines,       history_line_pixels,      sample_rings.ring_size,
          geometry.slide_size, sample_rings.load_padding, sample_rings.load_fft_size, sample_rings.ring_write_pos};
}

void restore_snapshot(const sizing_snapshot& s) {
  history_lines = s.history_lines;
  history_line_pixels = s.history_line_pixels;
  sample_rings.ring_size = s.ring_size;
  geometry.slide_size = s.slide_size;
  sample_rings.load_padding = s.load_padding;
  sample_rings.load_fft_size = s.load_fft_size;
  sample_rings.ring_write_pos = s.ring_write_pos;
}

long long ceil_div(long long a, long long b) { return b > 0 ? (a + b - 1) / b : a; }

}  // namespace

int try_history_fit(int a, int rows, int s, history_fit& best) {
  if (rows < 1) rows = 1;
  if (s < 0) s = 0;
  if (a > s) a = s;
  const long long want = ceil_div(a, rows);
  int index = history_zoom_step_count - 1;
  for (int i = 0; i < history_zoom_step_count; ++i)
    if (history_zoom_steps[i] >= want) {
      index = i;
      break;
    }
  long long lines = static_cast<long long>(rows) * history_zoom_steps[index];
  if (lines <= 0) {
    lines = 1;
  } else if (lines > history_lines_max) {
    const int smaller = index > 0 ? index - 1 : 0;
    lines = static_cast<long long>(rows) * history_zoom_steps[smaller];
    if (lines < 1) lines = 1;
    if (lines > history_lines_max) lines = history_lines_max;
  }
  const long long wanted_slide = ceil_div(s, lines);
  const int slide = clamp_slide_size(wanted_slide > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(wanted_slide));
  const double padding = slide - static_cast<double>(s) / static_cast<double>(lines);
  if (best.padding > padding) best = {static_cast<int>(lines), slide, padding};
  return slide;
}

int fit_history_to_file(int s, int target_lines, int rows) {
  if (s < 0) s = 0;
  history_fit best;
  const int k1 = try_history_fit(target_lines, rows, s, best);
  const int k2 = try_history_fit(s / k1, rows, s, best);
  try_history_fit(s / (k2 + 1), rows, s, best);
  if (static_cast<long long>(best.slide) * best.lines < s) {
    // No zoom step of the rows holds the file at a slide the window allows:
    // as many lines as the longest slide needs, so that every sample is in
    // the history that fits in 32767 lines.
    long long lines = ceil_div(s, window_length() > 0 ? window_length() : 1);
    if (lines > history_lines_max) lines = history_lines_max;
    if (lines < 1) lines = 1;
    const long long slide = ceil_div(s, lines);
    best.lines = static_cast<int>(lines);
    best.slide = clamp_slide_size(slide > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(slide));
  }
  history_lines = best.lines;
  geometry.slide_size = best.slide;
  sample_rings.load_fft_size = geometry.transform_size;
  const long long covered = static_cast<long long>(best.slide) * best.lines;
  // What the history cannot hold is not loaded: the ring ends with it.
  if (covered < s) {
    sample_rings.load_padding = 0;
    return static_cast<int>(covered);
  }
  sample_rings.load_padding = static_cast<int>(covered - s);
  return s + sample_rings.load_padding;
}

int transform_size_holding(long long frames) {
  for (int size = transform_size_min; size <= transform_size_max; size *= 2)
    if ((frames + 2LL * size + size - 1) / size <= history_lines_max) return size;
  return 0;
}

namespace {

// The lines a whole-file history aims at for s samples (the file and its
// zeros): the spectrogram's rows when it shows the file whole at one line
// per transform, else one line per transform plus what the budget leaves.
int file_target_lines(long long s, long long line_bytes, long long channels, long long budget) {
  const int n_size = geometry.transform_size > 0 ? geometry.transform_size : 1;
  long long n = ceil_div(s, n_size);
  if (n <= history_rows()) return history_rows();
  if (line_bytes > 0) {
    const long long left = budget - channels * s * 2 - n * line_bytes;
    if (left > 0) n += left / line_bytes;
  }
  return clamp_history_lines(n > history_lines_max ? history_lines_max : static_cast<int>(n));
}

// Samples the last refit of a loaded file's history left out, and how many
// it had: the caller tells the user.
struct history_cut_record {
  long long shown = -1, whole = 0;
};
history_cut_record history_cut;

// A loaded file laid out again for a new transform size: its samples move
// from `from` to `to` in rings of the new size (count of them).
struct ring_move_record {
  bool pending = false;
  int from = 0, to = 0, count = 0;
};
ring_move_record ring_move;
// Set while a loaded file is refitted where its samples are.
bool refit_in_place = false;

// The whole-file sizing of s samples (a file and a transform of zeros each
// side): the ring truncated to what 32767 transforms hold, the lines, the
// fit; ring_size becomes the history's samples and the margin.
void size_file_history(long long s, long long line_bytes, long long channels, long long budget) {
  const int n_size = geometry.transform_size > 0 ? geometry.transform_size : 1;
  long long longest = static_cast<long long>(n_size) * history_lines_max;
  if (longest > ring_size_limit) longest = ring_size_limit;
  if (ceil_div(s, n_size) > history_lines_max || s > longest) {
    s = longest;
    std::fprintf(stderr, "file too big for 100%% overlap case, truncating s=%d\n", static_cast<int>(s));
  }
  // A file the window shows whole at one line per transform gets the
  // spectrogram's rows as its history: lines from the budget would only
  // push the file out of the unzoomed view.
  history_lines = file_target_lines(s, line_bytes, channels, budget);
  sample_rings.ring_size = fit_history_to_file(static_cast<int>(s), history_lines, history_rows()) + ring_margin_samples;
}

// A loaded file whose rings are kept (a new transform size or line width):
// it is laid out as a load at this size lays it out, a transform of zeros
// before it, and its history fitted the same way, so the view shows what a
// start with this size shows. What the new history cannot hold is cut off.
// With in_place the samples stay where they are (the rings could not be
// made anew) and only the history is fitted to them.
void refit_loaded_file(long long line_bytes, long long channels, long long budget, bool in_place) {
  const int old_fft = sample_rings.load_fft_size;
  const long long s = static_cast<long long>(sample_rings.ring_write_pos) - sample_rings.load_padding;
  const long long frames = s - 2LL * old_fft;
  if (in_place) {
    const int target = file_target_lines(frames + 2LL * geometry.transform_size, line_bytes, channels, budget);
    const int covered = fit_history_to_file(static_cast<int>(s), target, history_rows());
    sample_rings.load_fft_size = old_fft;
    sample_rings.ring_write_pos = covered;
    if (covered < s) history_cut = {covered - 2LL * old_fft, frames};
    return;
  }
  const int n_size = geometry.transform_size;
  size_file_history(frames + 2LL * n_size, line_bytes, channels, budget);
  const int covered = sample_rings.ring_size - ring_margin_samples;
  const long long kept = std::min<long long>(frames, covered - sample_rings.load_padding - 2LL * n_size);
  ring_move = {true, old_fft, n_size, static_cast<int>(kept > 0 ? kept : 0)};
  sample_rings.ring_write_pos = covered;
  if (kept < frames) history_cut = {kept, frames};
}

}  // namespace

long long size_history(ring_action rings, history_mode mode) {
  const bool reallocate = rings == ring_action::reallocate;
  history_cut = {};
  ring_move = {};
  history_line_pixels = engine_hooks.history_line_pixels();
  if (history_line_pixels < 1) history_line_pixels = 1;
  const long long line_bytes = static_cast<long long>(history_line_pixels) * app_depth / 8;
  const long long channels = count_ring_channels();
  const long long budget = static_cast<long long>(memory_megabytes) << 20;
  geometry.slide_size = clamp_slide_size(geometry.slide_size);
  if (mode == history_mode::file) {
    size_file_history(sample_rings.ring_size, line_bytes, channels, budget);
  } else if (mode == history_mode::keep_ring && input_kind == input_kind_file && sample_rings.ring_wrap_end == 0 &&
             sample_rings.ring_write_pos > 0) {
    refit_loaded_file(line_bytes, channels, budget, refit_in_place);
  } else if (mode == history_mode::budget) {
    history_lines = history_lines_for_budget(budget, line_bytes, static_cast<int>(channels),
                                             geometry.slide_size);
    if (reallocate) {
      sample_rings.load_padding = 0;
      // Without ring channels nothing limits the lines but the pixmap: keep
      // the ring length an int all the same.
      long long ring = static_cast<long long>(history_lines) * geometry.slide_size;
      if (ring > ring_size_limit) ring = ring_size_limit;
      sample_rings.ring_size = static_cast<int>(ring) + ring_margin_samples;
    }
  } else if (mode == history_mode::keep_ring) {
    if (sample_rings.ring_size < 1) sample_rings.ring_size = 1;
    long long per = budget / sample_rings.ring_size - 2 * channels;
    if (per < 1) per = 1;
    const long long by_budget = line_bytes / per;
    int slide = clamp_slide_size(by_budget > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(by_budget));
    if (sample_rings.ring_size / slide > history_lines_max)
      slide = clamp_slide_size(static_cast<int>(ceil_div(sample_rings.ring_size, history_lines_max)));
    history_lines = clamp_history_lines(sample_rings.ring_size / slide);
    geometry.slide_size = slide;
  }
  return budget - line_bytes * history_lines - channels * sample_rings.ring_size * 2LL;
}

void update_history_span(int reset) {
  const long long covered = static_cast<long long>(history_lines) * geometry.slide_size;
  if (covered < sample_rings.ring_size) {
    sample_rings.ring_fill = static_cast<int>(covered);
    history_span_lines = history_lines;
  } else {
    sample_rings.ring_fill = sample_rings.ring_size;
    history_span_lines = geometry.slide_size > 0 ? sample_rings.ring_size / geometry.slide_size : 0;
  }
  (void)reset;  // the scroll offsets join here with the time scrolling
  update_ms_per_sample();
  engine_hooks.show_capture_time(sample_rings.ring_fill);
}

void update_history_line() {
  const int p = sample_rings.ring_wrap_end != 0 ? sample_rings.ring_wrap_end : sample_rings.ring_write_pos;
  const int slide = geometry.slide_size > 0 ? geometry.slide_size : 1;
  current_history_line = p / slide + 1;
  if (current_history_line >= history_lines) current_history_line = 0;
}

int allocate_buffers(ring_action rings, history_mode mode, int slide_argument) {
  const bool reallocate = rings == ring_action::reallocate;
  // A loop that pumps events may hold pointers into the rings or draw into
  // the pixmaps: never replace them under it.
  if (busy_depth() > 0) {
    error("allocate buffers ERROR", "busy, try again when the current operation ends");
    return -1;
  }
  // No helper may still be faulting in rings that are about to be freed.
  finish_ring_population();
  sizing_snapshot before = take_snapshot();
  long long left = size_history(rings, mode);
  // No job may hold a pointer into the old rings or pixmaps.
  drain_pipeline();
  if (ring_move.pending &&
      !move_ring_samples(sample_rings.ring_size, ring_move.from, ring_move.to, ring_move.count)) {
    // No room to lay the file out anew: its samples stay where they are and
    // the history is fitted to them.
    restore_snapshot(before);
    refit_in_place = true;
    left = size_history(rings, mode);
    refit_in_place = false;
  } else if (ring_move.pending) {
    // The samples have moved: should the pixmaps fail, the rings stay as
    // they now are.
    before.ring_size = sample_rings.ring_size;
    before.ring_write_pos = sample_rings.ring_write_pos;
    before.load_fft_size = sample_rings.load_fft_size;
    before.load_padding = sample_rings.load_padding;
  }

  const buffer_failure failed = replace_buffers({.new_rings = reallocate,
                                                 .for_file = mode == history_mode::file,
                                                 .ring_size = sample_rings.ring_size,
                                                 .line_pixels = history_line_pixels,
                                                 .lines = history_lines,
                                                 .staging_lines = dsp_pipeline_size + 1});
  if (failed.message != nullptr) {
    restore_snapshot(before);
    error(failed.message, failed.detail);
    return -1;
  }
  if (history_cut.shown >= 0) {
    // The samples past the history's end become the zeros that follow a
    // file, as a load at this size leaves them.
    const int from = sample_rings.ring_write_pos - sample_rings.load_fft_size;
    for (int i = 0; i < input_channel_max; ++i)
      if (input_channels[i].ring != nullptr && from >= 0)
        std::memset(input_channels[i].ring + from, 0,
                    static_cast<size_t>(sample_rings.ring_size - from) * sizeof(int16_t));
  }
  if (!reallocate) {
    update_history_line();
  } else if (mode != history_mode::file) {
    set_current_file_path(nullptr);
    engine_hooks.update_title();
  }
  if (spectro_debug())
    std::fprintf(stderr, "allocate_buffers x=%d y=%d free_mem=%d wav_size=%d\n", history_line_pixels,
                 history_lines, static_cast<int>(left < -0x7fffffffLL ? -0x7fffffffLL : left > 0x7fffffffLL ? 0x7fffffffLL : left),
                 sample_rings.ring_size);
  // A whole file's picture: the rows a window shows are cleared now, the
  // rest by the load once nothing before its decoding waits on the server.
  if (history_pixmap_made())
    engine_hooks.clear_new_history(history_line_pixels, history_lines,
                                   mode == history_mode::file ? history_rows() + 1 : history_lines);
  reset_input_fifos(0);
  // Running phases, windows and Hilbert state belong to the old buffers: the
  // first new line starts from zeros, as after a fresh start.
  reset_mapping_buffers(-1, 1);
  calc_redundancy(1);
  update_history_span(paused);
  line_consumers.buffers_replaced();
  if (mode != history_mode::file) apply_slide_size(slide_argument, 1);
  history_slide = geometry.slide_size;
  engine_hooks.reset_selections();
  if (history_cut.shown >= 0) report_partial_history(history_cut.shown, history_cut.whole);
  return 1;
}

void report_partial_history(long long shown, long long whole) {
  char shown_text[40], whole_text[40], detail[160];
  format_duration(static_cast<double>(shown), shown_text, 0);
  format_duration(static_cast<double>(whole), whole_text, 0);
  const int fits = transform_size_holding(whole);
  if (fits > 0)
    std::snprintf(detail, sizeof detail, "showing the first %s of %s; \"-fftsize %d\" or larger shows all of it",
                  shown_text, whole_text, fits);
  else
    std::snprintf(detail, sizeof detail, "showing the first %s of %s", shown_text, whole_text);
  error("file longer than the history holds:", detail);
}


double ring_to_file_position(double x, int z, int flag) {
  const double available = static_cast<double>(sample_rings.ring_write_pos) - sample_rings.load_padding;
  const int t = sample_rings.load_fft_size;
  if (flag) {
    // A row's place is where its transform ends: the file's samples count
    // from load_fft_size, and a transform ending before them has no time.
    if (x > available) return -1.0;
    return x - t >= 0.0 ? x - t : -1.0;
  }
  if (x > available - t) return -1.0;
  const double xp = x - t;
  if (xp >= 0.0) return xp;
  return xp > -static_cast<double>(z) ? 0.0 : -1.0;
}
