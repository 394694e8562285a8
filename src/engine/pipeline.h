// The job pipeline: every spectrum is a job. The main thread fills a job slot
// (fetch, operation), submits it; a worker (or the main thread itself when
// there are no workers) runs the transform, the line builder and the point
// batching; the main thread finalizes the job when it takes the slot again
// or drains. Running state of a mapping advances in submission order through
// ticket locks drawn at submission.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "dsp/ticket_lock.h"
#include "engine/operations.h"

inline constexpr int max_dsp_threads = 32;
inline constexpr int max_pipeline_size = 64;
inline constexpr int pipeline_mapping_count = 9;

// Workspace of one slot, and where its areas start (bytes).
inline constexpr int job_workspace_bytes = 1212416;
inline constexpr int workspace_window_offset = 0;
inline constexpr int workspace_second_window_offset = 256 * 1024;
inline constexpr int workspace_output_offset = 512 * 1024;
inline constexpr int workspace_third_offset = 768 * 1024;
inline constexpr int workspace_float_line_offset = 1024 * 1024;
inline constexpr int workspace_color_line_offset = 1179648;
inline constexpr int worker_stack_bytes = 4194304;

// Row ops of a drawn line.
inline constexpr int row_op_history_and_window = 1;
inline constexpr int row_op_history_only = 2;
inline constexpr int row_op_staging = 3;

struct pipeline_job {
  int accumulate = 0;
  int full_spectrum = 0;
  int beam = 0;
  int measure = 0;
  int draw = 0;
  int do_transform = 0;
  int publish = 0;
  ticket_lock* publish_lock = nullptr;
  unsigned publish_ticket = 0;
  ticket_lock* phase_lock = nullptr;
  unsigned phase_ticket = 0;
  ticket_lock* averaging_lock = nullptr;
  unsigned averaging_ticket = 0;
  long long measure_sequence = -1;  // the line's place in its mapping's measurement order
  int measure_in_order = 0;          // may keep the line in the measurement work buffer
  int finalize_pending = 0;
  int mapping = 0;
  int transform = 0;
  int space = 0;
  int line_length = 0;
  int start_column = 0;
  int history_row = -1;
  int display_row = -1;
  int row_op = 0;
  int line_slot = -1;
  float blend_factor = 0;
  float* window = nullptr;
  float* second_window = nullptr;
  float* transform_output = nullptr;
  float* third_buffer = nullptr;
  float* float_line = nullptr;
  float* spectrum_target = nullptr;
  uint8_t* color_line = nullptr;
  unsigned char* workspace = nullptr;
  // The transform cache's state byte of the slice this job stores, or null:
  // set to transform_cache_ready (release) once the spectrum is stored.
  uint8_t* cache_state = nullptr;
  // Jobs of a line batch: the worker fetches the samples ending at position
  // with its own copy of the operation's context.
  int position = 0;
  int fetch_pending = 0;
  operator_context* context = nullptr;
  // "group delay" in a line batch: the phases of the batch's previous line
  // (null outside batches), and the step of the batch's first line, whose
  // difference waits for the batch before it.
  float* phase_carry = nullptr;
  int phase_step = 0;
};

// Steps of a batch's first "group delay" line.
inline constexpr int phase_step_whole = 0;
inline constexpr int phase_step_values = 1;  // phases only; the rest later
inline constexpr int phase_step_finish = 2;  // difference in turn, then the rest

// Per input mapping: the three ticket locks and the point-batch mutex.
struct mapping_lock_set {
  ticket_lock publish;
  ticket_lock averaging;
  ticket_lock phase;
  std::mutex batches;
};

extern pipeline_job job_slots[max_pipeline_size];
extern mapping_lock_set mapping_locks[pipeline_mapping_count];
extern std::mutex average_mutex;

extern int dsp_thread_count;   // "-threads"; 0 runs every job on the main thread
extern int dsp_pipeline_size;  // "-pipeline"; 1 when there are no workers

// Transforms computed since start (workers add; the stats window reads).
extern std::atomic<unsigned long long> transform_counter;

// The display side of a job goes through engine_hooks (engine/engine_hooks.h).

// Sets up queues, locks, workspaces and the workers; once from main. Safe to
// call again: later calls change nothing.
void start_dsp_threads();
// Number of worker threads running (0 while every job runs inline).
int dsp_threads_running();

