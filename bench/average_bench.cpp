// The average accumulator and the histogram count beside the plain kernels
// they are built on, in the same run: nanoseconds per call.
//   accumulate_slice plain / fixed drift / fixed drift with gains / decay at
//   1024, 4096 and 32768 bins beside vec_add_floats, vec_mul_add_floats and a
//   loop with a modulo index;
//   histogram_accumulate at shift 7 and 0 beside ++count[32767 - v].
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "analysis/average.h"
#include "analysis/equalization.h"
#include "analysis/histogram.h"
#include "dsp/vector_ops.h"
#include "engine/input_mapping.h"

#include "bench_timing.h"

namespace {

// Every timed lambda ends by storing a result here; because the variable is volatile, the compiler
// must keep that store and so cannot drop the work that produced it.
volatile float sink;

void accumulator_figures(int n) {
  std::vector<float> spectrum(n), sum(n, 0.0f), gains(n);
  for (int i = 0; i < n; ++i) {
    // The spectrum cycles through 1..17 and the gains through 1, 1.25 and 1.5, so each kernel sees
    // plain, finite, non-zero data.
    spectrum[i] = 1.0f + static_cast<float>(i % 17);
    gains[i] = 1.0f + static_cast<float>(i % 3) * 0.25f;
  }
  average_accumulator acc;
  init_accumulator(acc, sum.data(), nullptr, nullptr);
  auto ns = [](double s) { return s * 1e9; };
  // Decay stays off for the plain, drift and gains figures, is set to 1 only for the decay figure,
  // and is then cleared again.
  average_destination.decay = 0;
  acc.no_drift = 1;
  const double plain = seconds_per_call([&] { accumulate_slice(spectrum.data(), n, acc, 0, 0.1f); });
  acc.no_drift = 0;
  // Drift of 0.3 bins per slice, starting from rotation 0, so the drifting path is taken instead
  // of the plain one.
  acc.drift_bins_per_slice = 0.3f;
  acc.rotation = 0;
  const double drift = seconds_per_call([&] { accumulate_slice(spectrum.data(), n, acc, 0, 0.1f); });
  // The gains figure uses both this table and a fourth argument of 1; the table is cleared
  // straight after, so the decay figure runs without gains.
  equalization_state.equalization_gain_table = gains.data();
  const double gained = seconds_per_call([&] { accumulate_slice(spectrum.data(), n, acc, 1, 0.1f); });
  equalization_state.equalization_gain_table = nullptr;
  acc.no_drift = 1;
  average_destination.decay = 1;
  const double decay = seconds_per_call([&] { accumulate_slice(spectrum.data(), n, acc, 0, 0.1f); });
  average_destination.decay = 0;
  const double add = seconds_per_call([&] { vector_ops.vec_add_floats(sum.data(), spectrum.data(), n); });
  const double mul_add =
      seconds_per_call([&] { vector_ops.vec_mul_add_floats(sum.data(), spectrum.data(), gains.data(), n); });
  int r = 7;
  const double modulo = seconds_per_call([&] {
    // This is the reference for a rotated add: input bin i lands at (r + i) % n. For example, with
    // n = 1024 and r = 7, spectrum[0] goes to sum[7] and spectrum[1017] wraps to sum[0].
    for (int i = 0; i < n; ++i) sum[(r + i) % n] += spectrum[i];
    // r moves on by one each call and wraps at n, so successive calls add at different rotations.
    r = (r + 1) % n;
  });
  sink = sum[1];
  // drift/add and gains/mul-add are the accumulator's time over the plain kernel's; a value near 1
  // means the extra work costs little.
  std::printf("%6d bins: plain %8.0f  drift %8.0f  drift+gains %8.0f  decay %8.0f | add %8.0f  mul-add %8.0f  "
              "modulo loop %8.0f ns   drift/add %.2f  gains/mul-add %.2f\n",
              n, ns(plain), ns(drift), ns(gained), ns(decay), ns(add), ns(mul_add), ns(modulo), drift / add,
              gained / mul_add);
}

void histogram_figures() {
  input_mappings[0].enabled = 1;
  histogram_alloc();
  constexpr int n = 65536;
  std::vector<float> samples(n);
  std::vector<int> rounded(n);
  for (int i = 0; i < n; ++i) {
    // A sine of amplitude 16000, rounded, gives whole numbers from -16000 to 16000, so 32767 - v
    // stays within 16767..48767, inside the 65536 counts.
    samples[i] = std::rint(16000.0f * std::sin(i * 0.01f));
    rounded[i] = static_cast<int>(samples[i]);
  }
  std::vector<uint32_t> counts(65536, 0);
  const double loop = seconds_per_call([&] {
    for (int i = 0; i < n; ++i) ++counts[32767 - rounded[i]];
  });
  sink = static_cast<float>(counts[100]);
  // log2 9 and 16 are printed as shift 7 and 0 (16 - log2); the times are divided by n to give
  // nanoseconds per sample.
  for (int log2 : {9, 16}) {
    histogram_set_bins(log2, 0);
    const double ours = seconds_per_call([&] { histogram_accumulate(samples.data(), n, 0, 0); });
    std::printf("histogram shift %d: %.2f ns/sample | plain ++count loop %.2f ns/sample   ratio %.2f\n",
                16 - log2, ours * 1e9 / n, loop * 1e9 / n, ours / loop);
  }
}

}  // namespace

int main() {
  vector_ops_init();
  for (int n : {1024, 4096, 32768}) accumulator_figures(n);
  histogram_figures();
  return 0;
}
