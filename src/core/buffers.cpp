#include "core/buffers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "analysis/drift_integrator.h"
#include "audio/tone_generator.h"
#include "core/buffer_pixmaps.h"
#include "app/config.h"
#include "core/display_handles.h"
#include "core/error_dialog.h"
#include "core/format.h"
#include "core/large_buffer.h"
#include "core/shortcuts.h"
#include "core/state.h"
#include "core/x_errors.h"
#include "core/display_settings.h"
#include "display/history.h"
#include "display/scroll_control_window.h"
#include "display/selection.h"
#include "display/spectro_window.h"
#include "engine/geometry.h"
#include "engine/pipeline.h"
#include "engine/transform.h"

int memory_megabytes = 42;
int history_lines = history_lines_min;
int history_slide = 0;
int history_span_lines = 0;
int history_line_pixels = 0;
int current_history_line = 0;
Pixmap history_pixmap = 0;
Pixmap line_tmp_pixmap = 0;
scratch_pixmap_state scratch_pixmaps;

bool history_pixmap_made() { return history_pixmap != 0; }

const int history_zoom_steps[history_zoom_step_count] = {
    -512, -256, -128, -64,  -32,  -16,  -8,   -4,   -2,   1,    2,    3,    4,     5,     6,
    7,    8,    9,    10,   12,   14,   16,   18,   20,   24,   28,   32,   36,    40,    48,
    56,   64,   96,   128,  160,  192,  224,  256,  320,  384,  448,  512,  640,   768,   896,
    1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096, 8192, 16384, 32768, 65536};

