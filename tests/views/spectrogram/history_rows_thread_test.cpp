// Lines stored as image rows by several threads at once, put by the main
// thread as they finish, leave the history pixmap exactly as the point
// batches draw the same lines: one channel per row, and two channels drawn
// over one another; through shared memory and plain images; at 24 bits
// (channels combine) and 8 bits; also when the row memory wraps around many
// times and rows are drawn again.
#include <gtest/gtest.h>

#include "support/testkit.h"

#include <X11/Xutil.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/buffer_pixmaps.h"
#include "core/buffers.h"
#include "core/display_handles.h"
#include "core/display_settings.h"
#include "app/startup.h"
#include "core/x_errors.h"
#include "views/spectrogram/color_maps.h"
#include "views/spectrogram/history.h"
#include "views/spectrogram/history_rows.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "app/shared_state_reset.h"
#include "core/screen.h"

using namespace testkit;

namespace {

constexpr int width = 256;
constexpr int lines = 160;

struct rows_case {
  int depth;
  bool shared;
};

class history_rows_threads : public gui_test, public ::testing::WithParamInterface<rows_case> {
 protected:
  xvfb_options screen() const override {
    return GetParam().depth == 8 ? pseudocolor_screen() : xvfb_options{1280, 1024, 24, {}};
  }
  void SetUp() override {
    gui_test::SetUp();
    install_engine_hooks();
    Display* d = x();
    ASSERT_NE(d, nullptr);
    reset_shared_state();
    use_display_defaults(d);
    app_visual = DefaultVisual(d, screen_number);
    input_mapping_init();
    color_map_count = channel_ramp_count;
    validate_default_colors();
    init_program_colors(screen_number);
    ASSERT_TRUE(program_colors.made);
    history_pixmap = checked_create_pixmap(d, root_window, width, lines, static_cast<unsigned>(app_depth));
    ASSERT_NE(history_pixmap, 0u);
    history_lines = lines;
    history_line_pixels = width;
    reset_line_rows(GetParam().shared ? 1 : 0);
  }
  void TearDown() override {
    reset_line_rows();
    if (the_display != nullptr) {
      if (history_pixmap != 0) XFreePixmap(the_display, history_pixmap);
      free_color_maps();
      XSync(the_display, False);
    }
    history_pixmap = 0;
    the_display = nullptr;
    app_visual = nullptr;
    reset_display_settings();
    engine_hooks = engine_hooks_record{};
    gui_test::TearDown();
  }

  // n mappings running, all in group A; a second group from column 130
  // when two_groups (its separator columns at 128 and 129).
  void use_mappings(int n, bool two_groups) {
    for (int m = 0; m < n; ++m) {
      input_mappings[m].enabled = input_mappings[m].active = 1;
      input_mappings[m].color_key = m;
      input_mappings[m].channel_group = two_groups && m == n - 1 ? 1 : 0;
      // Each one runs a transform: one line per mapping and history line.
      input_mappings[m].transform = input_mappings[0].transform;
    }
    input_mapping_count = std::max(input_mapping_count, n);
    apply_mapping_color_maps();
    for (int m = 0; m < n; ++m) reset_point_batches(m);
    count_active_groups(1, 1);
    channel_groups[0].pixmap_start = 0;
    channel_groups[0].width = two_groups ? 128 : width;
    if (two_groups) {
      channel_groups[1].pixmap_start = 130;
      channel_groups[1].width = width - 130;
    }
  }

  // The colours of mapping m's line for history line k: a pattern that
  // differs from line to line and from mapping to mapping.
  static std::vector<uint8_t> line_of(int m, int k, int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>((i * (m + 1) + 3 * k) % 140);
    return v;
  }

  struct span {
    int x0, n;
  };
  span span_of(int m) const {
    const channel_group& g = channel_groups[input_mappings[m].channel_group];
    // The second mapping of a shared group starts a little in, so that the
    // two overlap only in part (at 24 bits, where they combine; at 8 bits
    // the later one covers the earlier, so they meet without overlapping).
    const bool shared_group = input_mapping_count > 1 && input_mappings[1].active && input_mappings[1].channel_group == 0;
    if (!shared_group || input_mappings[m].channel_group != 0 || m > 1) return {g.pixmap_start, g.width};
    if (GetParam().depth == 8) return m == 0 ? span{0, 64} : span{64, g.width - 64};
    return m == 0 ? span{0, g.width} : span{40, g.width - 40};
  }

  std::vector<unsigned long> picture() {
    XSync(the_display, False);
    XImage* img = XGetImage(the_display, history_pixmap, 0, 0, width, lines, AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (img == nullptr) return out;
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < width; ++x) out.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return out;
  }

