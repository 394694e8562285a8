// Shared timing for the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

// Seconds per call of fn, best of 5 rounds of at least 20 ms each.
inline double seconds_per_call(const std::function<void()>& fn) {
  using clock = std::chrono::steady_clock;
  fn();
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    long calls = 0;
    const auto start = clock::now();
    double elapsed;
    do {
      fn();
      ++calls;
      elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < 0.02);
    best = std::min(best, elapsed / calls);
  }
  return best;
}
