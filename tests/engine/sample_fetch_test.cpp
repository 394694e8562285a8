// Ring reads across the wrap, single-mapping fetches that leave the running
// state alone, and the display pacing counters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "analysis/waveform.h"
#include "core/display_settings.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/operations.h"
#include "views/spectrogram/history_blit.h"
#include "engine/sample_fetch.h"
#include "dsp/vector_ops.h"
#include "app/shared_state_reset.h"
#include "core/input_channels.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "engine/mapping_buffer.h"

namespace {

// Ring whose sample at index i is i + 1 (0 means "not copied").
std::vector<int16_t> numbered_ring(int size) {
  std::vector<int16_t> r(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) r[static_cast<size_t>(i)] = static_cast<int16_t>(i + 1);
  return r;
}

TEST(ring_reads, pieces_across_the_wrap) {
  struct row {
    const char* what;
    int wrap_end, end, n;
    std::vector<int> indexes;  // ring indexes expected in dest, -1 for zero
  };
  const row rows[] = {
      {"inside", 0, 10, 4, {6, 7, 8, 9}},
      {"ending at the start straddles the ring's end", 0, 2, 4, {98, 99, 0, 1}},
      {"ending before 0 is folded to the end", 0, -3, 3, {94, 95, 96}},
      {"after a wrap at 90 the older piece ends there", 90, 2, 4, {88, 89, 0, 1}},
      {"a block reaching past the wrap continues at 0", 90, 92, 4, {88, 89, 0, 1}},
      {"a block wholly past the wrap comes from 0", 90, 96, 3, {0, 1, 2}},
      {"longer than the data: the oldest part stays zero", 0, 100, 102, {}},
      {"end past the ring is clamped", 0, 500, 2, {98, 99}},
  };
  std::vector<int16_t> ring = numbered_ring(100);
  for (const auto& r : rows) {
    std::vector<int16_t> dest(static_cast<size_t>(r.n), -7);
    read_ring_block(ring.data(), 100, r.wrap_end, r.end, r.n, dest.data());
    if (r.indexes.empty()) {
      EXPECT_EQ(dest[0], 0) << r.what;
      EXPECT_EQ(dest[1], 0) << r.what;
      EXPECT_EQ(dest[2], 1) << r.what;
      EXPECT_EQ(dest[101], 100) << r.what;
      continue;
    }
    for (size_t i = 0; i < r.indexes.size(); ++i)
      EXPECT_EQ(dest[i], r.indexes[i] + 1) << r.what << " at " << i;
  }
}

TEST(ring_reads, hostile_arguments_stay_inside) {
  std::vector<int16_t> ring = numbered_ring(64);
  std::vector<int16_t> dest(256, -7);
  const int cases[][3] = {{-100000, -1000, 16}, {0, -2147483647, 16}, {1000, 2147483647, 200},
                          {70, 10, 8}, {-5, 5, 0}};
  for (const auto& c : cases) {
    read_ring_block(ring.data(), 64, c[0], c[1], c[2], dest.data());
    for (int i = 0; i < c[2]; ++i) EXPECT_GE(dest[static_cast<size_t>(i)], 0);
  }
  read_ring_block(nullptr, 64, 0, 10, 4, dest.data());  // no ring: nothing
}

class fetch_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vector_ops_init(); }
  void SetUp() override {
    reset_shared_state();
    input_mapping_init();
    ring_ = numbered_ring(4096);
    for (auto& v : ring_) v = static_cast<int16_t>((v * 37) % 2001 - 1000);
    sample_rings.ring_size = 4096;
    sample_rings.ring_wrap_end = 0;
    input_channels[0].ring = ring_.data();
    input_channels[0].enabled = 1;
    fetch_hilbert_lookahead = 0;
  }
  void TearDown() override {
    input_channels[0].ring = nullptr;
    fetch_hilbert_lookahead = 0;
    release_ring_samples();
  }
  std::vector<int16_t> ring_;
};

TEST_F(fetch_test, one_mapping_without_touching_its_running_state) {
  const int ops[] = {0, 10, 12, 13};  // none, delta, -Hz, Hilbert
  for (int op : ops) {
    set_mapping_operation(0, op);
    fetch_hilbert_lookahead = op == operation_hilbert;
    operator_context& carried = mapping_contexts[0];
    carried.previous_x = 1234.0f;
    carried.minus_hz_parity = 0;
    std::vector<float> a(256), b(256);
    ASSERT_EQ(fetch_mapping(0, 1000, 256, a.data()), 256);
    ASSERT_EQ(fetch_mapping(0, 1000, 256, b.data()), 256);
    EXPECT_EQ(a, b) << operation_names[op];
    EXPECT_EQ(carried.previous_x, 1234.0f);
    EXPECT_EQ(carried.minus_hz_parity, 0);
    if (op == 0) {
      for (int i = 0; i < 256; ++i) EXPECT_EQ(a[static_cast<size_t>(i)], ring_[static_cast<size_t>(744 + i)]);
    }
  }
  std::vector<float> out(16);
  EXPECT_EQ(fetch_mapping(0, 100, 0, out.data()), 0);
  EXPECT_EQ(fetch_mapping(0, 100, 65537, out.data()), 0);
  EXPECT_EQ(fetch_mapping(12, 100, 16, out.data()), 0);
  input_mappings[1].enabled = 1;
  input_mappings[1].x_channel = 5;  // no ring
  EXPECT_EQ(fetch_mapping(1, 100, 16, out.data()), 0);
}

