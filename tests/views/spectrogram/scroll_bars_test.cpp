// The time scroll bar's values from the view.
#include <gtest/gtest.h>

#include "views/spectrogram/scroll_bars.h"

namespace {

TEST(scroll_bars, time_bar_values) {
  struct row {
    int span, last_row, zoom, offset;
    time_scrollbar_values v;
  } rows[] = {
      {1, 300, 1, 0, {1, 1, 1, 0}},          // a span of 1: maximum 1
      {0, 300, 1, 5, {1, 1, 1, 0}},
      {10000, 300, -4, 0, {9999, 4, 75, 0}}, // 4 pixels per line: step 4
      {10000, 300, 2, 0, {9999, 32, 600, 0}},
      {10000, 300, 1, 20000, {9999, 16, 300, 9699}},  // capped to what can scroll
      {10000, 300, 1, -3, {9999, 16, 300, 0}},
  };
  for (const auto& r : rows) {
    const time_scrollbar_values v = time_scrollbar_for(r.span, r.last_row, r.zoom, r.offset);
    EXPECT_EQ(v.maximum, r.v.maximum) << r.span << " " << r.zoom;
    EXPECT_EQ(v.step, r.v.step) << r.span << " " << r.zoom;
    EXPECT_EQ(v.visible, r.v.visible) << r.span << " " << r.zoom;
    EXPECT_EQ(v.offset, r.v.offset) << r.span << " " << r.zoom;
  }
}

}  // namespace
