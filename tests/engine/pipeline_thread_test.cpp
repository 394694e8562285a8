// The job pipeline end to end: samples in real rings, lines through
// get_line_ and averaging jobs through submit_mapping_at, first with every
// job inline, then with 8 workers and 64 slots. Both runs must give the same
// colour lines bit for bit, the same averaging sums and the same blits: the
// ticket locks keep every mapping's running state in submission order
// whichever worker runs a job. Counts are small enough for ThreadSanitizer on
// two cores; nothing depends on timing.
#include "analysis/line_feeds.h"
#include "engine/engine_hooks.h"
#include "engine/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/measurements.h"
#include "core/display_settings.h"
#include "dsp/fast_log.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/operations.h"
#include "engine/transform.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/mapping_buffer.h"

namespace {

// As start-up does: the analysis models take the engine's lines.
const bool line_consumers_installed = (install_line_consumers(), true);

constexpr int transform_n = 512;
constexpr int bins = transform_n / 2;
constexpr int ring_samples = 1 << 16;
constexpr int line_count = 2400;
constexpr int slide = 61;

// What the display hooks saw. Colour lines are written by workers, each line
// and mapping to its own place; the rest only by the main thread.
struct capture {
  std::vector<uint8_t> colors;  // [line][mapping][column]
  std::vector<int> blits;       // display rows, in blit order
  std::vector<int> flushes;     // per mapping
  int batched = 0;
};
capture* seen = nullptr;
std::atomic<int> batched_lines{0};
// The check below is about order (a row is copied only after its jobs have
// batched), not about memory races in this test's own bookkeeping.
std::mutex seen_lock;

void on_batch(const pipeline_job& job) {
  // A staging row is numbered by its line slot; its line is the display
  // row's (every fourth line goes to the window).
  const int line = job.row_op == row_op_staging ? job.display_row * 4 : job.history_row;
  ASSERT_GE(line, 0);
  ASSERT_LT(line, line_count);
  std::lock_guard<std::mutex> hold(seen_lock);
  std::memcpy(&seen->colors[((size_t)line * 9 + (size_t)job.mapping) * bins], job.color_line,
              (size_t)job.line_length);
  batched_lines.fetch_add(1, std::memory_order_relaxed);
}
void on_flush(int mapping, int) { ++seen->flushes[(size_t)mapping]; }
void on_blit(int, int, int display_row) {
  // Every job of the line has batched its colours before the row is copied.
  const size_t line = (size_t)display_row * 4;
  std::lock_guard<std::mutex> hold(seen_lock);
  for (size_t m = 0; m < 9; ++m) EXPECT_NE(seen->colors[(line * 9 + m) * bins], 0xEE) << line << " " << m;
  seen->blits.push_back(display_row);
}

struct rings {
  std::vector<int16_t> a, b;
  rings() : a(ring_samples), b(ring_samples) {
    unsigned seed = 99;
    for (int i = 0; i < ring_samples; ++i) {
      seed = seed * 1103515245u + 12345u;
      const double noise = (double)((int)(seed >> 16) % 2001 - 1000);
      a[(size_t)i] = (int16_t)std::lrint(12000.0 * std::sin(0.05 * i + 1e-6 * i * i) + noise);
      b[(size_t)i] = (int16_t)std::lrint(9000.0 * std::cos(0.21 * i) + 3000.0 * std::sin(0.9 * i) + noise);
    }
  }
};

struct mapping_setup {
  int x, op, transform, space, second;
};
// Followers of mapping 0 (same channel, operation and transform) with their
// own spaces, one of them "group delay" with its phase state; a second
// master on channel 1 with followers; two-input transforms.
const mapping_setup setups[9] = {
    {0, 0, transform_fourier, space_magnitude, -1},
    {0, 0, transform_fourier, space_group_delay, -1},
    {0, 0, transform_fourier, space_phase_delay, -1},
    {1, 0, transform_fourier, space_magnitude_d2, -1},
    {1, 0, transform_fourier, space_group_delay, -1},
    {0, 0, transform_fourier_ratio, space_magnitude, 1},
    {1, 0, transform_autocorrelation, space_agc_linear, -1},
    {0, 0, transform_crosscorrelation, space_linear, 1},
    {1, 0, transform_histogram, space_agc_log, -1},
};

struct result {
  capture cap;
  std::vector<float> average_sum;
  unsigned average_count = 0;
  int lines_batched = 0;
};

std::vector<float*> buffers;
std::vector<float> bank_sum(accumulator_entries);

void configure_engine(rings& r) {
  vector_ops_init();
  fastlog_init();
  reset_engine_geometry();
  reset_display_settings();
  input_mapping_init();
  set_transform_size(transform_n);
  set_slide_size(slide);
  set_window_type(window_type_blackman);
  sample_rings.input_channel_count = 2;
  sample_rings.ring_size = ring_samples;
  sample_rings.ring_wrap_end = ring_samples;
  input_channels[0].ring = r.a.data();
  input_channels[1].ring = r.b.data();
  while (buffers.size() < 9) buffers.push_back(static_cast<float*>(std::calloc(mapping_buffer_floats, 4)));
  for (int m = 0; m < 9; ++m) {
    input_mapping& map = input_mappings[m];
    const mapping_setup& s = setups[m];
    map.enabled = 1;
    map.active = 1;
    map.x_channel = s.x;
    map.transform = s.transform;
    map.space = s.space;
    map.second_input = s.second >= 0;
    map.second_channel = s.second;
    map.channel_group = m / 3;
    map.analysis_buffer = buffers[(size_t)m];
    set_mapping_operation(m, s.op);
  }
  input_mapping_count = 9;
  ASSERT_TRUE(build_transform_tables(bins));
  rebuild_window(transform_n);
  update_color_scale();
  calc_redundancy(0);
  average_destination.bank = 0;
  average_destination.collect_channel = 0;
  average_destination.decay = 0;
  average_destination.paste = 0;
  init_accumulator(average_banks[0].accumulator, bank_sum.data(), nullptr, nullptr);
}

// Zero every piece of running state, as a reset does.
void reset_running_state() {
  drain_pipeline();
  for (float* b : buffers) std::memset(b, 0, sizeof(float) * mapping_buffer_floats);
  std::fill(bank_sum.begin(), bank_sum.end(), 0.0f);
  average_banks[0].accumulator.count = 0;
}

result run_lines() {
  result out;
  out.cap.colors.assign((size_t)line_count * 9 * bins, 0xEE);
  out.cap.flushes.assign(9, 0);
  seen = &out.cap;
  batched_lines = 0;
  reset_running_state();
  for (int line = 0; line < line_count; ++line) {
    const int position = 4000 + line * slide;  // crosses the ring's wrap
    // Every fourth line goes to the window as well (row op 1), every
    // seventh through a staging row (op 3); the rest only into history.
    const int display_row = line % 4 == 0 ? line / 4 : -1;
    const int history_row = line % 7 == 0 && display_row >= 0 ? -1 : line;
    get_line_(position, 0, 1, history_row, display_row);
    if (line % 3 == 0) submit_mapping_at(position, 0, 1, nullptr);
  }
  drain_pipeline();
  out.average_sum = bank_sum;
  out.average_count = average_banks[0].accumulator.count;
  out.lines_batched = batched_lines.load();
  seen = nullptr;
  return out;
}

TEST(Pipeline, WorkersGiveTheSameLinesAsInlineJobs) {
  rings r;
  configure_engine(r);
  engine_hooks.batch_line_points = on_batch;
  engine_hooks.flush_point_batches = on_flush;
  engine_hooks.blit_row = on_blit;
  engine_hooks.prepare_history_line = nullptr;
  dsp_thread_count = 0;
  dsp_pipeline_size = 0;
  start_dsp_threads();
  ASSERT_EQ(dsp_threads_running(), 0);
  ASSERT_EQ(dsp_pipeline_size, 1);
  const result inline_run = run_lines();

  dsp_thread_count = 8;
  dsp_pipeline_size = 64;
  start_dsp_threads();
  ASSERT_EQ(dsp_threads_running(), 8);
  ASSERT_EQ(dsp_pipeline_size, 64);
  const result threaded_run = run_lines();
  const result threaded_again = run_lines();
  // Lines handed over without the mapping's lock, as image rows are.
  engine_hooks.hand_over_unlocked = [] { return 1; };
  const result unlocked_run = run_lines();
  engine_hooks.hand_over_unlocked = nullptr;

  for (const result* run : {&threaded_run, &threaded_again, &unlocked_run}) {
    EXPECT_EQ(run->lines_batched, inline_run.lines_batched);
    // Lines finish in any order with workers; each is blitted once.
    std::vector<int> blits = run->cap.blits;
    std::sort(blits.begin(), blits.end());
    EXPECT_EQ(blits, inline_run.cap.blits);
    EXPECT_EQ(run->average_count, inline_run.average_count);
    EXPECT_EQ(0, std::memcmp(run->average_sum.data(), inline_run.average_sum.data(),
                             sizeof(float) * accumulator_entries));
    size_t first_difference = run->cap.colors.size();
    for (size_t i = 0; i < run->cap.colors.size(); ++i)
      if (run->cap.colors[i] != inline_run.cap.colors[i]) {
        first_difference = i;
        break;
      }
    EXPECT_EQ(first_difference, run->cap.colors.size())
        << "line " << first_difference / (9 * bins) << " mapping " << first_difference / bins % 9;
  }
  // Every line of every mapping was drawn; every window line was blitted
  // once, after all nine of its jobs (inline: in order).
  EXPECT_EQ(inline_run.lines_batched, line_count * 9);
  ASSERT_EQ(inline_run.cap.blits.size(), (size_t)line_count / 4);
  for (size_t i = 0; i < inline_run.cap.blits.size(); ++i) EXPECT_EQ(inline_run.cap.blits[i], (int)i);
  // The lines are not trivially equal: the spaces differ across a line.
  const uint8_t* line100 = &inline_run.cap.colors[(size_t)100 * 9 * bins];
  EXPECT_NE(0, std::memcmp(line100, line100 + bins, bins));
  EXPECT_GT(inline_run.average_count, 0u);

  // With every mapping "OFF" a line submits nothing and takes no line slot:
  // many such requests later, lines still flow.
  for (int m = 0; m < 9; ++m) input_mappings[m].active = 0;
  for (int i = 0; i < 500; ++i) get_line_(5000, 0, 1, 0, 0);
  for (int m = 0; m < 9; ++m) input_mappings[m].active = 1;
  capture after;
  after.colors.assign((size_t)line_count * 9 * bins, 0);
  after.flushes.assign(9, 0);
  seen = &after;
  for (int i = 0; i < 200; ++i) get_line_(5000, 0, 1, 4 * i, i);
  drain_pipeline();
  seen = nullptr;
  EXPECT_EQ(after.blits.size(), 200u);
  engine_hooks = engine_hooks_record{};
}

// Browse lines for the history alone go to the workers in batches of lines
// (fetch and operation in the worker); "group delay" carries its phase
// across the batches. Now and then a window line goes alone, so the phase
// passes between batches and single jobs. Pixels as inline, bit for bit.
result run_browse_lines() {
  result out;
  out.cap.colors.assign((size_t)line_count * 9 * bins, 0xEE);
  out.cap.flushes.assign(9, 0);
  seen = &out.cap;
  batched_lines = 0;
  reset_running_state();
  for (int line = 0; line < line_count; ++line) {
    const int position = 4000 + line * slide;
    get_line_(position, 0, 1, line, line % 397 == 100 ? line / 4 : -1);
  }
  drain_pipeline();
  out.lines_batched = batched_lines.load();
  seen = nullptr;
  return out;
}

TEST(Pipeline, BrowseBatchesGiveTheSameLinesAsInlineJobs) {
  rings r;
  configure_engine(r);
  // Operations with carried state, primed per window.
  set_mapping_operation(3, 10);  // "delta"
  set_mapping_operation(4, 10);
  set_mapping_operation(8, 12);  // "-Hz"
  calc_redundancy(0);
  engine_hooks.batch_line_points = on_batch;
  engine_hooks.flush_point_batches = on_flush;
  engine_hooks.blit_row = nullptr;
  engine_hooks.prepare_history_line = nullptr;
  paused = 1;
  dsp_thread_count = 0;
  dsp_pipeline_size = 0;
  start_dsp_threads();
  EXPECT_EQ(line_batch_lines(), 0);
  const result inline_run = run_browse_lines();
  dsp_thread_count = 8;
  dsp_pipeline_size = 64;
  start_dsp_threads();
  EXPECT_GT(line_batch_lines(), 1);
  for (int round = 0; round < 2; ++round) {
    const result threaded_run = run_browse_lines();
    EXPECT_EQ(threaded_run.lines_batched, inline_run.lines_batched);
    size_t first_difference = threaded_run.cap.colors.size();
    for (size_t i = 0; i < threaded_run.cap.colors.size(); ++i)
      if (threaded_run.cap.colors[i] != inline_run.cap.colors[i]) {
        first_difference = i;
        break;
      }
    EXPECT_EQ(first_difference, threaded_run.cap.colors.size())
        << "line " << first_difference / (9 * bins) << " mapping " << first_difference / bins % 9;
  }
  EXPECT_EQ(inline_run.lines_batched, line_count * 9);
  // "group delay" is not the phase itself: the difference was taken.
  const uint8_t* line500 = &inline_run.cap.colors[(size_t)500 * 9 * bins];
  EXPECT_NE(0, std::memcmp(line500 + bins, line500 + 2 * bins, bins));
  for (int m = 0; m < 9; ++m) set_mapping_operation(m, 0);
  engine_hooks = engine_hooks_record{};
}

// While browsing, lines for a history row and a window row go in batches
// too; each window row is copied once, after the points of its line are
// drawn: as batches end, while more lines are asked for, and when the
// pipeline drains.
std::vector<uint8_t> drawn;  // [line][mapping]: batched before a flush of the mapping
void on_browse_flush(int mapping, int) {
  std::lock_guard<std::mutex> hold(seen_lock);
  for (size_t line = 0; line < (size_t)line_count; ++line)
    if (seen->colors[(line * 9 + (size_t)mapping) * bins] != 0xEE) drawn[line * 9 + (size_t)mapping] = 1;
}
void on_browse_blit(int, int, int display_row) {
  const size_t line = (size_t)display_row * 4;
  std::lock_guard<std::mutex> hold(seen_lock);
  for (size_t m = 0; m < 9; ++m) EXPECT_TRUE(drawn[line * 9 + m]) << "row " << display_row << " mapping " << m;
  seen->blits.push_back(display_row);
}
// Lines handed over under the mapping's lock (points) and without it (image
// rows of their own, written by the workers side by side).
class BatchedWindowRows : public ::testing::TestWithParam<bool> {};
TEST_P(BatchedWindowRows, AreCopiedAfterTheirPoints) {
  rings r;
  configure_engine(r);
  engine_hooks.batch_line_points = on_batch;
  engine_hooks.flush_point_batches = on_browse_flush;
  engine_hooks.blit_row = on_browse_blit;
  engine_hooks.prepare_history_line = nullptr;
  if (GetParam()) engine_hooks.hand_over_unlocked = [] { return 1; };
  paused = 1;
  dsp_thread_count = 8;
  dsp_pipeline_size = 64;
  start_dsp_threads();
  ASSERT_GT(line_batch_lines(), 1);
  capture cap;
  cap.colors.assign((size_t)line_count * 9 * bins, 0xEE);
  cap.flushes.assign(9, 0);
  drawn.assign((size_t)line_count * 9, 0);
  seen = &cap;
  reset_running_state();
  constexpr int rows = 500;
  for (int row = 0; row < rows; ++row) {
    get_line_(4000 + 4 * row * slide, 0, 1, 4 * row, row);
    if (row % 16 == 15) blit_finished_rows();
  }
  drain_pipeline();
  EXPECT_EQ(batched_rows_waiting(), 0);
  seen = nullptr;
  ASSERT_EQ(cap.blits.size(), (size_t)rows);
  std::sort(cap.blits.begin(), cap.blits.end());
  for (int row = 0; row < rows; ++row) EXPECT_EQ(cap.blits[(size_t)row], row);
  engine_hooks = engine_hooks_record{};
}
INSTANTIATE_TEST_SUITE_P(Pipeline, BatchedWindowRows, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "unlocked" : "locked"; });

