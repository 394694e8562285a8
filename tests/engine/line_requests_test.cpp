// Browse-mode line requests: which lines are computed, in what order, at
// which positions and rows, and when the work stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "analysis/line_feeds.h"
#include "analysis/drift_integrator.h"
#include "core/buffer_pixmaps.h"
#include "core/buffers.h"
#include "app/startup.h"
#include "core/display_settings.h"
#include "views/spectrogram/spectro_window.h"
#include "views/spectrogram/spectro_widgets.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_requests.h"
#include "engine/pipeline.h"
#include "engine/sample_fetch.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"

namespace {

// As start-up does: the analysis models take the engine's lines.
const bool line_consumers_installed = (install_line_consumers(), true);

struct submitted {
  int position, integrate, draw, line, row;
};
std::vector<submitted> calls;
void record(int position, int integrate, int draw, int line, int row) {
  calls.push_back({position, integrate, draw, line, row});
}

int progress_on = 0;
int progress() { return progress_on; }

class line_requests_test : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    progress_on = 0;
    // The spectrogram window's state is read through the program's hooks.
    install_engine_hooks();
    line_request_submit = record;
    engine_hooks.progress_operation_active = progress;
    set_run_mode_pause();
    saved_mappings = transform_mapping_count;
    transform_mapping_count = 1;
    geometry.transform_size = 2048;
    geometry.slide_size = 10;
    geometry.line_batch = 16;
    spectro.time_zoom = 1;
    history_lines = 2048;
    history_view.rows = 100;
    // A loaded file: the rings hold exactly the history, the newest line is
    // the last one and the next one to be written is line 0.
    sample_rings.ring_size = 2048 * 10 + ring_margin_samples;
    sample_rings.ring_write_pos = 2048 * 10;
    sample_rings.ring_wrap_end = 0;
    current_history_line = 0;
    line_requests.work_proc = 0;
    std::fill(std::begin(line_requests.computed), std::end(line_requests.computed), 0);
    std::fill(std::begin(line_requests.drawn), std::end(line_requests.drawn), 0);
    line_requests.scan_index = 0;
  }
  void TearDown() override {
    line_request_submit = get_line_;
    engine_hooks = engine_hooks_record{};
    transform_mapping_count = saved_mappings;
    history_view.rows = 0;
    reset_line_requests(1, 1);
    line_requests.browse_state = 0;
    row_requests = row_request_tables{};
  }
  // Runs the work procedure until it removes itself; the calls it made.
  int run_work(int limit = 100000) {
    int rounds = 0;
    while (!line_work_proc() && ++rounds < limit) {
    }
    return rounds;
  }
  int saved_mappings = 0;
};

TEST_F(line_requests_test, positions_count_slides_back_from_the_newest_line) {
  EXPECT_EQ(history_line_position(2047), 20480);
  EXPECT_EQ(history_line_position(2046), 20470);
  EXPECT_EQ(history_line_position(0), 10);
  // Mid-recording, after a wrap: lines behind the write position fold into
  // the ring's wrapped length.
  sample_rings.ring_wrap_end = 20000;
  sample_rings.ring_write_pos = 50;
  current_history_line = 6;
  EXPECT_EQ(history_line_position(5), 50);
  EXPECT_EQ(history_line_position(4), 40);
  EXPECT_EQ(history_line_position(0), 0);
  EXPECT_EQ(history_line_position(2047), 20000 + 50 - 60);
}

TEST_F(line_requests_test, a_loaded_file_computes_rows_as_their_samples_arrive) {
  ASSERT_EQ(request_loaded_lines(), 1);
  EXPECT_EQ(line_requests.browse_state, 1);
  // The table ends at the newest line, one line per row.
  ASSERT_EQ(line_requests.request_count, 100);
  EXPECT_EQ(line_requests.request[0], 1948);
  EXPECT_EQ(line_requests.request[99], 2047);
  EXPECT_EQ(row_requests.request, line_requests.request);
  EXPECT_EQ(row_requests.rows, 100);

  // Row i's window ends at position(1948 + i) and needs that plus N.
  const int first_needed = history_line_position(1948) + 2048;
  EXPECT_EQ(complete_line_requests(first_needed - 1), first_needed);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(complete_line_requests(first_needed + 25), first_needed + 30);
  ASSERT_EQ(calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].line, 1948 + i);
    EXPECT_EQ(calls[i].row, i);
    EXPECT_EQ(calls[i].position, history_line_position(1948 + i));
    EXPECT_EQ(calls[i].draw, 1);
    EXPECT_EQ(calls[i].integrate, 0);
  }
  // The rows now computed no longer wait; the others still do.
  EXPECT_EQ(line_requests.request[2], -1);
  EXPECT_EQ(line_requests.request[3], 1951);
  EXPECT_EQ(line_requests.drawn[1950], 1);
  EXPECT_EQ(line_requests.drawn[1951], 0);

  // At the end everything left is computed.
  EXPECT_EQ(complete_line_requests(-1), -1);
  EXPECT_EQ(calls.size(), 100u);
  EXPECT_EQ(calls.back().line, 2047);
  EXPECT_EQ(calls.back().row, 99);
}

