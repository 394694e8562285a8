// measure_spectrum with every spectral measurement window open (one
// channel, recording, averaging 5) beside the engine's own spectrogram line
// (window, transform, power, log, quantise) at the same size in the same run:
// processor cycles per line, best of several rounds.
#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/measurements.h"
#include "core/display_settings.h"
#include "core/state.h"
#include "dsp/fast_log.h"
#include "dsp/vector_ops.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/transform.h"
#include "engine/window_functions.h"

namespace {

template <typename F>
double best_cycles(F&& f) {
  int reps = 1;
  for (;;) {
    const unsigned long long t0 = __rdtsc();
    for (int i = 0; i < reps; ++i) f();
    const unsigned long long cycles = __rdtsc() - t0;
    if (cycles > 4000000ull || reps > (1 << 20)) break;
    reps *= 2;
  }
  double best = 1e300;
  for (int round = 0; round < 15; ++round) {
    const unsigned long long t0 = __rdtsc();
    for (int i = 0; i < reps; ++i) f();
    best = std::min(best, static_cast<double>(__rdtsc() - t0) / reps);
  }
  return best;
}

}  // namespace

int main() {
  vector_ops_init();
  fastlog_init();
  reset_engine_geometry();
  reset_display_settings();
  input_mapping_init();
  set_window_type(window_type_blackman);
  engine_hooks.batch_line_points = [](const pipeline_job&) {};
  engine_hooks.prepare_history_line = nullptr;
  paused = 0;
  recording = 1;
  unsigned char* workspace = static_cast<unsigned char*>(std::aligned_alloc(64, job_workspace_bytes));
  std::printf("cycles per line: measure_spectrum (all 27 spectral kinds, 1 channel) beside the engine's line\n");
  std::printf("%6s %12s %12s %7s\n", "bins", "measure", "line", "ratio");
  for (int n : {4096, 16384, 65536}) {
    const int bins = n / 2;
    set_transform_size(n);
    build_transform_tables(bins);
    rebuild_window(n);
    update_color_scale();
    std::vector<float> signal(static_cast<size_t>(n));
    unsigned seed = 5;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      signal[static_cast<size_t>(i)] =
          static_cast<float>(8000.0 * std::sin(0.3 * i) + 80.0 * std::sin(0.6 * i) + (int)(seed >> 16) % 200 - 100);
    }
    pipeline_job job;
    job.workspace = workspace;
    auto engine_line = [&](int measure) {
      reset_job_areas(job);
      job.mapping = 0;
      job.transform = transform_fourier;
      job.space = space_magnitude;
      job.do_transform = 1;
      job.draw = 1;
      job.measure = measure;
      job.full_spectrum = 1;
      job.line_length = bins;
      job.history_row = 7;
      job.color_line = workspace + workspace_color_line_offset;
      std::memcpy(job.window, signal.data(), sizeof(float) * static_cast<size_t>(n));
      run_job(job);
    };
    // The power spectrum the measurements see.
    measure_init();
    std::vector<float> power(static_cast<size_t>(bins));
    engine_line(0);
    {
      reset_job_areas(job);
      job.mapping = 0;
      job.transform = transform_fourier;
      job.space = space_magnitude;
      job.do_transform = 1;
      job.draw = 0;
      job.full_spectrum = 1;
      job.line_length = bins;
      std::memcpy(job.window, signal.data(), sizeof(float) * static_cast<size_t>(n));
      run_job(job);
      std::memcpy(power.data(), job.float_line, sizeof(float) * static_cast<size_t>(bins));
    }
    std::vector<float> work(static_cast<size_t>(bins));
    measure_set_channel_buffer(0, work.data());
    for (int k = 0; k < measure_spectral_kinds; ++k) {
      measure_prepare_window(k);
      measure_windows[k].shown = 1;
      measure_alloc_averages(k);
    }
    measure_needs();
    const double measure = best_cycles([&] { measure_spectrum(power.data(), bins, 0, 1.0f, 0); });
    measure_init();
    const double line = best_cycles([&] { engine_line(0); });
    std::printf("%6d %12.0f %12.0f %6.1f%%\n", bins, measure, line, 100.0 * measure / line);
  }
  std::free(workspace);
  return 0;
}
