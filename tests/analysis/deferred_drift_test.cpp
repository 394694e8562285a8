// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/average.h"
#include "analysis/deferred_drift.h"
#include "analysis/drift_integrator.h"
#include "engine/geometry.h"
#include "dsp/vector_ops.h"
#include "engine/engine_hooks.h"
#include "support/drift_reference.h"

namespace {

const bool kernels_chosen = (vector_ops_init(), true);

// The auto-drift path set, its queue and cache, and a target bank.
struct deferred_fixture {
  int n, paths;
  std::vector<float> sums, target_sum, target_best;
  std::vector<average_accumulator> path_accs;
  average_accumulator target;
  deferred_fixture(int bins, int path_count, float step) : n(bins), paths(path_count) {
    // 16 lines per batch: 256 paths per step, whatever an earlier test left.
    geometry.line_batch = 16;
    reset_deferred_drift();
    EXPECT_EQ(alloc_slice_ring(drift_settings.auto_drift_queue, 0, auto_drift_queue_slots, bins, path_count), 1);
    sums.assign(static_cast<size_t>(path_count) * bins, 0.0f);
    path_accs.assign(path_count, average_accumulator{});
    for (int p = 0; p < path_count; ++p)
      init_accumulator(path_accs[p], sums.data() + static_cast<size_t>(p) * bins, nullptr, nullptr);
    drift_settings.auto_paths = path_accs.data();
    drift_settings.auto_path_count = path_count;
    drift_settings.auto_path_step = step;
    drift_settings.limiter = 1.0f;
    drift_settings.max_drift_rate = 100.0f;
    EXPECT_EQ(alloc_deferred_cache(), 1);
    init_drift_paths(-1);
    target_sum.assign(bins, 0.0f);
    target_best.assign(bins, -1e9f);
    init_accumulator(target, target_sum.data(), nullptr, target_best.data());
    target.auto_drift = 1;
    target.no_drift = 0;
  }
  ~deferred_fixture() {
    free_deferred_cache();
    free_slice_ring(drift_settings.auto_drift_queue);
    drift_settings = drift_settings_record{};
    reset_deferred_drift();
    engine_hooks = engine_hooks_record{};
  }
  slice_ring& queue() { return drift_settings.auto_drift_queue; }
  void run_idle() {
    while (deferred_drift_work_proc() == 0) {
    }
  }
};

// Per-bin maximum over the paths' unbounded sums, and the first path that
// reaches it.
struct path_maxima {
  std::vector<double> top, second;
  std::vector<int> winner;
};
path_maxima maxima(const std::vector<brute_window>& refs, int n) {
  path_maxima m{std::vector<double>(n, -1.0), std::vector<double>(n, -1.0), std::vector<int>(n, -1)};
  for (int i = 0; i < n; ++i)
    for (size_t p = 0; p < refs.size(); ++p) {
      const double v = refs[p].at(i);
      if (v > m.top[i]) {
        m.second[i] = m.top[i];
        m.top[i] = v;
        m.winner[i] = static_cast<int>(p);
      } else if (v > m.second[i]) {
        m.second[i] = v;
      }
    }
  return m;
}

}  // namespace

TEST(deferred_drift, block_size_by_path_count) {
  const int table[][2] = {{0, 3}, {3, 3}, {10, 3}, {100, 3}, {256, 5}, {1000, 8}, {4096, 11}, {10000, 12}};
  for (const auto& r : table) EXPECT_EQ(deferred_block_size_for(r[0]), r[1]) << r[0];
}

// Slices queued in any rhythm, idle steps now and then, a render on the way
// and the completion at the end: the bank is the per-bin maximum over every
// path summed slice by slice, the rate of the first path reaching it.
TEST(deferred_drift, render_and_completion_match_the_paths_summed_one_by_one) {
  const int n = 64, paths = 33;  // block size 3
  deferred_fixture f(n, paths, 2.0f / 32);
  std::vector<brute_window> refs;
  for (int p = 0; p < paths; ++p) refs.emplace_back(n, 0, f.path_accs[p].drift_bins_per_slice);
  std::mt19937 rng(5);
  average_accumulator tone;
  tone.drift_bins_per_slice = -0.25f;
  int bin = 55;  // never reaches an edge
  // Checked when the queue is empty: every slice has been taken.
  auto check = [&](const char* when) {
    ASSERT_EQ(f.queue().fill, 0) << when;
    const path_maxima m = maxima(refs, n);
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(f.target_sum[i], m.top[i], 1e-5 * std::max(m.top[i], 1.0)) << when << " bin " << i;
      if (m.top[i] - m.second[i] > 1e-5 * std::max(m.top[i], 1.0)) {
        ASSERT_EQ(f.target_best[i], f.path_accs[m.winner[i]].drift_hz_per_s) << when << " bin " << i;
      }
    }
  };
  for (int t = 1; t <= 150; ++t) {
    std::vector<float> s = random_slice(rng, n);
    bin += drift_flag(tone);
    s[bin] += 30.0f;
    queue_deferred_slice(s.data(), n, f.target, 0);
    for (auto& r : refs) r.add(s);
    if (t % 7 == 0) f.run_idle();
    if (t == 90) {
      // Drain what can be taken, then render: the next block rebuilds.
      f.run_idle();
      request_deferred_render();
      EXPECT_EQ(deferred_drift_complete(), 1);
      for (int k = 0; k < 3; ++k) queue_deferred_slice(s.data(), n, f.target, 0);
      for (auto& r : refs)
        for (int k = 0; k < 3; ++k) r.add(s);
      f.run_idle();
      EXPECT_EQ(deferred_drift_complete(), 1);
      EXPECT_EQ(f.target.rotation, -1);
      check("render");
    }
  }
  complete_deferred_drift();
  EXPECT_EQ(deferred_drift_complete(), 1);
  EXPECT_EQ(f.queue().fill, 0);
  EXPECT_EQ(f.target.count, 153u);
  check("complete");
}