// Draws the job's tickets and queues the slot for the workers (main thread).
void submit_job(pipeline_job& job, int slot, int averaging);
// Runs the job's stages: transform, publish, line, batch, count.
void run_job(pipeline_job& job);
// The stages up to the line (transform, publish, line), without the points.
void run_job_stages(pipeline_job& job);
// Main thread completion; does nothing for a job already finalized.
void finalize_job(pipeline_job& job);
// Waits until every submitted job has run and finalizes all of them.
void drain_pipeline();

// Browse lines that go only into the history are gathered into batches of
// this many lines (0: none), each run by one worker, fetch included.
int line_batch_lines();
// Queues the lines gathered so far (main thread); drain_pipeline does it.
void submit_pending_lines();
// A browse line for both its history row and a window row may go in a batch
// too: drain_pipeline draws the points of such lines and then copies their
// rows to the window. The rows still waiting for that (main thread).
int batched_rows_waiting();
// Main thread: draws the lines handed over so far and copies the window
// rows of the batches that are done; the others keep waiting.
void blit_finished_rows();

// Takes a slot for a job on the main thread (free queue, or slot 0 inline)
// and finalizes its previous job; with workers this blocks while every slot
// is in flight.
int take_job_slot();
// The job's own areas in its slot's workspace (windows, output, third
// buffer, float line, colour line); clears flags, locks and pointers.
void reset_job_areas(pipeline_job& job);

// One line: one job per active mapping for the samples ending at position.
// With draw: display_row -1 draws into the history row only; history_row -1
// draws into a staging row. Nothing is submitted when no mapping is active.
void get_line_(int position, int integrate_request, int draw, int history_row, int display_row);
// One job for one mapping, full spectrum, no drawing; output null means the
// slot's float line.
void submit_mapping_at(int position, int mapping, int average, float* output);
// One job per active mapping without drawing.
void submit_all_mappings_at(int position, int full_spectrum, int measure, int spectrum);

// "group delay" takes each line against the phases of the line submitted
// before it. The position of that line (as given to get_line_ or
// feed_line_phases), line_phases_zero after the phases were zeroed, or
// line_phases_unknown.
inline constexpr int line_phases_unknown = -0x7fffffff - 1;
inline constexpr int line_phases_zero = -0x7fffffff;
int line_phases_position();
// Whether an active mapping shows "group delay".
bool group_delay_runs();
// The line at position computed for its phases alone: nothing is drawn,
// averaged, measured or fed to a beam.
void feed_line_phases(int position);
// Drains and zeroes every mapping's phases.
void zero_line_phases();
// The phases held no longer belong to a known line (a new geometry).
void forget_line_phases();

// Drains and zeroes a mapping's running state (-1: every enabled mapping):
// second input, trace, spectrum, previous phase and sample window areas,
// point batches and Hilbert state; with peak and -1 also the held peaks.
void reset_mapping_buffers(int mapping, int peak);
// The display step after new live lines, when an update is due: drain,
// draw the batches and scroll them in, refresh the open analysis windows,
// then end the update.
void update_display_after_lines();

// Transform cache. A slice's state byte is 0 (empty), transform_cache_claimed
// (a job will store it) or transform_cache_ready (stored; release/acquire).
inline constexpr uint8_t transform_cache_claimed = 1;
inline constexpr uint8_t transform_cache_ready = 2;
void clear_transform_cache(int mapping);
// With the cache on, clears it for every mapping that reads one of these
// input channels (samples decoded into them after their transforms were kept).
void clear_transform_cache_of_channels(int first_channel, int count);
int transform_cache_needs(int mapping, int slice);
float* transform_cache_slot(int mapping, int slice);
// Slice of a ring position (folded into the ring, scaled, clamped).
int transform_cache_slice_of(int position);

// Fetch of a job's samples: the x channel (and y or second input) into the
// window through the mapping's operation. Replaceable for tests.
extern void (*fetch_job_samples)(pipeline_job& job, int mapping, int position);
void fetch_job_samples_from_rings(pipeline_job& job, int mapping, int position);

// Allocates the workspaces of slots 1 and up (null: aligned_alloc); tests
// replace it to exercise the failure path.
extern void* (*job_workspace_allocator)(std::size_t bytes);