TEST_F(line_requests_test, while_a_file_is_read_every_line_is_computed_in_sample_order_however_the_samples_arrive) {
  // Samples arriving one at a time, in odd blocks, in large blocks, at once.
  const int blocks[] = {1, 997, 65536, 1 << 30};
  std::vector<submitted> first;
  for (int block : blocks) {
    SCOPED_TRACE(block);
    calls.clear();
    std::fill(std::begin(line_requests.computed), std::end(line_requests.computed), 0);
    std::fill(std::begin(line_requests.drawn), std::end(line_requests.drawn), 0);
    line_requests.scan_index = 0;
    ASSERT_EQ(request_loaded_lines(), 1);
    long long limit = 0;
    int next = 0;
    while (next != -1) {
      limit = std::min<long long>(limit + block, 0x7fffffff);
      const size_t before = calls.size();
      next = complete_loaded_lines(static_cast<int>(limit));
      // Only lines whose whole window has arrived; the next one needs more.
      for (size_t k = before; k < calls.size(); ++k) ASSERT_LE(calls[k].position + 2048, limit);
      if (next != -1) {
        ASSERT_GT(next, limit);
      }
      ASSERT_LT(calls.size(), 4096u);
    }
    // Every line once, the rows on the screen drawn to them too.
    ASSERT_EQ(calls.size(), 2048u);
    std::set<int> lines;
    int rows = 0;
    for (size_t k = 0; k < calls.size(); ++k) {
      lines.insert(calls[k].line);
      EXPECT_EQ(calls[k].draw, 1);
      if (calls[k].row >= 0) {
        ++rows;
        EXPECT_EQ(calls[k].line, 1948 + calls[k].row);
      }
      if (k > 0) {
        EXPECT_GE(calls[k].position, calls[k - 1].position) << k;
      }
    }
    EXPECT_EQ(lines.size(), 2048u);
    EXPECT_EQ(rows, 100);
    // A requested row's line goes to its row, not to the background scan.
    EXPECT_EQ(calls[1948].line, 1948);
    EXPECT_EQ(calls[1948].row, 0);
    EXPECT_EQ(line_requests.scan_index, 2048);
    // The same order whatever the blocks were.
    if (first.empty()) {
      first = calls;
      continue;
    }
    for (size_t k = 0; k < calls.size(); ++k) {
      ASSERT_EQ(calls[k].line, first[k].line) << k;
      ASSERT_EQ(calls[k].row, first[k].row) << k;
      ASSERT_EQ(calls[k].position, first[k].position) << k;
    }
  }
  // Nothing is left for the idle work.
  EXPECT_EQ(run_work(), 0);
  EXPECT_EQ(calls.size(), 2048u);
}

TEST_F(line_requests_test, the_work_computes_visible_rows_first_then_every_line_once_in_batches) {
  struct row {
    int mappings, batch, lines_per_call;
  } rows[] = {{1, 16, 16}, {2, 16, 8}, {3, 16, 6}, {1, 1, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.mappings);
    calls.clear();
    transform_mapping_count = r.mappings;
    geometry.line_batch = r.batch;
    request_loaded_lines();
    // The visible rows all in the first call (no drain between batches of
    // them), top row first, drawn to the window.
    ASSERT_FALSE(line_work_proc());
    ASSERT_EQ(static_cast<int>(calls.size()), 100);
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].line, 1948 + static_cast<int>(i));
      EXPECT_EQ(calls[i].row, static_cast<int>(i));
      EXPECT_EQ(calls[i].integrate, 1);
    }
    // The background scan a batch at a time.
    ASSERT_FALSE(line_work_proc());
    ASSERT_EQ(static_cast<int>(calls.size()), 100 + r.lines_per_call);
    run_work();
    // 100 visible rows, then the background scan from line 0 into the
    // history only.
    ASSERT_EQ(calls.size(), 2048u);
    EXPECT_EQ(calls[99].line, 2047);
    EXPECT_EQ(calls[99].row, 99);
    EXPECT_EQ(calls[100].line, 0);
    EXPECT_EQ(calls[100].row, -1);
    std::set<int> lines;
    for (const submitted& c : calls) lines.insert(c.line);
    EXPECT_EQ(lines.size(), 2048u);
    EXPECT_EQ(line_requests.lines_filled, -1);
    EXPECT_EQ(line_requests.browse_state, 0);
    EXPECT_EQ(line_requests.work_proc, 0u);
  }
}

