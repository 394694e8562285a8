/*
 * Runs the deferred auto-drift search. queue_deferred_slice copies each spectrum into the
 * auto-drift queue under average_mutex, and an idle work procedure on the main thread takes the
 * queue in blocks of up to block_size slices, adding each block to every path in steps of
 * paths_per_step paths. The shared deferred_drift_state carries the block in progress between
 * calls (resume is the next path, -1 for none), the slices not yet counted into a picture
 * (pending) and the render request. A block started with a render requested zeroes the target, and
 * each path raises it as the block reaches that path; once out of whole blocks, the picture is
 * rebuilt from the paths directly. Workers never register the work procedure themselves: they set
 * work_wanted, and poll_deferred_drift registers it on the main thread.
 */
#include "analysis/deferred_drift.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "analysis/drift_integrator.h"
#include "analysis/equalization.h"
#include "analysis/shift_cache.h"
#include "dsp/vector_ops.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/pipeline.h"

deferred_drift_state_record deferred_drift_state;

namespace {

// Short alias: every function here reads and writes this one shared record.
deferred_drift_state_record& st = deferred_drift_state;

// average_mutex is taken only when worker threads exist.
std::unique_lock<std::mutex> hold_average_mutex() {
  // An empty unique_lock owns no mutex, so its destructor unlocks nothing; otherwise the mutex is
  // released when the returned lock goes out of scope.
  if (dsp_threads_running() > 0) return std::unique_lock<std::mutex>(average_mutex);
  return std::unique_lock<std::mutex>();
}

// Decay without paste: blocks are blended into the sums with the queued weight instead of added,
// and a picture counts as a single slice.
bool decay_blend() { return average_destination.decay && !average_destination.paste; }

// Bins per slice are the queue's slot width, capped at the accumulator size.
int queue_bins(const slice_ring& q) { return std::min(q.floats_per_slice, accumulator_entries); }

// Path sums are stored rotated: natural bin i lives at physical (rotation + i) mod n. So the
// block's first n - r bins go to sum[r..n) and the rest wrap to sum[0..r). Example: n 8, r 3 puts
// block[0..5) at sum[3..8) and block[5..8) at sum[0..3).
void add_block(average_accumulator& path, const float* block, int n, bool blend, float w) {
  const int r = path.rotation;
  const vector_op_table& v = vector_ops;
  if (blend) {
    if (n - r > 0) v.vec_blend(path.sum + r, block, n - r, w);
    if (r > 0) v.vec_blend(path.sum, block + (n - r), r, w);
  } else {
    if (n - r > 0) v.vec_add_floats(path.sum + r, block, n - r);
    if (r > 0) v.vec_add_floats(path.sum, block + (n - r), r);
  }
}

// Target bins (natural order) strictly below the path's take its value.
void raise_strict(const average_accumulator& path, average_accumulator& target, int n) {
  const int r = path.rotation;
  float* t = target.sum;
  float* best = target.best_drift;
  const float rate = path.drift_hz_per_s;
  for (int i = 0; i < n; ++i) {
    // Physical index of natural bin i, which is (r + i) mod n computed without a division.
    const int k = i < n - r ? r + i : r + i - n;
    // The comparison is strict, so on ties the earlier path keeps the bin and its rate.
    if (path.sum[k] > t[i]) {
      t[i] = path.sum[k];
      if (best) best[i] = rate;
    }
  }
}

// The rates of the first and the last path bound those the paths write.
void searched_by_paths(const average_accumulator* paths, int count, average_accumulator& target) {
  // With no paths both ends are 0, so the searched range collapses to [0, 0].
  const float a = paths && count > 0 ? paths[0].drift_hz_per_s : 0.0f;
  const float b = paths && count > 0 ? paths[count - 1].drift_hz_per_s : 0.0f;
  target.searched_low = std::min(a, b);
  target.searched_high = std::max(a, b);
}

// The scores of the first and the last path, the limits the readout
// marks; slices: how many the paths have taken.
void limit_scores_from_paths(const average_accumulator* paths, int count, average_accumulator& target, int bins,
                             uint32_t slices) {
  // Only targets with both limit rows get limit scores.
  if (!target.limit_high || !target.limit_low || bins <= 0) return;
  if (!paths || count < 2) {
    // Fewer than two paths have no distinct low and high end, so set_limit_scores gets no rows.
    set_limit_scores(target, nullptr, nullptr, bins, 0.0f);
    return;
  }
  const average_accumulator& low = paths[0];
  const average_accumulator& high = paths[count - 1];
  const int rl = std::clamp(low.rotation, 0, bins - 1), rh = std::clamp(high.rotation, 0, bins - 1);
  for (int i = 0; i < bins; ++i) {
    // Each limit row is an end path's sums in natural order, but only for an end whose rate lies
    // on its side of zero; otherwise the row is zero.
    target.limit_high[i] = high.drift_hz_per_s > 0.0f ? high.sum[i < bins - rh ? rh + i : rh + i - bins] : 0.0f;
    target.limit_low[i] = low.drift_hz_per_s < 0.0f ? low.sum[i < bins - rl ? rl + i : rl + i - bins] : 0.0f;
  }
  // This is the Hz/s per bin/slice of the highest path, and limit_reach is (slices - 1) over its
  // magnitude. Example: 2 Hz/s at 0.5 bins per slice gives 4, and 9 slices give a reach of 8 / 4 =
  // 2. A zero ratio gives 0.
  const float hz_per_bin_slice =
      high.drift_bins_per_slice != 0.0f ? high.drift_hz_per_s / high.drift_bins_per_slice : 0.0f;
  target.limit_reach =
      hz_per_bin_slice != 0.0f ? static_cast<float>(slices > 0 ? slices - 1 : 0) / std::fabs(hz_per_bin_slice) : 0.0f;
}

bool start_deferred_block(slice_ring& q, average_accumulator& target, int from_worker) {
  // The block takes what is queued, up to deferred_block_max and block_size; a partial queue still
  // gives a block.
  const int n = std::min({q.fill, deferred_block_max, st.block_size});
  if (n <= 0 || q.capacity <= 0) return false;
  const int bins = queue_bins(q);
  // Paths per idle step scale with geometry.line_batch, with at least 16.
  st.paths_per_step = 16 * std::max(1, geometry.line_batch);
  reset_shift_cache(*st.cache, n, bins);
  for (int i = 0; i < n; ++i) {
    // Block slice i is the ring slot i places after read, wrapping. slot_index numbers the block's
    // slices 0..n-1 for the shift cache.
    st.slice[i] = ring_slot(q, (q.read + i) % q.capacity);
    st.slot_index[i] = i;
  }
  const int paths = std::min(drift_settings.auto_path_count, q.path_count);
  for (int p = 0; p < paths; ++p) {
    int8_t* flags = ring_flags(q, p);
    // Each path's flag row is indexed by block position. drift_flag advances the path's fraction
    // once per call, so the flags are made exactly once per block, before any path integrates it.
    for (int i = 0; i < n; ++i) flags[i] = static_cast<int8_t>(drift_flag(drift_settings.auto_paths[p]));
  }
  st.block_slices = n;
  st.tracking = 0;
  // A worker never rebuilds the target: the main thread may be reading it.
  if (st.render_request && !from_worker) {
    st.render_request = 0;
    // While tracking, every path raises the freshly zeroed target as it takes this block, so the
    // target is the per-bin maximum when the last path is done.
    st.tracking = 1;
    st.complete.store(0, std::memory_order_relaxed);
    vector_ops.vec_zero_floats(target.sum, bins);
    target.rotation = 0;
    searched_by_paths(drift_settings.auto_paths, paths, target);
  }
  st.resume = 0;
  return true;
}

// The target holds a new picture, `added` slices more counted in.
void picture_made(average_accumulator& target, uint32_t added) {
  // Under decay blending a picture counts as one slice.
  target.count = decay_blend() ? 1 : target.count + added;
  target.rotation = -1;
  st.pending = 0;
  st.render_request = 0;
  st.complete.store(1, std::memory_order_relaxed);
  // rendered lets the work procedure announce the picture once, outside the mutex.
  st.rendered = 1;
  average_invalidate_curve(average_destination.bank);
}

void finish_deferred_block(slice_ring& q, average_accumulator& target) {
  const int n = st.block_slices;
  // The block's slices are popped only now, because start_deferred_block's slice pointers point
  // into these ring slots until the last path is done.
  q.read = (q.read + n) % q.capacity;
  q.fill -= n;
  // pending grows by the block but never past what the target's count may still take; with the
  // count at the limit, room is 0 and pending stays 0. The 64-bit sum keeps pending + n from
  // wrapping.
  const uint32_t room = target.count < accumulator_count_limit ? accumulator_count_limit - target.count : 0;
  st.pending = std::min<uint64_t>(static_cast<uint64_t>(st.pending) + n, room);
  if (st.tracking) {
    picture_made(target, st.pending);
    st.tracking = 0;
    // Limit scores come after picture_made, so the reach sees the count that includes this block.
    limit_scores_from_paths(drift_settings.auto_paths, std::min(drift_settings.auto_path_count, q.path_count), target,
                            queue_bins(q), target.count);
  }
  // -1 means no block is in progress, so the next step starts one.
  st.resume = -1;
  st.block_slices = 0;
}

// The target rebuilt from the paths as they stand: the slices searched
// since the last picture counted in.
void render_from_paths(slice_ring& q, average_accumulator& target) {
  const int paths = std::min(drift_settings.auto_path_count, q.path_count);
  // The paths already hold every slice of the finished blocks, so the per-bin maximum over them is
  // the picture those slices make.
  merge_paths_max(drift_settings.auto_paths, paths, target, queue_bins(q), 1);
  const uint32_t room = target.count < accumulator_count_limit ? accumulator_count_limit - target.count : 0;
  picture_made(target, std::min(st.pending, room));
}

void register_work_proc() {
  // The procedure is registered at most once; work_proc is cleared when it removes itself or is
  // cancelled.
  if (st.work_proc != 0) return;
  st.resume = -1;
  st.work_proc = engine_hooks.add_idle_work(deferred_drift_work_proc);
}

}  // namespace

