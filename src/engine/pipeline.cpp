#include "engine/pipeline.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/applied_options.h"
#include "core/buffers.h"
#include "core/views.h"
#include "core/display_settings.h"
#include "dsp/fifo.h"
#include "dsp/filters.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/input_mapping.h"
#include "engine/line_consumers.h"
#include "engine/operations.h"
#include "engine/sample_fetch.h"
#include "engine/selection_slots.h"
#include "engine/transform.h"
#include "dsp/vector_ops.h"
#include "core/input_channels.h"
#include "core/run_mode.h"
#include "core/sample_rings.h"
#include "engine/transform_cache.h"

pipeline_job job_slots[max_pipeline_size];
mapping_lock_set mapping_locks[pipeline_mapping_count];
std::mutex average_mutex;
int dsp_thread_count = 0;
int dsp_pipeline_size = 1;
std::atomic<unsigned long long> transform_counter{0};

void (*fetch_job_samples)(pipeline_job& job, int mapping, int position) = fetch_job_samples_from_rings;
void* (*job_workspace_allocator)(std::size_t bytes) = nullptr;

namespace {

// Workers wait on the work queue until the process ends; queues that were
// destroyed at exit would wait for those waiters forever, so these live on
// the heap and are never destroyed.
int_fifo& free_job_fifo = *new int_fifo;
int_fifo& work_job_fifo = *new int_fifo;
int_fifo line_slot_fifo;
int free_items[max_pipeline_size];

// Line batches: history-only browse lines, every active mapping of each,
// run by one worker in submission order. On the work queue a batch is
// max_pipeline_size + its index.
constexpr int batch_lines_max = 64;
// Transform points times mappings of a batch's lines.
constexpr long batch_work_points = 786432;
constexpr int batch_count_max = 2 * max_dsp_threads;
constexpr std::size_t carry_floats = workspace_color_line_offset / 4 - workspace_float_line_offset / 4;

// A batch's "group delay" state of one mapping, its own so that the batch's
// first line can wait for its turn after the worker has moved on: the
// phases carried from line to line (at the end the last line's), and the
// first line's values and colours.
struct phase_areas {
  float* carry = nullptr;
  float* first_line = nullptr;
  uint8_t* first_colors = nullptr;
};

struct line_batch {
  int lines = 0;
  int jobs_per_line[batch_lines_max] = {};
  pipeline_job jobs[batch_lines_max][pipeline_mapping_count];
  operator_context contexts[pipeline_mapping_count];
  bool phase[pipeline_mapping_count] = {};
  unsigned phase_turn[pipeline_mapping_count] = {};
  pipeline_job* phase_first[pipeline_mapping_count] = {};
  phase_areas phase_state[pipeline_mapping_count];
  // The worker's part and each first "group delay" line still to finish;
  // whoever ends the last one frees the batch.
  std::atomic<int> parts_left{0};
  // Uses of the batch (main thread), and the last use whose lines are all
  // handed over, set by whoever ends its last part.
  unsigned generation = 0;
  std::atomic<unsigned> finished{~0u};
  bool rows_waiting = false;  // window rows wait for this use (main thread)
};
line_batch* batches = nullptr;  // made once, batches_made of them
int batches_made = 0;
int batch_count = 0;
bool batches_on = false;
int pending_batch = -1;  // batch being filled by the main thread
int_fifo& free_batch_fifo = *new int_fifo;
int free_batch_items[batch_count_max];
int work_items[max_pipeline_size + batch_count_max];

// Per mapping, the order in which batches' first "group delay" lines take
// the running phase: a worker whose turn has not come parks the line and
// goes on; whoever finishes the turn before it finishes the parked ones.
// Single jobs keep the ticket lock; the main thread drains between the two.
struct phase_sequence {
  std::mutex lock;
  unsigned next = 0;   // turn to finish next (under lock)
  unsigned drawn = 0;  // turns handed out (main thread)
  int parked[batch_count_max];
};
phase_sequence phase_sequences[pipeline_mapping_count];
enum class phase_user { none, single, batch };
phase_user phase_users[pipeline_mapping_count];

// A worker's areas for batches: one job workspace per mapping of a line,
// and the colours of every line of a batch, handed over at its end (grown
// to what the batches ask, by the worker itself).
struct worker_areas {
  unsigned char* spaces[pipeline_mapping_count] = {};
  uint8_t* colors = nullptr;
  std::size_t color_bytes = 0;
};

// Window rows of batched browse lines, copied once their batch is done and
// the lines' rows are drawn.
struct batched_row {
  int history_row, display_row, batch;
  unsigned generation;
};
constexpr int batched_rows_max = 4096;
batched_row batched_rows[batched_rows_max];
int batched_row_count = 0;

int line_slot_items[max_pipeline_size + 1];
int line_slot_refs[max_pipeline_size + 1];

int threads_running = 0;
bool started = false;
int phases_position = line_phases_unknown;

// Slot 0's workspace is static, so the inline engine always has one even
// when no workspace can be allocated.
alignas(64) unsigned char inline_workspace[job_workspace_bytes];

void* allocate_workspace() {
  if (job_workspace_allocator) return job_workspace_allocator(job_workspace_bytes);
  return std::aligned_alloc(64, job_workspace_bytes);
}

bool threaded() { return dsp_thread_count > 0; }

void use_phase_as(phase_user user, int m);

worker_areas* make_worker_areas() {
  auto* a = new (std::nothrow) worker_areas;
  if (!a) return nullptr;
  bool ok = true;
  for (unsigned char*& space : a->spaces) {
    space = static_cast<unsigned char*>(std::aligned_alloc(64, job_workspace_bytes));
    ok = ok && space;
  }
  if (ok) return a;
  for (unsigned char* space : a->spaces) std::free(space);
  delete a;
  return nullptr;
}

// A batch's "group delay" areas for mapping m, made when first needed.
bool make_phase_areas(phase_areas& p) {
  if (p.carry) return true;
  const std::size_t bytes = sizeof(float) * carry_floats;
  p.carry = static_cast<float*>(std::aligned_alloc(64, bytes));
  p.first_line = static_cast<float*>(std::aligned_alloc(64, bytes));
  p.first_colors = static_cast<uint8_t*>(std::aligned_alloc(64, carry_floats));
  if (p.carry && p.first_line && p.first_colors) return true;
  std::free(p.carry);
  std::free(p.first_line);
  std::free(p.first_colors);
  p = phase_areas{};
  return false;
}

void release_batch_part(int index) {
  line_batch& b = batches[index];
  if (b.parts_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b.finished.store(b.generation, std::memory_order_release);
    fifo_push_wait(free_batch_fifo, index);
  }
}

void point_job_areas(pipeline_job& job, unsigned char* w) {
  job.workspace = w;
  job.window = reinterpret_cast<float*>(w + workspace_window_offset);
  job.second_window = reinterpret_cast<float*>(w + workspace_second_window_offset);
  job.transform_output = reinterpret_cast<float*>(w + workspace_output_offset);
  job.third_buffer = reinterpret_cast<float*>(w + workspace_third_offset);
  job.float_line = reinterpret_cast<float*>(w + workspace_float_line_offset);
}

bool hand_over_unlocked() { return engine_hooks.hand_over_unlocked && engine_hooks.hand_over_unlocked(); }

// The mapping's batch lock around a hand-over or a flush, when it needs one.
std::unique_lock<std::mutex> batch_lock(int mapping) {
  if (!threaded() || hand_over_unlocked()) return {};
  return std::unique_lock<std::mutex>(mapping_locks[mapping].batches);
}

// A job's colours to its mapping's point batches; counts the transform.
void hand_over_points(pipeline_job& job) {
  if (job.draw && job.color_line && engine_hooks.batch_line_points) {
    const auto hold = batch_lock(job.mapping);
    engine_hooks.batch_line_points(job);
  }
  transform_counter.fetch_add(1, std::memory_order_relaxed);
}

// Finishes batch `index`'s first "group delay" line of mapping m in its
// turn, and every parked line whose turn follows.
void finish_phase_turn(int index, int m) {
  phase_sequence& q = phase_sequences[m];
  std::lock_guard<std::mutex> hold(q.lock);
  q.parked[batches[index].phase_turn[m] % batch_count_max] = index;
  for (;;) {
    int& slot = q.parked[q.next % batch_count_max];
    const int ready = slot;
    if (ready < 0) break;
    slot = -1;
    ++q.next;
    pipeline_job& job = *batches[ready].phase_first[m];
    job.phase_step = phase_step_finish;
    run_job_stages(job);
    hand_over_points(job);
    release_batch_part(ready);
  }
}

// One batch, line by line and within a line mapping by mapping, so a
// follower reads its master's transform straight from the master's area.
// A "group delay" mapping carries its phases from line to line itself; only
// the batch's first line needs the phases the batch before left, so that
// line is finished in its turn (finish_phase_turn). Lines that become image
// rows are handed over as they are made; points go to the point batches at
// the end, one lock per mapping and batch, taking first the mappings whose
// lock is free.
void run_batch(int index, worker_areas& a) {
  line_batch& b = batches[index];
  const bool at_once = hand_over_unlocked();
  // The batch's colour lines packed one after the other (a little apart,
  // so that they do not all fall on the same cache sets): the few hundred
  // kilobytes written are read back at the end while still in the cache.
  int longest = 0, jobs_max = 0;
  for (int line = 0; line < b.lines; ++line) {
    jobs_max = std::max(jobs_max, b.jobs_per_line[line]);
    for (int j = 0; j < b.jobs_per_line[line]; ++j) longest = std::max(longest, b.jobs[line][j].line_length);
  }
  const std::size_t color_stride = std::min<std::size_t>(((std::size_t)longest + 63) / 64 * 64 + 64, carry_floats);
  const std::size_t color_need = color_stride * (std::size_t)b.lines * (std::size_t)jobs_max;
  if (!at_once && a.color_bytes < color_need) {
    std::free(a.colors);
    a.colors = static_cast<uint8_t*>(std::aligned_alloc(64, color_need));
    a.color_bytes = a.colors ? color_need : 0;
  }
  // Without room for the batch's colours each line is handed over as it is
  // made, from its job's own area.
  const bool keep_colors = !at_once && a.colors != nullptr;
  std::size_t color_at = 0;
  for (int line = 0; line < b.lines; ++line) {
    float* master_output[pipeline_mapping_count] = {};
    // A transform's output stays for the line's followers; followers keep
    // nothing in their workspace, so they share the last one, and the
    // line's areas stay in the cache.
    int spaces_used = 0;
    for (int j = 0; j < b.jobs_per_line[line]; ++j) {
      pipeline_job& job = b.jobs[line][j];
      const int m = job.mapping;
      point_job_areas(job, a.spaces[job.do_transform ? spaces_used++ : pipeline_mapping_count - 1]);
      if (keep_colors) {
        job.color_line = a.colors + color_at;
        color_at += color_stride;
      } else {
        job.color_line = job.workspace + workspace_color_line_offset;
      }
      if (job.do_transform) {
        master_output[m] = job.transform_output;
      } else {
        const int master = input_mappings[m].master;
        if (master >= 0 && master < pipeline_mapping_count && master_output[master])
          job.transform_output = master_output[master];
      }
      if (job.space == space_group_delay && b.phase[m]) {
        phase_areas& p = b.phase_state[m];
        job.phase_carry = p.carry;
        if (line == 0) {
          job.phase_step = phase_step_values;
          job.float_line = p.first_line;
          job.color_line = p.first_colors;
          b.phase_first[m] = &job;
        }
      }
      if (job.fetch_pending) {
        operator_context context = b.contexts[m];
        job.context = &context;
        fetch_job_samples(job, m, job.position);
        job.context = nullptr;
      }
      run_job_stages(job);
      if (!keep_colors && job.phase_step != phase_step_values) hand_over_points(job);
    }
  }
  const int mappings = b.lines > 0 && keep_colors ? b.jobs_per_line[0] : 0;
  int jobs = 0;
  {
    // The lines of each mapping in one hold of its lock, first the mappings
    // whose lock is free.
    bool done[pipeline_mapping_count] = {};
    int left = mappings;
    for (bool wait = false; left > 0; wait = true) {
      for (int j = 0; j < mappings; ++j) {
        const int m = b.jobs[0][j].mapping;
        if (done[m]) continue;
        std::unique_lock<std::mutex> hold(mapping_locks[m].batches, std::defer_lock);
        if (wait)
          hold.lock();
        else if (!hold.try_lock())
          continue;
        for (int line = 0; line < b.lines; ++line) {
          for (int k = 0; k < b.jobs_per_line[line]; ++k) {
            const pipeline_job& job = b.jobs[line][k];
            if (job.mapping != m || job.phase_step == phase_step_values) continue;
            if (job.draw && engine_hooks.batch_line_points) engine_hooks.batch_line_points(job);
            ++jobs;
          }
        }
        done[m] = true;
        --left;
      }
    }
  }
  transform_counter.fetch_add((unsigned long long)jobs, std::memory_order_relaxed);
  for (int m = 0; m < pipeline_mapping_count; ++m)
    if (b.phase[m]) finish_phase_turn(index, m);
  release_batch_part(index);
}

void* dsp_worker_main(void* argument) {
  worker_areas* areas = static_cast<worker_areas*>(argument);
  for (;;) {
    const int item = fifo_pop_wait(work_job_fifo);
    if (item >= max_pipeline_size) {
      run_batch(item - max_pipeline_size, *areas);
      continue;
    }
    run_job(job_slots[item]);
    fifo_push_wait(free_job_fifo, item);
  }
  return nullptr;
}

int active_mapping_count() {
  int n = 0;
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m)
    if (input_mappings[m].active && input_mappings[m].transform != transform_off) ++n;
  return n;
}

