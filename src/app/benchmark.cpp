/*
 * Times the program's own signal-processing code and prints the results to standard output.
 * run_benchmark_scaled runs the steps in a fixed order: the machine section, then record_engine,
 * which times one full record-path job for each transform size, then two page-aligned noise
 * buffers that feed the memory, cast, log, FIR, windowing, magnitude and FFT sections. Each
 * section picks its round count from a base work figure scaled by the caller, so the total work
 * stays near that figure whatever the block size. The format_ functions build the printed lines
 * and can be called without running any timing.
 */
#include "app/benchmark.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "app/config.h"
#include "core/sysinfo.h"
#include "views/spectrogram/history.h"
#include "dsp/fast_log.h"
#include "dsp/fft.h"
#include "dsp/fifo.h"
#include "dsp/filters.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "dsp/noise.h"
#include "engine/operations.h"
#include "engine/pipeline.h"
#include "dsp/vector_ops.h"
#include "engine/window_functions.h"
#include "core/input_channels.h"
#include "engine/mapping_buffer.h"

namespace {

// Work figure per section at scale 1.0, split by benchmark_rounds into rounds of n elements.
constexpr double repetition_base = 5e8;
constexpr double fft_base = 2e8;
// Starting minimum for format_record_engine; it is printed as is when no count is positive.
constexpr long long no_count = 1000000000LL;
constexpr int record_runs = 40;
constexpr int record_fifo_samples = 65536;
// 33554432 bytes hold exactly noise_values floats (8388608 × 4), the largest block memory_section
// copies.
constexpr std::size_t buffer_a_bytes = 33554432;
constexpr std::size_t buffer_b_bytes = 33562640;
constexpr int noise_values = 8388608;

// Releases with std::free, which matches the malloc, calloc, aligned_alloc and posix_memalign
// allocations held by heap in this file.
struct free_deleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using heap = std::unique_ptr<T, free_deleter>;

// Returns a null heap when posix_memalign fails, so callers must test the result.
template <typename T>
heap<T> page_aligned(std::size_t bytes) {
  void* p = nullptr;
  long page = sysconf(_SC_PAGESIZE);
  // Falls back to 4096 when sysconf cannot report a page size.
  if (page <= 0) page = 4096;
  if (posix_memalign(&p, static_cast<std::size_t>(page), bytes) != 0) return heap<T>(nullptr);
  return heap<T>(static_cast<T*>(p));
}

// Counts processor timestamp ticks on x86 and nanoseconds elsewhere, so record-engine counts
// cannot be compared across platforms.
long long cycles() {
#if defined(__x86_64__) || defined(__i386__)
  return static_cast<long long>(__rdtsc());
#else
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
#endif
}

double microseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Sleeps only when pauses is nonzero, which lets callers run with no delays.
void pause_ms(int pauses, int ms) {
  if (pauses) usleep(static_cast<useconds_t>(ms) * 1000);
}

// Keeps the compiler from dropping a loop whose results are never read.
volatile int sink_int;
volatile float sink_float;

void print_rate(double per_us, const char* unit) {
  char text[64];
  format_rate(text, sizeof text, per_us, unit);
  std::fputs(text, stdout);
}

// Gives 0 rather than dividing when the elapsed time is zero or negative.
double per_us(double work, double elapsed) { return elapsed > 0 ? work / elapsed : 0.0; }

// One job per run through the whole record path: FIFO in and out, slide,
// the copy operation, then the transform and line on this thread.
void record_engine(int pauses) {
  // These set-up calls run before any table-driven code below is used.
  vector_ops_init();
  fastlog_init();
  input_mapping_init();
  heap<unsigned char> workspace(static_cast<unsigned char*>(std::aligned_alloc(64, job_workspace_bytes)));
  heap<int16_t> fifo_storage(static_cast<int16_t*>(std::malloc(record_fifo_samples * sizeof(int16_t))));
  if (!workspace || !fifo_storage) {
    std::fprintf(stderr, "memory allocation error %d\n", job_workspace_bytes);
    return;
  }
  // Four transform sizes: 512, 1024, 2048 and 4096.
  for (int n = 512; n <= 4096; n *= 2) {
    input_channels[0].enabled = 1;
    input_mappings[0].enabled = 1;
    input_mappings[0].x_channel = 0;
    input_mappings[0].transform = transform_fourier;
    input_mappings[0].space = space_magnitude;
    set_window_type(window_type_blackman);
    change_transform_size(n, slide_follow::keep);
    update_color_scale();
    alloc_input_buffers();
    heap<float> own_buffer;
    // Only when alloc_input_buffers left no analysis buffer does the benchmark supply its own
    // zeroed one.
    if (input_mappings[0].analysis_buffer == nullptr) {
      own_buffer.reset(static_cast<float*>(std::calloc(mapping_buffer_floats, sizeof(float))));
      input_mappings[0].analysis_buffer = own_buffer.get();
    }
    heap<float> block(static_cast<float*>(std::malloc(sizeof(float) * static_cast<std::size_t>(n))));
    heap<int16_t> samples(static_cast<int16_t*>(std::calloc(static_cast<std::size_t>(n), sizeof(int16_t))));
    heap<int16_t> window(static_cast<int16_t*>(std::calloc(static_cast<std::size_t>(n), sizeof(int16_t))));
    if (!block || !samples || !window || input_mappings[0].analysis_buffer == nullptr) {
      std::fprintf(stderr, "memory allocation error %d\n", n);
      input_mappings[0].analysis_buffer = nullptr;
      return;
    }
    // A constant input block, so every run does the same work.
    for (int i = 0; i < n; ++i) block.get()[i] = 10000.0f;
    short_fifo fifo;
    init_short_fifo(fifo, record_fifo_samples, fifo_storage.get());
    operator_context context;
    operator_function copy = operator_for(0);
    reset_point_batches(0);

    long long counts[record_runs];
    for (long long& count : counts) {
      // Empties the FIFO when fewer than n samples of room remain, so the add that follows always
      // fits.
      if (fifo_room(fifo) < n) reset_short_fifo(fifo);
      add_fifo_short(block.get(), n, fifo);
      // The count covers the FIFO read, the window copy, the copy operation and run_job, but not
      // the add.
      long long start = cycles();
      read_fifo_short(fifo, n, samples.get(), true);
      // The block slides in: it is exactly one window long here.
      std::memcpy(window.get(), samples.get(), sizeof(int16_t) * static_cast<std::size_t>(n));
      pipeline_job job;
      job.workspace = workspace.get();
      reset_job_areas(job);
      job.mapping = 0;
      job.transform = transform_fourier;
      job.space = space_magnitude;
      job.do_transform = 1;
      job.draw = 1;
      job.line_length = geometry.transform_bins;
      job.color_line = workspace.get() + workspace_color_line_offset;
      context.x = window.get();
      if (copy != nullptr) copy(context, n, job.window);
      run_job(job);
      // Each of the record_runs entries of counts gets one run's elapsed count.
      count = cycles() - start;
      reset_point_batches(0);
    }
    char text[1024];
    format_record_engine(text, sizeof text, n, counts, record_runs);
    std::fputs(text, stdout);
    std::fflush(stdout);
    // Clears the global pointer before own_buffer frees its memory at the end of the iteration, so
    // input_mappings[0] never points at freed memory.
    if (own_buffer) input_mappings[0].analysis_buffer = nullptr;
    pause_ms(pauses, 200);
  }
}

// copy true times a to b copies; copy false times filling b with the round number. Sizes double
// from 512 to noise_values ints, that is 2 KiB to 32 MiB.
void memory_section(const char* title, bool copy, int32_t* a, int32_t* b, double base) {
  std::printf("%s\n", title);
  for (long long n = 512; n <= noise_values; n *= 2) {
    long long rounds = benchmark_rounds(base, n);
    double start = microseconds();
    for (long long r = 0; r < rounds; ++r) {
      if (copy)
        vector_ops.vec_copy_ints(a, b, static_cast<int>(n));
      else
        vector_ops.vec_fill_ints(static_cast<int32_t>(r), b, static_cast<int>(n));
    }
    double elapsed = microseconds() - start;
    // Reading the last element of b keeps the loop's stores from being dropped.
    sink_int = b[n - 1];
    char text[64];
    // Bytes per microsecond equals decimal megabytes per second.
    format_memory_line(text, sizeof text, n * 4, per_us(static_cast<double>(rounds) * n * 4, elapsed));
    std::fputs(text, stdout);
  }
  std::printf("\n");
}

// Truncation toward zero from the float's bits (|x| < 2^31).
int truncate_bits(float x) {
  // Example: 5.5f has exponent 2 and mantissa 0xB00000; shifting right by 21 gives 5.
  uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  int exponent = static_cast<int>((u >> 23) & 0xff) - 127;
  // A negative exponent means |x| < 1, which truncates to 0.
  if (exponent < 0) return 0;
  // Exponents above 30, including infinities and NaN, saturate by sign.
  if (exponent > 30) return (u >> 31) ? INT32_MIN : INT32_MAX;
  uint32_t mantissa = (u & 0x7fffff) | 0x800000;
  int value = exponent >= 23 ? static_cast<int>(mantissa << (exponent - 23))
                             : static_cast<int>(mantissa >> (23 - exponent));
  return (u >> 31) ? -value : value;
}

template <typename Fn>
double time_rounds(long long rounds, Fn&& fn) {
  double start = microseconds();
  for (long long r = 0; r < rounds; ++r) fn();
  return microseconds() - start;
}

// Compares a plain cast, truncate_bits and lrintf over the first 512 source values, printed as
// "cast = plain --> bits, lrintf".
void cast_section(const float* src, double base) {
  const int n = 512;
  int out[n];
  long long r = benchmark_rounds(base, n);
  // The cast variants get a quarter of the rounds and lrintf half, each at least 1.
  long long quarter = r / 4 > 0 ? r / 4 : 1, half = r / 2 > 0 ? r / 2 : 1;
  double t1 = time_rounds(quarter, [&] {
    for (int i = 0; i < n; ++i) out[i] = static_cast<int>(src[i]);
    sink_int = out[n - 1];
  });
  double t2 = time_rounds(quarter, [&] {
    for (int i = 0; i < n; ++i) out[i] = truncate_bits(src[i]);
    sink_int = out[n - 1];
  });
  double t3 = time_rounds(half, [&] {
    for (int i = 0; i < n; ++i) out[i] = static_cast<int>(std::lrintf(src[i]));
    sink_int = out[n - 1];
  });
  std::printf("cast             = ");
  print_rate(per_us(static_cast<double>(quarter) * n, t1), "S");
  std::printf(" --> ");
  print_rate(per_us(static_cast<double>(quarter) * n, t2), "S");
  std::printf(", ");
  print_rate(per_us(static_cast<double>(half) * n, t3), "S");
  std::printf("\n\n");
}

void log_section(const float* src, double base) {
  const int n = 512;
  float values[n], out[n];
  // Adding 1 to the magnitude keeps every input at least 1, so every logarithm is finite and not
  // negative.
  for (int i = 0; i < n; ++i) values[i] = std::fabs(src[i]) + 1.0f;
  long long r = benchmark_rounds(base, n);
  // std::log gets 1/32 of the rounds and the fast versions 1/8.
  long long slow = r / 32 > 0 ? r / 32 : 1, fast = r / 8 > 0 ? r / 8 : 1;
  double t1 = time_rounds(slow, [&] {
    for (int i = 0; i < n; ++i) out[i] = std::log(values[i]);
    sink_float = out[n - 1];
  });
  fastlog_init();
  double t2 = time_rounds(fast, [&] {
    for (int i = 0; i < n; ++i) out[i] = fast_log2(values[i]);
    sink_float = out[n - 1];
  });
  double t3 = time_rounds(fast, [&] {
    std::memcpy(out, values, sizeof out);
    fast_log2_vector(out, n);
    sink_float = out[n - 1];
  });
  std::printf("logf             = ");
  print_rate(per_us(static_cast<double>(slow) * n, t1), "S");
  std::printf(" --> ");
  print_rate(per_us(static_cast<double>(fast) * n, t2), "S");
  std::printf(", ");
  print_rate(per_us(static_cast<double>(fast) * n, t3), "S");
  std::printf("\n");
}

void fir_section(const float* src, double base) {
  const int n = 512;
  float x[n];
  fir_state state;
  select_decimation_fir(state, 2);
  reset_fir(state);
  // Falls back to 1 so the division below cannot be by zero when the filter reports no taps.
  int taps = state.taps > 0 ? state.taps : 1;
  // Dividing by taps keeps the multiply-accumulate count near base; e.g. base 5e8, n 512 and 32
  // taps give 976563 / 32, about 30518 rounds.
  long long rounds = benchmark_rounds(base, n) / taps;
  if (rounds < 1) rounds = 1;
  double fill = time_rounds(rounds, [&] {
    std::memcpy(x, src, sizeof x);
    sink_float = x[n - 1];
  });
  double filtered = time_rounds(rounds, [&] {
    std::memcpy(x, src, sizeof x);
    fir_filter(x, n, state);
    sink_float = x[n - 1];
  });
  std::printf("fir              = ");
  // Subtracting the copy-only time leaves the filter's time alone.
  print_rate(per_us(static_cast<double>(rounds) * n * taps, filtered - fill), "mac");
  std::printf("\n");
}

void windowing_section(const float* src, double base) {
  const int n = 2048;
  static float window[n], out[n];
  window_function(window, n, window_type_blackman, 0.0f);
  long long rounds = benchmark_rounds(base, n);
  double t = time_rounds(rounds, [&] {
    vector_ops.vec_window(out, src, window, n);
    sink_float = out[n - 1];
  });
  std::printf("windowing        = ");
  print_rate(per_us(static_cast<double>(rounds) * n, t), "S");
  std::printf("\n");
}

void magnitude_section(const float* src, double base) {
  const int n = 1024;
  static float out[n];
  long long rounds = benchmark_rounds(base, n);
  double t = time_rounds(rounds, [&] {
    vector_ops.vec_power(src, out, n);
    sink_float = out[n - 1];
  });
  std::printf("magnitude        = ");
  print_rate(per_us(static_cast<double>(rounds) * n, t), "S");
  std::printf("\n\n");
}

void fft_section(const char* title, bool real, const float* src, double base) {
  constexpr int largest = 32768;
  // Buffer sized for 2 × largest floats; each round copies 2 × m floats from src, so src must hold
  // at least 65536 floats.
  heap<float> data(static_cast<float*>(std::aligned_alloc(64, sizeof(float) * 2 * largest)));
  heap<float> twiddles(static_cast<float*>(std::aligned_alloc(64, sizeof(float) * largest)));
  heap<float> cosines(static_cast<float*>(std::aligned_alloc(64, sizeof(float) * largest)));
  // The index table gets 16 more entries than fft_index_entries reports for the largest size.
  heap<int> indexes(static_cast<int*>(std::malloc(sizeof(int) * static_cast<std::size_t>(fft_index_entries(largest) + 16))));
  if (!data || !twiddles || !cosines || !indexes) {
    std::fprintf(stderr, "memory allocation error %d\n", largest);
    return;
  }
  std::printf("%s\n", title);
  for (int m = 64; m <= largest; m *= 2) {
    fft_plan plan;
    fft_set_tables(plan, indexes.get(), twiddles.get(), cosines.get());
    // Sizes whose plan fails to initialise are skipped and print no line.
    if (!fft_plan_init(plan, m)) continue;
    double log2m = std::log2(static_cast<double>(m));
    // Rounds scale as m·log2 m; e.g. 2e8 / (1024 × 10) = 19531.25, rounded to 19531.
    long long rounds = std::llround(base / (m * log2m));
    if (rounds < 1) rounds = 1;
    const std::size_t bytes = sizeof(float) * 2 * static_cast<std::size_t>(m);
    double fill = time_rounds(rounds, [&] {
      std::memcpy(data.get(), src, bytes);
      sink_float = data.get()[1];
    });
    double transformed = time_rounds(rounds, [&] {
      std::memcpy(data.get(), src, bytes);
      if (real)
        fft_real_forward(data.get(), plan);
      else
        fft_complex_forward(data.get(), plan);
      sink_float = data.get()[1];
    });
    // Subtracting the copy-only time leaves the transform's time; the rate is transforms per
    // second.
    double seconds = (transformed - fill) / 1e6;
    double rate = seconds > 0 ? static_cast<double>(rounds) / seconds : 0.0;
    // The cap at 2e9 keeps the rounded rate inside int for format_fft_line.
    if (rate > 2e9) rate = 2e9;
    char text[64];
    // Real transforms are printed as 2 × m points.
    format_fft_line(text, sizeof text, real ? 2 * m : m, static_cast<int>(std::lround(rate)));
    std::fputs(text, stdout);
  }
}

}  // namespace

