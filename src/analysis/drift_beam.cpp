/*
 * Keeps the per-mapping drift beams and their slice rings. Each ring holds a sliding window of
 * min_fill slices plus slices waiting to enter, and each of a beam's paths integrates that window
 * along one drift rate. A path's sum is stored rotated by path.rotation: drift_flag turns a
 * fractional rate into whole-bin steps per slice, and apply_drift_flag applies them by moving the
 * rotation and clearing the bin that enters. run_beam_paths moves pending slices through the
 * window in blocks, adding entering slices and subtracting leaving ones at the rotation each had
 * on entry (kept in rotation_history). It then raises the mapping's accumulator to the per-bin
 * maximum over the paths. The main-thread resets take each mapping's averaging ticket lock when
 * workers run.
 */
#include "analysis/drift_beam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "analysis/deferred_drift.h"
#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/measurements.h"
#include "analysis/shift_cache.h"
#include "dsp/vector_ops.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/pipeline.h"
#include "engine/window_functions.h"

// One beam per drift mapping, indexed by mapping number.
drift_beam drift_beams[drift_mapping_count];

// ---- slice rings ----

void clear_slice_ring(slice_ring& ring) { ring = slice_ring{}; }

// Both buffers are freed and the ring zeroed, so a second free finds null pointers.
void free_slice_ring(slice_ring& ring) {
  std::free(ring.slots);
  std::free(ring.shift_flags);
  ring = slice_ring{};
}

int alloc_slice_ring(slice_ring& ring, int min_fill, int capacity, int floats, int paths) {
  free_slice_ring(ring);
  // Earlier buffers are released first, so a failed call leaves an empty ring; min_fill may equal
  // capacity.
  if (capacity < min_fill || min_fill < 0 || floats <= 0 || paths < 0) return -1;
  // Sizes use at least one slot and must fit in 31 bits. Example: 40 slots of 4096 floats take 40
  // * 4096 * 4 = 655360 bytes.
  const auto slot_bytes = static_cast<unsigned long long>(std::max(capacity, 1)) * floats * sizeof(float);
  const auto flag_bytes = static_cast<unsigned long long>(paths) * std::max(capacity, 1);
  if (slot_bytes > 0x7fffffffULL || flag_bytes > 0x7fffffffULL) return -1;
  // calloc zeroes the buffer.
  ring.slots = static_cast<float*>(std::calloc(slot_bytes, 1));
  if (paths > 0) ring.shift_flags = static_cast<int8_t*>(std::calloc(flag_bytes, 1));
  if (!ring.slots || (paths > 0 && !ring.shift_flags)) {
    free_slice_ring(ring);
    return -1;
  }
  ring.min_fill = min_fill;
  ring.capacity = capacity;
  ring.floats_per_slice = floats;
  ring.path_count = paths;
  reset_slice_ring(ring);
  return 1;
}

void reset_slice_ring(slice_ring& ring) {
  ring.read = 0;
  // The ring starts holding min_fill zero slices, a full window of silence, so run_beam_paths
  // counts only later slices as pending.
  ring.fill = ring.min_fill;
  // This keeps write in range when min_fill fills the ring.
  ring.write = ring.min_fill >= ring.capacity ? 0 : ring.min_fill;
  if (ring.slots && ring.min_fill > 0)
    vector_ops.vec_zero_floats(ring.slots, ring.min_fill * ring.floats_per_slice);
  // Flag rows are cleared for every slot, not only the min_fill ones.
  if (ring.shift_flags && ring.min_fill > 0)
    vector_ops.vec_zero_bytes(reinterpret_cast<uint8_t*>(ring.shift_flags), ring.path_count * ring.capacity);
}

// ---- drift steps ----

int drift_flag(average_accumulator& path) {
  // fraction carries the part of a bin not yet stepped, and a whole step is taken once the carried
  // drift passes half a bin. Example at 0.3 bins per slice from fraction 0: 0.3, then 0.6 gives +1
  // and leaves -0.4, then -0.1, 0.2, 0.5 (not past 0.5), and 0.8 gives +1 and leaves -0.2.
  float h = path.drift_bins_per_slice + path.fraction;
  int flag = 0;
  // A zero rate takes the negative branch, where only a fraction already below -0.5 steps.
  if (path.drift_bins_per_slice > 0.0f) {
    if (h > 0.5f) {
      flag = 1;
      h -= 1.0f;
    }
  } else if (h < -0.5f) {
    flag = -1;
    h += 1.0f;
  }
  path.fraction = h;
  return flag;
}