TEST_F(line_requests_test, the_background_scan_gives_way_to_waiting_input_but_the_screen_rows_do_not) {
  transform_mapping_count = 1;
  geometry.line_batch = 16;
  request_loaded_lines();
  static int waiting;
  waiting = 1;
  engine_hooks.input_waiting = [] { return waiting; };
  // Input waiting: the rows on the screen are still all computed...
  ASSERT_FALSE(line_work_proc());
  ASSERT_EQ(calls.size(), 100u);
  // ...and the scan stops after one line (no workers: a line is a group).
  ASSERT_FALSE(line_work_proc());
  ASSERT_EQ(calls.size(), 101u);
  EXPECT_EQ(calls.back().row, -1);
  // Nothing waiting: a whole batch.
  waiting = 0;
  ASSERT_FALSE(line_work_proc());
  EXPECT_EQ(calls.size(), 117u);
}

TEST_F(line_requests_test, a_computed_history_requests_nothing_and_the_work_ends_at_once) {
  history_view.rows = 600;
  reset_line_requests(1, 1);
  request_lines(2048 - 600);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(line_requests.request[i], -1) << i;
  EXPECT_TRUE(line_work_proc());
  EXPECT_TRUE(calls.empty());
}

TEST_F(line_requests_test, nothing_is_computed_while_a_progress_operation_runs) {
  request_loaded_lines();
  progress_on = 1;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(line_work_proc());
  EXPECT_TRUE(calls.empty());
  progress_on = 0;
  EXPECT_FALSE(line_work_proc());
  EXPECT_EQ(calls.size(), 100u);  // the visible rows
  // Recording or playing: the work leaves at once and computes nothing.
  for (auto mode : {set_run_mode_record, set_run_mode_play}) {
    calls.clear();
    mode();
    EXPECT_TRUE(line_work_proc());
    EXPECT_TRUE(calls.empty());
  }
  set_run_mode_pause();
  EXPECT_FALSE(line_work_proc());
  EXPECT_EQ(calls.size(), 16u);
}

TEST_F(line_requests_test, rows_beyond_a_short_history_request_nothing) {
  // 1000 rows over 2048 lines at 4 lines per row: only the bottom 512 rows
  // show lines of the history; rows above would repeat them.
  history_view.rows = 1000;
  spectro.time_zoom = 4;
  request_loaded_lines();
  EXPECT_EQ(line_requests.request[1000 - 512 - 1], -1);
  EXPECT_EQ(line_requests.request[1000 - 512], 0);
  EXPECT_EQ(line_requests.request[999], 2044);
  complete_line_requests(-1);
  ASSERT_EQ(calls.size(), 512u);
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].line - calls[i - 1].line, 4);
}

TEST_F(line_requests_test, a_full_recompute_before_the_first_wrap_asks_only_for_lines_with_samples) {
  // Live history: 500 slides recorded so far; the newest line is 50.
  sample_rings.ring_size = 2048 * 10 + ring_margin_samples;
  sample_rings.ring_write_pos = 500;
  current_history_line = 51;
  history_span_lines = 2048;
  spectro_window.spectro_drawable = 1;
  line_requests.lines_filled = 0;
  redraw_spectrogram({.reset_lines = true});
  run_work();
  spectro_window.spectro_drawable = -1;
  std::set<int> lines;
  for (const submitted& c : calls) {
    lines.insert(c.line);
    EXPECT_GE(c.position, -2048) << c.line;
  }
  EXPECT_EQ(lines.size(), 51u);
  EXPECT_EQ(*lines.begin(), 0);
  EXPECT_EQ(*lines.rbegin(), 50);
  EXPECT_EQ(calls.size(), lines.size());
}