// Ties: the deferred search keeps the earlier path, the merge the later.
TEST(deferred_drift, ties_earlier_in_the_search_later_in_the_merge) {
  const int n = 8;
  deferred_fixture f(n, 3, 0.0f);  // three paths of one rate
  for (int p = 0; p < 3; ++p) f.path_accs[p].drift_hz_per_s = 5.0f * (p + 1);
  std::mt19937 rng(3);
  for (int t = 0; t < 4; ++t) {
    const std::vector<float> s = random_slice(rng, n);
    queue_deferred_slice(s.data(), n, f.target, 0);
  }
  complete_deferred_drift();  // slices pending: a render block
  for (int i = 0; i < n; ++i) EXPECT_EQ(f.target_best[i], 5.0f);
  complete_deferred_drift();  // nothing pending, but no target any more
  average_accumulator merged = f.target;
  std::vector<float> s(n), best(n);
  merged.sum = s.data();
  merged.best_drift = best.data();
  merge_paths_max(f.path_accs.data(), 3, merged, n, 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(best[i], 15.0f);
    EXPECT_EQ(s[i], f.target_sum[i]);
  }
  EXPECT_EQ(merged.rotation, 0);
}

// A full queue finishes the block in progress and takes the slice; only
// when that cannot free a slot is the slice dropped with the message.
TEST(deferred_drift, full_queue_completes_the_block_in_progress) {
  const int n = 16, paths = 300;  // block 5; 256 paths per step
  deferred_fixture f(n, paths, 2.0f / 299);
  std::vector<float> s(n, 1.0f);
  for (int t = 0; t < 11; ++t) queue_deferred_slice(s.data(), n, f.target, 0);
  ASSERT_EQ(deferred_drift_step(f.queue(), &f.target, 0), 1);
  EXPECT_EQ(deferred_drift_state.resume, 256);
  while (f.queue().fill < auto_drift_queue_slots) queue_deferred_slice(s.data(), n, f.target, 0);
  testing::internal::CaptureStderr();
  queue_deferred_slice(s.data(), n, f.target, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(deferred_drift_state.resume, -1);
  EXPECT_EQ(f.queue().fill, auto_drift_queue_slots - 5 + 1);
  while (f.queue().fill < auto_drift_queue_slots) queue_deferred_slice(s.data(), n, f.target, 0);
  // No cache: the forced step cannot run, the slice is dropped.
  shift_pattern_cache* cache = deferred_drift_state.cache;
  deferred_drift_state.cache = nullptr;
  testing::internal::CaptureStderr();
  queue_deferred_slice(s.data(), n, f.target, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "deferred auto fifo full average\n");
  EXPECT_EQ(f.queue().fill, auto_drift_queue_slots);
  deferred_drift_state.cache = cache;
}

// A render asked for while a block runs takes effect at the next block.
TEST(deferred_drift, render_request_waits_for_the_next_block) {
  const int n = 16, paths = 300;
  deferred_fixture f(n, paths, 2.0f / 299);
  std::fill(f.target_sum.begin(), f.target_sum.end(), 123.0f);
  std::vector<float> s(n, 2.0f);
  for (int t = 0; t < 10; ++t) queue_deferred_slice(s.data(), n, f.target, 0);
  ASSERT_EQ(deferred_drift_step(f.queue(), &f.target, 0), 1);  // block 1 begins
  request_deferred_render();
  ASSERT_EQ(deferred_drift_step(f.queue(), &f.target, 0), 1);  // block 1 ends
  EXPECT_EQ(deferred_drift_state.resume, -1);
  EXPECT_EQ(f.target_sum[3], 123.0f);
  EXPECT_EQ(deferred_drift_complete(), 1);
  ASSERT_EQ(deferred_drift_step(f.queue(), &f.target, 0), 1);  // block 2 tracks
  EXPECT_EQ(deferred_drift_complete(), 0);
  ASSERT_EQ(deferred_drift_step(f.queue(), &f.target, 0), 1);
  EXPECT_EQ(deferred_drift_complete(), 1);
  EXPECT_EQ(f.target.count, 10u);
  // Ten slices of 2.0 along the rate-0 path: 20 in every bin.
  for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(f.target_sum[i], 20.0f) << i;
}

// Freeing the path set's cache removes the work procedure first, so an
// event pump during teardown never runs it on freed memory.
TEST(deferred_drift, freeing_cancels_the_work_procedure) {
  static std::vector<unsigned long> removed;
  static int (*registered)() = nullptr;
  removed.clear();
  deferred_fixture f(16, 10, 0.2f);
  engine_hooks.add_idle_work = [](int (*step)()) {
    registered = step;
    return 77ul;
  };
  engine_hooks.remove_idle_work = [](unsigned long id) { removed.push_back(id); };
  std::vector<float> s(16, 1.0f);
  for (int t = 0; t < 3; ++t) queue_deferred_slice(s.data(), 16, f.target, 0);
  EXPECT_EQ(deferred_drift_state.work_proc, 77ul);
  ASSERT_NE(registered, nullptr);
  free_deferred_cache();
  EXPECT_EQ(removed, std::vector<unsigned long>{77ul});
  EXPECT_EQ(deferred_drift_state.work_proc, 0ul);
  EXPECT_EQ(deferred_drift_state.target, nullptr);
  EXPECT_EQ(deferred_drift_state.cache, nullptr);
  // Run anyway (as a stale pump might): nothing to do, it removes itself.
  EXPECT_EQ(registered(), 1);
}

// A worker's forced step never writes the target's sums, which the main
// thread may be reading once complete is 1: a render asked for waits for a
// block the main thread runs, and a render block in progress is handed back.
TEST(deferred_drift, workers_never_rebuild_the_target) {
  const int n = 16, paths = 300;  // block 5, 256 paths per step
  deferred_fixture f(n, paths, 2.0f / 299);
  std::fill(f.target_sum.begin(), f.target_sum.end(), 123.0f);
  std::vector<float> s(n, 2.0f);
  for (int t = 0; t < 15; ++t) queue_deferred_slice(s.data(), n, f.target, 0);
  request_deferred_render();
  ASSERT_EQ(deferred_drift_step(f.queue(), &f.target, 1, 1), 1);  // forced, from a worker
  EXPECT_EQ(f.target_sum[0], 123.0f);
  EXPECT_EQ(deferred_drift_complete(), 1);
  // The main thread starts the render block; a worker finishes it.
  ASSERT_EQ(deferred_drift_step(f.queue(), &f.target, 0), 1);
  EXPECT_EQ(deferred_drift_complete(), 0);
  ASSERT_EQ(deferred_drift_step(f.queue(), &f.target, 1, 1), 1);
  EXPECT_EQ(deferred_drift_complete(), 0);
  EXPECT_EQ(f.target.count, 0u);
  // The next block the main thread runs renders everything so far.
  ASSERT_EQ(deferred_drift_step(f.queue(), &f.target, 1), 1);
  EXPECT_EQ(deferred_drift_complete(), 1);
  EXPECT_EQ(f.target.count, 15u);
  for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(f.target_sum[i], 30.0f) << i;
}

// A stream that stops short of a whole block: a picture asked for does not
// wait for slices that never come. The work procedure, out of whole blocks,
// rebuilds the target from every slice searched and the views hear of it;
// the slices short of a block wait for more.
TEST(deferred_drift, picture_asked_for_after_the_stream_stopped) {
  static int registrations = 0;
  registrations = 0;
  const int n = 16, paths = 300;  // block 5
  deferred_fixture f(n, paths, 2.0f / 299);
  engine_hooks.add_idle_work = [](int (*)()) { return static_cast<unsigned long>(++registrations); };
  std::fill(f.target_sum.begin(), f.target_sum.end(), 123.0f);
  average_view_request = {};
  std::vector<float> s(n, 2.0f);
  for (int t = 0; t < 12; ++t) queue_deferred_slice(s.data(), n, f.target, 0);
  f.run_idle();  // two blocks, no picture wanted
  EXPECT_EQ(f.queue().fill, 2);
  EXPECT_EQ(f.target.count, 0u);
  EXPECT_EQ(f.target_sum[3], 123.0f);
  EXPECT_EQ(average_view_request.searched, 0);
  const int before = registrations;
  request_deferred_render();
  EXPECT_EQ(registrations, before + 1);
  f.run_idle();
  EXPECT_EQ(deferred_drift_complete(), 1);
  EXPECT_EQ(f.target.count, 10u);
  // Ten slices of 2.0 along the rate-0 path: 20 in every bin.
  for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(f.target_sum[i], 20.0f) << i;
  EXPECT_EQ(average_view_request.searched, 1);
  EXPECT_EQ(f.queue().fill, 2);
  // Nothing searched since: a new request leaves the work procedure out.
  average_view_request = {};
  request_deferred_render();
  EXPECT_EQ(registrations, before + 1);
  f.run_idle();
  EXPECT_EQ(average_view_request.searched, 0);
  EXPECT_EQ(f.target.count, 10u);
}