// A cached slice asked for twice in a row: the second job must see the
// spectrum the first one stores, whichever worker runs them.
result run_cached_lines(std::vector<uint8_t>& valid0, std::vector<uint8_t>& valid3) {
  std::fill(valid0.begin(), valid0.end(), 0);
  std::fill(valid3.begin(), valid3.end(), 0);
  result out;
  out.cap.colors.assign((size_t)line_count * 9 * bins, 0xEE);
  out.cap.flushes.assign(9, 0);
  seen = &out.cap;
  reset_running_state();
  for (int line = 0; line < 600; ++line) get_line_(1000 + (line / 2) * 100, 0, 1, line, -1);
  drain_pipeline();
  seen = nullptr;
  return out;
}

TEST(Pipeline, CachedSlicesAreReadOnlyOnceStored) {
  rings r;
  configure_engine(r);
  engine_hooks.batch_line_points = on_batch;
  engine_hooks.flush_point_batches = nullptr;
  engine_hooks.blit_row = nullptr;
  engine_hooks.prepare_history_line = nullptr;
  constexpr int slices = 400;
  std::vector<uint8_t> valid0(slices + 1), valid3(slices + 1);
  std::vector<float> spectra0((size_t)slices * transform_n), spectra3((size_t)slices * transform_n);
  transform_cache.transform_cache_on = 1;
  transform_cache.cache_slices = slices;
  transform_cache.floats_per_slice = transform_n;
  transform_cache.valid[0] = valid0.data();
  transform_cache.spectra[0] = spectra0.data();
  transform_cache.valid[3] = valid3.data();
  transform_cache.spectra[3] = spectra3.data();
  drift_settings.drift_slide_size = 100;

  dsp_thread_count = 0;
  start_dsp_threads();
  const result inline_run = run_cached_lines(valid0, valid3);
  dsp_thread_count = 8;
  dsp_pipeline_size = 64;
  start_dsp_threads();
  const result threaded_run = run_cached_lines(valid0, valid3);

  EXPECT_EQ(0, std::memcmp(inline_run.cap.colors.data(), threaded_run.cap.colors.data(),
                           inline_run.cap.colors.size()));
  // Mappings without running state show the same line for both requests.
  for (int line = 0; line < 600; line += 2)
    for (int m : {0, 2, 3}) {
      const uint8_t* a = &threaded_run.cap.colors[((size_t)line * 9 + (size_t)m) * bins];
      ASSERT_EQ(0, std::memcmp(a, a + 9 * bins, bins)) << "line " << line << " mapping " << m;
    }
  for (int i = 10; i < 300; ++i) EXPECT_EQ(valid0[(size_t)i], transform_cache_ready) << i;
  transform_cache = transform_cache_record{};
  drift_settings.drift_slide_size = 0;
  engine_hooks = engine_hooks_record{};
}

