// The bit view: a file's raw bytes as a raster of bits, a hex dump, a
// histogram of byte values and a plot of each byte against the one before.
// The bytes read so far and the arithmetic of the views are X-free here; the
// window, which reads the file in idle time, is bit_view_window.cpp. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>

struct audio_file;

inline constexpr int bit_view_row_bytes = 48;      // bytes per raster row at full width
inline constexpr int bit_view_rows_shown = 256;    // raster rows in the view
inline constexpr int bit_view_view_bytes = 12288;  // bytes of a full view
inline constexpr int bit_view_full_width = 384;    // bits per raster row at full width
inline constexpr int bit_view_read_step = 32700;   // bytes read per idle call
// What a pipe (or a file of unknown or larger size) is read into at most.
inline constexpr long long bit_view_size_cap = 64000000;
inline constexpr int hex_dump_lines = 18;
inline constexpr int hex_dump_line_length = 59;

struct bit_view_data {
  std::unique_ptr<unsigned char[]> buffer;  // size bytes (at least a full view)
  long long length = 0;     // bytes read so far
  long long size = 0;       // bytes to read at most
  long long rows = bit_view_rows_shown;  // scroll range in rows, at least 256
  long long first_row = 0;  // raster row at the top of the view
  int complete = 0;         // the bytes of the whole view have arrived
  int cursor_row = 0;       // hex dump position within the view, 0..250
  int stripes = -1;         // -1 none, 1 bytes, 2 words, 3 32-bit words
  int width = bit_view_full_width;  // raster width in bits, 1..384
  uint32_t histogram[256] = {};
  int previous_byte = -1;
  int histogram_x = -1, histogram_y = -1;  // histogram cursor, -1 none
};
extern bit_view_data bit_view_model;

void init_bit_view();
void set_bit_view_position(int x, int y);
void get_bit_view_position(int* x, int* y);

// Starts a fresh view of a source of size bytes (-1: a pipe or unknown;
// larger sizes are capped): 1, or -1 when the buffer cannot be had.
int bit_view_begin(long long size);
// Frees the buffer.
void bit_view_end();
// Where the next bytes go and how many may come (at most a read step).
unsigned char* bit_view_room(long long* count);
// Takes n bytes just written at the room: counts them and calls point with
// each (byte, previous byte) pair of the plot.
void bit_view_take(long long n, void (*point)(int x, int y, void* data), void* data);
// rows = max((length + 47) / 48, 256) once the size is known by the end.
void bit_view_rows_from_length();

// The width after a change by delta, 1..384; from 1 a delta of 16 gives 16.
int next_raster_width(int width, int delta);
// First row clamped to 0..rows - 256.
long long clamp_first_row(long long row, long long rows);
// The hex dump row for a first row: first * 250 / (rows - 256), 0 at 256 rows.
int cursor_row_for(long long first_row, long long rows);
// The set bits of the view rows from..to (at first_row, width bits a row) as
// (x, y) pairs; returns the count written (at most capacity).
int raster_points(const bit_view_data& v, int from, int to, int16_t* xy, int capacity);
// One line of the hex dump: 16 bytes from offset as hexadecimal pairs and
// characters (blanks where the data ends).
void hex_dump_line(const bit_view_data& v, long long offset, char (&out)[hex_dump_line_length + 1]);
// Top of the histogram bar of a count when the largest is largest.
int histogram_top(uint32_t count, uint32_t largest);