bool mapping_runs(int m) {
  return input_mappings[m].active && input_mappings[m].transform != transform_off;
}

// The channel group's columns in the history; a group not laid out yet
// spans the visible frequency extent.
void group_span(int group, int* start, int* length) {
  const int k = std::clamp(spectro.hz_scale, 1, 64);
  const int extent = geometry.transform_bins / k;
  const channel_group& g = channel_groups[std::clamp(group, 0, 2)];
  *start = g.width > 0 ? g.pixmap_start : 0;
  *length = g.width > 0 ? std::min(g.width, extent) : extent;
}

int cache_entry(int mapping) {
  const int master = input_mappings[mapping].master;
  return master >= 0 && master != mapping ? master : mapping;
}

uint8_t* cache_state_byte(int mapping, int slice) {
  if (!transform_cache.transform_cache_on || slice < 0 || slice > transform_cache.cache_slices) return nullptr;
  uint8_t* valid = transform_cache.valid[cache_entry(mapping)];
  return valid ? valid + slice : nullptr;
}

uint8_t load_state(uint8_t* byte) {
  return std::atomic_ref<uint8_t>(*byte).load(std::memory_order_acquire);
}

// Job set-up from the mapping's redundancy master; 1 when the job computes
// its own transform.
int setup_job_mapping(pipeline_job& job, int mapping) {
  const int master = input_mappings[mapping].master;
  if (master < 0) return 1;
  if (threaded()) {
    job.publish_lock = &mapping_locks[master].publish;
    job.publish_ticket = take_ticket(*job.publish_lock);
  }
  if (master == mapping) {
    job.publish = 1;
    return 1;
  }
  float* area = input_mappings[master].analysis_buffer;
  job.transform_output = area ? area + mapping_published_offset : job.transform_output;
  return 0;
}

