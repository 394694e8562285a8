#include "views/spectrogram/history_rows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/buffer_pixmaps.h"
#include "core/shm_segment.h"
#include "core/display_handles.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/history.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "core/screen.h"
#include "core/buffers.h"
#include "core/debug.h"

namespace {

constexpr int history_rows_max = 32768;
constexpr int staging_rows_max = max_pipeline_size + 8;
// Memory for rows in flight: 512 rows at 1024 pixels. Kept small, it is
// faulted in once and stays in the cache while the workers write it and the
// server reads it; a larger store only cost page faults and misses.
constexpr std::size_t store_bytes = 2u << 20;

struct row_slot {
  int row = -1;   // -1: free (nothing can reach it)
  int kind = 0;   // 0 history, 1 staging
  int expected = 0;                // lines (one per running mapping) to store
  bool filled_by_line = false;     // one line covers the row: its writer blanks the rest
  std::atomic_flag writing = ATOMIC_FLAG_INIT;  // lines drawn over one another: one writer at a time
  std::atomic<int> written{0};     // lines stored (workers)
  int put_written = -1;            // written at the last put; -1 never put
  unsigned long put_serial = 0;    // request of the last shared put
  bool in_place = false;           // written straight into the shared history picture
  Pixmap picture = 0;              // that picture
  unsigned char* memory = nullptr; // the row's pixels: in the store or in the picture
};

struct mapping_pixels {
  uint32_t pixel[128] = {};
  uint8_t drawn[128] = {};  // 0: a refused GC draws nothing
  uint32_t over_blank[128] = {};  // what each colour leaves over the background
  GC* table = nullptr;
};

struct row_store {
  int path = row_path_points;
  bool chosen = false;
  bool allow_shared = true;
  Display* display = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  std::size_t shm_bytes = 0;
  bool shared = false;
  char* data = nullptr;
  int width = 0, bytes_per_line = 0, bits_per_pixel = 0, capacity = 0;
  Drawable targets[2] = {0, 0};  // the pixmaps the rows belong to
  row_slot* slots = nullptr;
  int head = 0;   // next slot to take
  int front = 0;  // oldest slot that may still wait for its put
  int live = 0;   // slots from front to head
  int last_prepared = -1;
  int history_slot[history_rows_max];
  int staging_slot[staging_rows_max];
  // Pixels: channels drawn over one another combine (or) above 8 bits.
  bool combine = true;
  uint32_t background = 0, foreground = 0;
  bool foreground_on = false;
  mapping_pixels pixels[input_mapping_max];
  unsigned generation = ~0u;
  std::vector<unsigned char> blank;  // one row: background and separators
  unsigned long blank_key[8] = {};
  // A load's rows go straight into the history picture when its pixels are
  // shared with the server: the server then never touches the pages of rows
  // nobody looks at, and copies no row.
  Pixmap in_place = 0;      // the picture taking rows in place, 0 none
  bool needs_sync = false;  // the server drew into it since: wait for that first
  bool in_place_told = false;
};
row_store store;

bool mapping_runs(int m) {
  return input_mappings[m].active && input_mappings[m].transform != transform_off;
}

int running_mappings() {
  int n = 0;
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m) n += mapping_runs(m) ? 1 : 0;
  return n;
}

int kind_of(int target) { return target == target_line_tmp ? 1 : 0; }

int* slot_entry(int kind, int row) {
  if (kind == 0) return row >= 0 && row < history_rows_max ? &store.history_slot[row] : nullptr;
  return row >= 0 && row < staging_rows_max ? &store.staging_slot[row] : nullptr;
}

unsigned long gc_foreground(GC gc) {
  XGCValues v{};
  if (gc == nullptr || !XGetGCValues(store.display, gc, GCForeground, &v)) return 0;
  return v.foreground;
}

// ---- the image ----

void free_image() {
  if (store.image == nullptr) return;
  if (store.shared) {
    store.image->data = nullptr;
    XDestroyImage(store.image);
    detach_shm_segment(store.display, store.shm, store.shm_bytes);
  } else {
    XDestroyImage(store.image);  // frees the data too
  }
  store.image = nullptr;
  store.data = nullptr;
  store.shared = false;
  delete[] store.slots;
  store.slots = nullptr;
  store.capacity = 0;
}