void apply_drift_flag(int flag, int& rotation, float* sum, float* second, int n) {
  if (flag > 0) {
    // Natural bin i is at physical (rotation + i) mod n, so lowering the rotation moves every
    // bin's content up one natural bin; the cleared slot is the new natural bin 0.
    rotation = rotation == 0 ? n - 1 : rotation - 1;
    sum[rotation] = 0.0f;
    if (second) second[rotation] = 0.0f;
  } else if (flag < 0) {
    // Moving down, natural bin 0 is cleared first; then the rotation rises and that slot becomes
    // natural bin n - 1.
    sum[rotation] = 0.0f;
    if (second) second[rotation] = 0.0f;
    rotation = rotation + 1 == n ? 0 : rotation + 1;
  }
}

// ---- path windows ----

namespace {

// dst at physical (r + i) mod n op= src[i], as two contiguous runs.
template <typename Op>
void rotated_runs(float* dst, const float* src, int r, int n, Op op) {
  // Requires 0 <= r <= n; op is handed any run of length 0.
  op(dst + r, src, n - r);
  op(dst, src + (n - r), r);
}

void add_rotated(float* dst, const float* src, int r, int n) {
  rotated_runs(dst, src, r, n, [](float* d, const float* s, int len) {
    if (len > 0) vector_ops.vec_add_floats(d, s, len);
  });
}

// Raises target[i] to value[(r + i) mod n] where strictly greater.
template <bool Best>
void raise_target(const float* value, int r, int n, float* target, float* best, float rate) {
  // Two runs over the rotated values avoid a modulo per bin: physical r..n-1 maps to target
  // 0..n-r-1, and physical 0..r-1 maps to target n-r..n-1.
  const float* v = value + r;
  for (int i = 0; i < n - r; ++i) {
    if (v[i] > target[i]) {
      target[i] = v[i];
      if constexpr (Best) best[i] = rate;
    }
  }
  float* t = target + (n - r);
  for (int i = 0; i < r; ++i) {
    if (value[i] > t[i]) {
      t[i] = value[i];
      if constexpr (Best) best[n - r + i] = rate;
    }
  }
}

template <bool Best>
void path_window(average_accumulator& path, const float* entering, const float* leaving, int j, int n,
                 float* target, float* best) {
  const int r = path.rotation;
  // Entering slices go into both sums, but only sum loses the leaving ones, so second_sum holds
  // just what entered since the last restart.
  add_rotated(path.sum, entering, r, n);
  if (path.second_sum) add_rotated(path.second_sum, entering, r, n);
  // The leaving block is removed relative to j, the rotation recorded for it, and the drift sign
  // picks which run of positions still holds its bins.
  subtract_held(path.sum, leaving, j, r, n, path.drift_bins_per_slice >= 0.0f);
  if (target) raise_target<Best>(path.sum, r, n, target, best, path.drift_hz_per_s);
}

}  // namespace

void subtract_held(float* sum, const float* slice, int j, int r, int n, bool upward) {
  if (n <= 0) return;
  const vector_op_table& v = vector_ops;
  if (upward) {
    // Positions j .. r-1 (wrapping) hold slice bins 0 .. count-1.
    int count = ((r - j) % n + n) % n;
    // Example, upward with n 8, j 6, r 2: count is 4 and first is 2, so sum[6..8) loses
    // slice[0..2) and sum[0..2) loses slice[2..4). Equal j and r mean all n bins.
    if (count == 0) count = n;
    const int first = std::min(count, n - j);
    v.vec_subtract_floats(sum + j, slice, first);
    if (count > first) v.vec_subtract_floats(sum, slice + first, count - first);
  } else {
    // Positions r .. j-1 (wrapping) hold slice bins n-count .. n-1.
    int count = ((j - r) % n + n) % n;
    if (count == 0) count = n;
    // Downward, the held bins are the top count of the slice.
    const int b0 = n - count;
    const int first = std::min(count, n - r);
    v.vec_subtract_floats(sum + r, slice + b0, first);
    if (count > first) v.vec_subtract_floats(sum, slice + b0 + first, count - first);
  }
}

void integrate_path_window(average_accumulator& path, const float* entering, const float* leaving, int j,
                           int bins, float* target) {
  path_window<false>(path, entering, leaving, j, bins, target, nullptr);
}

void integrate_path_window_best(average_accumulator& path, const float* entering, const float* leaving, int j,
                                int bins, float* target, float* best_drift) {
  path_window<true>(path, entering, leaving, j, bins, target, best_drift);
}