TEST_F(fetch_test, every_mapping_into_its_window_with_the_second_input) {
  std::vector<int16_t> other(4096);
  for (int i = 0; i < 4096; ++i) other[static_cast<size_t>(i)] = static_cast<int16_t>(-i);
  input_channels[1].ring = other.data();
  input_channels[1].enabled = 1;
  std::vector<float> buffer(mapping_buffer_floats, 0.0f);
  input_mapping& a1 = input_mappings[0];
  a1.analysis_buffer = buffer.data();
  a1.first_window = buffer.data() + mapping_first_window_offset;
  a1.second_window = buffer.data() + mapping_sliding_offset;
  a1.second_input = 1;
  a1.second_channel = 1;
  set_mapping_operation(0, 1);  // "-x"
  fetch_all_channels(3000, 512, {.prime = true, .second_input = true});
  for (int i = 0; i < 512; i += 51) {
    EXPECT_EQ(a1.first_window[i], -static_cast<float>(ring_[static_cast<size_t>(2488 + i)])) << i;
    EXPECT_EQ(buffer[static_cast<size_t>(mapping_second_input_offset + i)], -(2488 + i)) << i;
  }
  EXPECT_EQ(fetched_window(0, 0), a1.first_window);
  // Into the second window; a block that would run past the buffer goes to
  // the module's own window instead.
  fetch_all_channels(3000, 256, {.prime = true, .second_window = true});
  EXPECT_EQ(a1.second_window[0], -static_cast<float>(ring_[2744]));
  a1.second_window = buffer.data() + mapping_buffer_floats - 100;
  fetch_all_channels(3000, 256, {.prime = true, .second_window = true});
  a1 = input_mapping{};
  input_mapping_init();
  input_channels[1].ring = nullptr;
  input_channels[1].enabled = 0;
}

TEST_F(fetch_test, waveform_columns_with_a_point_stride) {
  // Ring value = index / 4, rising slowly, so each column's extremes are its
  // first and last used samples.
  std::vector<int16_t> ring(65536);
  for (int i = 0; i < 65536; ++i) ring[static_cast<size_t>(i)] = static_cast<int16_t>(i / 4);
  input_channels[0].ring = ring.data();
  sample_rings.ring_size = 65536;
  waveform_state.shown = 1;
  waveform_state.width = 16;
  struct row {
    int operation, timebase, stride;
    float min3, max3;  // column 3
  };
  const int start = 40000 - 256 * 16;
  const row rows[] = {
      // 256 samples per column, every 8th used: 32 values per column.
      {0, 256, 8, (start + 3 * 256) / 4, (start + 3 * 256 + 31 * 8) / 4},
      // "delta" at the used samples: the sample before minus the sample.
      {10, 256, 8, -1, -1},
      {11, 256, 8, -1, -1},
  };
  for (const auto& r : rows) {
    set_mapping_operation(0, r.operation);
    waveform_state.point_stride = r.stride;
    fetch_waveform_samples(40000, r.timebase);
    const float* lo = nullptr;
    const float* hi = nullptr;
    ASSERT_EQ(waveform_extremes(0, &lo, &hi), 16);
    EXPECT_EQ(lo[3], r.min3) << operation_names[r.operation];
    EXPECT_EQ(hi[3], r.max3) << operation_names[r.operation];
  }
  // Every sample used: columns of 4 from the mapping's own fetch.
  set_mapping_operation(0, 0);
  waveform_state.point_stride = 1;
  fetch_waveform_samples(40000, 4);
  const float* lo = nullptr;
  const float* hi = nullptr;
  ASSERT_EQ(waveform_extremes(0, &lo, &hi), 16);
  EXPECT_EQ(lo[3], (40000 - 64 + 12) / 4);
  EXPECT_EQ(hi[3], (40000 - 64 + 15) / 4);
  // Hidden window or no position: nothing fetched.
  waveform_state.shown = 0;
  fetch_waveform_samples(30000, 4);
  EXPECT_EQ(lo[3], (40000 - 64 + 12) / 4);
  waveform_state = waveform_state_record{};
  input_channels[0].ring = ring_.data();
  sample_rings.ring_size = 4096;
}

