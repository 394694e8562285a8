// measure_spectrum with every spectral measurement window open (one
// channel, recording, averaging 5) beside the engine's own spectrogram line
// (window, transform, power, log, quantise) at the same size in the same run:
// processor cycles per line, best of several rounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine_line.h"
#include "analysis/measurements.h"
#include "core/display_settings.h"
#include "dsp/fast_log.h"
#include "dsp/vector_ops.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/transform.h"
#include "engine/window_functions.h"
#include "core/run_mode.h"

// Runs three transform sizes and, for each, times measure_spectrum with every spectral window
// shown against one full engine line, printing both and the measurement's share.
int main() {
  vector_ops_init();
  fastlog_init();
  reset_engine_geometry();
  reset_display_settings();
  input_mapping_init();
  set_window_type(window_type_blackman);
  // An empty batch hook, so the timed line hands its points to nothing.
  engine_hooks.batch_line_points = [](const pipeline_job&) {};
  engine_hooks.prepare_history_line = nullptr;
  paused = 0;
  recording = 1;
  unsigned char* workspace = static_cast<unsigned char*>(std::aligned_alloc(64, job_workspace_bytes));
  std::printf("cycles per line: measure_spectrum (all 27 spectral kinds, 1 channel) beside the engine's line\n");
  std::printf("%6s %12s %12s %7s\n", "bins", "measure", "line", "ratio");
  for (int n : {4096, 16384, 65536}) {
    // For example, 4096 samples give 2048 bins, the printed first column.
    const int bins = n / 2;
    setup_engine(n);
    std::vector<float> signal(static_cast<size_t>(n));
    // A fixed-seed linear congruential generator, so every run sees the same signal: sines of
    // amplitude 8000 and 80 plus noise from -100 to 99.
    unsigned seed = 5;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      signal[static_cast<size_t>(i)] =
          static_cast<float>(8000.0 * std::sin(0.3 * i) + 80.0 * std::sin(0.6 * i) + (int)(seed >> 16) % 200 - 100);
    }
    pipeline_job job;
    // The power spectrum the measurements see.
    measure_init();
    std::vector<float> power(static_cast<size_t>(bins));
    // One untimed line fills job.float_line, and its first bins values become the fixed power
    // spectrum that measure_spectrum reads in every timed round.
    run_engine_line(job, workspace, signal, n, 0, 1);
    std::memcpy(power.data(), job.float_line, sizeof(float) * static_cast<size_t>(bins));
    std::vector<float> work(static_cast<size_t>(bins));
    measure_set_channel_buffer(0, work.data());
    // Each kind is prepared, shown and given averaging storage before measure_needs runs.
    for (int k = 0; k < measure_spectral_kinds; ++k) {
      measure_prepare_window(k);
      measure_windows[k].shown = 1;
      measure_alloc_averages(k);
    }
    measure_needs();
    const double measure = best_cycles([&] { measure_spectrum(power.data(), bins, 0, 1.0f, 0); });
    measure_init();
    const double line = best_cycles([&] { run_engine_line(job, workspace, signal, n, 1, 1); });
    std::printf("%6d %12.0f %12.0f %6.1f%%\n", bins, measure, line, 100.0 * measure / line);
  }
  std::free(workspace);
  return 0;
}
