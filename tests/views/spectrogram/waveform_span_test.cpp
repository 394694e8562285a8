// The waveform view's offset arithmetic: alignment, the clamp to the samples
// held and the cursor's place, without an X server.
#include <gtest/gtest.h>

#include "views/spectrogram/scrolling.h"

namespace {

waveform_span span(int fill, int width, int timebase, int stride) {
  waveform_span s;
  s.fill = fill;
  s.width = width;
  s.timebase = timebase;
  s.stride = stride;
  return s;
}

TEST(waveform_span_test, align_and_clamp_keep_the_view_in_the_samples_held) {
  struct row {
    int a, fill, width, timebase, stride, aligned, clamped;
  };
  const row cases[] = {
      {0, 100000, 1024, 1, 1, 0, 0},
      {5000, 100000, 1024, 1, 1, 5000, 5000},
      {200000, 100000, 1024, 1, 1, 200000, 100000 - 1024 - 1},  // past the oldest end
      {-300, 100000, 1024, 1, 1, -300, 0},                      // past the newest end
      {5003, 100000, 1024, 4, 1, 5000, 5003},                   // timebase 4: multiples of 4
      {5007, 100000, 1024, 4, 2, 5004, 5006},                   // stride 2, then timebase
      {99999, 100000, 1024, 4, 2, 99996, 100000 - 4096 - 2},    // limit 95903 cut to the stride
      {50000, 100000, 1024, -4, 1, 50000, 50000},               // magnified: 256 samples wide
      {99990, 100000, 1024, -4, 1, 99990, 100000 - 256 - 1},
      {10, 500, 1024, 1, 1, 10, 0},                             // less than a screenful
      {0, 0, 1024, 1, 1, 0, 0},                                 // nothing held
      {0x7ffffff0, 0x7fffffff, 2048, 65536, 1, 0x7fff0000, 0x7fffffff - 2048 * 65536 - 1},  // no overflow
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " fill " << c.fill << " t " << c.timebase << " s " << c.stride);
    const waveform_span s = span(c.fill, c.width, c.timebase, c.stride);
    EXPECT_EQ(align_waveform_offset(c.a, s), c.aligned);
    EXPECT_EQ(clamp_waveform_offset(c.a, s), c.clamped);
    const int v = clamp_waveform_offset(c.a, s);
    EXPECT_GE(v, 0);
    EXPECT_LE(static_cast<long long>(v), std::max(0LL, static_cast<long long>(c.fill) - 1));
  }
}

TEST(waveform_span_test, the_cursor_goes_to_the_middle_or_towards_the_end_it_nears) {
  struct row {
    int x, fine, keep, column_before, fill, width, timebase, column, offset;
  };
  const row cases[] = {
      // keep: the column stays and the offset is what lies right of it.
      {5000, 0, 1, 700, 100000, 1000, 1, 700, 300},
      {5000, 0, 1, 700, 100000, 1000, -2, 700, 150},
      // Far from both ends: the middle.
      {50000, 0, 0, 10, 100000, 1000, 1, 500, 500},
      // Near the newest end (x < 500): towards the right edge.
      {100, 0, 0, 10, 100000, 1000, 1, 900, 100},
      {0, 0, 0, 10, 100000, 1000, 1, 997, 3},
      // Near the oldest end (x > fill - 1 - 500): towards the left edge.
      {99899, 0, 0, 10, 100000, 1000, 1, 100, 900},
      // Fine placement: twice the reach, half the move.
      {100, 1, 0, 10, 100000, 1000, 1, 950, 50},
      // Little data: the cursor lies where x lies in what is held.
      {300, 0, 0, 10, 601, 1000, 1, 500, 500},
      {0, 0, 0, 10, 601, 1000, 1, 997, 3},
      {600, 0, 0, 10, 601, 1000, 1, 2, 998},
      {0, 0, 0, 10, 0, 1000, 1, 997, 3},  // nothing held
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " fine " << c.fine << " keep " << c.keep << " fill " << c.fill);
    const waveform_cursor_place p =
        waveform_cursor_for(c.x, c.fine, c.keep, c.column_before, span(c.fill, c.width, c.timebase, 1));
    EXPECT_EQ(p.column, c.column);
    EXPECT_EQ(p.offset, c.offset);
  }
}

TEST(waveform_span_test, a_separate_trace_and_the_end_reserve_move_the_cursor_home_and_the_far_end) {
  struct row {
    int x, fine, fill, trace, reserve, column, offset;
  };
  const row cases[] = {
      // A 400-column trace: home is the middle of the 600 columns left.
      {50000, 0, 100000, 400, 0, 700, 300},
      {100, 0, 100000, 400, 0, 900, 100},
      // A trace wider than the view: home is the right edge.
      {50000, 0, 100000, 1200, 0, 997, 3},
      // The reserve brings the oldest end nearer for coarse placement...
      {95000, 0, 100000, 0, 0, 500, 500},
      {95000, 0, 100000, 0, 5000, 2, 998},
      // ...and not for fine placement.
      {95000, 1, 100000, 0, 5000, 500, 500},
      // Little data left once the reserve is taken: x spread over the rest.
      {300, 0, 1601, 0, 0, 700, 300},
      {300, 0, 1601, 0, 1000, 500, 500},
      // A reserve beyond the samples held: spread over all of them.
      {300, 0, 601, 0, 1000, 500, 500},
      {0, 0, 1, 0, 1000, 997, 3},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " fine " << c.fine << " trace " << c.trace << " reserve "
                                    << c.reserve);
    waveform_span s = span(c.fill, 1000, 1, 1);
    s.trace = c.trace;
    s.reserve = c.reserve;
    const waveform_cursor_place p = waveform_cursor_for(c.x, c.fine, 0, 10, s);
    EXPECT_EQ(p.column, c.column);
    EXPECT_EQ(p.offset, c.offset);
  }
}

TEST(waveform_span_test, the_zeros_after_a_file_lie_beyond_its_newest_end) {
  struct row {
    int x, fine, newest, column, offset;
  };
  const row cases[] = {
      // 5000 samples of zeros after the file: near its last sample the
      // cursor goes towards the right edge, as near the newest sample.
      {5100, 0, 5000, 900, 100},
      {5000, 0, 5000, 997, 3},
      {5100, 1, 5000, 950, 50},
      // In the zeros: at the right edge.
      {4000, 0, 5000, 997, 3},
      // Far from it: the middle, as without zeros.
      {50000, 0, 5000, 500, 500},
      {5100, 0, 0, 500, 500},
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " fine " << c.fine << " newest " << c.newest);
    waveform_span s = span(100000, 1000, 1, 1);
    s.newest = c.newest;
    const waveform_cursor_place p = waveform_cursor_for(c.x, c.fine, 0, 10, s);
    EXPECT_EQ(p.column, c.column);
    EXPECT_EQ(p.offset, c.offset);
  }
}

}  // namespace
