// What the benchmarks that time the engine's spectrogram line share: the
// cycle counter's best of several rounds, the engine set up for n points,
// and one line (window, transform, power, log, quantise, batch) through
// run_job.
#pragma once

#include <x86intrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/geometry.h"
#include "engine/pipeline.h"
#include "engine/transform.h"
#include "engine/window_functions.h"

// Processor cycles per call of f: repetitions doubled until a round takes
// 4 million cycles, then the best of 15 rounds.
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
    best = std::min(best, static_cast<double>(__rdtsc() - t0) / static_cast<double>(reps));
  }
  return best;
}

// Transform tables, window and colour scale for n points.
inline void setup_engine(int n) {
  set_transform_size(n);
  build_transform_tables(n / 2);
  rebuild_window(n);
  update_color_scale();
}

// One magnitude line of mapping 0 from n samples of signal into history row
// 7, drawn (quantised and batched) when draw is set, every bin computed when
// full is set; job keeps the spectrum (float_line) afterwards.
inline void run_engine_line(pipeline_job& job, unsigned char* workspace, const std::vector<float>& signal, int n,
                            int draw, int full = 0) {
  job.workspace = workspace;
  reset_job_areas(job);
  job.mapping = 0;
  job.transform = transform_fourier;
  job.space = space_magnitude;
  job.do_transform = 1;
  job.draw = draw;
  job.full_spectrum = full;
  job.line_length = n / 2;
  job.history_row = 7;
  job.color_line = workspace + workspace_color_line_offset;
  std::memcpy(job.window, signal.data(), sizeof(float) * static_cast<size_t>(n));
  run_job(job);
}
