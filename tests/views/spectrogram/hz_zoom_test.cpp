// The column moves of one Hz zoom step: zooming out keeps every r-th
// column and clears the rest at the end; zooming in repeats each column r
// times from the right end, leaving the first column in place.
#include <gtest/gtest.h>

#include <vector>

#include "views/spectrogram/hz_zoom.h"

namespace {

TEST(hz_zoom, compress_and_expand_column_maps) {
  struct row {
    bool out;
    int w, r;
    std::vector<int> src;
  } rows[] = {
      {true, 8, 2, {0, 2, 4, 6, -1, -1, -1, -1}},
      {true, 7, 4, {0, 4, -1, -1, -1, -1, -1}},
      {true, 3, 1, {0, 1, 2}},
      {false, 8, 2, {0, 1, 1, 1, 2, 2, 3, 3}},
      {false, 9, 4, {0, 1, 1, 1, 1, 2, 2, 2, 2}},
      {false, 5, 8, {0, 1, 2, 3, 4}},
  };
  for (const row& r : rows) {
    std::vector<int> src(r.w);
    const int n = r.out ? compress_column_map(r.w, r.r, src.data()) : expand_column_map(r.w, r.r, src.data());
    EXPECT_EQ(n, r.w);
    EXPECT_EQ(src, r.src) << (r.out ? "out " : "in ") << r.w << "/" << r.r;
  }
  int none[1] = {7};
  EXPECT_EQ(compress_column_map(0, 2, none), 0);
  EXPECT_EQ(none[0], 7);
}

}  // namespace