// Collecting into the average banks while the window is shown: live lines
// added by the workers, the timer rotating through F1..F3 every few lines,
// in plain, decaying and fixed-drift summing. Whatever the workers, the banks
// hold the same sums and counts bit for bit.
struct bank_run {
  std::vector<float> sums;
  std::vector<uint32_t> counts;
  int destination = 0;
};

bank_run run_collecting(int mode) {
  reset_running_state();
  average_window_state.placement.shown = 1;
  average_window_state.open = 1;
  recording = 1;
  sample_rate = 44100;
  average_window_state.timer = average_timer_rotate;
  average_window_state.last_bank = 2;
  average_window_state.duration = -100;  // 72 lines at slide 61
  average_timer_transforms();
  drift_settings.no_drift = mode == 2 ? 0 : 1;
  drift_settings.drift_per_slice = mode == 2 ? 0.3f : 0.0f;
  average_destination.channel = 0;
  average_destination.collect_channel = 0;
  average_destination.bank = 0;
  average_decay_cb(mode == 1);
  for (average_bank& b : average_banks) b.space = b.transform = -1;
  clear_average_banks(1);
  average_sync_channel({.force = true, .clear_bank = true});  // as the window does when it opens
  for (int line = 0; line < line_count; ++line) {
    get_line_(4000 + line * slide, 0, 1, line, -1);
    average_tick();
  }
  drain_pipeline();
  bank_run out;
  for (int b = 0; b < 3; ++b) {
    std::vector<float> v(bins, -1.0f);
    read_accumulator(average_banks[b].accumulator, bins, 1.0f, v.data());
    out.sums.insert(out.sums.end(), v.begin(), v.end());
    out.counts.push_back(average_banks[b].accumulator.count);
  }
  out.destination = average_destination.bank;
  average_window_state.placement.shown = 0;
  average_window_state.open = 0;
  recording = 0;
  average_decay_cb(0);
  drift_settings = drift_settings_record{};
  return out;
}

