#include "core/buffers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/buffer_pixmaps.h"
#include "core/display_handles.h"
#include "core/format.h"
#include "core/large_buffer.h"
#include "core/x_errors.h"
#include "core/display_settings.h"
#include "core/input_channels.h"
#include "core/machine.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "core/shared_pixmap.h"

int memory_megabytes = 42;
int history_lines = history_lines_min;
int history_slide = 0;
int history_span_lines = 0;
int history_line_pixels = 0;
int current_history_line = 0;
Pixmap history_pixmap = 0;
Pixmap line_tmp_pixmap = 0;
scratch_pixmap_state scratch_pixmaps;

// The history's pixels when they are in memory shared with the server.
shared_pixmap history_shared;

bool history_pixmap_made() { return history_pixmap != 0; }

const shared_pixmap& shared_history() {
  static const shared_pixmap none;
  return history_shared.bytes > 0 && history_shared.id == history_pixmap ? history_shared : none;
}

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

// Starts the helpers over the new rings and the shared history picture
// (finish_ring_population joins them).
void populate_in_background(const large_buffer* rings, int count) {
  constexpr std::size_t least = 16u << 20;
  populating.join();
  std::size_t largest = 0, total = 0;
  auto add = [&](void* start, std::size_t bytes) {
    populating.spans.push_back({static_cast<char*>(start), bytes});
    largest = std::max(largest, bytes);
    total += bytes;
  };
  for (int i = 0; i < count; ++i)
    if (rings[i].data != nullptr) add(rings[i].data, rings[i].bytes);
  // The workers write every row of the picture as the lines come.
  if (history_shared.bytes > 0) add(history_shared.segment.shmaddr, history_shared.bytes);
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

void free_pixmap(Pixmap& p) {
  if (p != 0 && the_display != nullptr) XFreePixmap(the_display, p);
  p = 0;
}

void free_history_pixmap(Pixmap& p, shared_pixmap& shared) {
  if (shared.bytes > 0 && shared.id == p) {
    // The helpers may still be faulting its pages in.
    finish_ring_population();
    free_shared_pixmap(the_display, shared);
    p = 0;
  }
  free_pixmap(p);
}

buffer_failure pixmap_failure(const char* message, Pixmap id, int width, int height) {
  buffer_failure f;
  f.message = message;
  char* p = string_copy(f.detail, "=");
  p = uint_to_str(static_cast<unsigned>(id), p);
  p = string_append(p, " x=");
  p = int_to_str(width, 0, p);
  p = string_append(p, " y=");
  int_to_str(height, 0, p);
  return f;
}

buffer_failure ring_failure(std::size_t bytes, int channel) {
  buffer_failure f;
  f.message = "out of memory ERROR";
  char* p = string_copy(f.detail, "malloc(");
  p = uint_to_str(static_cast<unsigned>(bytes > 0xffffffffu ? 0xffffffffu : bytes), p);
  p = string_append(p, ") d=");
  int_to_str(channel, 0, p);
  return f;
}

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

bool feeds_analysis(int channel) {
  return input_channels[channel].enabled || (tone_input_on && channel == tone_input_channel);
}

int count_ring_channels() {
  int n = 0;
  for (int i = 0; i < sample_rings.input_channel_count && i < input_channel_max; ++i)
    n += feeds_analysis(i) ? 1 : 0;
  return n;
}

std::size_t ring_bytes(int ring_size) {
  const std::size_t samples = static_cast<std::size_t>(ring_size > 0 ? ring_size : 0) + ring_guard_samples;
  return samples * sizeof(int16_t);
}

void start_ring_population() {
  if (!rings_await_population) return;
  rings_await_population = false;
  populate_in_background(ring_storage.rings, input_channel_max);
}

void finish_ring_population() { populating.join(); }

buffer_failure replace_buffers(const buffer_set_sizes& sizes) {
  // The new set first; the old one stays until every piece exists.
  large_buffer new_rings[input_channel_max];
  auto drop_new_rings = [&new_rings]() {
    finish_ring_population();
    for (large_buffer& r : new_rings) release_large_buffer(r);
  };
  if (sizes.new_rings) {
    const std::size_t bytes = ring_bytes(sizes.ring_size);
    for (int i = 0; i < input_channel_max; ++i) {
      if (!feeds_analysis(i)) continue;
      new_rings[i] = allocate_large_buffer(bytes);
      if (new_rings[i].data == nullptr) {
        drop_new_rings();
        return ring_failure(bytes, i);
      }
    }
  }
  Pixmap new_history = 0, new_line_tmp = 0;
  shared_pixmap new_shared;
  const int width = sizes.line_pixels;
  if (the_display != nullptr) {
    new_history = create_shared_pixmap(the_display, root_window, static_cast<unsigned>(width),
                                       static_cast<unsigned>(sizes.lines), static_cast<unsigned>(app_depth),
                                       new_shared);
    if (new_history == 0)
      new_history = checked_create_pixmap(the_display, root_window, static_cast<unsigned>(width),
                                          static_cast<unsigned>(sizes.lines),
                                          static_cast<unsigned>(app_depth));
    if (x_id_failed(new_history)) {
      drop_new_rings();
      return pixmap_failure("create pixmap ERROR", new_history, width, sizes.lines);
    }
    new_line_tmp = checked_create_pixmap(the_display, root_window, static_cast<unsigned>(width),
                                         static_cast<unsigned>(sizes.staging_lines),
                                         static_cast<unsigned>(app_depth));
    if (x_id_failed(new_line_tmp)) {
      free_history_pixmap(new_history, new_shared);
      drop_new_rings();
      return pixmap_failure("create pixmap line_tmp ERROR", new_line_tmp, width, sizes.staging_lines);
    }
  }

  // Swap.
  free_history_pixmap(history_pixmap, history_shared);
  free_pixmap(line_tmp_pixmap);
  history_pixmap = new_history;
  history_shared = new_shared;
  line_tmp_pixmap = new_line_tmp;
  if (sizes.new_rings) {
    rings_await_population = sizes.for_file;
    sample_rings.ring_write_pos = 0;
    sample_rings.ring_wrap_end = 0;
    sample_rings.stream_padding = 0;
    current_history_line = 0;
    for (int i = 0; i < input_channel_max; ++i) {
      ring_storage.rings[i] = std::move(new_rings[i]);
      input_channels[i].ring = large_buffer_as<int16_t>(ring_storage.rings[i]);
      input_channels[i].current_sample = nullptr;
    }
  }
  return {};
}

bool move_ring_samples(int ring_size, int from, int to, int count) {
  if (from < 0 || to < 0 || count < 0 || to + static_cast<long long>(count) > ring_size) return false;
  // Every new ring first: a refusal leaves the old ones as they were.
  large_buffer moved[input_channel_max];
  const std::size_t bytes = ring_bytes(ring_size);
  for (int i = 0; i < input_channel_max; ++i) {
    if (ring_storage.rings[i].data == nullptr) continue;
    moved[i] = allocate_large_buffer(bytes);
    if (moved[i].data == nullptr) {
      for (large_buffer& r : moved) release_large_buffer(r);
      return false;
    }
  }
  for (int i = 0; i < input_channel_max; ++i) {
    if (moved[i].data == nullptr) continue;
    const int16_t* old_ring = large_buffer_as<int16_t>(ring_storage.rings[i]);
    const std::size_t old_samples = ring_storage.rings[i].bytes / sizeof(int16_t);
    const std::size_t n = from + static_cast<std::size_t>(count) <= old_samples ? static_cast<std::size_t>(count)
                          : old_samples > static_cast<std::size_t>(from) ? old_samples - from
                                                                         : 0;
    std::memcpy(large_buffer_as<int16_t>(moved[i]) + to, old_ring + from, n * sizeof(int16_t));
    ring_storage.rings[i] = std::move(moved[i]);
    input_channels[i].ring = large_buffer_as<int16_t>(ring_storage.rings[i]);
    input_channels[i].current_sample = nullptr;
  }
  return true;
}

void disable_double_buffering() {
  scratch_pixmaps.double_buffering = 0;
  scratch_pixmaps.width = scratch_pixmaps.height = -1;
  scratch_pixmaps.strip_height = -1;
  scratch_pixmaps.pixmap = 0;
  scratch_pixmaps.strip = 0;
}

void size_scratch_pixmaps(int drawing_width, int drawing_height) {
  if (!spectro.double_buffering && scratch_pixmaps.double_buffering) disable_double_buffering();
  if (!scratch_pixmaps.double_buffering || the_display == nullptr) return;
  auto limit = [](int v) { return v < 1 ? 1 : v > 2048 ? 2048 : v; };
  const int width = limit(drawing_width);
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
  int strip_height = drawing_height > height ? drawing_height : height;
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
  free_history_pixmap(history_pixmap, history_shared);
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