namespace {

// The rings, each owned with its size here; input_channels[i].ring points
// into its block. A block is huge-page memory where the kernel allows, so a
// long file's ring costs one fault per 2 MB rather than per 4 KB.
struct ring_store {
  large_buffer rings[input_channel_max];
};
ring_store ring_storage;

// A file's rings are written once, by the decoder, and every page it
// touches first must be zeroed (on a virtual machine, often also backed by
// the host): for a long file that cost more than the decoding. Helpers
// fault the pages in ahead of it, 2 MB at a time in the order the decoder
// writes; faulting in never changes the contents, so the decoder need not
// wait for them. While a helper faults pages in, any new mapping in the
// process (a thread's stack, a large malloc) waits for it: so the helpers
// start only once the decoding runs, and all of them before the first
// faults anything in.
struct ring_population {
  struct span {
    char* start;
    std::size_t bytes;
  };
  std::vector<std::thread> helpers;
  std::vector<span> spans;
  std::size_t chunks_per_span = 0;
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  void join() {
    stop.store(true);
    go.store(true);
    go.notify_all();
    for (std::thread& h : helpers)
      if (h.joinable()) h.join();
    helpers.clear();
    spans.clear();
  }
  ~ring_population() { join(); }
};
ring_population populating;
// The rings were just made for a file and nobody has faulted them in yet.
bool rings_await_population = false;

constexpr std::size_t populate_chunk = large_buffer_huge_bytes;
// A few helpers keep well ahead of the decoder; more would only take cores
// from the line work and the X server.
constexpr unsigned population_helpers_max = 4;

void populate_worker() {
  populating.go.wait(false);
  const std::size_t count = populating.spans.size();
  const std::size_t total = populating.chunks_per_span * count;
  while (!populating.stop.load(std::memory_order_relaxed)) {
    const std::size_t k = populating.next_chunk.fetch_add(1, std::memory_order_relaxed);
    if (k >= total) return;
    // Chunk k of every ring in turn: the decoder writes all channels at once.
    const ring_population::span& s = populating.spans[k % count];
    const std::size_t from = k / count * populate_chunk;
    if (from < s.bytes) prefault_for_writing(s.start + from, std::min(populate_chunk, s.bytes - from));
  }
}

// Starts the helpers over the new rings (finish_ring_population joins them).
void populate_in_background(const large_buffer* rings, int count) {
  constexpr std::size_t least = 16u << 20;
  populating.join();
  std::size_t largest = 0, total = 0;
  for (int i = 0; i < count; ++i)
    if (rings[i].data != nullptr) {
      populating.spans.push_back({static_cast<char*>(rings[i].data), rings[i].bytes});
      largest = std::max(largest, rings[i].bytes);
      total += rings[i].bytes;
    }
  if (total < least) {
    populating.spans.clear();
    return;
  }
  populating.chunks_per_span = (largest + populate_chunk - 1) / populate_chunk;
  populating.next_chunk.store(0);
  populating.stop.store(false);
  populating.go.store(false);
  const unsigned helpers = std::max(1u, std::min(population_helpers_max, std::thread::hardware_concurrency() / 2));
  try {
    for (unsigned t = 0; t < helpers; ++t) populating.helpers.emplace_back(populate_worker);
  } catch (...) {
    // Fewer helpers, or none: the decoder faults in what is left.
  }
  populating.go.store(true);
  populating.go.notify_all();
}

// Largest ring the sizing hands out: ring_size plus its margin, guard and a
// whole-file padding (below one line per history line) must stay an int.
constexpr int ring_size_limit = 0x7fffffff - ring_margin_samples - ring_guard_samples - 65536;

void free_pixmap(Pixmap& p) {
  if (p != 0 && the_display != nullptr) XFreePixmap(the_display, p);
  p = 0;
}

void report_pixmap_failure(const char* message, Pixmap id, int width, int height) {
  char detail[128];
  char* p = string_copy(detail, "=");
  p = uint_to_str(static_cast<unsigned>(id), p);
  p = string_append(p, " x=");
  p = int_to_str(width, 0, p);
  p = string_append(p, " y=");
  int_to_str(height, 0, p);
  error(message, detail);
}

int history_rows() {
  const int rows = spectro_drawing_height();
  return rows > 0 ? rows : 1;
}

// The sizing state size_history writes, kept so that a failed allocation
// leaves everything as it was.
struct sizing_snapshot {
  int history_lines, history_line_pixels, ring_size, slide_size, load_padding, load_fft_size;
};

sizing_snapshot take_snapshot() {
  return {history_lines,       history_line_pixels,      sample_rings.ring_size,
          geometry.slide_size, sample_rings.load_padding, sample_rings.load_fft_size};
}

void restore_snapshot(const sizing_snapshot& s) {
  history_lines = s.history_lines;
  history_line_pixels = s.history_line_pixels;
  sample_rings.ring_size = s.ring_size;
  geometry.slide_size = s.slide_size;
  sample_rings.load_padding = s.load_padding;
  sample_rings.load_fft_size = s.load_fft_size;
}

// The Hz factor chosen before the history had to raise it, 0 when the
// factor in force is the one chosen.
int hz_scale_chosen = 0;

// X refuses pixmaps wider than 32767: while the full lines would be wider
// the Hz factor doubles (each column then shows several bins), so every
// transform size gets a history. A factor raised here drops back once the
// lines fit again.
void fit_history_width() {
  if (root_window_mode) return;
  const int chosen = hz_scale_chosen > 0 ? hz_scale_chosen : spectro.hz_scale;
  spectro.hz_scale = chosen > 0 ? chosen : 1;
  while (spectro_full_panel_size(0) > history_width_max && spectro.hz_scale < 64) spectro.hz_scale *= 2;
  hz_scale_chosen = spectro.hz_scale != chosen ? chosen : 0;
}

long long ceil_div(long long a, long long b) { return b > 0 ? (a + b - 1) / b : a; }

// The tone generator's input channel keeps a ring even while not routed.
bool tone_ring_channel(int i) { return tone_input_on && i == tone_input_channel; }

}  // namespace