// ---- the auto-drift beam ----

namespace {

struct cache_deleter {
  void operator()(shift_pattern_cache* c) const { free_shift_cache(c); }
};
// Each thread that integrates beams keeps its pair of scratch caches (more
// than a worker's stack holds) from first use to its end.
thread_local std::unique_ptr<shift_pattern_cache, cache_deleter> entering_cache, leaving_cache;

// Each missing cache is allocated on first use; false if either allocation failed, and the next
// call tries again.
bool beam_caches() {
  if (!entering_cache) entering_cache.reset(alloc_shift_cache());
  if (!leaving_cache) leaving_cache.reset(alloc_shift_cache());
  return entering_cache && leaving_cache;
}

// Raises target to the per-bin maximum of the paths' current sums (earlier
// path keeps ties).
void max_of_paths(drift_beam& b, average_accumulator& target, int bins, bool keep_best) {
  // Used when nothing is pending: the window is unchanged, so the target only needs the paths'
  // present sums.
  for (int p = 0; p < b.path_count; ++p) {
    average_accumulator& path = b.paths[p];
    if (keep_best)
      raise_target<true>(path.sum, path.rotation, bins, target.sum, target.best_drift, path.drift_hz_per_s);
    else
      raise_target<false>(path.sum, path.rotation, bins, target.sum, nullptr, 0.0f);
  }
}

void pop_slices(slice_ring& ring, int k) {
  ring.read = (ring.read + k) % ring.capacity;
  ring.fill -= k;
}

}  // namespace

// k pending slices (of d) enter every path while as many of the oldest leave.
void integrate_beam_block(drift_beam& b, int k, int d, int bins, average_accumulator& target, bool raise,
                          bool keep_best) {
  slice_ring& ring = b.ring;
  const int cap = ring.capacity;
  // These arrays hold shift_cache_max_slices entries, so k must lie between 1 and that bound, as
  // run_beam_paths keeps it.
  int enter_slot[shift_cache_max_slices], leave_slot[shift_cache_max_slices];
  const float* enter[shift_cache_max_slices];
  const float* leave[shift_cache_max_slices];
  for (int i = 0; i < k; ++i) {
    // The k entering slots are the oldest of the d pending slices, which sit just before write;
    // the leaving slots are the k oldest in the ring. Example: capacity 40, write 3 and d 5 put
    // the first entering slot at 38.
    enter_slot[i] = ((ring.write - d + i) % cap + cap) % cap;
    leave_slot[i] = (ring.read + i) % cap;
    enter[i] = ring_slot(ring, enter_slot[i]);
    leave[i] = ring_slot(ring, leave_slot[i]);
  }
  for (int p = 0; p < b.path_count; ++p) {
    int8_t* flags = ring_flags(ring, p);
    // Flags are drawn once per entering slot and kept in the ring by slot.
    for (int i = 0; i < k; ++i) flags[enter_slot[i]] = static_cast<int8_t>(drift_flag(b.paths[p]));
  }
  shift_pattern_cache& ec = *entering_cache;
  shift_pattern_cache& lc = *leaving_cache;
  reset_shift_cache(ec, k, bins);
  reset_shift_cache(lc, k, bins);
  float* best = keep_best ? target.best_drift : nullptr;
  for (int p = 0; p < b.path_count; ++p) {
    average_accumulator& path = b.paths[p];
    const float* e = shift_pattern_sum(ec, k, ring, p, enter_slot, enter, bins);
    const float* l = shift_pattern_sum(lc, k, ring, p, leave_slot, leave, bins);
    const int8_t* flags = ring_flags(ring, p);
    int* history = path.rotation_history;
    // j is read before the loop below overwrites the history: it is the rotation stored for the
    // last leaving slot.
    const int j = history[leave_slot[k - 1]];
    int rot = path.rotation;
    for (int i = 0; i < k; ++i) {
      apply_drift_flag(flags[enter_slot[i]], rot, path.sum, path.second_sum, bins);
      history[enter_slot[i]] = rot;
      history[leave_slot[i]] = rot;
    }
    path.rotation = rot;
    // The paths lift the target only when raise is set.
    float* t = raise ? target.sum : nullptr;
    if (best)
      integrate_path_window_best(path, e, l, std::clamp(j, 0, bins - 1), bins, t, best);
    else
      integrate_path_window(path, e, l, std::clamp(j, 0, bins - 1), bins, t);
  }
  pop_slices(ring, k);
}