// Steps shared by every submission: slot, set-up, cache, fetch. Returns the
// slot, its job filled up to the flags.
int prepare_job(int mapping, int position, int slice, bool plain) {
  if (threaded() && mapping < pipeline_mapping_count && input_mappings[mapping].space == space_group_delay)
    use_phase_as(phase_user::single, mapping);
  uint8_t* state = slice >= 0 ? cache_state_byte(mapping, slice) : nullptr;
  if (state && threaded() && !transform_cache_needs(mapping, slice) &&
      load_state(state) != transform_cache_ready)
    drain_pipeline();  // the slice is claimed by a job still in flight
  const int slot = take_job_slot();
  pipeline_job& job = job_slots[slot];
  reset_job_areas(job);
  const int own = plain ? 1 : setup_job_mapping(job, mapping);
  job.mapping = mapping;
  job.transform = input_mappings[mapping].transform;
  job.space = input_mappings[mapping].space;
  job.do_transform = own;
  bool fetch = own;
  if (state) {
    job.do_transform = transform_cache_needs(mapping, slice);
    if (float* place = transform_cache_slot(mapping, slice)) {
      job.transform_output = place;
      job.publish = 0;
      fetch = job.do_transform;
      if (job.do_transform) job.cache_state = state;
    } else if (!own) {
      job.do_transform = 0;
    }
  }
  if (fetch) fetch_job_samples(job, mapping, position);
  return slot;
}