int deferred_block_size_for(int paths) {
  // Example: 1024 paths give rint(15 - 7.25) = 8; 64 paths give 2, raised to 3; 16384 paths give
  // 14, cut to 12.
  if (paths <= 0) return 3;
  const double b = std::rint(1.5 * std::log2(static_cast<double>(paths)) - 7.25);
  return static_cast<int>(std::clamp(b, 3.0, 12.0));
}

void set_deferred_block_size(int paths) { st.block_size = deferred_block_size_for(paths); }

int deferred_drift_step(slice_ring& q, average_accumulator* target, int force, int from_worker) {
  const int paths = std::min(drift_settings.auto_path_count, q.path_count);
  // Returns 0 and does nothing without a path set, queue slots, cache or target sums.
  if (!drift_settings.auto_paths || paths <= 0 || !q.slots || !st.cache || !target || !target->sum) return 0;
  // A step either resumes the block in progress at path resume or starts a new one; an empty queue
  // starts none.
  if (st.resume < 0 && !start_deferred_block(q, *target, from_worker)) return 0;
  if (from_worker && st.tracking) {
    // The main thread started a render block; finishing it here would
    // write the sums it may be reading. The render waits for the next block.
    st.tracking = 0;
    st.render_request = 1;
  }
  const int n = st.block_slices;
  const int bins = queue_bins(q);
  // force runs every remaining path, finishing the block in this call.
  const int end = force ? paths : std::min(st.resume + st.paths_per_step, paths);
  const bool blend = decay_blend();
  for (int p = st.resume; p < end; ++p) {
    average_accumulator& path = drift_settings.auto_paths[p];
    // The block's n slices are summed under this path's flag pattern, through the cache reset when
    // the block started.
    const float* block = shift_pattern_sum(*st.cache, n, q, p, st.slot_index, st.slice, bins);
    const int8_t* flags = ring_flags(q, p);
    int rot = path.rotation;
    // The path's sum is rotated by the block's flags first, so the block lands at the rotation the
    // path has after its last slice.
    for (int i = 0; i < n; ++i) apply_drift_flag(flags[i], rot, path.sum, nullptr, bins);
    path.rotation = rot;
    add_block(path, block, bins, blend, st.weight);
    if (st.tracking) raise_strict(path, *target, bins);
  }
  st.resume = end;
  // The last path finishes the block: its slices are popped, pending is counted and, when
  // tracking, a picture is made.
  if (end >= paths) finish_deferred_block(q, *target);
  return 1;
}

