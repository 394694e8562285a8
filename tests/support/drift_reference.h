// Drift sums recomputed the plain way for the beam and deferred-search
// tests: every kept slice summed at the positions its drift still holds.
#pragma once

#include <deque>
#include <random>
#include <utility>
#include <vector>

#include "analysis/average.h"
#include "analysis/drift_beam.h"

// Window sums along a drift recomputed from the kept slices: each slice
// counts at the positions not zeroed by a rotation since it was added.
struct brute_window {
  int n, w;  // w 0: unbounded
  average_accumulator drift;  // only the drift rule's fields
  int rotation = 0, t = 0;
  std::vector<int> zeroed_at;
  std::deque<std::pair<std::vector<float>, int>> kept;  // slice, rotation at its add
  brute_window(int bins, int width, float dps) : n(bins), w(width), zeroed_at(bins, -1) {
    drift.drift_bins_per_slice = dps;
  }
  void add(const std::vector<float>& s) {
    const int f = drift_flag(drift);
    if (f > 0) {
      rotation = rotation == 0 ? n - 1 : rotation - 1;
      zeroed_at[rotation] = t;
    } else if (f < 0) {
      zeroed_at[rotation] = t;
      rotation = rotation + 1 == n ? 0 : rotation + 1;
    }
    kept.emplace_back(s, rotation);
    if (w > 0 && static_cast<int>(kept.size()) > w) kept.pop_front();
    ++t;
  }
  // Natural bin i.
  double at(int i) const {
    const int p = (rotation + i) % n;
    double v = 0.0;
    const int first = t - static_cast<int>(kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
      const int s = first + static_cast<int>(k);
      if (zeroed_at[p] > s) continue;
      v += kept[k].first[((p - kept[k].second) % n + n) % n];
    }
    return v;
  }
};

inline std::vector<float> random_slice(std::mt19937& rng, int n) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<float> s(n);
  for (auto& x : s) x = u(rng);
  return s;
}