TEST(Pipeline, CollectingIsTheSameWithWorkers) {
  rings r;
  configure_engine(r);
  for (int mode = 0; mode < 3; ++mode) {
    dsp_thread_count = 0;
    dsp_pipeline_size = 0;
    start_dsp_threads();
    const bank_run inline_run = run_collecting(mode);
    dsp_thread_count = 8;
    dsp_pipeline_size = 64;
    start_dsp_threads();
    const bank_run threaded = run_collecting(mode);
    EXPECT_EQ(threaded.counts, inline_run.counts) << mode;
    EXPECT_EQ(threaded.destination, inline_run.destination) << mode;
    size_t first_difference = threaded.sums.size();
    for (size_t i = 0; i < threaded.sums.size(); ++i)
      if (std::memcmp(&threaded.sums[i], &inline_run.sums[i], sizeof(float)) != 0) {
        first_difference = i;
        break;
      }
    EXPECT_EQ(first_difference, threaded.sums.size())
        << "mode " << mode << " F" << first_difference / bins + 1 << " bin " << first_difference % bins << ": "
        << (first_difference < threaded.sums.size() ? threaded.sums[first_difference] : 0.0f) << " vs "
        << (first_difference < threaded.sums.size() ? inline_run.sums[first_difference] : 0.0f);
    // The timer moved on and every bank received lines.
    for (int b = 0; b < 3; ++b) EXPECT_GT(mode == 1 ? 1u : inline_run.counts[b], 0u) << mode << " F" << b + 1;
    EXPECT_GT(inline_run.sums[5], 0.0f) << mode;
  }
  engine_hooks = engine_hooks_record{};
}