void queue_deferred_slice(const float* spectrum, int bins, average_accumulator& target, int equalize) {
  if (!spectrum || bins <= 0) return;
  const bool worker = dsp_threads_running() > 0;
  bool wanted = false;
  {
    auto hold = hold_average_mutex();
    slice_ring& q = drift_settings.auto_drift_queue;
    if (!q.slots || q.capacity <= 0) return;  // no path set
    st.target = &target;
    // Each queued slice uses the weight the target has now.
    st.weight = target.deferred_weight;
    // A full queue forces a whole block through all paths to free slots; if no block can run, the
    // slice is dropped.
    if (q.fill >= q.capacity) deferred_drift_step(q, &target, 1, worker);
    if (q.fill >= q.capacity) {
      std::fprintf(stderr, "deferred auto fifo full average\n");
      return;
    }
    const int n = std::min(bins, queue_bins(q));
    float* dst = ring_slot(q, q.write);
    const float* gain = equalize ? equalization_state.equalization_gain_table : nullptr;
    if (gain)
      vector_ops.vec_mul_floats3(dst, spectrum, gain, n);
    else
      vector_ops.vec_copy_floats(spectrum, dst, n);
    // A short spectrum leaves the slot's tail zero rather than stale.
    if (n < q.floats_per_slice) vector_ops.vec_zero_floats(dst + n, q.floats_per_slice - n);
    q.write = q.write + 1 == q.capacity ? 0 : q.write + 1;
    ++q.fill;
    target.rotation = -1;
    // The work procedure is asked for only once a whole block is queued and none is registered.
    wanted = q.fill >= st.block_size && st.work_proc == 0;
    // A worker does not register with the toolkit itself; this release store pairs with the
    // acquire load in poll_deferred_drift.
    if (wanted && worker) st.work_wanted.store(1, std::memory_order_release);
  }
  // On the main thread the procedure is registered at once, after the lock is released.
  if (wanted && !worker) register_work_proc();
}