// n of zero or below gives 1; otherwise the rounded quotient with a floor of 1, e.g. 5e8 / 512 =
// 976562.5 rounds to 976563.
long long benchmark_rounds(double base, long long n) {
  if (n <= 0) return 1;
  long long r = std::llround(base / static_cast<double>(n));
  return r < 1 ? 1 : r;
}

// Writes the heading with the smallest positive count, then every count eight to a line; returns
// the characters written, never more than size - 1.
int format_record_engine(char* out, std::size_t size, int transform_size, const long long* counts,
                         int count) {
  long long best = no_count;
  for (int i = 0; i < count; ++i)
    if (counts[i] > 0 && counts[i] < best) best = counts[i];
  std::size_t used = 0;
  // Adds only positive snprintf results and clamps used at size - 1, so the later out + used
  // writes stay inside the buffer even after truncation.
  auto put = [&](int n) {
    if (n > 0) used += static_cast<std::size_t>(n);
    if (used >= size) used = size > 0 ? size - 1 : 0;
  };
  if (size == 0) return 0;
  out[0] = 0;
  put(std::snprintf(out, size, "record engine %4d = %lld", transform_size, best));
  // Stops early once the buffer is full.
  for (int i = 0; i < count && used + 1 < size; ++i) {
    char cell[24];
    // A newline goes before cells 0, 8, 16 and so on.
    std::snprintf(cell, sizeof cell, "%s %8lld", i % 8 == 0 ? "\n" : "", counts[i]);
    put(std::snprintf(out + used, size - used, "%s", cell));
  }
  put(std::snprintf(out + used, size - used, "\n\n"));
  return static_cast<int>(used);
}

