// The four paste searches on S = 1024 slices of B = 1024 bins at quality 1:
// time per search, the working memory each takes (bytes its buffers ask
// for beside the slices) and the rate each recovers for a tone drifting at
// a known rate through noise. The brute-force search is the reference.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "analysis/average.h"
#include "analysis/drift_integrator.h"
#include "analysis/drift_paste.h"
#include "dsp/vector_ops.h"

#include "bench_timing.h"

namespace {

std::size_t asked = 0;
void* counting_allocator(std::size_t bytes) {
  asked += bytes;
  return std::calloc(1, bytes ? bytes : 1);
}

}  // namespace

int main(int argc, char** argv) {
  // An argument names one algorithm to run (for profiling).
  const int only = argc > 1 ? std::atoi(argv[1]) : -1;
  vector_ops_init();
  const int S = 1024, B = 1024;
  const double rate = 0.3;  // bins per slice
  std::vector<float> slices(static_cast<std::size_t>(S) * B);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(0.0f, 1.0f);
  for (float& v : slices) v = noise(rng);
  for (int s = 0; s < S; ++s) {
    const long bin = std::lrint(100.0 + rate * s);
    if (bin < B) slices[static_cast<std::size_t>(s) * B + bin] += 20.0f;
  }
  drift_allocator = counting_allocator;
  std::printf("paste search, S = %d slices, B = %d bins, quality 1, tone at %.2f bins/slice\n", S, B, rate);
  std::printf("%-14s %12s %10s %14s %14s\n", "algorithm", "ms/search", "speed-up", "memory (MB)", "rate found");
  double reference = 0;
  for (int a : {paste_brute_force, paste_running_sum, paste_folding, paste_double_stuff}) {
    if (only >= 0 && a != only) continue;
    std::vector<float> sum(B), best(B);
    average_accumulator acc;
    init_accumulator(acc, sum.data(), nullptr, best.data());
    paste_search_params p;
    p.algorithm = a;
    p.quality = 1;
    p.limiter = 1.0f;
    p.max_drift_rate = 1.0f;  // rates in bins per slice
    auto run = [&] {
      std::fill(sum.begin(), sum.end(), 0.0f);
      asked = 0;
      paste_search(slices.data(), B, S, acc, p);
    };
    const double t = seconds_per_call(run);
    if (a == paste_brute_force) reference = t;
    int k = 0;
    for (int i = 1; i < B; ++i)
      if (sum[i] > sum[k]) k = i;
    std::printf("%-14s %12.2f %9.1fx %14.2f %14.5f\n", paste_algorithm_names[a], t * 1e3, reference / t,
                asked / 1048576.0, best[k]);
  }
  std::printf("(the slices themselves: %.2f MB)\n", S * B * 4.0 / 1048576.0);
  return 0;
}
