// The job pipeline: worker threads that compute transforms in submission
// order. Only its start and its drain exist yet; every job runs inline.
#pragma once

inline constexpr int max_dsp_threads = 32;
inline constexpr int max_pipeline_size = 64;

extern int dsp_thread_count;   // "-threads"; 0 runs every job on the main thread
extern int dsp_pipeline_size;  // "-pipeline"; 1 when there are no workers

// Sets up the queues and starts the workers; called once from main.
void start_dsp_threads();
// Returns when every submitted job has run and has been finalized.
void drain_pipeline();
// Number of worker threads running (0 while every job runs inline).
int dsp_threads_running();