// The shared-memory image of capacity rows, or null.
XImage* make_shared_image(int width, int rows_wanted, int* rows) {
  Display* d = store.display;
  if (!store.allow_shared || !XShmQueryExtension(d)) return nullptr;
  XImage* image = XShmCreateImage(d, app_visual, static_cast<unsigned>(app_depth), ZPixmap, nullptr, &store.shm,
                                  static_cast<unsigned>(width), static_cast<unsigned>(rows_wanted));
  if (image == nullptr) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(rows_wanted);
  if (!attach_shm_segment(d, bytes, true, store.shm)) {
    XDestroyImage(image);
    return nullptr;
  }
  store.shm_bytes = bytes;
  image->data = store.shm.shmaddr;
  *rows = rows_wanted;
  return image;
}

XImage* make_plain_image(int width, int rows_wanted, int* rows) {
  XImage* image = XCreateImage(store.display, app_visual, static_cast<unsigned>(app_depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(width), static_cast<unsigned>(rows_wanted), 32, 0);
  if (image == nullptr) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(rows_wanted);
  image->data = static_cast<char*>(std::malloc(bytes));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return nullptr;
  }
  // Pixels are written in this machine's order; the library converts.
  const unsigned probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  image->byte_order = first == 1 ? LSBFirst : MSBFirst;
  *rows = rows_wanted;
  return image;
}

