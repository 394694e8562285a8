// The drift beam: per input mapping, a sliding window of the last beam_width
// slices summed along a drift (fixed rate: one accumulator; auto drift: a fan
// of paths of different rates, shown as the per-bin maximum). Workers run it
// under the mapping's averaging ticket lock.
#pragma once

#include <cstdint>

#include "analysis/average.h"

inline constexpr int drift_mapping_count = 9;
// Slices a beam integrates at once beyond its window.
inline constexpr int beam_pending_slices = 12;

// A ring of spectra plus a table of per-path shift flags.
struct slice_ring {
  int read = 0;              // slot of the oldest slice
  int write = 0;             // slot the next slice goes to
  int fill = 0;              // slices held
  int min_fill = 0;          // slices kept as the window; beyond are pending
  int capacity = 0;          // slots
  int floats_per_slice = 0;
  float* slots = nullptr;    // capacity x floats_per_slice
  int path_count = 0;        // rows of the flag table
  int8_t* shift_flags = nullptr;  // path_count x capacity: -1, 0, +1
};

// Frees the ring; -1 when capacity < min_fill or an allocation fails (then
// nothing stays allocated), else allocates, resets and returns 1.
int alloc_slice_ring(slice_ring& ring, int min_fill, int capacity, int floats, int paths);
// The window starts full of zero slices.
void reset_slice_ring(slice_ring& ring);
// Forgets the buffers without freeing them (start-up).
void clear_slice_ring(slice_ring& ring);
void free_slice_ring(slice_ring& ring);
inline float* ring_slot(const slice_ring& ring, int slot) {
  return ring.slots + static_cast<long>(slot) * ring.floats_per_slice;
}
inline int8_t* ring_flags(const slice_ring& ring, int path) {
  return ring.shift_flags + static_cast<long>(path) * ring.capacity;
}

struct drift_beam {
  slice_ring ring;
  average_accumulator accumulator;       // the beam output the line shows
  average_accumulator* paths = nullptr;  // auto drift: one per path
  int path_count = 0;
  float* path_sums = nullptr;   // paths x 2 x bins: sum then second sum
  int* path_history = nullptr;  // paths x ring capacity
  // The accumulator's own rotation history (fixed drift), one int per ring
  // slot, is allocated with the ring and bound as accumulator.rotation_history.
};
extern drift_beam drift_beams[drift_mapping_count];

// The drift flag of one slice entering a path (-1, 0 or +1); advances the
// path's fraction.
int drift_flag(average_accumulator& path);
// Moves a rotation by a flag over n bins, zeroing what the Part's drift step
// zeroes in sum and (when present) second.
void apply_drift_flag(int flag, int& rotation, float* sum, float* second, int n);

// Bins first..last-1 (times their gains when equalize) into the mapping's
// ring; a full ring is first brought up to date. The accumulator's rotation
// becomes -1 until the paths are run.
void queue_beam_slice(const float* spectrum, int first, int last, average_accumulator& acc, int mapping,
                      int equalize);
// Integrates the pending slices into every path of the mapping's beam; acc
// then holds, in natural order, the per-bin maximum of the window sums.
void run_beam_paths(average_accumulator& acc, int mapping, int bins);

// Subtracts a slice added at rotation j from the positions of a circular sum
// of n bins that still hold it now that the rotation is r (the positions
// zeroed by the rotations in between are skipped).
void subtract_held(float* sum, const float* slice, int j, int r, int n, bool upward);
// One path's window step: block sum add at its new rotation r (into sum and
// second sum), leaving block subtraction from the positions that still hold
// it (the leaving block's newest slice was added at rotation j), then, when
// target is given, raises target bins strictly to the path's sums; the _best
// form also records the path's rate in best_drift.
void integrate_path_window(average_accumulator& path, const float* entering, const float* leaving, int j,
                           int bins, float* target);
void integrate_path_window_best(average_accumulator& path, const float* entering, const float* leaving, int j,
                                int bins, float* target, float* best_drift);

// Main thread: resets every active mapping's beam under its averaging lock.
void reset_beam(int empty_ring, int reinit_auto);
// Main thread: the fractional drift of every beam at whole slice `slice`.
void set_drift_origin(float slice);
// Rates of a mapping's beam paths (or, for -1, the auto-drift path set):
// -limiter + j x step, and the block size of the deferred search.
void init_drift_paths(int mapping);
