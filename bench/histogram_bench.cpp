// histogram_accumulate beside a plain ++count[32767 - v] loop over the same
// samples rounded beforehand, in the same run: nanoseconds per sample. The
// two are timed in alternating rounds and each keeps its best round, so a
// load change on a shared machine moves both figures alike.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "analysis/histogram.h"
#include "engine/input_mapping.h"

namespace {

volatile uint32_t sink;

template <typename F>
double seconds_once(F&& fn, int calls) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  for (int c = 0; c < calls; ++c) fn();
  return std::chrono::duration<double>(clock::now() - start).count() / calls;
}

void figures(const char* name, const std::vector<float>& samples) {
  const int n = static_cast<int>(samples.size());
  std::vector<int> rounded(samples.size());
  for (int i = 0; i < n; ++i) rounded[i] = static_cast<int>(samples[i]);
  std::vector<uint32_t> counts(65536, 0);
  auto plain = [&] {
    for (int i = 0; i < n; ++i) ++counts[32767 - rounded[i]];
  };
  for (int log2 : {9, 16}) {
    histogram_clear();
    histogram_set_bins(log2, 0);
    auto ours = [&] { histogram_accumulate(samples.data(), n, 0, 0); };
    plain();
    ours();
    double best_plain = 1e30, best_ours = 1e30;
    for (int round = 0; round < 40; ++round) {
      best_plain = std::min(best_plain, seconds_once(plain, 8));
      best_ours = std::min(best_ours, seconds_once(ours, 8));
    }
    // What a zoomed count cannot avoid: a second counter per sample.
    std::vector<uint32_t> zoomed(65536, 0);
    const int shift = 16 - log2;
    auto twice = [&] {
      for (int i = 0; i < n; ++i) {
        const int k = 32767 - rounded[i];
        ++counts[k];
        ++zoomed[k >> shift];
      }
    };
    double best_twice = 1e30;
    if (shift)
      for (int round = 0; round < 40; ++round) best_twice = std::min(best_twice, seconds_once(twice, 8));
    sink = counts[100] + zoomed[10];
    std::printf("%-6s shift %d: histogram_accumulate %.2f ns/sample | plain ++count loop %.2f ns/sample   ratio %.2f",
                name, shift, best_ours * 1e9 / n, best_plain * 1e9 / n, best_ours / best_plain);
    if (shift)
      std::printf(" | plain loop with a zoomed counter too %.2f ns/sample   ratio %.2f", best_twice * 1e9 / n,
                  best_ours / best_twice);
    std::printf("\n");
  }
}

}  // namespace

int main() {
  input_mappings[0].enabled = 1;
  histogram_alloc();
  constexpr int n = 65536;
  std::vector<float> sine(n), noise(n);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> level(-32768, 32767);
  for (int i = 0; i < n; ++i) {
    sine[i] = std::rint(16000.0f * std::sin(i * 0.01f));
    noise[i] = static_cast<float>(level(random));
  }
  figures("sine", sine);
  figures("noise", noise);
  return 0;
}