// A store for rows of width pixels: the shared image, else a plain one,
// else none (points).
void make_store(int width) {
  free_image();
  store.width = width;
  store.path = row_path_points;
  store.display = the_display;
  if (store.display == nullptr || app_visual == nullptr || width <= 0 || program_colors.background_gc == nullptr)
    return;
  const int probe_bytes = width * 4;
  const int wanted = static_cast<int>(std::clamp<std::size_t>(store_bytes / static_cast<std::size_t>(probe_bytes),
                                                              256, 8192));
  int rows = 0;
  XImage* image = make_shared_image(width, wanted, &rows);
  store.shared = image != nullptr;
  if (image == nullptr) image = make_plain_image(width, wanted, &rows);
  if (image == nullptr) return;
  const int bpp = image->bits_per_pixel;
  if (image->format != ZPixmap || (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
    store.image = image;
    free_image();
    return;
  }
  store.slots = new (std::nothrow) row_slot[static_cast<std::size_t>(rows)];
  store.image = image;
  if (store.slots == nullptr) {
    free_image();
    return;
  }
  store.data = image->data;
  store.bytes_per_line = image->bytes_per_line;
  store.bits_per_pixel = bpp;
  store.capacity = rows;
  store.head = store.front = store.live = 0;
  store.last_prepared = -1;
  std::fill(std::begin(store.history_slot), std::end(store.history_slot), -1);
  std::fill(std::begin(store.staging_slot), std::end(store.staging_slot), -1);
  store.generation = ~0u;
  store.blank.clear();
  store.path = store.shared ? row_path_shared : row_path_image;
}

void settle();

// ---- pixels ----

void write_pixel(unsigned char* row, int x, uint32_t v, bool combine) {
  switch (store.bits_per_pixel) {
    case 32: {
      uint32_t* p = reinterpret_cast<uint32_t*>(row) + x;
      *p = combine ? (*p | v) : v;
      break;
    }
    case 16: {
      uint16_t* p = reinterpret_cast<uint16_t*>(row) + x;
      *p = static_cast<uint16_t>(combine ? (*p | v) : v);
      break;
    }
    case 8: {
      unsigned char* p = row + x;
      *p = static_cast<unsigned char>(combine ? (*p | v) : v);
      break;
    }
    default: {
      // Three bytes a pixel, in the image's byte order.
      unsigned char* p = row + 3 * x;
      const uint32_t old = store.image->byte_order == LSBFirst ? p[0] | p[1] << 8 | p[2] << 16
                                                                  : p[2] | p[1] << 8 | p[0] << 16;
      const uint32_t w = combine ? (old | v) : v;
      if (store.image->byte_order == LSBFirst) {
        p[0] = static_cast<unsigned char>(w), p[1] = static_cast<unsigned char>(w >> 8);
        p[2] = static_cast<unsigned char>(w >> 16);
      } else {
        p[2] = static_cast<unsigned char>(w), p[1] = static_cast<unsigned char>(w >> 8);
        p[0] = static_cast<unsigned char>(w >> 16);
      }
      break;
    }
  }
}

// The mappings' pixel values, read again when a colour map changed. Main
// thread, nothing in flight.
void read_mapping_pixels() {
  store.combine = channel_gc_function() == GXor;
  store.background = static_cast<uint32_t>(gc_foreground(program_colors.background_gc));
  store.foreground_on = program_colors.foreground_gc != nullptr;
  store.foreground = static_cast<uint32_t>(gc_foreground(program_colors.foreground_gc));
  for (int m = 0; m < input_mapping_max; ++m) {
    mapping_pixels& p = store.pixels[m];
    p.table = point_batches[m].gc_table;
    for (int c = 0; c < 128; ++c) {
      GC gc = p.table != nullptr ? p.table[c] : nullptr;
      p.drawn[c] = gc != nullptr ? 1 : 0;
      p.pixel[c] = static_cast<uint32_t>(gc_foreground(gc));
      p.over_blank[c] = !p.drawn[c] ? store.background : store.combine ? store.background | p.pixel[c] : p.pixel[c];
    }
  }
  store.generation = color_map_generation;
}

bool mapping_pixels_stale() {
  if (store.generation != color_map_generation) return true;
  for (int m = 0; m < input_mapping_max; ++m)
    if (store.pixels[m].table != point_batches[m].gc_table) return true;
  return false;
}

// The blank row: background, and for every active group past column 2 the
// separator column and the background column after it, as a row clear draws.
void update_blank_row() {
  const unsigned long bg = store.background;
  const bool fg_on = store.foreground_on;
  const unsigned long fg = store.foreground;
  unsigned long key[8] = {bg, fg_on ? fg + 1 : 0, static_cast<unsigned long>(store.width)};
  for (int g = 0; g < 3; ++g)
    key[3 + g] = channel_groups[g].active && channel_groups[g].pixmap_start > 2
                     ? static_cast<unsigned long>(channel_groups[g].pixmap_start)
                     : 0;
  if (!store.blank.empty() && std::equal(key, key + 8, store.blank_key)) return;
  // Writers read the blank row: none may be at work while it changes.
  if (!store.blank.empty()) settle();
  std::copy(key, key + 8, store.blank_key);
  store.blank.assign(static_cast<std::size_t>(store.bytes_per_line), 0);
  unsigned char* row = store.blank.data();
  for (int x = 0; x < store.width; ++x) write_pixel(row, x, static_cast<uint32_t>(bg), false);
  for (int g = 0; g < 3; ++g) {
    const int s = static_cast<int>(key[3 + g]);
    if (s <= 2) continue;
    if (fg_on && s - 2 < store.width) write_pixel(row, s - 2, static_cast<uint32_t>(fg), false);
    if (s - 1 < store.width) write_pixel(row, s - 1, static_cast<uint32_t>(bg), false);
  }
}

unsigned char* staging_memory(int s) {
  return reinterpret_cast<unsigned char*>(store.data) + static_cast<std::size_t>(s) * store.bytes_per_line;
}

unsigned char* slot_memory(int s) { return store.slots[s].memory; }

// An in-place row whose picture has been replaced since: its memory is gone.
bool slot_memory_gone(const row_slot& s) { return s.in_place && shared_history().id != s.picture; }

// ---- slots ----

bool slot_stored(const row_slot& s) { return s.written.load(std::memory_order_acquire) >= s.expected; }

bool slot_put(const row_slot& s) { return s.put_written == s.written.load(std::memory_order_acquire); }

void settle();

// Puts slots [first, first + n) (adjacent in memory, rows adjacent) to
// their pixmap.
void put_run(int first, int n) {
  const row_slot& s = store.slots[first];
  const Drawable to = store.targets[s.kind];
  // Rows of a picture since replaced (and perhaps freed) are dropped.
  if (to == 0 || to != history_target_drawable(s.kind == 1 ? target_line_tmp : target_history)) return;
  GC gc = program_colors.background_gc;
  // The request that reads the shared memory, for wait_for_server.
  const unsigned long serial = NextRequest(store.display);
  if (store.shared) {
    XShmPutImage(store.display, to, gc, store.image, 0, first, 0, s.row, static_cast<unsigned>(store.width),
                 static_cast<unsigned>(n), False);
  } else {
    XPutImage(store.display, to, gc, store.image, 0, first, 0, s.row, static_cast<unsigned>(store.width),
              static_cast<unsigned>(n));
  }
  for (int i = first; i < first + n; ++i) store.slots[i].put_serial = serial;
}

// Puts the rows waiting (only those whose lines are all stored unless all),
// in runs of adjacent rows; moves the front past the rows done with.
void put_rows(bool all) {
  if (store.slots == nullptr || store.live == 0) return;
  int run_first = -1, run_n = 0;
  bool sent = false;
  auto end_run = [&] {
    if (run_n > 0) put_run(run_first, run_n);
    sent = sent || run_n > 0;
    run_first = -1;
    run_n = 0;
  };
  for (int k = 0, i = store.front; k < store.live; ++k, i = (i + 1) % store.capacity) {
    row_slot& s = store.slots[i];
    const int written = s.written.load(std::memory_order_acquire);
    const bool wanted = s.row >= 0 && s.put_written != written && (all || written >= s.expected);
    if (!wanted) {
      end_run();
      continue;
    }
    if (s.filled_by_line && written == 0 && !slot_memory_gone(s))
      std::memcpy(slot_memory(i), store.blank.data(), static_cast<std::size_t>(store.bytes_per_line));
    if (s.in_place) {
      // Already where it belongs; the flush below still sends the copies
      // that show the rows before.
      end_run();
      s.put_written = written;
      sent = true;
      continue;
    }
    const bool joins = run_n > 0 && i == run_first + run_n && store.slots[run_first].kind == s.kind &&
                       s.row == store.slots[run_first].row + run_n;
    if (!joins) end_run();
    if (run_n == 0) run_first = i;
    ++run_n;
    s.put_written = written;
  }
  end_run();
  // Image requests are small: sent now, they reach the server even while
  // this thread goes on to wait for something else (a decoder's output).
  if (sent) XFlush(store.display);
  // Rows done with no longer hold the front back.
  while (store.live > 0) {
    const row_slot& s = store.slots[store.front];
    if (s.row >= 0 && !(slot_stored(s) && slot_put(s))) break;
    store.front = (store.front + 1) % store.capacity;
    --store.live;
  }
}

// The server has read a shared row's memory.
void wait_for_server(const row_slot& s) {
  if (!store.shared || s.put_written < 0 || s.in_place) return;
  if (static_cast<long>(LastKnownRequestProcessed(store.display) - s.put_serial) >= 0) return;
  XSync(store.display, False);
}

void unlink_slot(row_slot& s) {
  if (s.row >= 0) {
    int* e = slot_entry(s.kind, s.row);
    if (e != nullptr && *e == static_cast<int>(&s - store.slots)) *e = -1;
  }
  s.row = -1;
}

// Waits for every line in flight and puts every row.
void settle() {
  drain_pipeline();
  flush_all_point_batches();
  // Nothing is in flight: what each row holds is final.
  if (store.slots != nullptr)
    for (int k = 0, i = store.front; k < store.live; ++k, i = (i + 1) % store.capacity) {
      row_slot& s = store.slots[i];
      s.expected = s.written.load(std::memory_order_acquire);
    }
  put_rows(true);
}

// The next free slot (the oldest one reused once done with).
int take_slot() {
  if (store.live == store.capacity) {
    // Every slot holds a row: the oldest must be stored and put first.
    put_rows(false);
    if (store.live == store.capacity) settle();
  }
  const int i = store.head;
  row_slot& s = store.slots[i];
  wait_for_server(s);
  unlink_slot(s);
  store.head = (store.head + 1) % store.capacity;
  ++store.live;
  return i;
}

void choose_path() {
  if (store.chosen) return;
  store.chosen = true;
  make_store(std::max(history_line_pixels, 1));
  if (spectro_debug()) {
    const char* way = store.path == row_path_shared  ? "shared memory images"
                      : store.path == row_path_image ? "images"
                                                     : "points";
    std::fprintf(stderr, "history rows as %s\n", way);
  }
}

}  // namespace

