// The frame's rows without a display: a program (or test) that never hands
// over rows opens nothing and says so; rows of the wrong shape are refused;
// closing, entries and release follow the rows' hooks.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/display_handles.h"
#include "views/common/window_frame.h"

namespace {

std::vector<std::string> calls;

Widget build_content(Widget) { return nullptr; }
void release_a() { calls.emplace_back("release a"); }
void release_b() { calls.emplace_back("release b"); }
void close_own() { calls.emplace_back("close"); }
void own_opener(Widget, XtPointer, XtPointer) { calls.emplace_back("own opener"); }

struct test_rows {
  std::array<window_placement, window_kind_count> placements{};
  std::array<window_row, window_kind_count> rows{};
  test_rows() {
    for (int k = 0; k < window_kind_count; ++k) {
      rows[k] = window_row{static_cast<window_kind>(k), nullptr, nullptr, window_frame::fixed,
                           window_saving::none, not_restored, 0, nullptr, false, nullptr, nullptr,
                           nullptr, &placements[k], nullptr, nullptr};
    }
    // A framed window with its own close, one closed by the frame, one
    // opened its own way.
    rows[window_stats].build = build_content;
    rows[window_stats].close = close_own;
    rows[window_zoom_control].build = build_content;
    rows[window_zoom_control].release = release_a;
    rows[window_windowing].release = release_b;
    rows[window_measurement].own_opener = own_opener;
  }
};

class WindowFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(the_display, nullptr);
    calls.clear();
    ASSERT_TRUE(set_window_rows({}));
  }
  void TearDown() override { set_window_rows({}); }
};

TEST_F(WindowFrame, WithoutRowsNothingOpensAndTheFirstUseSaysSo) {
  testing::internal::CaptureStderr();
  const window_row& row = window_row_of(window_stats);
  EXPECT_EQ(row.build, nullptr);
  EXPECT_EQ(row.own_opener, nullptr);
  // A placement nobody keeps, but one that can be written.
  window_placement_of(window_average).x = 12;
  EXPECT_EQ(open_window(window_stats), nullptr);
  close_window(window_stats);
  open_window_entry(window_measurement, nullptr, nullptr);
  release_all_windows();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "kestrova: no window rows set: no window opens\n");
  EXPECT_TRUE(calls.empty());
}

TEST_F(WindowFrame, RowsOfTheWrongShapeAreRefusedAndTheOldOnesKept) {
  test_rows good;
  ASSERT_TRUE(set_window_rows(good.rows));
  test_rows swapped;
  std::swap(swapped.rows[window_stats], swapped.rows[window_windowing]);
  test_rows unplaced;
  unplaced.rows[window_about].placement = nullptr;
  const struct {
    const char* what;
    std::span<const window_row> rows;
  } cases[] = {
      {"one short", std::span<const window_row>(good.rows).first(window_kind_count - 1)},
      {"out of kind order", swapped.rows},
      {"a row without placement", unplaced.rows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(set_window_rows(c.rows));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrova: window rows refused: not one per window kind in kind order\n");
    EXPECT_EQ(&window_row_of(window_stats), &good.rows[window_stats]);
  }
}

TEST_F(WindowFrame, RowsGiveEveryKindItsRowAndHooks) {
  test_rows t;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(set_window_rows(t.rows));
  for (int k = 0; k < window_kind_count; ++k) {
    const auto kind = static_cast<window_kind>(k);
    EXPECT_EQ(&window_row_of(kind), &t.rows[k]);
    EXPECT_EQ(&window_placement_of(kind), &t.placements[k]);
  }
  // An invalid kind is the main window's row.
  EXPECT_EQ(&window_row_of(window_kind_count), &t.rows[window_main]);
  EXPECT_EQ(&window_row_of(static_cast<window_kind>(-1)), &t.rows[window_main]);

  // No display: no shell, nothing marked shown.
  EXPECT_EQ(open_window(window_zoom_control), nullptr);
  EXPECT_EQ(t.placements[window_zoom_control].shown, 0);
  // The window's own close, or the frame's: shown flag cleared, released.
  close_window(window_stats);
  t.placements[window_zoom_control].shown = 1;
  close_window(window_zoom_control);
  EXPECT_EQ(t.placements[window_zoom_control].shown, 0);
  // A window without a frame is not closed by the frame.
  t.placements[window_windowing].shown = 1;
  close_window(window_windowing);
  EXPECT_EQ(t.placements[window_windowing].shown, 1);
  open_window_entry(window_measurement, nullptr, nullptr);
  // Every window's release, in kind order.
  release_all_windows();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(calls, (std::vector<std::string>{"close", "release a", "own opener", "release b", "release a"}));
}

}  // namespace