void poll_deferred_drift() {
  // A cheap check before taking the mutex.
  if (st.work_wanted.load(std::memory_order_acquire) == 0) return;
  auto hold = hold_average_mutex();
  st.work_wanted.store(0, std::memory_order_relaxed);
  // With no target the search was cancelled since the request, so nothing is registered.
  if (st.target) register_work_proc();
}

int deferred_drift_work_proc() {
  bool told = false;
  {
    auto hold = hold_average_mutex();
    slice_ring& q = drift_settings.auto_drift_queue;
    // While a whole block is queued, each call does one step and returns 0 so that it runs again.
    if (q.fill >= st.block_size && deferred_drift_step(q, st.target, 0)) return 0;
    // No whole block left: the stream paused or ended, and the picture
    // asked for would wait for slices that may never come.
    if (st.resume < 0 && st.render_request && st.pending > 0 && st.target && st.target->sum &&
        drift_settings.auto_paths)
      render_from_paths(q, *st.target);
    // When the procedure removes itself, work_proc is cleared so the next queued block registers
    // it anew.
    st.work_proc = 0;
    told = st.rendered != 0;
    st.rendered = 0;
  }
  // Outside the mutex: the views redraw from the new picture.
  if (told) announce_average_searched();
  return 1;
}

void cancel_deferred_drift() {
  // The procedure is removed outside the mutex, then the fields are cleared under it; a later
  // queued block sees work_proc 0 and asks again.
  if (st.work_proc != 0) engine_hooks.remove_idle_work(st.work_proc);
  {
    auto hold = hold_average_mutex();
    st.work_proc = 0;
    st.work_wanted.store(0, std::memory_order_relaxed);
    st.target = nullptr;
  }
  // An open window asks for a fresh average update.
  if (average_window_shown()) request_average_update({});
}