void prepare_line_row(int width, int row, int target) {
  choose_path();
  if (store.path == row_path_points) {
    prepare_history_line(width, row, target);
    return;
  }
  const int kind = kind_of(target);
  int* entry = slot_entry(kind, row);
  const Drawable to = history_target_drawable(target);
  if (entry == nullptr || to == 0 || width <= 0) return;
  // A new picture or width: the rows of the old one are dropped.
  if (width != store.width || (store.targets[kind] != 0 && store.targets[kind] != to)) {
    settle();
    make_store(width);
    if (store.path == row_path_points) {
      prepare_history_line(width, row, target);
      return;
    }
  }
  store.targets[kind] = to;
  if (mapping_pixels_stale()) {
    settle();
    read_mapping_pixels();
  }
  update_blank_row();
  if (kind == 0) clear_history_ahead_of(row);
  // A row prepared again: its earlier line must be stored first, unless
  // nothing was submitted for it (a line that went another way).
  if (*entry >= 0) {
    row_slot& old = store.slots[*entry];
    const bool unused = *entry == store.last_prepared && old.written.load(std::memory_order_acquire) == 0;
    if (!unused && !slot_stored(old)) settle();
    if (*entry >= 0) {
      row_slot& again = store.slots[*entry];
      wait_for_server(again);
      // No line of it is in flight: the slot is dropped (its put is not
      // needed: the new line replaces it).
      unlink_slot(again);
      again.put_written = again.written.load(std::memory_order_acquire);
    }
  }
  const int i = take_slot();
  row_slot& s = store.slots[i];
  s.kind = kind;
  s.row = row;
  const shared_pixmap& picture = shared_history();
  s.in_place = kind == 0 && store.in_place == to && picture.id == to && static_cast<unsigned>(row) < picture.height &&
               static_cast<int>(picture.width) == store.width &&
               picture.row_bytes == static_cast<std::size_t>(store.bytes_per_line);
  s.picture = s.in_place ? to : 0;
  s.memory = s.in_place ? picture.pixels() + static_cast<std::size_t>(row) * picture.row_bytes : staging_memory(i);
  if (s.in_place && !store.in_place_told) {
    store.in_place_told = true;
    if (spectro_debug()) std::fprintf(stderr, "history rows written in place\n");
  }
  if (s.in_place && store.needs_sync) {
    // What the server drew into the picture lands before this row is written.
    XSync(store.display, False);
    store.needs_sync = false;
  }
  s.expected = running_mappings();
  // A row of one line is written whole by its writer; lines drawn over one
  // another start from a blank row.
  s.filled_by_line = s.expected == 1;
  if (!s.filled_by_line)
    std::memcpy(slot_memory(i), store.blank.data(), static_cast<std::size_t>(store.bytes_per_line));
  s.written.store(0, std::memory_order_relaxed);
  s.put_written = -1;
  *entry = i;
  store.last_prepared = i;
}

