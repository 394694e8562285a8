// Where the harmonic marks and periodicity bars fall.
#include <gtest/gtest.h>

#include <vector>

#include "views/spectrogram/overlays.h"

namespace {

std::vector<int> marks(double f, int o, int width, int offset_zero) {
  int columns[64];
  const int n = harmonic_mark_columns(f, o, width, offset_zero, columns, 64);
  return std::vector<int>(columns, columns + n);
}

TEST(overlays, harmonic_marks_with_the_offset_at_zero) {
  // Below 9 zoomed bins only the fundamental.
  EXPECT_EQ(marks(8, 0, 40, 1), (std::vector<int>{8}));
  // 9: its multiples in the width, then its half (within 6 of 9: the last).
  EXPECT_EQ(marks(9, 0, 40, 1), (std::vector<int>{9, 18, 27, 36, 4}));
  // 14: multiples, half (7 away), third (within 6 of the half: the last).
  EXPECT_EQ(marks(14, 0, 40, 1), (std::vector<int>{14, 28, 7, 5}));
  // Scrolled by 10 columns: frequencies shift left, those below 0 go.
  EXPECT_EQ(marks(14, 10, 40, 1), (std::vector<int>{4, 18, 32}));
}

TEST(overlays, harmonic_marks_below_zero_hz_with_an_offset) {
  // o = -20: 0 Hz lies at column 20; the negative side mirrors.
  const auto m = marks(10, -20, 60, 0);
  EXPECT_EQ(m, (std::vector<int>{10, 0, 15, 30, 40, 50, 25}));
}

TEST(overlays, periodicity_rows_every_period_both_ways) {
  int rows[16];
  EXPECT_EQ(periodicity_rows(58, 50, 100, rows, 16), 0);  // 8 rows: no bars
  const int n = periodicity_rows(60, 50, 100, rows, 16);
  EXPECT_EQ(std::vector<int>(rows, rows + n), (std::vector<int>{40, 30, 20, 10, 0, 70, 80, 90}));
}

}  // namespace

namespace {

TEST(overlays, band_and_period_texts) {
  char text[64];
  format_period(4410, 1000.0 / 44100, text, sizeof text);
  EXPECT_STREQ(text, "0.100 s");
  format_period(0, 1000.0 / 44100, text, sizeof text);
  EXPECT_STREQ(text, "0.000 s");
}

}  // namespace