TEST_F(line_requests_test, lines_written_since_the_last_reset_are_kept_without_the_reset_flag) {
  sample_rings.ring_write_pos = 500;
  current_history_line = 51;
  history_span_lines = 2048;
  spectro_window.spectro_drawable = 1;
  line_requests.lines_filled = 20;  // lines 31..50
  redraw_spectrogram({});
  run_work();
  std::set<int> lines;
  for (const submitted& c : calls) lines.insert(c.line);
  EXPECT_EQ(lines.size(), 31u);
  EXPECT_EQ(*lines.rbegin(), 30);
  calls.clear();
  line_requests.lines_filled = 20;
  redraw_spectrogram({.reset_lines = true});
  run_work();
  spectro_window.spectro_drawable = -1;
  EXPECT_EQ(calls.size(), 51u);
}

TEST_F(line_requests_test, row_offsets_follow_the_zoom) {
  geometry.slide_size = 100;
  // One line per row: the bottom row is the newest line.
  EXPECT_EQ(row_sample_offset(0, 1, 1, 400), 0);
  EXPECT_EQ(row_sample_offset(10, 5, 1, 400), 1400);
  // Four rows per line: rows step a quarter slide.
  EXPECT_EQ(row_sample_offset(0, 400, -4, 400) - row_sample_offset(0, 399, -4, 400), 25);
}

TEST_F(line_requests_test, a_zoom_in_computes_the_rows_between_lines_at_their_own_positions) {
  // a rows per line: the rows under a line's row lie j a-ths of a slide past
  // it (rounded down), e.g. 25, 50 and 75 samples at a slide of 100 and four
  // rows, and go to the staging pixmap. A slide that a does not divide keeps
  // the row of a half slide at 2 rows per line and at 4 on the same sample,
  // so that a 2x zoom step, which keeps that row, shows what a redraw shows.
  struct zoom_case {
    int slide, a;
  };
  for (const zoom_case c : {zoom_case{100, 4}, zoom_case{100, 2}, zoom_case{102, 4}, zoom_case{1326, 4},
                            zoom_case{1326, 2}, zoom_case{1327, 2}}) {
    SCOPED_TRACE(testing::Message() << "slide " << c.slide << ", " << c.a << " rows per line");
    calls.clear();
    std::fill(std::begin(line_requests.computed), std::end(line_requests.computed), 0);
    reset_line_requests(1, 0);
    geometry.slide_size = c.slide;
    sample_rings.ring_size = 2048 * c.slide + ring_margin_samples;
    sample_rings.ring_write_pos = 2048 * c.slide;
    spectro.time_zoom = -c.a;
    const int lines = 100 / c.a;
    refill_line_requests(c.a, 2048 - lines, 1);
    run_work();
    ASSERT_GE(calls.size(), 100u);
    // Line rows first, then the rows between, then the background scan.
    for (int k = 0; k < lines; ++k) {
      EXPECT_EQ(calls[k].row, c.a * k);
      EXPECT_EQ(calls[k].line, 2048 - lines + k);
    }
    for (int i = lines; i < 100; ++i) {
      const submitted& s = calls[i];
      EXPECT_EQ(s.line, -1) << i;
      const int k = s.row / c.a, j = s.row % c.a;
      ASSERT_NE(j, 0) << i;
      const long long past = static_cast<long long>(std::floor(static_cast<double>(j) * c.slide / c.a));
      EXPECT_EQ(s.position, history_line_position(2048 - lines + k) + past) << "row " << s.row;
    }
    EXPECT_EQ(calls[100].row, -1);
    EXPECT_EQ(calls[100].line, 0);
  }
}

TEST_F(line_requests_test, with_a_drift_beam_the_walk_reaches_each_line_one_drift_slide_at_a_time) {
  drift_settings.beam_width = 4;
  drift_settings.drift_slide_size = 10;
  request_loaded_lines();
  line_requests.walk_position = -41;
  for (int i = 0; i < 3; ++i) line_work_proc();
  drift_settings.beam_width = 0;
  drift_settings.drift_slide_size = 0;
  ASSERT_GE(calls.size(), 8u);
  // The beam restarts one beam length (4 x 10) before the first line and
  // walks up to it without drawing; then each line is one step further.
  const int first = history_line_position(1948);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(calls[k].draw, 0) << k;
    EXPECT_EQ(calls[k].position, first - 40 + 10 * k) << k;
    EXPECT_EQ(calls[k].line, -1);
  }
  EXPECT_EQ(calls[4].draw, 1);
  EXPECT_EQ(calls[4].line, 1948);
  EXPECT_EQ(calls[4].position, first);
  EXPECT_EQ(calls[5].line, 1949);
  EXPECT_EQ(calls[5].draw, 1);
  EXPECT_EQ(calls[5].row, 1);
}

}  // namespace