  void clear_picture() {
    XFillRectangle(the_display, history_pixmap, program_colors.ui_foreground_gc, 0, 0, width, lines);
  }

  // Lines k = 0.. of the history drawn by the point batches, row k % lines.
  std::vector<unsigned long> drawn_by_points(int mappings, int count) {
    clear_picture();
    for (int k = 0; k < count; ++k) {
      const int row = k % lines;
      clear_history_row(width, row, target_history);
      for (int m = 0; m < mappings; ++m) {
        const span s = span_of(m);
        const std::vector<uint8_t> v = line_of(m, k, s.n);
        batch_line_points(m, v.data(), s.n, s.x0, row);
        flush_point_batches(m, target_history);
      }
    }
    return picture();
  }

  // The same lines as image rows: the main thread prepares each row and
  // hands its lines to `threads` writers, putting finished rows every few
  // lines; the writers take the lines in any order.
  std::vector<unsigned long> drawn_as_rows(int mappings, int count, int threads) {
    clear_picture();
    struct job {
      int m, k, row;
    };
    std::mutex lock;
    std::condition_variable ready;
    std::deque<job> queue;
    bool done = false;
    // Lines stored per history line k.
    std::vector<std::atomic<int>> stored(static_cast<size_t>(count));
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
      writers.emplace_back([&] {
        for (;;) {
          job j{};
          {
            std::unique_lock<std::mutex> hold(lock);
            ready.wait(hold, [&] { return done || !queue.empty(); });
            if (queue.empty()) return;
            j = queue.front();
            queue.pop_front();
          }
          const span s = span_of(j.m);
          const std::vector<uint8_t> v = line_of(j.m, j.k, s.n);
          store_line_row(j.m, target_history, v.data(), s.n, s.x0, j.row);
          stored[static_cast<size_t>(j.k)].fetch_add(1);
        }
      });
    for (int k = 0; k < count; ++k) {
      const int row = k % lines;
      // A row is drawn again only once its last line is stored, as the
      // pipeline's order guarantees for a history that wraps.
      if (k >= lines)
        while (stored[static_cast<size_t>(k - lines)].load() < mappings) std::this_thread::yield();
      prepare_line_row(width, row, target_history);
      {
        std::lock_guard<std::mutex> hold(lock);
        for (int m = 0; m < mappings; ++m) queue.push_back({m, k, row});
      }
      ready.notify_all();
      if (k % 8 == 7) flush_line_rows(0, target_history);
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      done = true;
    }
    ready.notify_all();
    for (std::thread& w : writers) w.join();
    flush_all_line_rows();
    return picture();
  }

  void expect_same(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    ASSERT_EQ(a.size(), b.size());
    int differing = 0, first = -1;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) {
        if (first < 0) first = static_cast<int>(i);
        ++differing;
      }
    EXPECT_EQ(differing, 0) << "first at column " << first % width << " row " << first / width;
  }
};

TEST_P(history_rows_threads, one_channel_per_row_as_the_points_draw_it) {
  use_mappings(1, false);
  const std::vector<unsigned long> reference = drawn_by_points(1, lines);
  const std::vector<unsigned long> rows = drawn_as_rows(1, lines, 4);
  EXPECT_EQ(line_row_path(), GetParam().shared ? row_path_shared : row_path_image);
  expect_same(reference, rows);
}

TEST_P(history_rows_threads, channels_over_one_another_and_two_groups_as_the_points_draw_them) {
  use_mappings(3, true);
  const std::vector<unsigned long> reference = drawn_by_points(3, lines);
  expect_same(reference, drawn_as_rows(3, lines, 4));
}

TEST_P(history_rows_threads, the_row_memory_wraps_and_rows_are_drawn_again) {
  use_mappings(2, false);
  // Far more lines than the row memory holds at this width, over a history
  // of 160 rows: every row drawn again many times.
  const int count = 3 * 8192 + 77;
  const std::vector<unsigned long> reference = drawn_by_points(2, count);
  expect_same(reference, drawn_as_rows(2, count, 3));
}

INSTANTIATE_TEST_SUITE_P(paths, history_rows_threads,
                         ::testing::Values(rows_case{24, true}, rows_case{24, false}, rows_case{8, true},
                                           rows_case{8, false}),
                         [](const ::testing::TestParamInfo<rows_case>& i) {
                           return std::string(i.param.depth == 8 ? "pseudocolor" : "truecolor") +
                                  (i.param.shared ? "_shared" : "_plain");
                         });

}  // namespace