int memory_budget_for(int r, int physical_mb) {
  if (physical_mb < 4) physical_mb = 4;
  if (physical_mb > 2047) physical_mb = 2047;
  if (r == -1) r = physical_mb / 4 <= 42 ? physical_mb / 4 : 42;
  if (r < 4) r = 4;
  return r < physical_mb ? r : physical_mb;
}

void set_memory_budget(int requested_mb) {
  if (physical_memory < 4) physical_memory = 4;
  if (physical_memory > 2047) physical_memory = 2047;
  memory_megabytes = memory_budget_for(requested_mb, physical_memory);
}

int clamp_history_lines(int n) {
  if (n < history_lines_min) return history_lines_min;
  if (n > history_lines_max) return history_lines_max;
  return n;
}

int history_lines_for_budget(long long budget, long long line_bytes, int channels, int slide) {
  unsigned long long per_line = static_cast<unsigned long long>(line_bytes) +
                                static_cast<unsigned long long>(channels) * slide * 2ULL;
  if (per_line == 0) per_line = 1;
  const unsigned long long lines = static_cast<unsigned long long>(budget < 0 ? 0 : budget) / per_line;
  return clamp_history_lines(lines > 0x7fffffffULL ? 0x7fffffff : static_cast<int>(lines));
}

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
  history_lines = best.lines;
  geometry.slide_size = best.slide;
  sample_rings.load_fft_size = geometry.transform_size;
  const long long padding = static_cast<long long>(best.slide) * best.lines - s;
  if (padding < 0) {
    std::fprintf(stderr, "error, load_padding = %lld < 0, ss=%d pl=%d ws=%d\n", padding, best.slide,
                 best.lines, s);
    sample_rings.load_padding = 0;
  } else {
    sample_rings.load_padding = static_cast<int>(padding);
  }
  return s + sample_rings.load_padding;
}

