// One spectrogram line (window, real transform, power, log, quantise, image
// row) through the engine's run_job, beside the same work written
// plainly over FFTW's single-precision r2c (FFTW_MEASURE), in one run:
// processor cycles per line, 512 to 8192 points, best of several rounds.
// Then lines per second of the whole pipeline (fetch, submit, workers,
// finalize) with 1, 2 and all workers; each count runs in a child process
// of its own, since workers start once per process.
#include <fftw3.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine_line.h"
#include "core/display_settings.h"
#include "dsp/fast_log.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/transform.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"
#include "core/input_channels.h"
#include "core/sample_rings.h"
#include "engine/mapping_buffer.h"

namespace {

// What both lines end with, as the program's history rows take a line: each
// bin's colour looked up in the mapping's pixel table and stored into its
// image row (32 bits a pixel), one row per line in a row store of 16 MB, as
// the program's: more rows than lines in flight, so no two workers share a
// row, and the workers write them without a lock, as the program's do.
struct row_store {
  static constexpr std::size_t bytes = 16u << 20;
  int rows = 1, width = 0;
  std::vector<uint32_t> pixels;
  uint32_t table[9][128];
  row_store() {
    for (int m = 0; m < 9; ++m)
      for (int c = 0; c < 128; ++c) table[m][c] = 0x010203u * (uint32_t)c + (uint32_t)m;
  }
  void size_for(int bins) {
    width = bins;
    rows = (int)std::max<std::size_t>(1, bytes / (4 * (std::size_t)width));
    pixels.assign((size_t)rows * (size_t)width, 0);
  }
  void store(int mapping, const uint8_t* colors, int n, int row) {
    if (n > width) return;
    uint32_t* out = &pixels[(size_t)(row % rows) * (size_t)width];
    const uint32_t* t = table[std::clamp(mapping, 0, 8)];
    for (int x = 0; x < n; ++x) out[x] = t[colors[x] > 127 ? 127 : colors[x]];
  }
};
row_store engine_rows;

void row_hook(const pipeline_job& job) {
  engine_rows.store(job.mapping, job.color_line, job.line_length, job.history_row);
}

void line_cycles() {
  std::printf("cycles per line (window, transform, power, log, quantise, image row)\n");
  std::printf("%6s %12s %12s %7s\n", "points", "engine", "fftw", "ratio");
  unsigned char* workspace = static_cast<unsigned char*>(std::aligned_alloc(64, job_workspace_bytes));
  engine_hooks.batch_line_points = row_hook;
  engine_hooks.prepare_history_line = nullptr;
  for (int n = 512; n <= 8192; n *= 2) {
    setup_engine(n);
    const int bins = n / 2;
    std::vector<float> signal((size_t)n);
    unsigned seed = 5;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      signal[(size_t)i] = (float)(8000.0 * std::sin(0.3 * i) + (int)(seed >> 16) % 2000 - 1000);
    }
    engine_rows.size_for(bins);
    pipeline_job job;
    auto engine_line = [&] { run_engine_line(job, workspace, signal, n, 1); };

    float* in = fftwf_alloc_real((size_t)n);
    fftwf_complex* out = fftwf_alloc_complex((size_t)bins + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    std::vector<float> window((size_t)n), power((size_t)bins);
    for (int i = 0; i < n; ++i) window[(size_t)i] = normalized_window[i < n / 2 ? i : n - 1 - i];
    std::vector<uint8_t> colors((size_t)bins);
    row_store& plain_rows = engine_rows;
    const color_scale_pair pair = geometry.color_scale[color_scale_magnitude];
    auto fftw_line = [&] {
      for (int i = 0; i < n; ++i) in[i] = signal[(size_t)i] * window[(size_t)i];
      fftwf_execute(plan);
      for (int i = 0; i < bins; ++i) power[(size_t)i] = out[i][0] * out[i][0] + out[i][1] * out[i][1];
      for (int i = 0; i < bins; ++i) {
        const float v = std::log2(power[(size_t)i] + 1e-30f);
        const long c = std::lrint(((double)pair.offset - v) * pair.scale);
        colors[(size_t)i] = (uint8_t)(c < 0 ? 0 : c > 127 ? 127 : c);
      }
      plain_rows.store(0, colors.data(), bins, 7);
    };
    const double engine = best_cycles(engine_line);
    const double plain = best_cycles(fftw_line);
    std::printf("%6d %12.0f %12.0f %7.2f\n", n, engine, plain, engine / plain);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
  }
  std::free(workspace);
  engine_hooks = engine_hooks_record{};
}

// The pipeline with the given workers and points, and `mappings` mappings:
// one plain magnitude mapping, or six, three (one master, two followers
// with their own spaces) on each of two channels.
void setup_pipeline(int workers, int points, int mappings) {
  constexpr int ring = 1 << 20;
  static std::vector<int16_t> a(ring), b(ring);
  for (int i = 0; i < ring; ++i) {
    a[(size_t)i] = (int16_t)(10000.0 * std::sin(0.01 * i));
    b[(size_t)i] = (int16_t)(10000.0 * std::cos(0.07 * i));
  }
  sample_rings.input_channel_count = 2;
  sample_rings.ring_size = ring;
  sample_rings.ring_wrap_end = ring;
  input_channels[0].ring = a.data();
  input_channels[1].ring = b.data();
  input_mapping_init();
  const int spaces[6] = {space_magnitude, space_phase, space_group_delay, space_magnitude,
                         space_magnitude_d1, space_re};
  for (int m = 0; m < mappings; ++m) {
    input_mapping& map = input_mappings[m];
    map.enabled = map.active = 1;
    map.x_channel = m / 3;
    map.transform = transform_fourier;
    map.space = spaces[m];
    map.channel_group = m / 3;
    map.analysis_buffer = static_cast<float*>(std::calloc(mapping_buffer_floats, 4));
  }
  input_mapping_count = 9;
  setup_engine(points);
  set_slide_size(256);
  calc_redundancy(0);
  engine_hooks.batch_line_points = row_hook;
  engine_hooks.hand_over_unlocked = [] { return 1; };
  engine_hooks.prepare_history_line = nullptr;
  engine_rows.size_for(points / 2);
  dsp_thread_count = workers;
  dsp_pipeline_size = workers > 0 ? std::min(64, 2 * workers) : 1;
  start_dsp_threads();
}

// Child: lines per second of get_line_ with the given workers and points,
// six mappings.
int pipeline_rate(int workers, int points) {
  constexpr int ring = 1 << 20;
  setup_pipeline(workers, points, 6);
  auto run = [&](int lines) {
    for (int i = 0; i < lines; ++i) get_line_(4096 + (i * 256) % (ring - 8192), 0, 1, i % 32768, -1);
    drain_pipeline();
  };
  run(200);
  const int lines = points > 4096 ? 1000 : 4000;
  // CPU time of the main thread and of the whole process per line: the
  // main thread's share bounds what any number of workers can reach, and
  // neither depends on what else the machine runs.
  auto cpu_seconds = [](clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
  };
  double best = 0, main_cpu = 1e300, all_cpu = 1e300;
  for (int round = 0; round < 3; ++round) {
    const double m0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID), p0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = std::chrono::steady_clock::now();
    run(lines);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, lines / s);
    main_cpu = std::min(main_cpu, (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - m0) / lines);
    all_cpu = std::min(all_cpu, (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - p0) / lines);
  }
  std::printf("%6d %8d %14.0f %14.0f %12.1f %12.1f\n", points, workers, best, best * 6, main_cpu * 1e6,
              all_cpu * 1e6);
  std::fflush(stdout);
  return 0;
}

