// Point batches, channel-group helpers and peak decay, without an X server
// (flushes then only empty the batches).
#include <gtest/gtest.h>

#include <vector>

#include "core/display_handles.h"
#include "views/spectrogram/history.h"
#include "engine/input_mapping.h"
#include "engine/geometry.h"

namespace {

// Colours in the order their batches were taken, with counts.
std::vector<std::pair<int, int>> batch_list(int m) {
  std::vector<std::pair<int, int>> out;
  const point_batch_set& b = point_batches[m];
  for (int k = 0; k < b.batches_used; ++k)
    out.emplace_back(static_cast<int>(b.storage[k].color), static_cast<int>(b.storage[k].count));
  return out;
}

class point_batch_test : public ::testing::Test {
 protected:
  void SetUp() override {
    the_display = nullptr;
    reset_point_batches(0);
  }
};

TEST_F(point_batch_test, one_colour_fills_one_batch_per_1024_points) {
  std::vector<uint8_t> line(2048, 17);
  EXPECT_EQ(batch_line_points(0, line.data(), 2048, 0, 5), 0);
  auto list = batch_list(0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], std::make_pair(17, 1024));
  EXPECT_EQ(list[1], std::make_pair(17, 1024));
  // The 1025th point of colour 3 starts a new batch; the full one stays.
  std::vector<uint8_t> more(1025, 3);
  batch_line_points(0, more.data(), 1025, 100, 6);
  list = batch_list(0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[2], std::make_pair(3, 1024));
  EXPECT_EQ(list[3], std::make_pair(3, 1));
  const XPoint last = point_batches[0].storage[3].points[0];
  EXPECT_EQ(last.x, 100 + 1024);
  EXPECT_EQ(last.y, 6);
}

TEST_F(point_batch_test, points_keep_columns_rows_and_colour_order) {
  const uint8_t line[6] = {0, 127, 0, 200, 5, 127};  // above 127 counts as 127
  batch_line_points(0, line, 6, 10, 3);
  auto list = batch_list(0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], std::make_pair(0, 2));
  EXPECT_EQ(list[1], std::make_pair(127, 3));
  EXPECT_EQ(list[2], std::make_pair(5, 1));
  const point_batch& top = point_batches[0].storage[1];
  EXPECT_EQ(top.points[0].x, 11);
  EXPECT_EQ(top.points[1].x, 13);
  EXPECT_EQ(top.points[2].x, 15);
  EXPECT_EQ(top.points[2].y, 3);
}

TEST_F(point_batch_test, flush_is_requested_when_the_budget_reaches_zero) {
  std::vector<uint8_t> line(2048, 1);
  int requests = 0;
  for (int i = 0; i < 63; ++i) requests += batch_line_points(0, line.data(), 2048, 0, i);
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(point_batches[0].points_left, 2048);
  EXPECT_EQ(batch_line_points(0, line.data(), 2048, 0, 63), 1);  // exactly 0 left
  flush_point_batches(0, target_history);
  EXPECT_EQ(point_batches[0].batches_used, 0);
  EXPECT_EQ(point_batches[0].points_left, point_flush_points);
  EXPECT_EQ(point_batches[0].points_flushed, 64 * 2048);
  // Flushing an empty set sends nothing and restores the budget.
  flush_point_batches(0, target_history);
  EXPECT_EQ(point_batches[0].points_left, point_flush_points);
}

TEST_F(point_batch_test, storage_is_never_overrun) {
  // Lines that each use every colour once more than a batch holds: without
  // a flush the storage fills up; further points are refused and counted.
  std::vector<uint8_t> line(4096);
  for (int i = 0; i < 4096; ++i) line[i] = static_cast<uint8_t>(i % 128);
  long long added = 0;
  for (int k = 0; k < 200; ++k) {
    batch_line_points(0, line.data(), 4096, 0, k);
    added += 4096;
    ASSERT_LE(point_batches[0].batches_used, point_batch_count);
  }
  EXPECT_EQ(point_batches[0].batches_used, point_batch_count);
  EXPECT_EQ(point_batches[0].points_held + point_batches[0].points_lost, added);
  EXPECT_GT(point_batches[0].points_lost, 0);
}

TEST_F(point_batch_test, reservations_keep_every_point_within_the_storage) {
  // Worst case: every line scatters its points over all 128 colours.
  std::vector<uint8_t> line(2048);
  for (int i = 0; i < 2048; ++i) line[i] = static_cast<uint8_t>((i * 37) % 128);
  int flushes = 0;
  for (int k = 0; k < 500; ++k) {
    if (!reserve_point_batches(0, 2048)) {
      flush_point_batches(0, target_history);
      ++flushes;
      ASSERT_TRUE(reserve_point_batches(0, 2048));
    }
    batch_line_points(0, line.data(), 2048, 0, k);
  }
  EXPECT_EQ(point_batches[0].points_lost, 0);
  EXPECT_GT(flushes, 0);
}

