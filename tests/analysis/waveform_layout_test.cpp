// The waveform window's panes, zoom steps, stride and pane lookup.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/waveform.h"
#include "core/applied_options.h"
#include "core/clock.h"
#include "core/input_source.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "views/analysis/waveform_window.h"

namespace {

void enable_groups(std::initializer_list<int> groups) {
  input_mapping_init();
  for (int m = 0; m < input_mapping_max; ++m) input_mappings[m].enabled = 0;
  int m = 0;
  for (int g : groups) {
    input_mappings[m].enabled = 1;
    input_mappings[m].channel_group = g;
    waveform_channels[m].shown = 1;
    ++m;
  }
}

TEST(waveform_layout, panes_share_the_height) {
  enable_groups({0});
  waveform_layout_panes(180, 1.0f, 0);
  EXPECT_EQ(waveform_panes[0].top, 0);
  EXPECT_EQ(waveform_panes[0].bottom, 180);
  EXPECT_EQ(std::lrint(waveform_panes[0].zero_row), 89);
  // A 16384 peak lands 45 rows from the zero line either way.
  EXPECT_EQ(std::lrint(waveform_panes[0].zero_row - waveform_panes[0].scale * 16384.0f), 45);
  EXPECT_EQ(std::lrint(waveform_panes[0].zero_row + waveform_panes[0].scale * 16384.0f), 134);
  enable_groups({0, 1});
  waveform_layout_panes(180, 1.0f, 0);
  EXPECT_EQ(waveform_panes[0].bottom - waveform_panes[0].top, 89);
  EXPECT_EQ(waveform_panes[1].top, 91);
  EXPECT_EQ(waveform_panes[1].bottom, 180);
  EXPECT_EQ(waveform_panes[2].shown, 0);
  // The 2-row gap belongs to the pane above it.
  EXPECT_EQ(waveform_pane_at(89), 0);
  EXPECT_EQ(waveform_pane_at(90), 0);
  EXPECT_EQ(waveform_pane_at(91), 1);
  // No channel shown: pane A anyway.
  enable_groups({});
  waveform_layout_panes(180, 1.0f, 0);
  EXPECT_EQ(waveform_panes[0].shown, 1);
  // Zoomed, the middle of the vertical range keeps the zero line centred.
  enable_groups({0});
  waveform_layout_panes(180, 2.0f, (65536 - 32768) / 2);
  EXPECT_NEAR(waveform_panes[0].zero_row, 89.5, 0.6);
  input_mapping_init();
}

TEST(waveform_layout, zoom_steps_and_stride) {
  EXPECT_EQ(amplitude_zoom_step(8192, 1), 8192);
  EXPECT_EQ(amplitude_zoom_step(1, 0), 1);
  EXPECT_EQ(amplitude_zoom_step(1, 1), 2);
  EXPECT_EQ(amplitude_zoom_step(64, 1), 128);
  EXPECT_EQ(amplitude_zoom_step(128, 0), 64);
  waveform_set_timebase(128);
  EXPECT_EQ(waveform_state.point_stride, 4);
  waveform_set_timebase(64);
  EXPECT_EQ(waveform_state.point_stride, 1);
  waveform_set_timebase(1);
}

// Columns and samples for both signs of the timebase: the selection band's
// columns, the samples the pointer column stands for.
TEST(waveform_layout, columns_and_samples_for_both_timebase_signs) {
  struct row {
    int timebase, offset, near_end, far_end, first, count, pointer, pointer_sample;
  };
  // 1000 columns wide; the right edge lies offset samples back.
  const row rows[] = {
      {1, 0, 100, 300, 700, 200, 900, 100},
      {1, 50, 100, 300, 750, 200, 900, 150},
      {10, 0, 1000, 3000, 700, 200, 900, 1000},
      {-4, 0, 10, 60, 760, 200, 900, 25},       // four columns a sample
      {-4, 100, 110, 160, 760, 200, 900, 125},
      {1, 0, 5000, 9000, 0, 0, 0, 1000},      // older than the view: none
      {1, 0, 0, 2000, 0, 1000, 1000, 0},      // covers the view: clamped
      {-2, 0, 0, 100000, 0, 1000, 500, 250},
  };
  for (const row& r : rows) {
    waveform_state.width = 1000;
    waveform_set_timebase(r.timebase);
    waveform_state.offset = r.offset;
    int first = -1, count = -1;
    waveform_band_columns(r.near_end, r.far_end, &first, &count);
    EXPECT_EQ(count, r.count) << r.timebase << " " << r.near_end << ".." << r.far_end;
    if (r.count > 0) {
      EXPECT_EQ(first, r.first) << r.timebase << " " << r.near_end << ".." << r.far_end;
    }
    // Swapped ends give the same band.
    int first2 = -1, count2 = -1;
    waveform_band_columns(r.far_end, r.near_end, &first2, &count2);
    EXPECT_EQ(count2, count);
    waveform_state.cursor_column = r.pointer;
    EXPECT_EQ(waveform_pointer_sample(), r.pointer_sample) << r.timebase << " column " << r.pointer;
  }
  waveform_state = waveform_state_record{};
}

// A file's time runs from its start: the ring holds a transform of zeros,
// the file's 100000 samples and the rest of the history after them, the
// newest ring position at the end. A column stands for its first sample.
TEST(waveform_layout, a_files_columns_count_from_its_start) {
  struct row {
    int timebase, offset, columns;
    double ring_position, file_index;
  };
  // 1000 columns wide; 2048 leading zeros, the file at 2048..102047, the
  // newest ring position 104196 (2048 zeros and 100 of padding after it).
  const row rows[] = {
      {1, 0, 1000, 103196.0, -1.0},              // the view shows the end: past the file
      {1, 2149, 0, 102047.0, 99999.0},           // the file's last sample at the right edge
      {1, 2149, 1000, 101047.0, 98999.0},
      {100, 0, 1000, 4196.0, 2148.0},
      {100, 2148, 1000, 2048.0, 0.0},            // the file's first sample at the left edge
      {100, 2148, 500, 52048.0, 50000.0},
      {100, 2149, 1000, 2047.0, 0.0},            // within a column before the file: its start
      {100, 2300, 1000, 1896.0, -1.0},           // more than a column before
      {-4, 2148, 1000, 101798.0, 99750.0},       // four columns a sample
      {-4, 102146, 2, 2049.5, 1.5},
      {-4, 102146, 1000, 1800.0, -1.0},          // before the file
      {-4, 100100, 1000, 3846.0, 1798.0},
  };
  input_kind = input_kind_file;
  set_run_mode_pause();
  sample_rings.ring_write_pos = 104196;
  sample_rings.load_fft_size = 2048;
  sample_rings.load_padding = 100;
  geometry.slide_size = 100;
  record_epoch = record_epoch_state{};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.timebase) + " " + std::to_string(r.offset) + " " + std::to_string(r.columns));
    waveform_state.width = 1000;
    waveform_set_timebase(r.timebase);
    waveform_state.offset = r.offset;
    EXPECT_DOUBLE_EQ(waveform_elapsed_samples(r.columns, 0), r.ring_position);
    EXPECT_DOUBLE_EQ(waveform_elapsed_samples(r.columns, 1), r.file_index);
    EXPECT_DOUBLE_EQ(waveform_column_time(r.columns, 1), r.file_index);
    // From an epoch at the ring's start the reversed axis counts the same.
    options_applied.reverse_time_axis = 1;
    EXPECT_DOUBLE_EQ(waveform_column_time(r.columns, 0), r.ring_position);
    EXPECT_DOUBLE_EQ(waveform_column_time(r.columns, 1), r.file_index);
    options_applied.reverse_time_axis = 0;
  }
  // The pointer's sample still counts back from the newest.
  waveform_set_timebase(100);
  waveform_state.offset = 2148;
  waveform_state.cursor_column = 500;
  EXPECT_EQ(waveform_pointer_sample(), 52148);
  // Recording: the age of the columns, whatever the input.
  set_run_mode_record();
  EXPECT_DOUBLE_EQ(waveform_elapsed_samples(300, 1), 300.0);
  EXPECT_DOUBLE_EQ(waveform_column_time(300, 1), 300.0);
  set_run_mode_pause();
  input_kind = input_kind_devices;
  EXPECT_DOUBLE_EQ(waveform_elapsed_samples(500, 1), 52148.0);
  sample_rings = sample_ring_state{};
  waveform_state = waveform_state_record{};
}

}  // namespace
