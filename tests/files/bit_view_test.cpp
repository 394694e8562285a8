// The bit view's data apart from the window: the buffer and rows of a small
// file, the cap for pipes and large files, the histogram and byte pairs, the
// raster's set bits at full and narrow widths, the width steps, scrolling
// limits, the hex dump lines and the histogram bar heights.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "files/bit_view.h"

namespace {

class bit_view : public ::testing::Test {
 protected:
  void SetUp() override { init_bit_view(); }
  void TearDown() override { init_bit_view(); }
  // Reads bytes into the view as the window does.
  void feed(const std::vector<unsigned char>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      long long room = 0;
      unsigned char* p = bit_view_room(&room);
      ASSERT_NE(p, nullptr);
      ASSERT_GT(room, 0);
      const long long n = std::min<long long>(room, static_cast<long long>(bytes.size() - at));
      std::copy(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n), p);
      bit_view_take(n, record_pair, &pairs);
      at += static_cast<size_t>(n);
    }
  }
  static void record_pair(int x, int y, void* data) {
    static_cast<std::vector<std::pair<int, int>>*>(data)->emplace_back(x, y);
  }
  std::vector<std::pair<int, int>> pairs;
};

std::vector<unsigned char> pattern(int n) {
  std::vector<unsigned char> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 37 + 11);
  return v;
}

TEST_F(bit_view, a_small_file_fills_a_zeroed_view) {
  ASSERT_EQ(bit_view_begin(100), 1);
  EXPECT_EQ(bit_view_model.size, 100);
  EXPECT_EQ(bit_view_model.rows, 256);
  for (int i = 0; i < bit_view_view_bytes; ++i) ASSERT_EQ(bit_view_model.buffer[static_cast<size_t>(i)], 0);
  const auto bytes = pattern(100);
  feed(bytes);
  long long room = -1;
  bit_view_room(&room);
  EXPECT_EQ(room, 0);
  EXPECT_EQ(bit_view_model.length, 100);
  unsigned total = 0;
  for (unsigned c : bit_view_model.histogram) total += c;
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(bit_view_model.histogram[11], 1u);
  ASSERT_EQ(pairs.size(), 99u);
  EXPECT_EQ(pairs[0], std::make_pair(int{bytes[1]}, int{bytes[0]}));

  // Every set bit, most significant first, at (bit in row, row).
  static int16_t xy[2 * 384 * 256];
  const int n = raster_points(bit_view_model, 0, 256, xy, 384 * 256);
  std::vector<std::pair<int, int>> expected;
  for (int i = 0; i < 100; ++i)
    for (int k = 7; k >= 0; --k)
      if ((bytes[static_cast<size_t>(i)] >> k) & 1) expected.emplace_back((i * 8 + 7 - k) % 384, (i * 8 + 7 - k) / 384);
  ASSERT_EQ(n, static_cast<int>(expected.size()));
  for (int i = 0; i < n; ++i) ASSERT_EQ(std::make_pair(int{xy[2 * i]}, int{xy[2 * i + 1]}), expected[static_cast<size_t>(i)]);

  // A narrow raster: 16 bits a row; view row 10 starts at byte 480, beyond
  // the 100 read, and rows 0 and 1 hold the first 4 bytes.
  bit_view_model.width = 16;
  EXPECT_EQ(raster_points(bit_view_model, 10, 12, xy, 384 * 256), 0);
  const int first = raster_points(bit_view_model, 0, 2, xy, 384 * 256);
  int bits = 0;
  for (int i = 0; i < 4; ++i) bits += __builtin_popcount(bytes[static_cast<size_t>(i)]);
  EXPECT_EQ(first, bits);
  for (int i = 0; i < first; ++i) {
    EXPECT_LT(xy[2 * i], 16);
    EXPECT_LT(xy[2 * i + 1], 2);
  }
}

TEST_F(bit_view, pipes_and_large_files_are_capped) {
  ASSERT_EQ(bit_view_begin(-1), 1);
  EXPECT_EQ(bit_view_model.size, bit_view_size_cap);
  EXPECT_EQ(bit_view_model.rows, 681);
  // A file of 3 GiB reads no more than the cap into a buffer of the cap.
  ASSERT_EQ(bit_view_begin(3LL << 30), 1);
  EXPECT_EQ(bit_view_model.size, bit_view_size_cap);
  feed(pattern(100000));
  bit_view_rows_from_length();
  EXPECT_EQ(bit_view_model.rows, (100000 + 47) / 48);
  ASSERT_EQ(bit_view_begin(48 * 1000), 1);
  EXPECT_EQ(bit_view_model.rows, 1000);
  bit_view_end();
  EXPECT_FALSE(bit_view_model.buffer);
}

TEST_F(bit_view, widths_and_scrolling_limits) {
  struct width_row {
    int width, delta, result;
  } widths[] = {{1, 16, 16}, {1, 1, 2}, {384, 7, 384}, {384, -16, 368}, {10, -100, 1}, {16, -16, 1}, {200, 300, 384}};
  for (const auto& c : widths) EXPECT_EQ(next_raster_width(c.width, c.delta), c.result) << c.width << " " << c.delta;
  EXPECT_EQ(clamp_first_row(1000, 300), 44);
  EXPECT_EQ(clamp_first_row(-5, 300), 0);
  EXPECT_EQ(clamp_first_row(10, 256), 0);
  EXPECT_EQ(cursor_row_for(44, 300), 250);
  EXPECT_EQ(cursor_row_for(22, 300), 125);
  EXPECT_EQ(cursor_row_for(0, 256), 0);
}

TEST_F(bit_view, hex_dump_lines) {
  ASSERT_EQ(bit_view_begin(20), 1);
  std::vector<unsigned char> bytes = {'A', 'B', 0, 0xff, 'z', ' ', 0x7f, '~', 1, 2, 3, 4, 5, 6, 7, 8, 0xab, 'q', 'r', 's'};
  feed(bytes);
  char line[hex_dump_line_length + 1];
  hex_dump_line(bit_view_model, 0, line);
  EXPECT_EQ(std::string(line), "4142 00ff 7a20 7f7e  0102 0304 0506 0708  AB..z .~........ ");
  hex_dump_line(bit_view_model, 16, line);
  EXPECT_EQ(std::string(line), "ab71 7273" + std::string(33, ' ') + ".qrs" + std::string(13, ' '));
  EXPECT_EQ(std::string(line).size(), 59u);
}

TEST_F(bit_view, histogram_bar_heights) {
  EXPECT_EQ(histogram_top(0, 0), 256);
  EXPECT_EQ(histogram_top(10, 10), 0);
  EXPECT_EQ(histogram_top(5, 10), 128);
  EXPECT_EQ(histogram_top(1, 3), 171);
  EXPECT_EQ(histogram_top(0, 3), 256);
}

}  // namespace