void run_beam_paths(average_accumulator& acc, int mapping, int bins) {
  if (mapping < 0 || mapping >= drift_mapping_count || !acc.sum) return;
  drift_beam& b = drift_beams[mapping];
  slice_ring& ring = b.ring;
  if (!ring.slots || ring.capacity <= 0) return;
  // bins is capped by the slot width and the accumulator size.
  bins = std::min({bins, ring.floats_per_slice, accumulator_entries});
  if (bins <= 0) return;
  // The accumulator is rebuilt on each run: zeroed in natural order, then raised by the paths.
  vector_ops.vec_zero_floats(acc.sum, bins);
  acc.rotation = 0;
  const int w = ring.min_fill;
  // d counts the slices queued beyond the window of min_fill, at most beam_pending_slices + 1 per
  // run.
  int d = std::clamp(ring.fill - w, 0, beam_pending_slices + 1);
  const bool keep_best = measure_requests.drift_beam && acc.best_drift;
  const bool paths = b.paths && b.path_count > 0 && ring.shift_flags && ring.path_count >= b.path_count;
  if (!paths || !beam_caches()) {
    if (paths) std::fprintf(stderr, "drift beam: out of memory for the shift-pattern caches\n");
    pop_slices(ring, d);  // nothing to integrate into: the window moves on
    return;
  }
  if (d == 0) {
    max_of_paths(b, acc, bins, keep_best);
    return;
  }
  // restart_countdown carries across runs: it is the number of slices left before the sums are
  // reset from the second sums.
  int c = acc.restart_countdown;
  while (d > 0) {
    if (c <= 0) {
      // Restart every window from the second sums so subtraction errors
      // never accumulate.
      for (int p = 0; p < b.path_count; ++p) {
        average_accumulator& path = b.paths[p];
        vector_ops.vec_copy_floats(path.second_sum, path.sum, bins);
        vector_ops.vec_zero_floats(path.second_sum, bins);
      }
      // After a restart a full window of w slices enters before the next one, with at least 1 so
      // the loop progresses.
      c = std::max(w, 1);
    }
    // Example: w 10, c 3, d 5 and a bound of 8 run a block of 3, restart with c 10, then run a
    // block of 2 that raises the target; 8 is carried.
    const int k = std::min({c, d, shift_cache_max_slices});
    // Only the last block's sums are the window's: the target takes those.
    integrate_beam_block(b, k, d, bins, acc, d == k, keep_best);
    d -= k;
    c -= k;
  }
  acc.restart_countdown = c;
}

void queue_beam_slice(const float* spectrum, int first, int last, average_accumulator& acc, int mapping,
                      int equalize) {
  if (mapping < 0 || mapping >= drift_mapping_count || !spectrum) return;
  slice_ring& ring = drift_beams[mapping].ring;
  const int n = last - first;
  if (!ring.slots || n <= 0 || first < 0 || n > ring.floats_per_slice || ring.capacity <= 0) return;
  // A full ring is drained by running the paths before the new slice goes in.
  if (ring.fill >= ring.capacity) run_beam_paths(acc, mapping, n);
  if (ring.fill >= ring.capacity) {
    std::fprintf(stderr, "deferred auto fifo full c=%d\n", mapping);
    return;
  }
  float* dst = ring_slot(ring, ring.write);
  const float* gain = equalize ? equalization_state.equalization_gain_table : nullptr;
  // Only bins first..last-1 are kept, stored from slot bin 0; the gain table is indexed like the
  // spectrum.
  if (gain)
    vector_ops.vec_mul_floats3(dst, spectrum + first, gain + first, n);
  else
    vector_ops.vec_copy_floats(spectrum + first, dst, n);
  ring.write = ring.write + 1 == ring.capacity ? 0 : ring.write + 1;
  ++ring.fill;
  acc.rotation = -1;
  bump_accumulator_count(acc);
}

// ---- main-thread resets ----

