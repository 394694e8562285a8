// "-benchmark": the machine facts, then timings of the program's own
// signal-processing kernels through the same code the engine runs.
#pragma once

#include <cstddef>

// The full report on standard output (declared for callers in sysinfo.h too).
void run_benchmark();
// The same with the repetition base scaled (1.0 is the real report) and
// the pauses between sections left out when pauses is 0; tests run it small.
// Returns 0, or -1 when the memory buffers could not be allocated.
int run_benchmark_scaled(double scale, int pauses);

// Repetitions for blocks of n values: base / n rounded, 1 when n <= 0.
long long benchmark_rounds(double base, long long n);
// "record engine %4d = %lld" with the smallest positive count (10^9 when
// none), then the counts as " %8lld", a newline before every eighth, and
// two newlines. Returns the length written (truncated to size).
int format_record_engine(char* out, std::size_t size, int transform_size,
                         const long long* counts, int count);
// One memory line: "%5d " bytes below 1024, else "%5dK" kibibytes, then
// "  %.2f MB/s\n".
int format_memory_line(char* out, std::size_t size, long long bytes, double mb_per_s);
// "%.2f M%s/s".
int format_rate(char* out, std::size_t size, double per_microsecond, const char* unit);
// "%6d %8d fft/s\n".
int format_fft_line(char* out, std::size_t size, int points, int per_second);