long long size_history(ring_action rings, history_mode mode) {
  const bool reallocate = rings == ring_action::reallocate;
  fit_history_width();
  history_line_pixels = root_window_mode ? spectro.placement.width : spectro_full_panel_size(0);
  if (history_line_pixels < 1) history_line_pixels = 1;
  const long long line_bytes = static_cast<long long>(history_line_pixels) * app_depth / 8;
  const long long channels = count_ring_channels();
  const long long budget = static_cast<long long>(memory_megabytes) << 20;
  geometry.slide_size = clamp_slide_size(geometry.slide_size);
  const int n_size = geometry.transform_size > 0 ? geometry.transform_size : 1;
  if (mode == history_mode::file) {
    long long n = ceil_div(sample_rings.ring_size, n_size);
    long long longest = static_cast<long long>(n_size) * history_lines_max;
    if (longest > ring_size_limit) longest = ring_size_limit;
    if (n > history_lines_max || sample_rings.ring_size > longest) {
      n = history_lines_max;
      sample_rings.ring_size = static_cast<int>(longest);
      std::fprintf(stderr, "file too big for 100%% overlap case, truncating s=%d\n",
                   sample_rings.ring_size);
    } else if (n <= history_rows()) {
      // A file the window shows whole at one line per transform: its history
      // is the window. Lines from the budget would only push the file out of
      // the unzoomed view and leave it showing the padding after the file.
      history_lines = history_rows();
      sample_rings.ring_size =
          fit_history_to_file(sample_rings.ring_size, history_lines, history_rows()) + ring_margin_samples;
      return budget - line_bytes * history_lines - channels * sample_rings.ring_size * 2LL;
    } else if (line_bytes > 0) {
      const long long left = budget - channels * sample_rings.ring_size * 2 - n * line_bytes;
      if (left > 0) n += left / line_bytes;
    }
    history_lines = clamp_history_lines(n > history_lines_max ? history_lines_max : static_cast<int>(n));
    sample_rings.ring_size =
        fit_history_to_file(sample_rings.ring_size, history_lines, history_rows()) + ring_margin_samples;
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

std::size_t ring_bytes(int ring_size) {
  const std::size_t samples = static_cast<std::size_t>(ring_size > 0 ? ring_size : 0) + ring_guard_samples;
  return samples * sizeof(int16_t);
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
  scroll_control_show_capture_time(sample_rings.ring_fill);
}

void update_history_line() {
  const int p = sample_rings.ring_wrap_end != 0 ? sample_rings.ring_wrap_end : sample_rings.ring_write_pos;
  const int slide = geometry.slide_size > 0 ? geometry.slide_size : 1;
  current_history_line = p / slide + 1;
  if (current_history_line >= history_lines) current_history_line = 0;
}

void start_ring_population() {
  if (!rings_await_population) return;
  rings_await_population = false;
  populate_in_background(ring_storage.rings, input_channel_max);
}

void finish_ring_population() { populating.join(); }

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
  const sizing_snapshot before = take_snapshot();
  const long long left = size_history(rings, mode);
  // No job may hold a pointer into the old rings or pixmaps.
  drain_pipeline();

  // The new set first; the old one stays until every piece exists.
  large_buffer new_rings[input_channel_max];
  auto drop_new_rings = [&new_rings]() {
    finish_ring_population();
    for (large_buffer& r : new_rings) release_large_buffer(r);
  };
  if (reallocate) {
    const std::size_t bytes = ring_bytes(sample_rings.ring_size);
    for (int i = 0; i < input_channel_max; ++i) {
      const bool tone = tone_ring_channel(i);
      if (!input_channels[i].enabled && !tone) continue;
      new_rings[i] = allocate_large_buffer(bytes);
      if (new_rings[i].data == nullptr) {
        drop_new_rings();
        restore_snapshot(before);
        char detail[96];
        char* p = string_copy(detail, "malloc(");
        p = uint_to_str(static_cast<unsigned>(bytes > 0xffffffffu ? 0xffffffffu : bytes), p);
        p = string_append(p, ") d=");
        int_to_str(i, 0, p);
        error("out of memory ERROR", detail);
        return -1;
      }
    }
  }
  Pixmap new_history = 0, new_line_tmp = 0;
  const int width = history_line_pixels;
  const int slots = dsp_pipeline_size + 1;
  if (the_display != nullptr) {
    new_history = checked_create_pixmap(the_display, root_window, static_cast<unsigned>(width),
                                        static_cast<unsigned>(history_lines),
                                        static_cast<unsigned>(app_depth));
    if (x_id_failed(new_history)) {
      const Pixmap id = new_history;
      const int lines = history_lines;
      drop_new_rings();
      restore_snapshot(before);
      report_pixmap_failure("create pixmap ERROR", id, width, lines);
      return -1;
    }
    new_line_tmp = checked_create_pixmap(the_display, root_window, static_cast<unsigned>(width),
                                         static_cast<unsigned>(slots),
                                         static_cast<unsigned>(app_depth));
    if (x_id_failed(new_line_tmp)) {
      const Pixmap id = new_line_tmp;
      free_pixmap(new_history);
      drop_new_rings();
      restore_snapshot(before);
      report_pixmap_failure("create pixmap line_tmp ERROR", id, width, slots);
      return -1;
    }
  }

  // Swap.
  free_pixmap(history_pixmap);
  free_pixmap(line_tmp_pixmap);
  history_pixmap = new_history;
  line_tmp_pixmap = new_line_tmp;
  if (reallocate) {
    rings_await_population = mode == history_mode::file;
    sample_rings.ring_write_pos = 0;
    sample_rings.ring_wrap_end = 0;
    current_history_line = 0;
    if (mode != history_mode::file) {
      set_current_file_path(nullptr);
      update_spectro_title();
    }
    for (int i = 0; i < input_channel_max; ++i) {
      ring_storage.rings[i] = std::move(new_rings[i]);
      input_channels[i].ring = large_buffer_as<int16_t>(ring_storage.rings[i]);
      input_channels[i].current_sample = nullptr;
    }
  } else {
    update_history_line();
  }
  if (spectro_debug())
    std::fprintf(stderr, "allocate_buffers x=%d y=%d free_mem=%d wav_size=%d\n", history_line_pixels,
                 history_lines, static_cast<int>(left < -0x7fffffffLL ? -0x7fffffffLL : left > 0x7fffffffLL ? 0x7fffffffLL : left),
                 sample_rings.ring_size);
  // A whole file's picture: the rows a window shows are cleared now, the
  // rest by the load once nothing before its decoding waits on the server.
  if (history_pixmap != 0)
    defer_history_clear(history_pixmap, width, history_lines,
                        mode == history_mode::file ? history_rows() + 1 : history_lines);
  reset_input_fifos(0);
  calc_redundancy(1);
  update_history_span(paused);
  reconfigure_drift_integrator({.set_beam_scale = true, .free_cache = true});
  if (mode != history_mode::file) apply_slide_size(slide_argument, 1);
  history_slide = geometry.slide_size;
  reset_selections();
  return 1;
}

void disable_double_buffering() {
  scratch_pixmaps.double_buffering = 0;
  scratch_pixmaps.width = scratch_pixmaps.height = -1;
  scratch_pixmaps.strip_height = -1;
  scratch_pixmaps.pixmap = 0;
  scratch_pixmaps.strip = 0;
}

void ensure_scratch_pixmaps() {
  if (!spectro.double_buffering && scratch_pixmaps.double_buffering) disable_double_buffering();
  if (!scratch_pixmaps.double_buffering || the_display == nullptr) return;
  auto limit = [](int v) { return v < 1 ? 1 : v > 2048 ? 2048 : v; };
  const int width = limit(spectro_drawing_width());
  const int rows = spectro.panel_height < 23 ? 23 : spectro.panel_height;
  const int height = limit(rows);
  if (scratch_pixmaps.width < width || scratch_pixmaps.height < height) {
    free_pixmap(scratch_pixmaps.pixmap);
    const Pixmap p = checked_create_pixmap(the_display, root_window, static_cast<unsigned>(width),
                                           static_cast<unsigned>(height),
                                           static_cast<unsigned>(app_depth));
    if (x_id_failed(p)) {
      free_pixmap(scratch_pixmaps.strip);
      disable_double_buffering();
      return;
    }
    scratch_pixmaps.pixmap = p;
    scratch_pixmaps.width = width;
    scratch_pixmaps.height = height;
  }
  int strip_height = spectro_drawing_height() > height ? spectro_drawing_height() : height;
  if (strip_height < 128) strip_height = 128;
  if (strip_height > 2048) strip_height = 2048;
  if (scratch_pixmaps.strip_height < strip_height) {
    free_pixmap(scratch_pixmaps.strip);
    const Pixmap p = checked_create_pixmap(the_display, root_window, 23,
                                           static_cast<unsigned>(strip_height),
                                           static_cast<unsigned>(app_depth));
    if (x_id_failed(p)) {
      free_pixmap(scratch_pixmaps.pixmap);
      disable_double_buffering();
      return;
    }
    scratch_pixmaps.strip = p;
    scratch_pixmaps.strip_height = strip_height;
  }
}

void free_buffer_pixmaps() {
  free_pixmap(scratch_pixmaps.pixmap);
  free_pixmap(scratch_pixmaps.strip);
  scratch_pixmaps.width = scratch_pixmaps.height = scratch_pixmaps.strip_height = -1;
  free_pixmap(history_pixmap);
  free_pixmap(line_tmp_pixmap);
}

void free_sample_rings() {
  // Callers drain the pipeline while the display is still open (finishing a
  // job draws); by now no job holds a ring.
  finish_ring_population();
  for (large_buffer& r : ring_storage.rings) release_large_buffer(r);
  for (input_channel& c : input_channels) {
    c.ring = nullptr;
    c.current_sample = nullptr;
    std::free(c.device_buffer);
    c.device_buffer = nullptr;
  }
}
