// The pipeline on the main thread: the workspace failure path keeps the
// inline engine working, the transform cache skips fetch and transform for a
// stored slice (never for "Fourier ratio"), lines with no active mapping
// submit nothing, and a reset zeroes a mapping's running state.
#include "analysis/line_feeds.h"
#include "engine/engine_hooks.h"
#include "engine/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/drift_integrator.h"
#include "core/display_settings.h"
#include "dsp/fast_log.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/transform.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"
#include "core/sample_rings.h"
#include "engine/mapping_buffer.h"

namespace {

// As start-up does: the analysis models take the engine's lines.
const bool line_consumers_installed = (install_line_consumers(), true);

constexpr int n = 1024;
constexpr int bins = n / 2;

int fetches = 0;
int batches = 0;
std::vector<uint8_t> last_colors;
std::vector<uint8_t> mapping_colors[9];

// A full-scale tone at a quarter of the rate, whatever the position.
void tone_fetch(pipeline_job& job, int, int) {
  ++fetches;
  test_tone(job.window, n, 0.0f);
  std::memcpy(job.second_window, job.window, sizeof(float) * n);
}

void keep_line(const pipeline_job& job) {
  ++batches;
  last_colors.assign(job.color_line, job.color_line + job.line_length);
  mapping_colors[job.mapping] = last_colors;
}

struct pipeline_fixture : ::testing::Test {
  std::vector<float> buffer = std::vector<float>(mapping_buffer_floats);
  void SetUp() override {
    vector_ops_init();
    fastlog_init();
    reset_engine_geometry();
    reset_display_settings();
    input_mapping_init();
    set_transform_size(n);
    ASSERT_TRUE(build_transform_tables(bins));
    set_window_type(window_type_blackman);
    rebuild_window(n);
    update_color_scale();
    input_mappings[0].analysis_buffer = buffer.data();
    input_mappings[0].enabled = 1;
    input_mappings[0].active = 1;
    input_mappings[0].transform = transform_fourier;
    input_mappings[0].space = space_magnitude;
    calc_redundancy(0);
    fetch_job_samples = tone_fetch;
    engine_hooks = engine_hooks_record{};
    engine_hooks.batch_line_points = keep_line;
    engine_hooks.prepare_history_line = nullptr;
    engine_hooks.flush_point_batches = nullptr;
    engine_hooks.blit_row = nullptr;
    fetches = batches = 0;
  }
  void TearDown() override {
    drain_pipeline();
    fetch_job_samples = fetch_job_samples_from_rings;
    engine_hooks = engine_hooks_record{};
    input_mappings[0].analysis_buffer = nullptr;
    transform_cache = transform_cache_record{};
  }
};

TEST_F(pipeline_fixture, WorkspaceFailureLeavesTheInlineEngineWorking) {
  static int allocations = 0;
  job_workspace_allocator = [](std::size_t bytes) -> void* {
    return ++allocations <= 2 ? std::aligned_alloc(64, bytes) : nullptr;
  };
  dsp_thread_count = 4;
  dsp_pipeline_size = 8;
  testing::internal::CaptureStderr();
  start_dsp_threads();
  const std::string said = testing::internal::GetCapturedStderr();
  job_workspace_allocator = nullptr;
  EXPECT_EQ(said, "ERROR allocating thread pipeline space 3\n");
  EXPECT_EQ(dsp_thread_count, 0);
  EXPECT_EQ(dsp_pipeline_size, 1);
  EXPECT_EQ(dsp_threads_running(), 0);
  // Lines still come, computed inline in slot 0's workspace.
  get_line_(5000, 0, 1, 3, 1);
  get_line_(6000, 0, 1, 4, 2);
  drain_pipeline();
  EXPECT_EQ(batches, 2);
  ASSERT_EQ(last_colors.size(), (size_t)bins);
  EXPECT_EQ(last_colors[bins / 2], 0);
}

TEST_F(pipeline_fixture, LinesWithoutAnActiveMappingSubmitNothing) {
  input_mappings[0].active = 0;
  for (int i = 0; i < 300; ++i) get_line_(5000, 0, 1, 1, i);
  EXPECT_EQ(fetches, 0);
  EXPECT_EQ(batches, 0);
  input_mappings[0].active = 1;
  get_line_(5000, 0, 1, 1, 1);
  drain_pipeline();
  EXPECT_EQ(batches, 1);
}

TEST_F(pipeline_fixture, CachedSliceSkipsFetchAndTransformExceptForTheRatio) {
  std::vector<uint8_t> valid(5);
  std::vector<float> spectra(4 * (size_t)n, -1.0f);
  transform_cache.transform_cache_on = 1;
  transform_cache.cache_slices = 4;
  transform_cache.floats_per_slice = n;
  transform_cache.valid[0] = valid.data();
  transform_cache.spectra[0] = spectra.data();
  drift_settings.drift_slide_size = 1000;
  sample_rings.ring_size = 1 << 16;
  sample_rings.ring_wrap_end = 0;

  EXPECT_EQ(transform_cache_needs(0, 2), 1);
  get_line_(2100, 0, 1, 1, -1);
  drain_pipeline();
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(valid[2], transform_cache_ready);
  EXPECT_EQ(transform_cache_needs(0, 2), 0);
  const std::vector<uint8_t> first = last_colors;
  EXPECT_EQ(first[bins / 2], 0);
  // The stored spectrum is reused as it is: no fetch, the same line.
  get_line_(2050, 0, 1, 2, -1);
  drain_pipeline();
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(last_colors, first);
  // Another slice is computed.
  get_line_(3000, 0, 1, 3, -1);
  EXPECT_EQ(fetches, 2);
  // "Fourier ratio" recomputes every time, even on a valid slice.
  input_mappings[0].transform = transform_fourier_ratio;
  get_line_(2100, 0, 1, 4, -1);
  get_line_(2100, 0, 1, 5, -1);
  EXPECT_EQ(fetches, 4);
  EXPECT_EQ(last_colors[bins / 2], 64);
  clear_transform_cache(-1);
  EXPECT_EQ(valid[2], 0);
  drift_settings.drift_slide_size = 0;
  sample_rings = sample_ring_state{};
}

TEST_F(pipeline_fixture, FollowerShowsTheMastersTransformInItsOwnSpace) {
  // Mappings 0 and 1 read channel 0 with the same transform: 1 follows 0.
  // Mapping 2 reads channel 1 (the same tone here) and computes its own.
  for (int m : {1, 2}) {
    input_mappings[m] = input_mappings[0];
    input_mappings[m].space = space_phase_delay;
    input_mappings[m].x_channel = m == 2 ? 1 : 0;
  }
  std::vector<float> second(mapping_buffer_floats), third(mapping_buffer_floats);
  input_mappings[1].analysis_buffer = second.data();
  input_mappings[2].analysis_buffer = third.data();
  calc_redundancy(0);
  ASSERT_EQ(input_mappings[1].master, 0);
  ASSERT_EQ(input_mappings[2].master, -1);
  get_line_(7000, 0, 1, 1, -1);
  drain_pipeline();
  EXPECT_EQ(fetches, 2);  // the follower fetches nothing
  EXPECT_EQ(mapping_colors[1], mapping_colors[2]);
  EXPECT_NE(mapping_colors[0], mapping_colors[1]);
  for (int m : {1, 2}) input_mappings[m] = input_mapping{};
}

TEST_F(pipeline_fixture, ResetZeroesTheRunningState) {
  float* b = buffer.data();
  for (int offset : {mapping_spectrum_offset, mapping_group_delay_offset, mapping_second_input_offset})
    std::fill(b + offset, b + offset + bins, 3.0f);
  reset_mapping_buffers(0, 0);
  for (int offset : {mapping_spectrum_offset, mapping_group_delay_offset, mapping_second_input_offset})
    for (int i = 0; i < bins; ++i) ASSERT_EQ(b[offset + i], 0.0f) << offset << " " << i;
}

}  // namespace