void flush_deferred_drift(int empty_queue) {
  // Only an unfinished picture needs work: one forced step finishes the block in progress, or
  // starts one, and runs every path of it.
  if (st.target && st.complete.load(std::memory_order_relaxed) == 0) {
    engine_hooks.busy_cursor(1);
    {
      auto hold = hold_average_mutex();
      deferred_drift_step(drift_settings.auto_drift_queue, st.target, 1);
    }
    cancel_deferred_drift();
    engine_hooks.busy_cursor(0);
  }
  if (empty_queue) {
    auto hold = hold_average_mutex();
    slice_ring& q = drift_settings.auto_drift_queue;
    // The queue returns to its min_fill state, and resume -1 drops any block in progress.
    if (q.slots) reset_slice_ring(q);
    st.resume = -1;
  }
}

void complete_deferred_drift() {
  engine_hooks.busy_cursor(1);
  {
    auto hold = hold_average_mutex();
    slice_ring& q = drift_settings.auto_drift_queue;
    average_accumulator* target = st.target;
    if (target && target->sum) {
      if (q.fill > 0) {
        while (q.fill > 0) {
          // When the rest of the queue fits in one block, that last block becomes the render
          // block, so the target ends as the maximum over the paths with every queued slice in.
          if (st.resume < 0 && q.fill <= std::min(deferred_block_max, st.block_size)) st.render_request = 1;
          // A step that cannot start a block ends the loop.
          if (!deferred_drift_step(q, target, 1)) break;
        }
      } else if (drift_settings.auto_paths && drift_settings.auto_path_count > 0) {
        // With an empty queue the picture comes straight from the paths, with the pending slices
        // counted in.
        merge_paths_max(drift_settings.auto_paths, drift_settings.auto_path_count, *target, queue_bins(q), 1);
        const uint32_t room = target->count < accumulator_count_limit ? accumulator_count_limit - target->count : 0;
        target->count = decay_blend() ? 1 : target->count + std::min(st.pending, room);
        st.pending = 0;
        st.complete.store(1, std::memory_order_relaxed);
        target->rotation = -1;
      }
    }
  }
  cancel_deferred_drift();
  engine_hooks.busy_cursor(0);
}

void reset_deferred_drift() {
  st.work_proc = 0;
  st.target = nullptr;
  st.cache = nullptr;
  st.resume = -1;
  st.pending = 0;
  st.render_request = 0;
  st.tracking = 0;
  st.rendered = 0;
  // complete 1 means no picture is owed, so flush_deferred_drift does nothing until a render block
  // starts.
  st.complete.store(1, std::memory_order_relaxed);
  st.work_wanted.store(0, std::memory_order_relaxed);
}

int deferred_drift_complete() { return st.complete.load(std::memory_order_relaxed); }

void request_deferred_render() {
  auto hold = hold_average_mutex();
  st.render_request = 1;
  // Under the mutex, as a worker may start a block meanwhile.
  if (st.pending > 0 && st.resume < 0 && st.target && drift_settings.auto_paths) register_work_proc();
}

void merge_paths_max(average_accumulator* paths, int count, average_accumulator& target, int bins, int keep_best) {
  if (!paths || count <= 0 || !target.sum || bins <= 0) return;
  float* best = keep_best ? target.best_drift : nullptr;
  if (best) searched_by_paths(paths, count, target);
  for (int p = 0; p < count; ++p) {
    const average_accumulator& path = paths[p];
    const int r = std::clamp(path.rotation, 0, bins - 1);
    const float rate = path.drift_hz_per_s;
    for (int i = 0; i < bins; ++i) {
      const float v = path.sum[i < bins - r ? r + i : r + i - bins];
      // Path 0 overwrites unconditionally, so the old target content never survives the merge.
      if (p == 0 || target.sum[i] <= v) {  // the later path wins ties
        target.sum[i] = v;
        if (best) best[i] = rate;
      }
    }
  }
  if (best) limit_scores_from_paths(paths, count, target, bins, target.count);
  // The merged sums are in natural order.
  target.rotation = 0;
}

int alloc_deferred_cache() {
  if (st.cache) return 1;
  st.cache = alloc_shift_cache();
  // Returns 1 when a cache exists and -1 when allocation fails; an existing cache is kept.
  return st.cache ? 1 : -1;
}

void free_deferred_cache() {
  // The work procedure must never run on a freed cache or path set.
  cancel_deferred_drift();
  auto hold = hold_average_mutex();
  free_shift_cache(st.cache);
  st.cache = nullptr;
  st.resume = -1;
}