// n samples ending at `end` (exclusive) of a channel's ring; zeros without
// a ring, so a job never reads what an earlier one left.
void read_ring(int channel, int end, int n, int16_t* dest) {
  std::memset(dest, 0, sizeof(int16_t) * (size_t)n);
  if (channel < 0 || channel >= input_channel_max || !input_channels[channel].ring) return;
  read_ring_samples(channel, end, n, dest);
}

int add_batch_line(int position, int history_row, bool draw = true);

// "group delay" running phase passes between single jobs (ticket lock) and
// batches (phase sequence) only with nothing in flight.
void use_phase_as(phase_user user, int m) {
  if (phase_users[m] != user && phase_users[m] != phase_user::none) drain_pipeline();
  phase_users[m] = user;
}

}  // namespace

void start_dsp_threads() {
  if (started && (threads_running > 0 || dsp_thread_count <= 0)) return;
  dsp_thread_count = std::clamp(dsp_thread_count, 0, max_dsp_threads);
  dsp_pipeline_size = dsp_thread_count > 0 ? std::clamp(dsp_pipeline_size, 1, max_pipeline_size) : 1;
  if (!started) {
    vector_ops_init();
    init_int_fifo(free_job_fifo, free_items, max_pipeline_size, true);
    init_int_fifo(work_job_fifo, work_items, max_pipeline_size, true);
    for (phase_sequence& q : phase_sequences) std::fill(std::begin(q.parked), std::end(q.parked), -1);
    for (mapping_lock_set& locks : mapping_locks) {
      init_ticket_lock(locks.publish);
      init_ticket_lock(locks.averaging);
      init_ticket_lock(locks.phase);
    }
  }
  started = true;

  // Workspaces first: without them there is no point in starting workers.
  job_slots[0].workspace = inline_workspace;
  for (int slot = 1; slot < dsp_pipeline_size; ++slot) {
    if (job_slots[slot].workspace) continue;
    void* space = allocate_workspace();
    if (!space) {
      std::fprintf(stderr, "ERROR allocating thread pipeline space %d\n", slot);
      dsp_thread_count = 0;
      dsp_pipeline_size = 1;
      break;
    }
    job_slots[slot].workspace = static_cast<unsigned char*>(space);
  }
  for (int slot = 0; slot < max_pipeline_size; ++slot) {
    pipeline_job& job = job_slots[slot];
    unsigned char* space = job.workspace;
    job = pipeline_job{};
    job.workspace = space;
    if (space) reset_job_areas(job);
  }

  if (dsp_thread_count > 0) {
    // Two batches per worker: one running, one queued behind it.
    batch_count = std::clamp(2 * dsp_thread_count, 2, batch_count_max);
    if (!batches) {
      batches = new (std::nothrow) line_batch[(std::size_t)batch_count];
      batches_made = batches ? batch_count : 0;
    }
    // Without batches there is nothing to hand out or to wait for.
    batch_count = std::min(batch_count, batches_made);
    init_int_fifo(free_job_fifo, free_items, dsp_pipeline_size, true);
    init_int_fifo(work_job_fifo, work_items, dsp_pipeline_size + batch_count, true);
    init_int_fifo(free_batch_fifo, free_batch_items, batch_count, true);
    for (int slot = 0; slot < dsp_pipeline_size; ++slot) fifo_push(free_job_fifo, slot);
    for (int b = 0; b < batch_count; ++b) fifo_push(free_batch_fifo, b);
    bool batch_areas = batches != nullptr;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, worker_stack_bytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    for (int t = 0; t < dsp_thread_count; ++t) {
      pthread_t thread;
      // A worker without batch areas would take a batch it cannot run: then
      // no worker gets batches.
      worker_areas* areas = batch_areas ? make_worker_areas() : nullptr;
      if (!areas) batch_areas = false;
      if (pthread_create(&thread, &attributes, dsp_worker_main, areas) != 0) {
        std::fprintf(stderr, "ERROR creating threads, SMP disabled.\n");
        // Workers already made stay blocked on the empty work queue.
        dsp_thread_count = 0;
        dsp_pipeline_size = 1;
        break;
      }
      ++threads_running;
    }
    pthread_attr_destroy(&attributes);
    batches_on = batch_areas && dsp_thread_count > 0;
  }
  init_int_fifo(line_slot_fifo, line_slot_items, dsp_pipeline_size + 1, false);
  for (int slot = 0; slot <= dsp_pipeline_size; ++slot) {
    fifo_push(line_slot_fifo, slot);
    line_slot_refs[slot] = 0;
  }
}

int dsp_threads_running() { return dsp_thread_count > 0 ? threads_running : 0; }

void reset_job_areas(pipeline_job& job) {
  unsigned char* w = job.workspace;
  job = pipeline_job{};
  job.workspace = w;
  if (!w) return;
  job.window = reinterpret_cast<float*>(w + workspace_window_offset);
  job.second_window = reinterpret_cast<float*>(w + workspace_second_window_offset);
  job.transform_output = reinterpret_cast<float*>(w + workspace_output_offset);
  job.third_buffer = reinterpret_cast<float*>(w + workspace_third_offset);
  job.float_line = reinterpret_cast<float*>(w + workspace_float_line_offset);
}

int take_job_slot() {
  if (!started) start_dsp_threads();
  // Jobs start their running state in submission order: gathered lines first.
  submit_pending_lines();
  const int slot = threaded() ? fifo_pop_wait(free_job_fifo) : 0;
  finalize_job(job_slots[slot]);
  return slot;
}

