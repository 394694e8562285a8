// The spectrogram's scroll position handing the sample under its cursor row
// to the waveform view: the waveform places its cursor for that sample and
// its offset puts the sample under that cursor. No X server.
#include <gtest/gtest.h>

#include "analysis/waveform.h"
#include "core/buffers.h"
#include "core/display_settings.h"
#include "views/spectrogram/scrolling.h"
#include "views/spectrogram/spectro_time.h"
#include "engine/geometry.h"
#include "engine/sample_fetch.h"
#include "core/sample_rings.h"

namespace {

struct scroll_scene {
  scroll_scene() {
    history_view.rows = 100;
    history_span_lines = 10000;
    geometry.slide_size = 512;
    spectro.time_zoom = 1;
    sample_rings.ring_fill = 10000 * 512;
    waveform_state.width = 1000;
    waveform_state.right_margin = 0;
    waveform_state.timebase = 1;
    waveform_state.offset_stride = 1;
    waveform_state.trace_width = 0;
    waveform_state.end_reserve = 0;
  }
  ~scroll_scene() {
    history_view.rows = 0;
    history_span_lines = 0;
    sample_rings.ring_fill = 0;
    waveform_state = waveform_state_record{};
  }
};

TEST(scrolling_test, the_waveform_cursor_is_placed_for_the_sample_under_the_cursor_row) {
  struct row {
    int offset, cursor_row, old_cursor_offset, column, cursor_offset, waveform_offset;
  };
  const row cases[] = {
      // Far from both ends: the waveform cursor goes home to the middle and
      // the sample under the cursor row (512 x 49 back) lies under it,
      // whatever cursor offset the waveform had before.
      {0, 50, 7, 500, 500, 512 * 49 - 500},
      {0, 50, 900, 500, 500, 512 * 49 - 500},
      {1000, 50, 7, 500, 500, 512 * 1049 - 500},
      // The newest sample: the cursor towards the right edge, the view at
      // the newest end.
      {0, 99, 7, 997, 3, 0},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " row " << c.cursor_row);
    scroll_scene scene;
    spectro_time.cursor_y = c.cursor_row;
    waveform_state.cursor_offset = c.old_cursor_offset;
    waveform_state.cursor_column = 123;
    spectro_scroll_to(c.offset, 1, 0);
    EXPECT_EQ(spectro_time.scroll_offset, c.offset);
    EXPECT_EQ(spectro_time.cursor_y, c.cursor_row);
    EXPECT_EQ(waveform_state.cursor_column, c.column);
    EXPECT_EQ(waveform_state.cursor_offset, c.cursor_offset);
    EXPECT_EQ(waveform_state.offset, c.waveform_offset);
  }
}

TEST(scrolling_test, near_the_oldest_samples_the_waveform_cursor_moves_towards_them) {
  scroll_scene scene;
  // 600 samples held beyond the sample under the cursor row (512 x 9948
  // back): less than the 1000 a fine placement wants on its left.
  sample_rings.ring_fill = 512 * 9948 + 600;
  spectro_time.cursor_y = 50;
  spectro_scroll_to(9899, 1, 0);
  const int sample = 512 * 9948;
  EXPECT_EQ(waveform_state.cursor_column, 300);
  EXPECT_EQ(waveform_state.cursor_offset, 700);
  EXPECT_EQ(waveform_state.offset, sample - 700);
  EXPECT_LE(static_cast<long long>(waveform_state.offset) + 1000, sample_rings.ring_fill);
}

}  // namespace