// Under 1024 bytes the size is printed in bytes, otherwise in whole KiB.
int format_memory_line(char* out, std::size_t size, long long bytes, double mb_per_s) {
  if (bytes < 1024)
    return std::snprintf(out, size, "%5d   %.2f MB/s\n", static_cast<int>(bytes), mb_per_s);
  return std::snprintf(out, size, "%5dK  %.2f MB/s\n", static_cast<int>(bytes / 1024), mb_per_s);
}

// A rate per microsecond is millions per second, so the unit is printed with an "M" prefix.
int format_rate(char* out, std::size_t size, double per_microsecond, const char* unit) {
  return std::snprintf(out, size, "%.2f M%s/s", per_microsecond, unit);
}

int format_fft_line(char* out, std::size_t size, int points, int per_second) {
  return std::snprintf(out, size, "%6d %8d fft/s\n", points, per_second);
}

// scale multiplies every section's work figure; pauses nonzero adds short sleeps between steps.
// Returns -1 when the noise buffers cannot be allocated, otherwise 0.
int run_benchmark_scaled(double scale, int pauses) {
  print_machine_section();
  std::fflush(stdout);
  pause_ms(pauses, 300);
  record_engine(pauses);

  heap<float> a = page_aligned<float>(buffer_a_bytes);
  heap<float> b = page_aligned<float>(buffer_b_bytes);
  if (!a || !b) {
    std::fprintf(stderr, "memory allocation error %d\n", static_cast<int>(buffer_a_bytes));
    return -1;
  }
  // Both buffers start with the same noise_values values.
  noise_init();
  for (int i = 0; i < noise_values; ++i) {
    float v = static_cast<float>(next_random_word()) * (1.0f / 32768.0f) - 32768.0f;
    a.get()[i] = v;
    b.get()[i] = v;
  }
  const double base = repetition_base * scale;
  vector_ops_init();
  memory_section("memory copy", true, reinterpret_cast<int32_t*>(a.get()),
                 reinterpret_cast<int32_t*>(b.get()), base);
  memory_section("memory set", false, reinterpret_cast<int32_t*>(a.get()),
                 reinterpret_cast<int32_t*>(b.get()), base);
  // The copies left b equal to a again for the sections below.
  std::memcpy(b.get(), a.get(), buffer_a_bytes);
  cast_section(a.get(), base);
  log_section(a.get(), base);
  fir_section(a.get(), base);
  windowing_section(a.get(), base);
  magnitude_section(a.get(), base);
  // The FFT sections use fft_base rather than repetition_base, scaled the same way.
  fft_section("real fft", true, a.get(), fft_base * scale);
  std::printf("\n");
  fft_section("complex fft", false, a.get(), fft_base * scale);
  std::fflush(stdout);
  return 0;
}

// Full-length run with pauses.
void run_benchmark() { run_benchmark_scaled(1.0, 1); }
