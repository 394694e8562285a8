// The deferred auto-drift search per slice, with the shift-pattern cache
// beside the same search without it (every path's block added slice by
// slice at its drifting rotation), in the same run: P = 1000 and 4096 paths
// at 1024 and 4096 bins, blocks of the search's own size.
#include <cstdio>
#include <random>
#include <vector>

#include "analysis/average.h"
#include "analysis/deferred_drift.h"
#include "analysis/drift_integrator.h"
#include "dsp/vector_ops.h"

#include "bench_timing.h"

namespace {

struct search_setup {
  int paths, bins, block;
  std::vector<float> sums, target_sum;
  std::vector<average_accumulator> accs;
  average_accumulator target;
  std::vector<std::vector<float>> slices;
  search_setup(int p, int b) : paths(p), bins(b), block(deferred_block_size_for(p)) {
    reset_deferred_drift();
    alloc_slice_ring(drift_settings.auto_drift_queue, 0, auto_drift_queue_slots, b, p);
    sums.assign(static_cast<size_t>(p) * b, 0.0f);
    accs.assign(p, average_accumulator{});
    for (int i = 0; i < p; ++i) init_accumulator(accs[i], sums.data() + static_cast<size_t>(i) * b, nullptr, nullptr);
    drift_settings.auto_paths = accs.data();
    drift_settings.auto_path_count = p;
    drift_settings.auto_path_step = 2.0f / (p - 1);
    drift_settings.limiter = 1.0f;
    drift_settings.max_drift_rate = 100.0f;
    alloc_deferred_cache();
    init_drift_paths(-1);
    target_sum.assign(b, 0.0f);
    init_accumulator(target, target_sum.data(), nullptr, nullptr);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    slices.assign(block, std::vector<float>(b));
    for (auto& s : slices)
      for (auto& x : s) x = u(rng);
  }
  ~search_setup() {
    free_deferred_cache();
    free_slice_ring(drift_settings.auto_drift_queue);
    drift_settings = drift_settings_record{};
  }
  // One block through the search.
  void cached_block() {
    for (const auto& s : slices) queue_deferred_slice(s.data(), bins, target, 0);
    deferred_drift_step(drift_settings.auto_drift_queue, &target, 1);
  }
  // The same block without the cache: each slice added to each path.
  void plain_block() {
    for (int p = 0; p < paths; ++p) {
      average_accumulator& a = accs[p];
      for (const auto& s : slices) {
        apply_drift_flag(drift_flag(a), a.rotation, a.sum, nullptr, bins);
        const int r = a.rotation;
        vector_ops.vec_add_floats(a.sum + r, s.data(), bins - r);
        vector_ops.vec_add_floats(a.sum, s.data() + (bins - r), r);
      }
    }
  }
};

}  // namespace

int main() {
  vector_ops_init();
  std::printf("deferred auto-drift search, microseconds per slice (%s kernels)\n", vector_kernel_set_name(vector_ops_active_set()));
  std::printf("%6s %6s %6s %12s %12s %8s\n", "paths", "bins", "block", "cache", "no cache", "ratio");
  for (int paths : {1000, 4096})
    for (int bins : {1024, 4096}) {
      search_setup s(paths, bins);
      const double cached = seconds_per_call([&] { s.cached_block(); }) / s.block;
      const double plain = seconds_per_call([&] { s.plain_block(); }) / s.block;
      std::printf("%6d %6d %6d %12.1f %12.1f %7.2fx\n", paths, bins, s.block, cached * 1e6, plain * 1e6,
                  plain / cached);
    }
  return 0;
}