TEST_F(point_batch_test, preparing_each_line_keeps_the_batches_within_bounds) {
  // The row-clear entry reserves room for the coming line and flushes a
  // mapping first when its batches could overflow.
  input_mapping_init();  // A1 active
  std::vector<uint8_t> line(2048);
  for (int k = 0; k < 300; ++k) {
    for (int i = 0; i < 2048; ++i) line[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 5 + k) % 128);
    prepare_history_line(2048, k % 64, target_history);
    batch_line_points(0, line.data(), 2048, 0, k % 64);
    ASSERT_LE(point_batches[0].batches_used, point_batch_count);
  }
  EXPECT_EQ(point_batches[0].points_lost, 0);
  EXPECT_GT(point_batches[0].points_flushed, 0);
}

TEST_F(point_batch_test, staging_and_history_points_never_share_batches) {
  input_mapping_init();
  std::vector<uint8_t> line(300, 9);
  prepare_history_line(300, 4, target_history_live);
  batch_line_points(0, line.data(), 300, 0, 4);
  prepare_history_line(300, 5, target_history);  // same pixmap: kept
  batch_line_points(0, line.data(), 300, 0, 5);
  EXPECT_EQ(point_batches[0].points_flushed, 0);
  prepare_history_line(300, 0, target_line_tmp);  // the other pixmap: flushed first
  EXPECT_EQ(point_batches[0].points_flushed, 600);
  EXPECT_EQ(point_batches[0].batches_used, 0);
  batch_line_points(0, line.data(), 300, 0, 0);
  prepare_history_line(300, 6, target_history_live);
  EXPECT_EQ(point_batches[0].points_flushed, 900);
}

TEST(channel_groups_test, recount_and_force) {
  input_mapping_init();
  for (auto& m : input_mappings) m.enabled = m.active = 0;
  EXPECT_EQ(count_active_groups(1, 0), 0);
  EXPECT_EQ(channel_groups[0].active, 1);
  EXPECT_EQ(count_active_groups(1, 1), 1);
  input_mappings[3].enabled = input_mappings[3].active = 1;  // group B
  input_mappings[7].enabled = input_mappings[7].active = 1;  // group C
  EXPECT_EQ(count_active_groups(1, 1), 2);
  EXPECT_EQ(channel_groups[0].active, 0);
  EXPECT_EQ(is_last_active_group(1), 0);
  EXPECT_EQ(is_last_active_group(2), 1);
  channel_groups[1].width = 300;
  channel_groups[2].width = 500;
  EXPECT_EQ(widest_group_width(), 500);
  input_mapping_init();
  count_active_groups(1, 1);
}

TEST(peak_decay_test, reload_and_step) {
  struct row {
    int decay;
    double lines_per_second;
    int jump;
    int reload, step;
  };
  const row rows[] = {{8, 60, 1, 7, 1}, {8, 120, 2, 7, 1}, {0, 60, 1, 0, 0},
                      {120, 60, 1, 0, 2}, {8, 0.2, 1, 0, 8}};
  for (const auto& r : rows) {
    peaks.decay = r.decay;
    set_peak_decay_step(r.lines_per_second, r.jump);
    EXPECT_EQ(peaks.reload, r.reload) << r.decay << " " << r.lines_per_second;
    EXPECT_EQ(peaks.step, r.step) << r.decay << " " << r.lines_per_second;
  }
  // 8 dB/s at 60 frames: the first frame sinks by 1, the next six by 0.
  peaks.decay = 8;
  set_peak_decay_step(60, 1);
  const int expected[8] = {1, 0, 0, 0, 0, 0, 0, 1};
  for (int f = 0; f < 8; ++f) EXPECT_EQ(next_peak_decay(), expected[f]) << f;
}

TEST(peak_decay_test, values_are_held_not_wrapped) {
  input_mapping_init();
  count_active_groups(1, 1);
  reset_peak_hold();
  EXPECT_EQ(peaks.values[0][0], 2048);
  update_peak_hold(0, 0, 40);
  update_peak_hold(0, 0, 90);
  EXPECT_EQ(peaks.values[0][0], 40);
  for (int i = 0; i < 40; ++i) apply_peak_decay(1000);
  EXPECT_EQ(peaks.values[0][0], 32767);
  EXPECT_EQ(peaks.values[0][2047], 32767);
}

}  // namespace
