// The drift integrator as the engine sees it: its settings, the per-mapping
// beams and slice rings, the transform cache and the entry points that keep
// it consistent. Integration is not built yet: the beam is never on (beam
// width 0), so the resets and reconfigurations have nothing to do.
#pragma once

#include <cstdint>

#include "analysis/average.h"
#include "analysis/deferred_drift.h"
#include "analysis/drift_beam.h"
#include "core/window_placement.h"

struct drift_settings_record {
  window_placement placement;
  int beam_width = 0;            // slices in the beam; 0 or 1 = beam off
  int max_beam_slices = 2;       // slices that fit in the sample rings
  float inverse_width = 1.0f;    // 1 / beam_width, 1 below 2 slices
  int drift_slide_size = 0;      // samples per slice: min(slide, optimum slide)
  float inverse_slide = 0.0f;    // 1 / drift_slide_size
  int no_drift = 1;              // |drift_rate| within 0.00001 Hz/s (rate then exactly 0)
  float drift_rate = 0.0f;       // Hz/s
  float drift_per_slice = 0.0f;  // bins per slice
  float max_drift_rate = 0.0f;   // Hz/s, from the limiter
  int increment = 1000;          // arrow step in 0.00001 Hz/s
  // Slices after which a fixed drift has moved through every bin.
  uint32_t slices_per_rotation = 0xfffe0000u;
  float limiter = 1.0f;          // largest drift searched, bins per slice (1 .. 1000 as x1000)
  int optimum_overlap = 1;       // 0 off, 4, 3, 2, 1, -2, -3, -4
  int coherent_integration = 0;
  int paste_algorithm = 0;       // index into paste_algorithm_names
  int auto_drift_quality = 1;    // 1 .. 10
  int auto_average_paste = 0;    // paste the average again when the rate changes
  int antialias_zoom = 0;        // beam width follows the spectrogram zoom
  int auto_drift = 0;
  int beam_path_count = 0;       // paths of each mapping's auto-drift beam
  float beam_path_step = 1.0f;   // their spacing, bins per slice
  int auto_path_count = 0;       // paths of the auto-drift path set
  float auto_path_step = 1.0f;
  // The auto-drift path set: one sum-only accumulator per path, their sums
  // in one block, and the queue shared by all mappings.
  average_accumulator* auto_paths = nullptr;
  float* auto_path_memory = nullptr;
  slice_ring auto_drift_queue;
};
extern drift_settings_record drift_settings;

struct transform_cache_record {
  int transform_cache_on = 0;  // the cache is wanted
  int cache_slices = 0;        // slices of the loaded file
  int floats_per_slice = 0;    // transform_size
  // Per mapping (followers of a redundancy master use the master's entry).
  uint8_t* valid[drift_mapping_count] = {};    // cache_slices + 1 slot states
  float* spectra[drift_mapping_count] = {};    // cache_slices x floats_per_slice
};
extern transform_cache_record transform_cache;

void free_auto_drift();
void free_drift_buffers(int all, int keep_cache);
void reconfigure_drift_integrator(int reset, int reallocate, int redraw);
void update_drift_parameters(int flag, int status);
void antialias_zoom_slices(int apply);

// Hand-offs of the average banks to the auto-drift search. Until that search
// exists they keep nothing: a deferred result is always complete and a
// paste search leaves the destination as reset.
void paste_drift_search(const float* rows, int bins, int row_count, average_accumulator& acc);
void alloc_drift_paths(int paths, int bins);
// Sets the drift rate (Hz/s); until the integrator exists only the setting.
void set_drift_rate(float rate, int turn_off_auto, int redraw);