// The engine alone on `lines` browse lines of one plain mapping, as a page
// of a mono file asks for them, with the given workers (best of three,
// seconds): the reference of a page of rows never computed.
int pipeline_lines(int lines, int points, int workers) {
  constexpr int ring = 1 << 20;
  setup_pipeline(workers, points, 1);
  auto run = [&] {
    for (int i = 0; i < lines; ++i) get_line_(4096 + (i * 256) % (ring - 8192), 0, 1, i % 32768, -1);
    drain_pipeline();
  };
  run();
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::printf("%.6f\n", best);
  return 0;
}

// The engine-only floor of a whole-file load: `lines` transforms of `points`
// samples (window, real transform, power) through run_job on one core,
// nothing drawn. Prints the seconds.
int engine_floor(long long lines, int points) {
  setup_engine(points);
  unsigned char* workspace = static_cast<unsigned char*>(std::aligned_alloc(64, job_workspace_bytes));
  std::vector<float> signal((size_t)points);
  for (int i = 0; i < points; ++i) signal[(size_t)i] = (float)(8000.0 * std::sin(0.3 * i));
  engine_hooks = engine_hooks_record{};
  pipeline_job job;
  job.workspace = workspace;
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    for (long long l = 0; l < lines; ++l) {
      reset_job_areas(job);
      job.transform = transform_fourier;
      job.space = space_magnitude;
      job.do_transform = 1;
      job.line_length = points / 2;
      job.full_spectrum = 1;
      std::memcpy(job.window, signal.data(), sizeof(float) * (size_t)points);
      run_job(job);
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::printf("%.3f\n", best);
  std::free(workspace);
  return 0;
}

// How many cores `threads` spinning threads get over a fifth of a second:
// on a shared machine the worker figures mean little without it.
double cores_free(int threads) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
  timespec c0{}, c1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < threads; ++i)
    spinners.emplace_back([&stop] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  for (std::thread& t : spinners) t.join();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = (double)(c1.tv_sec - c0.tv_sec) + 1e-9 * (double)(c1.tv_nsec - c0.tv_nsec);
  return cpu / wall;
}

}  // namespace

int main(int argc, char** argv) {
  vector_ops_init();
  fastlog_init();
  reset_engine_geometry();
  reset_display_settings();
  input_mapping_init();
  set_window_type(window_type_blackman);
  if (argc == 4 && std::string(argv[1]) == "--workers")
    return pipeline_rate(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 4 && std::string(argv[1]) == "--floor") return engine_floor(std::atoll(argv[2]), std::atoi(argv[3]));
  if (argc == 5 && std::string(argv[1]) == "--lines")
    return pipeline_lines(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));

  line_cycles();
  const int all = (int)std::max(2u, std::thread::hardware_concurrency());
  std::printf("\ncores free for %d spinning threads: %.1f (before the table)\n", all, cores_free(all));
  std::printf("\nfull pipeline, 6 mappings (2 transforms per line); 0 workers runs inline\n");
  std::printf("%6s %8s %14s %14s %12s %12s\n", "points", "workers", "lines/s", "jobs/s", "main us/line",
              "cpu us/line");
  for (int points : {2048, 8192}) {
    for (int workers : {0, 1, 2, 4, all}) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        const std::string count = std::to_string(workers), size = std::to_string(points);
        execl("/proc/self/exe", argv[0], "--workers", count.c_str(), size.c_str(), (char*)nullptr);
        _exit(127);
      }
      int status = 0;
      if (child > 0) waitpid(child, &status, 0);
    }
  }
  std::printf("cores free for %d spinning threads: %.1f (after the table)\n", all, cores_free(all));
  return 0;
}