namespace {

bool beam_mapping(int m) {
  // A mapping takes part only when it is enabled, active and has a ring.
  return m < drift_mapping_count && m < input_mapping_count && input_mappings[m].enabled &&
         input_mappings[m].active && drift_beams[m].ring.slots;
}

// Holds a mapping's averaging ticket lock while f runs (when workers exist).
template <typename F>
void under_averaging_lock(int m, F f) {
  if (dsp_threads_running() > 0 && m < pipeline_mapping_count) {
    ticket_lock& lock = mapping_locks[m].averaging;
    // Taking a ticket and waiting for it orders this reset among the workers' turns on the
    // mapping; average_end_turn passes the turn on.
    const unsigned ticket = take_ticket(lock);
    wait_ticket(lock, ticket);
    f();
    average_end_turn(lock, ticket);
  } else {
    f();
  }
}

// slice_ratio: the optimum slide over the slide the paths' slices really
// have, since the maximum drift rate is stated per optimum slide.
void init_path_rates(average_accumulator* paths, int count, float step, int bins, int with_second, float slice_ratio) {
  const float limiter = drift_settings.limiter;
  // Rates run up from -limiter by step, in bins per slice, and scale maps them to Hz/s so that
  // limiter maps to max_drift_rate times slice_ratio. Example: limiter 2, step 0.5 and 9 paths
  // give -2..2; with max_drift_rate 4 and ratio 1 that is -4..4 Hz/s. A limiter of 0 gives scale
  // 0.
  const float scale = limiter != 0.0f ? drift_settings.max_drift_rate / limiter * slice_ratio : 0.0f;
  float rate = -limiter;
  for (int j = 0; j < count; ++j) {
    average_accumulator& p = paths[j];
    p.auto_drift = 0;
    p.no_drift = 0;
    p.equalized = 0;
    p.fraction = 0.0f;
    p.rotation = 0;
    p.restart_countdown = 0;
    p.count = 0;
    if (p.sum && bins > 0) vector_ops.vec_zero_floats(p.sum, bins);
    // Only beams have second sums to clear.
    if (with_second && p.second_sum && bins > 0) vector_ops.vec_zero_floats(p.second_sum, bins);
    p.drift_bins_per_slice = rate;
    p.drift_hz_per_s = rate * scale;
    rate += step;  // single precision, step by step
  }
}

}  // namespace

void init_drift_paths(int mapping) {
  if (mapping == -1) {
    // -1 selects the deferred auto-drift path set, whose block size follows its path count.
    init_path_rates(drift_settings.auto_paths, drift_settings.auto_paths ? drift_settings.auto_path_count : 0,
                    drift_settings.auto_path_step, drift_settings.auto_drift_queue.floats_per_slice, 0, 1.0f);
    set_deferred_block_size(drift_settings.auto_path_count);
    return;
  }
  if (mapping < 0 || mapping >= drift_mapping_count) return;
  drift_beam& b = drift_beams[mapping];
  // The beam takes one slice per drift slide, which is shorter than the
  // optimum slide when the slide size is.
  const int optimum = overlap_slide > 0 ? overlap_slide : std::max(geometry.slide_size, 1);
  const float ratio = static_cast<float>(optimum) / static_cast<float>(std::max(drift_settings.drift_slide_size, 1));
  init_path_rates(b.paths, b.paths ? b.path_count : 0, drift_settings.beam_path_step, b.ring.floats_per_slice, 1, ratio);
}

void reset_beam(int empty_ring, int reinit_auto) {
  // With beam_width 1 or less no beam is touched.
  if (drift_settings.beam_width > 1) {
    for (int m = 0; m < drift_mapping_count; ++m) {
      if (!beam_mapping(m)) continue;
      under_averaging_lock(m, [&] {
        drift_beam& b = drift_beams[m];
        if (empty_ring) reset_slice_ring(b.ring);
        reset_accumulator(b.accumulator, 0, 1);
        init_drift_paths(m);
      });
    }
  }
  if (reinit_auto) {
    // The pipeline is drained before the auto paths are reset and the deferred search is
    // cancelled.
    drain_pipeline();
    init_drift_paths(-1);
    cancel_deferred_drift();
  }
}

void set_drift_origin(float slice) {
  auto origin = [slice](average_accumulator& a) {
    const float x = slice * a.drift_bins_per_slice;
    // fraction becomes the offset of slice * rate from its nearest whole bin, so steps fall as if
    // drift began at that slice. Example: slice 5 at 0.3 bins per slice gives 1.5, which rint
    // rounds to 2, so fraction is -0.5.
    a.fraction = x - std::rint(x);
  };
  for (int m = 0; m < drift_mapping_count; ++m) {
    if (!beam_mapping(m)) continue;
    under_averaging_lock(m, [&] {
      drift_beam& b = drift_beams[m];
      origin(b.accumulator);
      // An auto-drift accumulator restarts its window count at min_fill.
      if (b.accumulator.auto_drift) b.accumulator.restart_countdown = b.ring.min_fill;
      for (int p = 0; b.paths && p < b.path_count; ++p) origin(b.paths[p]);
    });
  }
}