namespace {

TEST_F(line_requests_test, the_full_recompute_walks_stay_inside_the_history) {
  // The marks of the largest history end at its last line: a walk that
  // wrote one index further would land in the drawn marks that follow.
  struct row {
    int history_line, lines_filled, write_pos, span;
  };
  const row cases[] = {
      {0, 40000, 20000, request_lines_max},          // filled beyond the history, newest at the end
      {request_lines_max - 1, 100, 20000, request_lines_max},
      {request_lines_max, 100, 20000, 1000},         // next line one past the end
      {5, 30, 20000, 1000},                          // covered part shorter than the history
      {0, 0, 0, 0},
  };
  geometry.slide_size = 1;
  spectro_window.spectro_drawable = 1;
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "history line " << c.history_line << " filled " << c.lines_filled);
    history_lines = request_lines_max;
    history_span_lines = c.span;
    sample_rings.ring_size = request_lines_max + ring_margin_samples;
    sample_rings.ring_write_pos = c.write_pos;
    sample_rings.ring_wrap_end = 0;
    current_history_line = c.history_line;
    line_requests.lines_filled = c.lines_filled;
    line_requests.drawn[0] = 77;  // no walk may reach it through the computed marks
    redraw_spectrogram({});
    EXPECT_EQ(line_requests.drawn[0], 77);
    stop_line_work(1);
    line_requests.drawn[0] = 0;
  }
  spectro_window.spectro_drawable = -1;
}

}  // namespace