void submit_job(pipeline_job& job, int slot, int averaging) {
  if (!threaded()) {
    run_job(job);
    return;
  }
  const int m = std::clamp(job.mapping, 0, pipeline_mapping_count - 1);
  job.averaging_lock = nullptr;
  if (averaging) {
    job.averaging_lock = &mapping_locks[m].averaging;
    job.averaging_ticket = take_ticket(*job.averaging_lock);
  }
  job.phase_lock = nullptr;
  if (job.space == space_group_delay) {
    job.phase_lock = &mapping_locks[m].phase;
    job.phase_ticket = take_ticket(*job.phase_lock);
  }
  job.measure_sequence = job.measure ? line_consumers.take_measure_sequence(job.mapping) : -1;
  job.measure_in_order = averaging || !line_consumers.measure_lines_unordered() ? 1 : 0;
  fifo_push_wait(work_job_fifo, slot);
}

void run_job_stages(pipeline_job& job) {
  if (job.do_transform && job.phase_step != phase_step_finish) {
    run_transform(job);
    if (job.cache_state)
      std::atomic_ref<uint8_t>(*job.cache_state).store(transform_cache_ready, std::memory_order_release);
  }
  if (job.publish && job.phase_step != phase_step_finish) publish_transform(job);
  build_line(job);
}

void run_job(pipeline_job& job) {
  run_job_stages(job);
  // A measured line whose builder measured nothing still takes its place.
  if (job.measure_sequence >= 0) {
    line_consumers.measure_line(nullptr, 0, job.mapping, 0, job.measure_sequence, 0);
    job.measure_sequence = -1;
  }
  hand_over_points(job);
}

void finalize_job(pipeline_job& job) {
  // A worker may have asked for the deferred drift search's work procedure.
  line_consumers.job_finalized();
  if (job.spectrum_target) {
    const int k = std::clamp(spectro.hz_scale, 1, 64);
    const int first = std::clamp(spectro.first_bin / k, 0, geometry.transform_bins);
    const int n = std::clamp(job.line_length, 0, geometry.transform_bins - first);
    vector_ops.vec_copy_floats(job.float_line + first, job.spectrum_target + first, n);
    job.spectrum_target = nullptr;
  }
  if (!job.finalize_pending) return;
  if (engine_hooks.flush_point_batches) {
    const auto hold = batch_lock(job.mapping);
    engine_hooks.flush_point_batches(job.mapping, job.row_op);
  }
  if ((job.row_op == row_op_history_and_window || job.row_op == row_op_staging) && job.line_slot >= 0) {
    if (line_slot_refs[job.line_slot] <= 1) {
      if (engine_hooks.blit_row) engine_hooks.blit_row(job.row_op, job.history_row, job.display_row);
      line_slot_refs[job.line_slot] = 0;
      fifo_push(line_slot_fifo, job.line_slot);
    } else {
      --line_slot_refs[job.line_slot];
    }
  }
  job.finalize_pending = 0;
}

int line_batch_lines() {
  if (!threaded() || !batches_on) return 0;
  // About a millisecond of work: a hand-over (a wake-up of the main thread
  // and of a worker) costs tens of microseconds on a busy machine.
  const long work = (long)std::max(geometry.transform_size, 1) * std::max(active_mapping_count(), 1);
  return (int)std::clamp(batch_work_points / work, 1L, (long)batch_lines_max);
}

namespace {

// The waiting window rows of finished batches (all of them with all): the
// lines' rows drawn first, then the copies; the others keep waiting.
void blit_batched_rows(bool all) {
  if (batched_row_count == 0) return;
  // Which batches are done is read before their rows are drawn: a batch
  // that ends after that waits for the next round, or its window rows
  // would be copied before their pixels.
  bool done[batch_count_max] = {};
  for (int i = 0; i < batches_made; ++i)
    done[i] = all || batches[i].finished.load(std::memory_order_acquire) == batches[i].generation;
  for (int m = 0; m < input_mapping_count && m < input_mapping_max && m < pipeline_mapping_count; ++m) {
    if (!mapping_runs(m) || !engine_hooks.flush_point_batches) continue;
    const auto hold = batch_lock(m);
    engine_hooks.flush_point_batches(m, row_op_history_and_window);
  }
  int kept = 0;
  for (int i = 0; i < batched_row_count; ++i) {
    const batched_row& r = batched_rows[i];
    // A row of an earlier use of its batch is done: the batch was free again.
    if (!done[r.batch] && r.generation == batches[r.batch].generation) {
      batched_rows[kept++] = r;
      continue;
    }
    batches[r.batch].rows_waiting = false;
    if (engine_hooks.blit_row) engine_hooks.blit_row(row_op_history_and_window, r.history_row, r.display_row);
  }
  batched_row_count = kept;
}

}  // namespace

int batched_rows_waiting() { return batched_row_count; }

void blit_finished_rows() { blit_batched_rows(false); }

void submit_pending_lines() {
  if (pending_batch < 0) return;
  line_batch& b = batches[pending_batch];
  int parts = 1;
  for (int m = 0; m < pipeline_mapping_count; ++m) {
    if (!b.phase[m]) continue;
    b.phase_turn[m] = phase_sequences[m].drawn++;
    ++parts;
  }
  b.parts_left.store(parts, std::memory_order_relaxed);
  fifo_push_wait(work_job_fifo, max_pipeline_size + pending_batch);
  pending_batch = -1;
}

