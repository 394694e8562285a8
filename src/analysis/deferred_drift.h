// The deferred auto-drift search of the average window: slices of the
// destination bank queue up (workers, under average_mutex) and the main
// thread adds them, in blocks, to every path of the auto-drift path set
// during idle time; a render request rebuilds the bank as the per-bin
// maximum over the paths with the winning rate.
#pragma once

#include <atomic>
#include <cstdint>

#include "analysis/average.h"
#include "analysis/drift_beam.h"

struct shift_pattern_cache;

inline constexpr int auto_drift_queue_slots = 40;
inline constexpr int deferred_block_max = 12;

struct deferred_drift_state_record {
  unsigned long work_proc = 0;  // toolkit work procedure, 0 none
  int paths_per_step = 16;
  int block_size = 3;
  int block_slices = 0;
  uint32_t pending = 0;         // slices since the target was last rebuilt
  int resume = -1;              // next path of the block in progress, -1 none
  int render_request = 0;
  int tracking = 0;
  std::atomic<int> complete{1};
  average_accumulator* target = nullptr;
  const float* slice[deferred_block_max] = {};
  int slot_index[deferred_block_max] = {};
  shift_pattern_cache* cache = nullptr;
  // A worker asks the main thread to register the work procedure.
  std::atomic<int> work_wanted{0};
  float weight = 1.0f;  // decay weight of the queued slices
  int rendered = 0;     // the work procedure rebuilt the target since it last told the views
};
extern deferred_drift_state_record deferred_drift_state;
// The queue (drift_settings.auto_drift_queue) has 40 slots of
// transform_bins floats, minimum fill 0 and a flag row per path.

// clamp(rint(1.5 log2 P - 7.25), 3, 12); 3 for P <= 0.
int deferred_block_size_for(int paths);
void set_deferred_block_size(int paths);

// Engine side (accumulate_slice): queues one spectrum of the target bank.
void queue_deferred_slice(const float* spectrum, int bins, average_accumulator& target, int equalize);
// One step: a block starts when none is in progress, then paths_per_step
// paths (all with force) get it. 0 without a path set or when no block
// could start. from_worker: the step never writes the target's sums (the
// main thread may be reading them); a render is left for the next block.
int deferred_drift_step(slice_ring& queue, average_accumulator* target, int force, int from_worker = 0);
// The work procedure: 1 when it is done (removes itself), 0 to run again.
// Out of whole blocks with a picture wanted, it rebuilds the target from
// what the paths hold, so a stream that stops shows all it searched; the
// views hear of each rebuild it made.
int deferred_drift_work_proc();
// Main thread, after jobs finish or events are pumped: registers the work
// procedure a worker asked for.
void poll_deferred_drift();
void flush_deferred_drift(int empty_queue);
void complete_deferred_drift();
void cancel_deferred_drift();
void reset_deferred_drift();
int deferred_drift_complete();
// The window wants a picture: the next block rebuilds the target, or, with
// slices searched since the last picture and no block to come, the work
// procedure (main thread).
void request_deferred_render();
// Per-bin maximum of the paths into target in natural order; the later
// path wins ties; the winner's rate into best_drift with keep_best.
void merge_paths_max(average_accumulator* paths, int count, average_accumulator& target, int bins, int keep_best);

// The deferred search's shift-pattern cache (allocated with the path set).
int alloc_deferred_cache();
void free_deferred_cache();