TEST(display_pacing_test, counts_only_its_own_markers_and_never_below_zero) {
  reset_shared_state();
  reset_display_settings();
  geometry.jump_step = 2;
  display_pacing = display_pacing_state{};
  display_pacing.ping_atom = 77;
  display_pacing.lines_pending = 1;
  EXPECT_EQ(display_update_due(), 0);  // fewer lines than the jump step
  display_pacing.lines_pending = 2;
  EXPECT_EQ(display_update_due(), 1);
  display_pacing.markers_in_flight = 1;
  EXPECT_EQ(display_update_due(), 0);  // "-xslip" 0 and one marker out
  spectro.xslip = 1;
  EXPECT_EQ(display_update_due(), 1);
  spectro.xslip = 0;

  XEvent other{};
  other.type = ClientMessage;
  other.xclient.message_type = 78;  // some other client message
  EXPECT_EQ(pacing_message_arrived(&other), 0);
  XEvent expose{};
  expose.type = Expose;
  EXPECT_EQ(pacing_message_arrived(&expose), 0);
  EXPECT_EQ(display_pacing.markers_in_flight, 1);
  XEvent ping{};
  ping.type = ClientMessage;
  ping.xclient.message_type = 77;
  // The same type from another client (without our process id) is not ours.
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = static_cast<long>(getpid()) + 1;
  EXPECT_EQ(pacing_message_arrived(&ping), 0);
  EXPECT_EQ(display_pacing.markers_in_flight, 1);
  ping.xclient.data.l[0] = static_cast<long>(getpid());
  EXPECT_EQ(pacing_message_arrived(&ping), 1);
  EXPECT_EQ(pacing_message_arrived(&ping), 1);  // a stray one: still 0
  EXPECT_EQ(display_pacing.markers_in_flight, 0);

  // "-root": markers cannot come back, so they never hold an update.
  display_pacing.markers_in_flight = 5;
  root_window_mode = 1;
  EXPECT_EQ(display_update_due(), 1);
  flush_display();  // no display: counts the frame, sends nothing
  EXPECT_EQ(display_pacing.markers_in_flight, 5);
  EXPECT_EQ(display_pacing.lines_pending, 0);
  EXPECT_EQ(display_pacing.frames, 1);
  root_window_mode = 0;
}

}  // namespace

namespace {

// While a load holds the rings back, no read goes at or past the published
// end (a decoding thread may be writing there): those samples read as zeros,
// blocks reaching them are not published, and the waveform's columns past
// it are not traced. The end only moves forwards until the load ends.
TEST_F(fetch_test, reads_stop_at_what_the_decoder_has_published) {
  const auto ring_value = [&](int i) { return ring_[static_cast<size_t>(i)]; };
  hold_ring_samples(100);
  std::vector<int16_t> dest(8, -7);
  read_ring_samples(0, 104, 8, dest.data());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dest[static_cast<size_t>(i)], 96 + i < 100 ? ring_value(96 + i) : 0) << i;
  EXPECT_TRUE(ring_block_published(100));
  EXPECT_FALSE(ring_block_published(101));
  EXPECT_FALSE(ring_block_published(-5));  // folded to the ring's end, not come yet
  fetch_hilbert_lookahead = 1;
  EXPECT_TRUE(ring_block_published(100 - hilbert_lookahead_samples));
  EXPECT_FALSE(ring_block_published(101 - hilbert_lookahead_samples));
  fetch_hilbert_lookahead = 0;

  publish_ring_samples(200);
  publish_ring_samples(150);  // a late, smaller end changes nothing
  EXPECT_EQ(ring_published_end(), 200);
  read_ring_samples(0, 104, 8, dest.data());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dest[static_cast<size_t>(i)], ring_value(96 + i)) << i;

  // 16 columns of 4 ending at 264 start at 200: the first 5 end by 220.
  hold_ring_samples(223);
  waveform_state.shown = 1;
  waveform_state.width = 16;
  waveform_state.point_stride = 1;
  fetch_waveform_samples(264, 4);
  const float* lo = nullptr;
  const float* hi = nullptr;
  ASSERT_EQ(waveform_extremes(0, &lo, &hi), 16);
  EXPECT_EQ(waveform_published_columns(), 5);
  // Every sample used or every other: the same columns.
  waveform_state.point_stride = 2;
  fetch_waveform_samples(264, 4);
  EXPECT_EQ(waveform_published_columns(), 5);
  hold_ring_samples(203);
  fetch_waveform_samples(264, 4);
  EXPECT_EQ(waveform_published_columns(), 0);

  release_ring_samples();
  EXPECT_TRUE(ring_block_published(4000));
  fetch_waveform_samples(264, 4);
  EXPECT_EQ(waveform_published_columns(), 16);
  publish_ring_samples(10);  // no load: everything stays readable
  EXPECT_EQ(ring_published_end(), ring_all_published);
  waveform_state = waveform_state_record{};
}

}  // namespace
