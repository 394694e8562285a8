// Collecting into the average banks with 8 workers while the main thread
// does, between lines, what the open average window and its menu do: the
// expose timer's redraw (which puts the destination in order and reads it),
// the decay toggle, a new destination, a save's read of the bank, the
// measurement readout's best-drift look-up and the save dialog's test for an
// empty bank before it writes the file. The
// banks must end bit for bit as with every job inline, and ThreadSanitizer
// must see no race. The window is the real one, on a private Xvfb.
#include "analysis/line_feeds.h"
#include "support/temp_dir.h"
#include "support/toolkit_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/average.h"
#include "views/analysis/average_window.h"
#include "analysis/drift_integrator.h"
#include "core/display_settings.h"
#include "views/spectrogram/color_maps.h"
#include "dsp/fast_log.h"
#include "dsp/vector_ops.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/operations.h"
#include "engine/pipeline.h"
#include "engine/transform.h"
#include "engine/window_functions.h"
#include "views/files/file_dialog_windows.h"
#include "core/input_channels.h"
#include "core/rates.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "core/screen.h"
#include "engine/mapping_buffer.h"

namespace {

// As start-up does: the analysis models take the engine's lines.
const bool line_consumers_installed = (install_line_consumers(), true);

constexpr int transform_n = 512;
constexpr int bins = transform_n / 2;
constexpr int ring_samples = 1 << 16;
constexpr int line_count = 900;
constexpr int slide = 61;

std::unique_ptr<testkit::xvfb_server> server;
std::vector<int16_t> ring(ring_samples);
float* analysis = nullptr;

void configure_engine() {
  vector_ops_init();
  fastlog_init();
  reset_engine_geometry();
  reset_display_settings();
  input_mapping_init();
  set_transform_size(transform_n);
  set_slide_size(slide);
  set_window_type(window_type_blackman);
  unsigned seed = 7;
  for (int i = 0; i < ring_samples; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double noise = static_cast<double>(static_cast<int>(seed >> 16) % 2001 - 1000);
    ring[static_cast<size_t>(i)] = static_cast<int16_t>(std::lrint(12000.0 * std::sin(0.05 * i + 1e-6 * i * i) + noise));
  }
  sample_rings.input_channel_count = 1;
  sample_rings.ring_size = ring_samples;
  sample_rings.ring_wrap_end = ring_samples;
  input_channels[0].ring = ring.data();
  if (!analysis) analysis = static_cast<float*>(std::calloc(mapping_buffer_floats, sizeof(float)));
  input_mapping& m = input_mappings[0];
  m.enabled = 1;
  m.active = 1;
  m.x_channel = 0;
  m.transform = transform_fourier;
  m.space = space_magnitude;
  m.second_input = 0;
  m.channel_group = 0;
  m.analysis_buffer = analysis;
  set_mapping_operation(0, 0);
  input_mapping_count = 1;
  ASSERT_TRUE(build_transform_tables(bins));
  rebuild_window(transform_n);
  update_color_scale();
  calc_redundancy(0);
  engine_hooks = engine_hooks_record{};
}

struct bank_run {
  std::vector<float> sums;
  std::vector<uint32_t> counts;
  int destination = 0;
  int redraws = 0;
  int saves = 0;
};

bank_run run_collecting(int drift) {
  drain_pipeline();
  std::memset(analysis, 0, sizeof(float) * mapping_buffer_floats);
  recording = 1;
  sample_rate = 44100;
  average_window_state.timer = average_timer_rotate;
  average_window_state.last_bank = 2;
  average_window_state.duration = -100;  // 72 lines at slide 61
  average_timer_transforms();
  drift_settings = drift_settings_record{};
  drift_settings.no_drift = drift ? 0 : 1;
  drift_settings.drift_per_slice = drift ? 0.3f : 0.0f;
  average_destination.channel = 0;
  average_destination.collect_channel = 0;
  average_destination.bank = 0;
  average_decay_cb(0);
  for (average_bank& b : average_banks) b.space = b.transform = -1;
  clear_average_banks(1);
  average_sync_channel({.force = true, .clear_bank = true});
  bank_run out;
  testkit::temp_dir dir;
  const std::string saved_file = dir.file("bank.txt");
  std::vector<float> saved(accumulator_entries);
  for (int line = 0; line < line_count; ++line) {
    get_line_(4000 + line * slide, 0, 1, line, -1);
    average_tick();
    // Jobs of the last lines may still be in flight at each of these.
    if (line % 37 == 5) out.redraws += update_average_window({});  // the expose timer
    if (line % 150 == 40) average_decay_cb(!average_destination.decay);        // "decay" in the menu
    if (line % 220 == 100) average_destination_cb((average_destination.bank + 1) % 3);  // F2, F3, F1
    if (line % 120 == 70) average_bank_values(saved.data(), average_destination.bank, 0, 0);  // a save
    if (line % 90 == 20) {  // the measurements' drift-rate readout
      int missing = 0;
      average_best_drift_at(bins / 3, &missing);
      EXPECT_EQ(missing, 1);  // no auto drift here
    }
    if (line % 200 == 150) {  // "save file as ..." from the window's menu
      EXPECT_EQ(spectrum_file_action(2, average_destination.bank, saved_file.c_str()), 1);
      out.saves++;
    }
  }
  drain_pipeline();
  for (int b = 0; b < average_bank_count; ++b) {
    std::vector<float> v(bins, -1.0f);
    read_accumulator(average_banks[b].accumulator, bins, 1.0f, v.data());
    out.sums.insert(out.sums.end(), v.begin(), v.end());
    out.counts.push_back(average_banks[b].accumulator.count);
  }
  out.destination = average_destination.bank;
  recording = 0;
  average_decay_cb(0);
  drift_settings = drift_settings_record{};
  return out;
}

class average_threads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::open_program_toolkit(server, {200, 100, true}));
    init_program_colors(screen_number);
  }
  static void TearDownTestSuite() {
    dsp_thread_count = 0;
    dsp_pipeline_size = 0;
    start_dsp_threads();
    server.reset();
  }
};

