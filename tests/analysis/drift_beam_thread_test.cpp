// The drift beam and the deferred auto-drift search inside the real job
// pipeline: a stream of lines with the beam on (fixed drift, then auto drift
// with the average bank collecting into the deferred search) gives the same
// colour lines, beam sums and bank sums bit for bit with every job inline
// and with 8 workers and 64 slots. The workers queue deferred slices under
// average_mutex and ask for the work procedure; the main thread registers
// and runs it, as the toolkit would. Nothing depends on timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "analysis/line_feeds.h"
#include "analysis/average.h"
#include "analysis/deferred_drift.h"
#include "analysis/drift_integrator.h"
#include "analysis/measurements.h"
#include "core/display_settings.h"
#include "dsp/fast_log.h"
#include "dsp/vector_ops.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/operations.h"
#include "engine/pipeline.h"
#include "engine/transform.h"
#include "engine/window_functions.h"
#include "core/input_channels.h"
#include "core/sample_rings.h"
#include "engine/mapping_buffer.h"

namespace {

// As start-up does: the analysis models take the engine's lines.
const bool line_consumers_installed = (install_line_consumers(), true);

constexpr int transform_n = 512;
constexpr int bins = transform_n / 2;
constexpr int ring_samples = 1 << 16;
constexpr int line_count = 700;
constexpr int slide = 61;
constexpr int mappings = 3;

std::vector<uint8_t>* colors = nullptr;
std::mutex colors_lock;

void on_batch(const pipeline_job& job) {
  std::lock_guard<std::mutex> hold(colors_lock);
  std::memcpy(&(*colors)[((size_t)job.history_row * mappings + (size_t)job.mapping) * bins], job.color_line,
              (size_t)job.line_length);
}

// The toolkit's part: one registered work procedure, run between lines.
int (*work_proc)() = nullptr;
int registrations = 0;
unsigned long add_work(int (*step)()) {
  work_proc = step;
  ++registrations;
  return 1;
}
void remove_work(unsigned long) { work_proc = nullptr; }
void run_work_once() {
  if (work_proc && work_proc() != 0) work_proc = nullptr;
}

struct rings {
  std::vector<int16_t> a, b;
  rings() : a(ring_samples), b(ring_samples) {
    // A tone sweeping upwards over noise on channel 0, two tones on 1.
    unsigned seed = 7;
    double phase = 0.0;
    for (int i = 0; i < ring_samples; ++i) {
      seed = seed * 1103515245u + 12345u;
      const double noise = (double)((int)(seed >> 16) % 2001 - 1000);
      phase += 0.3 + 2e-6 * i;
      a[(size_t)i] = (int16_t)std::lrint(8000.0 * std::sin(phase) + noise);
      b[(size_t)i] = (int16_t)std::lrint(6000.0 * std::cos(0.21 * i) + 3000.0 * std::sin(0.9 * i) + noise);
    }
  }
};

std::vector<float*> buffers;
std::vector<float> beam_memory((size_t)mappings * 3 * accumulator_entries);
std::vector<float> bank_sum(accumulator_entries), bank_best(accumulator_entries);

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
  const int spaces[mappings] = {space_magnitude, space_magnitude, space_linear};
  while (buffers.size() < mappings) buffers.push_back(static_cast<float*>(std::calloc(mapping_buffer_floats, 4)));
  for (int m = 0; m < mappings; ++m) {
    input_mapping& map = input_mappings[m];
    map.enabled = 1;
    map.active = 1;
    map.x_channel = m == 1 ? 1 : 0;
    map.transform = transform_fourier;
    map.space = spaces[m];
    map.channel_group = 0;
    map.analysis_buffer = buffers[(size_t)m];
    set_mapping_operation(m, 0);
  }
  for (int m = mappings; m < input_mapping_max; ++m) input_mappings[m].enabled = 0;
  set_mappings_per_group(mappings);
  input_mapping_count = mappings;
  ASSERT_TRUE(build_transform_tables(bins));
  rebuild_window(transform_n);
  update_color_scale();
  calc_redundancy(0);
  // Only the explicit submissions collect (no average window shown).
  average_window_state.open = 0;
  average_destination.bank = 0;
  average_destination.collect_channel = 0;
  average_destination.decay = 0;
  average_destination.paste = 0;
  measure_requests.drift_beam = 1;
  engine_hooks.batch_line_points = on_batch;
  engine_hooks.prepare_history_line = nullptr;
  engine_hooks.add_idle_work = add_work;
  engine_hooks.remove_idle_work = remove_work;
}

