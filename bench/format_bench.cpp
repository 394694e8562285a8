// Text and number writers beside the C library's formatted output in the same
// run: integers, fixed point, scientific, a readout line and a string copy.
// The texts are first checked against the reference for values away from
// rounding ties; then each figure is the best of several timed rounds.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "core/format.h"

#include "bench_timing.h"

namespace {

// Each timed loop ends by storing the first character it wrote here; because the variable is
// volatile, the compiler must keep the formatting.
volatile char sink;


// ours / n * 1e9 is nanoseconds per value; the last column, reference / ours, is the speedup.
void row(const char* what, int n, double ours, double reference) {
  std::printf("%-34s %10.1f %10.1f %8.2fx\n", what, ours / n * 1e9, reference / n * 1e9,
              reference / ours);
}

}  // namespace

int main() {
  constexpr int n = 1024;
  std::vector<int> ints(n);
  std::vector<double> values(n);
  // A fixed seed gives the same integers and values on every run, so figures from different runs
  // are comparable.
  std::srand(137);
  for (int i = 0; i < n; ++i) {
    // Centring on zero gives negative and positive integers alike.
    ints[i] = std::rand() - RAND_MAX / 2;
    // Random digits far from a tie at 6 decimals (x.xxxxxx3).
    values[i] = (std::rand() % 2000000 - 1000000) / 1000.0 + 3e-7;
  }

  // Agreement first: a benchmark of a wrong writer is worthless.
  int mismatches = 0;
  // Each value goes through three writers, and each text is compared with snprintf's text for the
  // same format; any difference is counted, and the count decides the exit status.
  for (int i = 0; i < n; ++i) {
    char ours[64], reference[64];
    int_to_str(ints[i], 0, ours);
    std::snprintf(reference, sizeof reference, "%d", ints[i]);
    mismatches += std::strcmp(ours, reference) != 0;
    double_to_fixed_str(values[i], 0, 0, 0, 6, ours);
    std::snprintf(reference, sizeof reference, "%.6f", values[i]);
    mismatches += std::strcmp(ours, reference) != 0;
    double_to_sci_str(values[i], 0, 0, 3, ours);
    std::snprintf(reference, sizeof reference, "%.3e", values[i]);
    mismatches += std::strcmp(ours, reference) != 0;
  }
  std::printf("texts checked against snprintf: %d values x 3 writers, %d mismatches\n\n", n,
              mismatches);

  std::printf("%-34s %10s %10s %9s\n", "ns per call", "ours", "snprintf", "speedup");
  char buffer[128];
  row("int_to_str / %d", n,
      seconds_per_call([&] {
        for (int v : ints) int_to_str(v, 0, buffer);
        sink = buffer[0];
      }),
      seconds_per_call([&] {
        for (int v : ints) std::snprintf(buffer, sizeof buffer, "%d", v);
        sink = buffer[0];
      }));
  row("double_to_fixed_str 6 / %.6f", n,
      seconds_per_call([&] {
        for (double v : values) double_to_fixed_str(v, 0, 0, 0, 6, buffer);
        sink = buffer[0];
      }),
      seconds_per_call([&] {
        for (double v : values) std::snprintf(buffer, sizeof buffer, "%.6f", v);
        sink = buffer[0];
      }));
  row("float_to_fixed_str +08.2 / %+08.2f", n,
      seconds_per_call([&] {
        for (double v : values) float_to_fixed_str(static_cast<float>(v), 1, 1, 8, 2, buffer);
        sink = buffer[0];
      }),
      seconds_per_call([&] {
        // The reference formats v rounded to float and then widened back to double, so it sees the
        // same number float_to_fixed_str is given.
        for (double v : values)
          std::snprintf(buffer, sizeof buffer, "%+08.2f", static_cast<double>(static_cast<float>(v)));
        sink = buffer[0];
      }));
  row("double_to_sci_str 3 / %.3e", n,
      seconds_per_call([&] {
        for (double v : values) double_to_sci_str(v, 0, 0, 3, buffer);
        sink = buffer[0];
      }),
      seconds_per_call([&] {
        for (double v : values) std::snprintf(buffer, sizeof buffer, "%.3e", v);
        sink = buffer[0];
      }));
  row("readout line / snprintf", n,
      seconds_per_call([&] {
        for (int i = 0; i < n; ++i) {
          // cat_double returns the place where its text ends, and cat_int_padded appends from
          // there, so the two calls build the same single line as the snprintf pattern.
          char* p = cat_double("f = ", values[i], 2, " Hz  ", buffer);
          // Masking with 0xffff keeps the bin within 0..65535, which fits the width of 6.
          cat_int_padded("bin ", ints[i] & 0xffff, 0, 0, 6, "", p);
        }
        sink = buffer[0];
      }),
      seconds_per_call([&] {
        for (int i = 0; i < n; ++i)
          std::snprintf(buffer, sizeof buffer, "f = %.2f Hz  bin %6d", values[i], ints[i] & 0xffff);
        sink = buffer[0];
      }));
  const char* text = "/home/user/.kestrova/sessions/a-fairly-long-session-name";
  row("string_copy / strcpy", n,
      seconds_per_call([&] {
        // The destination start moves by 0..7 bytes from one call to the next, so copies start at
        // varied alignments; even at offset 7 the text fits well within the 128-byte buffer.
        for (int i = 0; i < n; ++i) string_copy(buffer + (i & 7), text);
        sink = buffer[3];
      }),
      seconds_per_call([&] {
        for (int i = 0; i < n; ++i) std::strcpy(buffer + (i & 7), text);
        sink = buffer[3];
      }));
  // Any mismatch makes the run fail, even though the timings were printed.
  return mismatches == 0 ? 0 : 1;
}