void drain_pipeline() {
  if (!started) return;
  if (!threaded()) {
    finalize_job(job_slots[0]);
    return;
  }
  submit_pending_lines();
  if (batch_count > 0) {
    for (int i = 0; i < batch_count; ++i) {
      // Window rows go out as their batches end, while the rest run.
      const int done = fifo_pop_wait(free_batch_fifo);
      if (batches[done].rows_waiting) blit_batched_rows(false);
    }
    for (int b = 0; b < batch_count; ++b) fifo_push_wait(free_batch_fifo, b);
  }
  for (int i = 0; i < dsp_pipeline_size; ++i) finalize_job(job_slots[fifo_pop_wait(free_job_fifo)]);
  for (int slot = 0; slot < dsp_pipeline_size; ++slot) fifo_push_wait(free_job_fifo, slot);
  // As a single job's finalize does: the points first, then the rows.
  blit_batched_rows(true);
}

int transform_cache_slice_of(int position) {
  const int wrap = sample_rings.ring_wrap_end > 0 ? sample_rings.ring_wrap_end : sample_rings.ring_size;
  int p = position;
  if (p < 0) p += wrap;
  else if (p > wrap) p -= wrap;
  const int slide = line_consumers.beam().slide;
  const float per_sample = slide > 0 ? 1.0f / (float)slide : 1.0f;
  const int slice = (int)std::rint((float)p * per_sample);
  return std::clamp(slice, 0, std::max(0, transform_cache.cache_slices - 1));
}

void get_line_(int position, int integrate_request, int draw, int history_row, int display_row) {
  if (!started) start_dsp_threads();
  const int users = active_mapping_count();
  // A line with no active mapping would hold a line slot no job returns.
  if (users == 0) return;
  phases_position = position;
  int integrate = 0;
  const line_beam beam = line_consumers.beam();
  if (beam.width > 1) {
    position = beam_slice_start(beam, position);
    integrate = position >= 0 && integrate_request ? 1 : 0;
  }
  const int slice = transform_cache.transform_cache_on ? transform_cache_slice_of(position) : -1;
  int row_op = row_op_history_only;
  int line_slot = -1;
  int row = history_row;
  // The average window collects while it is shown, or for Auto Collect.
  const int collect = line_consumers.collecting();
  const int panel_copy = draw ? engine_hooks.panel_wants_spectrum() : 0;
  bool measured = false;
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m)
    measured = measured || line_consumers.measured(m);
  // Browse lines into the history, with no running state but the phase of
  // "group delay", go in batches; a window row waits for its copy.
  if (draw && history_row >= 0 && paused && !integrate && !collect && !panel_copy && !measured && slice < 0 &&
      line_batch_lines() > 0) {
    // Every waiting row is copied before another one is taken.
    if (display_row >= 0 && batched_row_count >= batched_rows_max) drain_pipeline();
    if (engine_hooks.prepare_history_line) engine_hooks.prepare_history_line(history_line_pixels, row, row_op);
    const int batch = add_batch_line(position, history_row);
    if (batch >= 0) {
      if (display_row >= 0) {
        batched_rows[batched_row_count++] = {history_row, display_row, batch, batches[batch].generation};
        batches[batch].rows_waiting = true;
      }
      return;
    }
  }
  if (draw) {
    if (display_row != -1) {
      line_slot = fifo_pop(line_slot_fifo);
      line_slot_refs[line_slot] = users;
      row_op = row_op_history_and_window;
      if (history_row == -1) {
        row_op = row_op_staging;
        row = line_slot;
      }
    }
    if (engine_hooks.prepare_history_line) engine_hooks.prepare_history_line(history_line_pixels, row, row_op);
  }
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m) {
    if (!mapping_runs(m)) continue;
    const int slot = prepare_job(m, position, slice, false);
    pipeline_job& job = job_slots[slot];
    job.beam = integrate;
    job.draw = draw ? 1 : 0;
    job.accumulate = collect;
    job.blend_factor = line_consumers.blend_weight();
    // Measured lines need the whole spectrum, in submission order.
    job.measure = line_consumers.measured(m);
    if (job.measure) job.full_spectrum = 1;
    int start = 0, length = 0;
    group_span(input_mappings[m].channel_group, &start, &length);
    job.line_length = length;
    if (draw) {
      job.start_column = start;
      job.history_row = row;
      job.display_row = display_row;
      job.row_op = row_op;
      job.line_slot = line_slot;
      job.color_line = job.workspace + workspace_color_line_offset;
      job.finalize_pending = row_op != row_op_history_only ? 1 : 0;
      if (panel_copy && input_mappings[m].analysis_buffer)
        job.spectrum_target = input_mappings[m].analysis_buffer + mapping_spectrum_offset;
    }
    if (threaded())
      // Bank adds in submission order; measured lines too while they keep a copy.
      submit_job(job, slot, integrate || job.accumulate || (job.measure && !line_consumers.measure_lines_unordered()) ? 1 : 0);
    else
      run_job(job);
  }
}

