/*
 * One global model holds the bytes of the file in view and what is derived from them.
 * bit_view_begin resets it and allocates the buffer. The reader then loops: bit_view_room gives a
 * write pointer and a byte count, and bit_view_take commits the bytes written there, updating the
 * histogram and the byte-pair plot. bit_view_rows_from_length sets the final scroll range. The
 * remaining functions are pure arithmetic that the window uses for scrolling, the raster, the hex
 * dump and the histogram bars.
 */
#include "files/bit_view.h"

#include <cmath>
#include <cstring>
#include <new>

bit_view_data bit_view_model;

namespace {
struct bit_view_place {
  int x = -1, y = -1;
};
bit_view_place bit_view_position;
}  // namespace

void init_bit_view() {
  bit_view_model = bit_view_data{};
  bit_view_position = bit_view_place{};
}

void set_bit_view_position(int x, int y) {
  bit_view_position.x = x;
  bit_view_position.y = y;
}

void get_bit_view_position(int* x, int* y) {
  if (x) *x = bit_view_position.x;
  if (y) *y = bit_view_position.y;
}

// Resets every per-view field except width, so the raster width set by next_raster_width carries
// over from one file to the next.
int bit_view_begin(long long size) {
  bit_view_data& v = bit_view_model;
  v.buffer.reset();
  v.length = 0;
  v.first_row = 0;
  v.complete = 0;
  v.cursor_row = 0;
  v.stripes = -1;
  v.histogram_x = v.histogram_y = -1;
  v.previous_byte = -1;
  std::memset(v.histogram, 0, sizeof v.histogram);
  // A file's own size when it is known and not above the cap; its rows
  // follow the bytes read.
  if (size < 0 || size > bit_view_size_cap) {
    v.size = bit_view_size_cap;
    v.rows = 681;
  } else {
    v.size = size;
    // One row per 48 bytes, never fewer than 256: 48000 bytes give 1000 rows, and 1000 bytes give
    // 256.
    v.rows = size / bit_view_row_bytes > bit_view_rows_shown ? size / bit_view_row_bytes : bit_view_rows_shown;
  }
  // The buffer holds at least a full view, and its unread part starts zeroed when the source is
  // shorter than that.
  const long long bytes = v.size < bit_view_view_bytes ? bit_view_view_bytes : v.size;
  v.buffer.reset(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]);
  if (!v.buffer) {
    // With size 0, bit_view_room reports no room.
    v.size = 0;
    return -1;
  }
  if (v.size < bit_view_view_bytes) std::memset(v.buffer.get(), 0, bit_view_view_bytes);
  return 1;
}

void bit_view_end() { bit_view_model.buffer.reset(); }

unsigned char* bit_view_room(long long* count) {
  bit_view_data& v = bit_view_model;
  // Example: with size 40000 and length 32700, the room is 7300 bytes.
  long long n = v.size - v.length;
  if (n > bit_view_read_step) n = bit_view_read_step;
  if (n < 0 || !v.buffer) n = 0;
  *count = n;
  return v.buffer ? v.buffer.get() + v.length : nullptr;
}

void bit_view_take(long long n, void (*point)(int x, int y, void* data), void* data) {
  bit_view_data& v = bit_view_model;
  if (n <= 0 || !v.buffer) return;
  // Reads the bytes at the current length, so the caller must write them at the pointer from
  // bit_view_room before this call.
  const unsigned char* p = v.buffer.get() + v.length;
  for (long long i = 0; i < n; ++i) {
    const int b = p[i];
    ++v.histogram[b];
    // previous_byte persists across calls, so a pair that spans two reads is still plotted, while
    // the first byte of a view has no pair.
    if (point != nullptr && v.previous_byte >= 0) point(b, v.previous_byte, data);
    v.previous_byte = b;
  }
  v.length += n;
}

void bit_view_rows_from_length() {
  bit_view_data& v = bit_view_model;
  // A rounded-up division: 100 bytes give 3 rows, which the minimum raises to 256.
  const long long r = (v.length + bit_view_row_bytes - 1) / bit_view_row_bytes;
  v.rows = r > bit_view_rows_shown ? r : bit_view_rows_shown;
}

int next_raster_width(int width, int delta) {
  // Going from width 1 by 16 gives 16 rather than 17, so steps of 16 land on 16, 32 and so on.
  int w = width == 1 && delta == 16 ? 16 : width + delta;
  if (w < 1) w = 1;
  if (w > bit_view_full_width) w = bit_view_full_width;
  return w;
}

long long clamp_first_row(long long row, long long rows) {
  const long long last = rows - bit_view_rows_shown;
  if (row > last) row = last;
  // When rows is under 256, last is negative and this check brings the row to 0.
  if (row < 0) row = 0;
  return row;
}

int cursor_row_for(long long first_row, long long rows) {
  if (rows <= bit_view_rows_shown) return 0;
  // Example: with 1256 rows and first row 500, the result is 500 * 250 / 1000 = 125.
  return static_cast<int>(first_row * 250 / (rows - bit_view_rows_shown));
}

int raster_points(const bit_view_data& v, int from, int to, int16_t* xy, int capacity) {
  if (!v.buffer || from >= to || v.width < 1) return 0;
  // The start offset uses 48 bytes per row whatever the width, and the bits then run on
  // continuously at width bits per row, most significant bit first. At width 384, bit 400 maps to
  // x 16, y from + 1.
  const long long start = (v.first_row + from) * bit_view_row_bytes;
  const long long bits = static_cast<long long>(to - from) * v.width;
  long long end = start + (bits + 7) / 8;
  if (end > v.length) end = v.length;
  int n = 0;
  long long bit = 0;
  for (long long i = start; i < end && n < capacity; ++i) {
    const int b = v.buffer[static_cast<size_t>(i)];
    for (int k = 7; k >= 0; --k, ++bit) {
      if (bit >= bits) return n;
      if (((b >> k) & 1) == 0) continue;
      if (n >= capacity) return n;
      xy[2 * n] = static_cast<int16_t>(bit % v.width);
      xy[2 * n + 1] = static_cast<int16_t>(from + bit / v.width);
      ++n;
    }
  }
  return n;
}

void hex_dump_line(const bit_view_data& v, long long offset, char (&out)[hex_dump_line_length + 1]) {
  static constexpr char digits[] = "0123456789abcdef";
  std::memset(out, ' ', hex_dump_line_length);
  out[hex_dump_line_length] = '\0';
  int column = 0;
  // Byte i goes at the current column: a space follows every second byte and another every eighth,
  // so byte 2 sits at column 5 and byte 8 at column 21. The character column starts at 42.
  for (int i = 0; i < 16; ++i) {
    const long long at = offset + i;
    const bool present = v.buffer && at >= 0 && at < v.length;
    const int b = present ? v.buffer[static_cast<size_t>(at)] : 0;
    if (present) {
      out[column] = digits[b >> 4];
      out[column + 1] = digits[b & 15];
      out[42 + i] = b >= 32 && b <= 126 ? static_cast<char>(b) : '.';
    }
    column += 2;
    if (i % 2 == 1) ++column;
    if (i % 8 == 7) ++column;
  }
}

int histogram_top(uint32_t count, uint32_t largest) {
  // The bar's top measured down from 256: a count equal to the largest gives 0, and 64 out of 256
  // gives 192.
  if (largest == 0) return 256;
  return 256 - static_cast<int>(std::lrint(static_cast<double>(count) * 256.0 / largest));
}