TEST_F(average_threads, window_and_menu_while_jobs_are_in_flight) {
  configure_engine();
  open_average_window(nullptr, nullptr, nullptr);
  ASSERT_TRUE(average_window_shown());
  for (int drift = 0; drift < 2; ++drift) {
    SCOPED_TRACE(drift);
    dsp_thread_count = 0;
    dsp_pipeline_size = 0;
    start_dsp_threads();
    const bank_run inline_run = run_collecting(drift);
    dsp_thread_count = 8;
    dsp_pipeline_size = 64;
    start_dsp_threads();
    const bank_run threaded = run_collecting(drift);
    EXPECT_GT(inline_run.redraws, 0);
    EXPECT_EQ(inline_run.saves, 4);
    EXPECT_EQ(threaded.redraws, inline_run.redraws);
    EXPECT_EQ(threaded.counts, inline_run.counts);
    EXPECT_EQ(threaded.destination, inline_run.destination);
    ASSERT_EQ(threaded.sums.size(), inline_run.sums.size());
    size_t first_difference = threaded.sums.size();
    for (size_t i = 0; i < threaded.sums.size(); ++i)
      if (std::memcmp(&threaded.sums[i], &inline_run.sums[i], sizeof(float)) != 0) {
        first_difference = i;
        break;
      }
    EXPECT_EQ(first_difference, threaded.sums.size()) << "F" << first_difference / bins + 1 << " bin "
                                                      << first_difference % bins;
    // Lines reached the first three banks.
    for (int b = 0; b < 3; ++b) EXPECT_GT(inline_run.counts[static_cast<size_t>(b)], 0u) << "F" << b + 1;
  }
}

}  // namespace