// Every spectral measurement window open, each mapping measured into its
// running averages in submission order (outside any lock, or under the
// averaging ticket once AC coupling needs the work buffer): the averages,
// the texts they give and the work buffers are the same inline and with
// workers.
struct measured_run {
  std::vector<double> values;
  std::vector<int> positions;
  std::string texts;
  std::vector<float> work;
};

// AVERAGING: index of the count; COUPLED_FROM: the line from which AC
// coupling is on (-1 never); LINES measured.
measured_run run_measured_lines(std::vector<std::vector<float>>& work, int averaging = 6, int coupled_from = -1,
                                int lines = 300) {
  reset_running_state();
  measure_init();
  for (int m = 0; m < 9; ++m) {
    std::fill(work[(size_t)m].begin(), work[(size_t)m].end(), 0.0f);
    measure_set_channel_buffer(m, work[(size_t)m].data());
  }
  measure_set_averaging(averaging);
  for (int k = 0; k < measure_spectral_kinds; ++k) {
    measure_prepare_window(k);
    measure_window_record& w = measure_windows[k];
    w.shown = 1;
    w.rows = 9;
    for (int m = 0; m < 9; ++m) w.row_channel[m] = w.channel_row[m] = m;
    EXPECT_TRUE(measure_alloc_averages(k));
  }
  measure_needs();
  EXPECT_EQ(measure_requests.per_line, 1);
  for (int line = 0; line < lines; ++line) {
    if (line == coupled_from) {
      drain_pipeline();
      measure_settings.ac_coupling = 1;
    }
    get_line_(1000 + line * slide, 0, 0, -1, -1);
  }
  drain_pipeline();
  measured_run out;
  const int count = averaging_counts[averaging];
  for (int k = 0; k < measure_spectral_kinds; ++k)
    for (int m = 0; m < 9; ++m) {
      running_average& a = *measure_windows[k].averages[m];
      out.positions.push_back(a.next + 2 * a.wrapped);
      for (int i = 0; i < count; ++i) out.values.push_back(a.ring[i]);
    }
  for (int m = 0; m < 9; ++m) out.work.insert(out.work.end(), work[(size_t)m].begin(), work[(size_t)m].end());
  measure_format_all();
  for (int k = 0; k < measure_spectral_kinds; ++k)
    for (int m = 0; m < 9; ++m) out.texts += std::string(measure_windows[k].text[m]) + "|";
  return out;
}