namespace {

// The window moved by a fixed number of rows; the rows left to draw.
int fake_first_row = 0, fake_count = 0;
int fake_scroll_view(int*, int* first_row, int* rows, int, int, int) {
  *first_row = fake_first_row;
  return *rows = fake_count;
}

TEST_F(line_requests_test, a_zoomed_in_scroll_requests_only_the_uncovered_rows) {
  geometry.slide_size = 100;
  sample_rings.ring_size = 2048 * 100 + ring_margin_samples;
  sample_rings.ring_write_pos = 2048 * 100;
  spectro.time_zoom = -4;
  // Everything on the screen computed once.
  refill_line_requests(4, 2048 - 25, 1);
  run_work();
  const auto saved_pixmap = history_pixmap;
  history_pixmap = 1;  // the blit is replaced below
  engine_hooks.spectrogram_visible = [] { return 1; };
  engine_hooks.scroll_history_view = fake_scroll_view;
  engine_hooks.blit_history_rows_zoomed = [](int, int, int, int, int) {};
  engine_hooks.copy_history_rows_placeholder = [](int, int) {};
  struct row {
    int first_row, count;  // rows the move uncovered
    size_t computed;       // rows between lines computed again
  };
  const row cases[] = {
      {0, 8, 6},     // two lines older: rows 0..7 new, their 2 line rows come from the history
      {92, 8, 6},    // two lines newer: rows 92..99
      {94, 6, 6},    // not on a line boundary: from the line row above (92) down
      {0, 100, 75},  // moved further than the window: every row between lines again
  };
  for (const row& c : cases) {
    SCOPED_TRACE(testing::Message() << "rows " << c.first_row << " + " << c.count);
    calls.clear();
    fake_first_row = c.first_row;
    fake_count = c.count;
    scroll_spectrogram_rows(10, -4);
    run_work();
    const int from = c.first_row - c.first_row % 4;
    size_t rows_drawn = 0;
    for (const submitted& s : calls) {
      if (s.row < 0) continue;  // background scan
      ++rows_drawn;
      EXPECT_GE(s.row, from);
      EXPECT_LT(s.row, c.first_row + c.count);
      EXPECT_NE(s.row % 4, 0);  // line rows: their lines are computed
    }
    EXPECT_EQ(rows_drawn, c.computed);
  }
  history_pixmap = saved_pixmap;
}

std::vector<std::pair<int, int>> row_copies;  // (from, to) within the window
struct blit_call {
  int first_line, first_row, end_row;
};
std::vector<blit_call> blits;
int view_offset = 0;

TEST_F(line_requests_test, a_2x_zoom_step_reuses_the_rows_on_the_screen) {
  geometry.slide_size = 100;
  sample_rings.ring_size = 2048 * 100 + ring_margin_samples;
  sample_rings.ring_write_pos = 2048 * 100;
  const auto saved_pixmap = history_pixmap;
  history_pixmap = 1;  // the blit is replaced below
  engine_hooks.spectrogram_visible = [] { return 1; };
  engine_hooks.copy_display_row = [](int from, int to) { row_copies.push_back({from, to}); };
  engine_hooks.blit_history_rows_zoomed = [](int line, int first_row, int end_row, int, int) {
    blits.push_back({line, first_row, end_row});
  };
  engine_hooks.copy_history_rows_placeholder = [](int, int) {};
  engine_hooks.scroll_offset = [] { return view_offset; };
  struct step {
    int old_zoom, old_offset, new_zoom, new_offset;
    int g;              // old row that showed the new top line
    int covered_from, covered_to;  // new rows with a source on the screen
    size_t jobs;        // rows computed afresh
  };
  const step cases[] = {
      // 2 rows per line to 4, the cursor in the middle: every row has a
      // source, only the odd rows between are computed (half the rows).
      {-2, 0, -4, 12, 26, 0, 100, 50},
      // One line per row to 2 rows per line.
      {1, 0, -2, 25, 25, 0, 100, 50},
      // 4 rows per line to 2: every second row stays, the uncovered rows
      // above and below are drawn from the history and their rows between
      // lines computed.
      {-4, 12, -2, 0, -52, 26, 76, 25},
  };
  for (const step& c : cases) {
    SCOPED_TRACE(testing::Message() << c.old_zoom << " -> " << c.new_zoom);
    // Everything on the screen computed at the old zoom.
    spectro.time_zoom = c.old_zoom;
    std::fill(std::begin(line_requests.computed), std::end(line_requests.computed), 0);
    reset_line_requests(1, 0);
    view_offset = c.old_offset;
    request_visible_lines();
    run_work();
    view_offset = c.new_offset;
    const long long old_t = static_cast<long long>(current_history_line) - c.old_offset -
                            (c.old_zoom == 1 ? 100 : (100 + -c.old_zoom - 1) / -c.old_zoom);
    history_view.window_copy = 1;
    history_view.full_refresh = 1;
    note_zoom_step(c.old_zoom, c.old_offset);
    EXPECT_EQ(line_requests.zoom_step_top, old_t);
    spectro.time_zoom = c.new_zoom;
    calls.clear();
    row_copies.clear();
    blits.clear();
    scroll_spectrogram_rows(c.new_offset, c.new_zoom);
    const int a = -c.new_zoom;
    const bool in = c.new_zoom < c.old_zoom;
    // Each new row with a source shows that old row: zoom in, row g + n / 2
    // (every old row onto two new rows); zoom out, row g + 2n.
    std::vector<int> source(100, -1);
    for (auto [from, to] : row_copies) {
      ASSERT_GE(to, 0);
      ASSERT_LT(to, 100);
      source[to] = from;
    }
    for (int n = c.covered_from; n < c.covered_to; ++n) {
      const int expected = in ? c.g + n / 2 : c.g + 2 * n;
      if (expected != n) {
        EXPECT_EQ(source[n], expected) << "row " << n;
      }
    }
    // The uncovered rows come from the history, a line per a rows.
    int drawn = 0;
    for (const blit_call& b : blits) {
      EXPECT_EQ(b.first_row % a, 0);
      drawn += b.end_row - b.first_row;
    }
    EXPECT_EQ(drawn, 100 - (c.covered_to - c.covered_from));
    run_work();
    size_t jobs = 0;
    for (const submitted& j : calls) {
      if (j.row < 0) continue;  // background scan
      ++jobs;
      EXPECT_EQ(j.line, -1);  // lines are in the history already
      const int k = j.row / a, r = j.row % a;
      ASSERT_NE(r, 0) << j.row;
      if (in) {
        EXPECT_EQ(j.row % 2, 1) << j.row;
      } else {
        EXPECT_TRUE(j.row < c.covered_from || j.row >= c.covered_to) << j.row;
      }
      const long long t = static_cast<long long>(current_history_line) - c.new_offset - (100 + a - 1) / a;
      EXPECT_EQ(j.position, history_line_position(static_cast<int>((t + k + 2048) % 2048)) + r * (100 / a))
          << "row " << j.row;
    }
    EXPECT_EQ(jobs, c.jobs);
    EXPECT_LE(jobs, 55u);  // of 100 rows
  }
  history_view.window_copy = 0;
  history_view.remembered_position = -1;
  history_pixmap = saved_pixmap;
}

}  // namespace