namespace {

// The line into the pending batch; returns the batch, or -1 when the line
// must go alone. Without draw the line only carries its phases on.
int add_batch_line(int position, int history_row, bool draw) {
  for (int m = 0; m < input_mapping_count && m < input_mapping_max && m < pipeline_mapping_count; ++m)
    if (mapping_runs(m) && input_mappings[m].space == space_group_delay) use_phase_as(phase_user::batch, m);
  if (pending_batch < 0) {
    pending_batch = fifo_pop_wait(free_batch_fifo);
    line_batch& fresh = batches[pending_batch];
    fresh.lines = 0;
    ++fresh.generation;
    for (int m = 0; m < pipeline_mapping_count; ++m) {
      fresh.phase[m] = false;
      if (m < input_mapping_max) fresh.contexts[m] = mapping_contexts[m];
    }
  }
  line_batch& b = batches[pending_batch];
  for (int m = 0; m < input_mapping_count && m < input_mapping_max && m < pipeline_mapping_count; ++m) {
    if (!mapping_runs(m) || input_mappings[m].space != space_group_delay || make_phase_areas(b.phase_state[m]))
      continue;
    // No room for the batch's phases: this line goes alone.
    if (b.lines == 0) {
      fifo_push_wait(free_batch_fifo, pending_batch);
      pending_batch = -1;
    } else {
      submit_pending_lines();
    }
    return -1;
  }
  const int line = b.lines;
  int count = 0;
  for (int m = 0; m < input_mapping_count && m < input_mapping_max && m < pipeline_mapping_count; ++m) {
    if (!mapping_runs(m)) continue;
    pipeline_job& job = b.jobs[line][count++];
    job = pipeline_job{};
    const int master = input_mappings[m].master;
    job.mapping = m;
    job.transform = input_mappings[m].transform;
    job.space = input_mappings[m].space;
    job.do_transform = master < 0 || master == m || !mapping_runs(master) ? 1 : 0;
    job.fetch_pending = job.do_transform;
    job.position = position;
    job.draw = draw ? 1 : 0;
    int start = 0, length = 0;
    group_span(input_mappings[m].channel_group, &start, &length);
    job.line_length = length;
    job.start_column = start;
    job.history_row = history_row;
    job.display_row = -1;
    job.row_op = row_op_history_only;
    if (job.space == space_group_delay) b.phase[m] = true;
  }
  b.jobs_per_line[line] = count;
  b.lines = line + 1;
  const int index = pending_batch;
  if (b.lines >= line_batch_lines()) submit_pending_lines();
  return index;
}

}  // namespace

void submit_mapping_at(int position, int mapping, int average, float* output) {
  if (mapping < 0 || mapping >= input_mapping_max || !mapping_runs(mapping)) return;
  if (!started) start_dsp_threads();
  // One mapping's phases move on, the others' stay.
  if (input_mappings[mapping].space == space_group_delay) phases_position = line_phases_unknown;
  if (line_consumers.beam().width > 1) position = beam_slice_start(line_consumers.beam(), position);
  const int slice = transform_cache.transform_cache_on ? transform_cache_slice_of(position) : -1;
  const int slot = prepare_job(mapping, position, slice, true);
  pipeline_job& job = job_slots[slot];
  job.accumulate = average;
  job.blend_factor = line_consumers.blend_weight();
  job.full_spectrum = 1;
  job.line_length = 0;
  if (output) job.float_line = output;
  if (threaded())
    submit_job(job, slot, average);
  else
    run_job(job);
}

void submit_all_mappings_at(int position, int full_spectrum, int measure, int spectrum) {
  if (!started) start_dsp_threads();
  phases_position = position;
  if (line_consumers.beam().width > 1) position = beam_slice_start(line_consumers.beam(), position);
  const int slice = transform_cache.transform_cache_on ? transform_cache_slice_of(position) : -1;
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m) {
    if (!mapping_runs(m)) continue;
    const int slot = prepare_job(m, position, slice, false);
    pipeline_job& job = job_slots[slot];
    job.full_spectrum = full_spectrum;
    job.measure = measure;
    job.draw = spectrum ? 1 : 0;
    int start = 0, length = 0;
    group_span(input_mappings[m].channel_group, &start, &length);
    job.line_length = length;
    float* area = input_mappings[m].analysis_buffer ? input_mappings[m].analysis_buffer + mapping_spectrum_offset
                                                    : nullptr;
    if (threaded()) {
      if (spectrum) job.spectrum_target = area;
      submit_job(job, slot, spectrum ? 0 : 1);
    } else {
      if (spectrum && area) job.float_line = area;
      run_job(job);
    }
  }
}

int line_phases_position() { return phases_position; }

bool group_delay_runs() {
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m)
    if (mapping_runs(m) && input_mappings[m].space == space_group_delay) return true;
  return false;
}

void feed_line_phases(int position) {
  if (!started) start_dsp_threads();
  if (active_mapping_count() == 0) return;
  phases_position = position;
  const int slice = transform_cache.transform_cache_on ? transform_cache_slice_of(position) : -1;
  if (paused && slice < 0 && line_batch_lines() > 0 && add_batch_line(position, -1, false) >= 0) return;
  for (int m = 0; m < input_mapping_count && m < input_mapping_max; ++m) {
    if (!mapping_runs(m)) continue;
    const int slot = prepare_job(m, position, slice, false);
    pipeline_job& job = job_slots[slot];
    int start = 0, length = 0;
    group_span(input_mappings[m].channel_group, &start, &length);
    job.line_length = length;
    if (threaded())
      submit_job(job, slot, 0);
    else
      run_job(job);
  }
}

void zero_line_phases() {
  drain_pipeline();
  for (int m = 0; m < input_mapping_max; ++m)
    if (float* b = input_mappings[m].analysis_buffer)
      std::fill_n(b + mapping_group_delay_offset, geometry.transform_bins, 0.0f);
  phases_position = line_phases_zero;
}

void forget_line_phases() { phases_position = line_phases_unknown; }