TEST(Pipeline, MeasurementsAreTheSameWithWorkers) {
  rings r;
  configure_engine(r);
  const int was_paused = paused;
  paused = 0;
  recording = 1;
  hz_per_bin = 44100.0 / transform_n;
  sample_rate = 44100.0;
  std::vector<std::vector<float>> work(9, std::vector<float>(bins));
  // {averaging index, first AC-coupled line, lines}: 20 values wrap, and
  // 1200 lines pass many more than the workers can hold back; 400 values
  // keep all 300 lines, so any line fed out of order shows.
  const int cases[][3] = {{6, -1, 1200}, {14, -1, 300}, {14, 0, 300}, {14, 150, 300}};
  for (const auto& c : cases) {
    dsp_thread_count = 0;
    dsp_pipeline_size = 0;
    start_dsp_threads();
    const measured_run inline_run = run_measured_lines(work, c[0], c[1], c[2]);
    dsp_thread_count = 8;
    dsp_pipeline_size = 64;
    start_dsp_threads();
    const measured_run threaded = run_measured_lines(work, c[0], c[1], c[2]);
    SCOPED_TRACE(testing::Message() << "averaging " << c[0] << " coupled from " << c[1]);
    EXPECT_EQ(threaded.positions, inline_run.positions);
    ASSERT_EQ(threaded.values.size(), inline_run.values.size());
    EXPECT_EQ(0, std::memcmp(threaded.values.data(), inline_run.values.data(), sizeof(double) * threaded.values.size()));
    EXPECT_EQ(threaded.texts, inline_run.texts);
    EXPECT_TRUE(threaded.work == inline_run.work);
    // Something was measured: the primary frequency of mapping 0 is not 0.
    EXPECT_NE(inline_run.values[0], 0.0);
  }
  measure_init();
  paused = was_paused;
  recording = 0;
  engine_hooks = engine_hooks_record{};
}

}  // namespace