// The integrator as a reconfiguration leaves it: beams (and, with auto
// drift, the path set) allocated and reset.
void configure_beam(int auto_drift) {
  drift_settings_record& d = drift_settings;
  d.beam_width = 8;
  d.inverse_width = 1.0f / 8;
  d.auto_drift = auto_drift;
  d.no_drift = 0;
  d.drift_per_slice = 0.37f;
  d.limiter = 1.0f;
  d.max_drift_rate = 50.0f;
  d.beam_path_count = 17;
  d.beam_path_step = 0.125f;
  d.auto_path_count = 41;
  d.auto_path_step = 0.05f;
  for (int m = 0; m < mappings; ++m) {
    float* area = beam_memory.data() + (size_t)m * 3 * accumulator_entries;
    init_accumulator(drift_beams[m].accumulator, area, area + accumulator_entries, area + 2 * accumulator_entries);
  }
  ASSERT_EQ(alloc_beam_slices(d.beam_width, 0), 1);
  init_accumulator(average_banks[0].accumulator, bank_sum.data(), nullptr, bank_best.data());
  if (auto_drift) { ASSERT_EQ(alloc_drift_paths(-1, 0), 1); }
}

struct result {
  std::vector<uint8_t> colors;
  std::vector<float> beam, bank, best;
  unsigned count = 0;
  int registrations = 0;
};

result run_lines(int auto_drift) {
  result out;
  out.colors.assign((size_t)line_count * mappings * bins, 0xEE);
  colors = &out.colors;
  drain_pipeline();
  for (float* b : buffers) std::memset(b, 0, sizeof(float) * mapping_buffer_floats);
  std::fill(beam_memory.begin(), beam_memory.end(), 0.0f);
  std::fill(bank_sum.begin(), bank_sum.end(), 0.0f);
  std::fill(bank_best.begin(), bank_best.end(), 0.0f);
  work_proc = nullptr;
  registrations = 0;
  configure_beam(auto_drift);
  reset_accumulator(average_banks[0].accumulator, 0, 1);
  reset_beam(1, auto_drift);
  set_drift_origin(0.0f);
  for (int line = 0; line < line_count; ++line) {
    const int position = 4000 + line * slide;
    get_line_(position, 1, 1, line, -1);
    if (auto_drift && line % 3 == 0) submit_mapping_at(position, 0, 1, nullptr);
    run_work_once();
  }
  drain_pipeline();
  while (work_proc) run_work_once();
  if (auto_drift) {
    average_accumulator& bank = average_banks[0].accumulator;
    EXPECT_TRUE(bank.auto_drift);
    complete_deferred_drift();
    out.count = bank.count;
  }
  out.registrations = registrations;
  out.bank = bank_sum;
  out.best = bank_best;
  out.beam = beam_memory;
  colors = nullptr;
  free_drift_buffers(1, 1);
  return out;
}

size_t first_difference(const void* a, const void* b, size_t bytes) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < bytes; ++i)
    if (x[i] != y[i]) return i;
  return bytes;
}

}  // namespace

TEST(drift_beam_threads, workers_give_the_same_beam_and_bank_as_inline_jobs) {
  rings r;
  configure_engine(r);
  for (int auto_drift = 0; auto_drift < 2; ++auto_drift) {
    dsp_thread_count = 0;
    dsp_pipeline_size = 0;
    start_dsp_threads();
    ASSERT_EQ(dsp_threads_running(), 0);
    const result inline_run = run_lines(auto_drift);
    dsp_thread_count = 8;
    dsp_pipeline_size = 64;
    start_dsp_threads();
    ASSERT_EQ(dsp_threads_running(), 8);
    const result threaded = run_lines(auto_drift);
    const size_t c = first_difference(threaded.colors.data(), inline_run.colors.data(), threaded.colors.size());
    EXPECT_EQ(c, threaded.colors.size()) << "auto " << auto_drift << " line " << c / (mappings * bins)
                                         << " mapping " << c / bins % mappings;
    EXPECT_EQ(first_difference(threaded.beam.data(), inline_run.beam.data(), threaded.beam.size() * 4),
              threaded.beam.size() * 4)
        << auto_drift;
    EXPECT_EQ(first_difference(threaded.bank.data(), inline_run.bank.data(), bins * 4), (size_t)bins * 4) << auto_drift;
    EXPECT_EQ(first_difference(threaded.best.data(), inline_run.best.data(), bins * 4), (size_t)bins * 4) << auto_drift;
    EXPECT_EQ(threaded.count, inline_run.count);
    // Not trivially equal: every line was drawn and the beam holds sums.
    EXPECT_EQ(std::count(inline_run.colors.begin(), inline_run.colors.end(), 0xEE), 0);
    EXPECT_GT(*std::max_element(inline_run.beam.begin(), inline_run.beam.end()), 0.0f);
    if (auto_drift) {
      // The work procedure was asked for, by the workers too.
      EXPECT_GT(inline_run.registrations, 0);
      EXPECT_GT(threaded.registrations, 0);
      EXPECT_EQ(inline_run.count, (unsigned)(line_count + 2) / 3);
      EXPECT_GT(*std::max_element(inline_run.bank.begin(), inline_run.bank.begin() + bins), 0.0f);
      // Several rates win somewhere.
      std::vector<float> rates(inline_run.best.begin(), inline_run.best.begin() + bins);
      std::sort(rates.begin(), rates.end());
      EXPECT_GT(std::unique(rates.begin(), rates.end()) - rates.begin(), 3);
    }
  }
  dsp_thread_count = 0;
  start_dsp_threads();
  engine_hooks = engine_hooks_record{};
  drift_settings = drift_settings_record{};
  measure_requests.drift_beam = 0;
}