void reset_mapping_buffers(int mapping, int peak) {
  drain_pipeline();
  phases_position = mapping == -1 ? line_phases_zero : line_phases_unknown;
  // Peaks are only ever held while they are shown; clearing unheld ones is
  // harmless.
  if (peak && mapping == -1) engine_hooks.reset_peak_hold();
  const int n = geometry.transform_size;
  const int w = line_consumers.waveform_columns();
  const int window = std::min(std::max(n, w), mapping_sliding_floats);
  for (int m = 0; m < input_mapping_max; ++m) {
    if (mapping >= 0 && m != mapping) continue;
    if (!input_mappings[m].enabled || !input_mappings[m].analysis_buffer) continue;
    // Plain fills: a reset may come before the engine's kernels are chosen.
    float* b = input_mappings[m].analysis_buffer;
    std::fill_n(b + mapping_second_input_offset, n, 0.0f);
    std::fill_n(b + mapping_first_window_offset, w, 0.0f);
    std::fill_n(b + mapping_spectrum_offset, n / 2, 0.0f);
    std::fill_n(b + mapping_group_delay_offset, n / 2, 0.0f);
    float* samples = recording ? b + mapping_sliding_offset + mapping_sliding_floats - window
                               : b + mapping_sliding_offset;
    std::fill_n(samples, window, 0.0f);
    engine_hooks.reset_point_batches(m);
    reset_hilbert(mapping_contexts[m].hilbert);
  }
  sync_minus_hz_parity();
}

void update_display_after_lines() {
  if (display_update_due()) {
    drain_pipeline();
    engine_hooks.update_spectrum_panel();
    if (spectro.spectrogram_on) {
      engine_hooks.flush_all_point_batches();
      engine_hooks.scroll_in_new_lines(display_pacing.lines_pending);
    }
    // The analysis windows follow the new lines through their views, drawn
    // here in the step's order: average, histogram and waveform, then the
    // selection length, then the measurements (which may read what the
    // average rendered for them).
    line_consumers.lines_drawn();
    refresh_views();
    if (recording) show_live_selection_length();
    line_consumers.lines_drawn_late();
    // A reversed time axis counts the recording's own time: it moves on.
    if (options_applied.reverse_time_axis) {
      engine_hooks.update_time_ruler();
      mark_changed(view_state::time_position);
    }
    refresh_views();
    engine_hooks.flush_display();
  }
}

transform_cache_record transform_cache;

void clear_transform_cache(int mapping) {
  drain_pipeline();
  for (int m = 0; m < transform_cache_mappings; ++m) {
    if (mapping >= 0 && m != mapping) continue;
    if (transform_cache.valid[m]) std::memset(transform_cache.valid[m], 0, (size_t)transform_cache.cache_slices + 1);
  }
}

void clear_transform_cache_of_channels(int first_channel, int count) {
  if (!transform_cache.transform_cache_on) return;
  auto reads = [&](int channel) { return channel >= first_channel && channel < first_channel + count; };
  for (int m = 0; m < input_mapping_count && m < transform_cache_mappings; ++m) {
    const input_mapping& i = input_mappings[m];
    if (reads(i.x_channel) || (i.takes_y && reads(i.y_channel)) || (i.second_input && reads(i.second_channel)))
      clear_transform_cache(cache_entry(m));
  }
}

int transform_cache_needs(int mapping, int slice) {
  if (mapping < 0 || mapping >= input_mapping_max) return 1;
  if (input_mappings[mapping].transform == transform_fourier_ratio) return 1;
  uint8_t* state = cache_state_byte(mapping, slice);
  if (!state) return 1;
  return load_state(state) == 0 ? 1 : 0;
}

float* transform_cache_slot(int mapping, int slice) {
  if (mapping < 0 || mapping >= input_mapping_max) return nullptr;
  const int entry = cache_entry(mapping);
  float* spectra = transform_cache.spectra[entry];
  uint8_t* state = cache_state_byte(mapping, slice);
  if (!spectra || !state) return nullptr;
  uint8_t expected = 0;
  std::atomic_ref<uint8_t>(*state).compare_exchange_strong(expected, transform_cache_claimed,
                                                           std::memory_order_relaxed);
  return spectra + (size_t)slice * (size_t)transform_cache.floats_per_slice;
}

void fetch_job_samples_from_rings(pipeline_job& job, int mapping, int position) {
  const input_mapping& map = input_mappings[mapping];
  const int w = window_length();
  if (!map.enabled) {
    vector_ops.vec_zero_floats(job.window, w);
    return;
  }
  const int look = hilbert_lookahead ? 37 : 0;
  const int count = w + look;
  int end = position + look;
  if (end - count < 0) {
    const int wrap = sample_rings.ring_wrap_end;
    end = wrap > 0 ? end + wrap : count;
    if (end - count < 0) end = count;
  }
  int16_t* x = reinterpret_cast<int16_t*>(job.workspace + workspace_output_offset);
  int16_t* y = reinterpret_cast<int16_t*>(job.workspace + workspace_third_offset);
  operator_context& context = job.context ? *job.context : mapping_contexts[mapping];
  prime_operator(map.operation, map.x_channel, end - look, w, context);
  read_ring(map.x_channel, end, count, x);
  const bool second = map.transform == transform_complex_fourier || map.transform == transform_fourier_ratio ||
                      map.transform == transform_crosscorrelation;
  if (map.takes_y) {
    if (map.y_channel == map.x_channel)
      std::memcpy(y, x, sizeof(int16_t) * (size_t)count);
    else
      read_ring(map.y_channel, end, count, y);
  }
  if (second) {
    // The second input goes straight to floats; the y staging stays the
    // operation's.
    int16_t* s = reinterpret_cast<int16_t*>(job.workspace + workspace_float_line_offset);
    const int channel = map.second_channel >= 0 ? map.second_channel : map.x_channel;
    // w samples ending at the window's end: no look-ahead, no operation.
    read_ring(channel, end - look, w, s);
    vector_ops.vec_short_to_float(s, job.second_window, w);
  }
  context.x = x;
  context.y = y;
  operator_function op = mapping_operators[mapping];
  if (op)
    op(context, w, job.window);
  else
    vector_ops.vec_short_to_float(x, job.window, w);
}