void store_line_row(int mapping, int target, const uint8_t* colors, int n, int x0, int row) {
  if (store.path == row_path_points) {
    batch_line_points(mapping, colors, n, x0, row);
    return;
  }
  if (mapping < 0 || mapping >= input_mapping_max || colors == nullptr) return;
  const int kind = kind_of(target);
  const int* entry = slot_entry(kind, row);
  const int i = entry != nullptr ? *entry : -1;
  if (i < 0 || i >= store.capacity) return;
  int first = std::max(x0, 0), last = std::min(x0 + n, store.width);
  unsigned char* memory = slot_memory(i);
  const mapping_pixels& p = store.pixels[mapping];
  const bool combine = store.combine;
  const uint8_t* c = colors + (first - x0);
  const unsigned char* blank = store.blank.data();
  if (store.slots[i].filled_by_line && store.bits_per_pixel == 32 && first < last) {
    // The whole row written once, nothing read back.
    uint32_t* out = reinterpret_cast<uint32_t*>(memory);
    std::memcpy(out, blank, sizeof(uint32_t) * static_cast<std::size_t>(first));
    for (int x = first; x < last; ++x, ++c) out[x] = p.over_blank[*c > 127 ? 127 : *c];
    std::memcpy(out + last, blank + sizeof(uint32_t) * static_cast<std::size_t>(last),
                static_cast<std::size_t>(store.bytes_per_line) - sizeof(uint32_t) * static_cast<std::size_t>(last));
    store.slots[i].written.fetch_add(1, std::memory_order_release);
    return;
  }
  if (store.slots[i].filled_by_line)
    std::memcpy(memory, blank, static_cast<std::size_t>(store.bytes_per_line));
  // Channels of one group combine pixel by pixel: their writers take turns.
  std::atomic_flag& writing = store.slots[i].writing;
  while (writing.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  switch (store.bits_per_pixel) {
    case 32: {
      uint32_t* out = reinterpret_cast<uint32_t*>(memory);
      for (int x = first; x < last; ++x, ++c) {
        const int k = *c > 127 ? 127 : *c;
        if (!p.drawn[k]) continue;
        out[x] = combine ? out[x] | p.pixel[k] : p.pixel[k];
      }
      break;
    }
    default:
      for (int x = first; x < last; ++x, ++c) {
        const int k = *c > 127 ? 127 : *c;
        if (p.drawn[k]) write_pixel(memory, x, p.pixel[k], combine);
      }
      break;
  }
  writing.clear(std::memory_order_release);
  store.slots[i].written.fetch_add(1, std::memory_order_release);
}

void flush_line_rows(int mapping, int target) {
  if (store.path == row_path_points) {
    flush_point_batches(mapping, target);
    return;
  }
  put_rows(false);
}

void flush_all_line_rows() {
  flush_all_point_batches();
  if (store.path == row_path_points || store.slots == nullptr) return;
  for (int k = 0, i = store.front; k < store.live; ++k, i = (i + 1) % store.capacity) {
    row_slot& s = store.slots[i];
    s.expected = s.written.load(std::memory_order_acquire);
  }
  put_rows(true);
}

void clear_line_row(int width, int row, int target) {
  if (store.path != row_path_points && store.slots != nullptr) {
    const int* entry = slot_entry(kind_of(target), row);
    if (entry != nullptr && *entry >= 0) {
      // The row's memory is put later: it must show the blank too.
      row_slot& s = store.slots[*entry];
      wait_for_server(s);
      update_blank_row();
      if (!slot_memory_gone(s))
        std::memcpy(slot_memory(*entry), store.blank.data(), static_cast<std::size_t>(store.bytes_per_line));
      s.filled_by_line = false;
      s.put_written = -1;
      // The blank is the clear; the server must not draw under the row.
      if (s.in_place && !slot_memory_gone(s) && width == store.width) return;
    }
  }
  clear_history_row(width, row, target);
}

int line_row_path() { return store.path; }

void begin_rows_in_place() {
  const shared_pixmap& picture = shared_history();
  if (picture.pixels() == nullptr) return;
  store.in_place = picture.id;
  store.in_place_told = false;
  // Whatever the server still has to draw into it comes first.
  store.needs_sync = true;
}

void end_rows_in_place() {
  if (store.in_place == 0) return;
  settle();
  store.in_place = 0;
}

void history_drawn_by_server(bool settle_first) {
  if (store.in_place == 0) return;
  if (settle_first) settle();
  store.needs_sync = true;
}

void reset_line_rows(int allow_shared) {
  free_image();
  store.in_place = 0;
  store.chosen = false;
  store.path = row_path_points;
  store.allow_shared = allow_shared != 0;
  store.targets[0] = store.targets[1] = 0;
  store.width = 0;
}
