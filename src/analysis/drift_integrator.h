// The drift integrator as the engine sees it: its settings, the per-mapping
// beams and slice rings, the transform cache and the entry points that keep
// it consistent. Integration is not built yet: the beam is never on (beam
// width 0), so the resets and reconfigurations have nothing to do.
#pragma once

#include <cstdint>

#include "analysis/average.h"
#include "core/window_placement.h"

inline constexpr int drift_mapping_count = 9;

struct slice_ring {
  float* slots = nullptr;
  uint8_t* shift_flags = nullptr;
  int slot_count = 0;
  int newest = 0;
  int filled = 0;
};

struct drift_settings_record {
  window_placement placement;
  int beam_width = 0;           // slices; above 1 the beam is on
  float readout_scale = 1.0f;   // 1 / beam width, 1 below a width of 2
  float drift_rate = 0.0f;      // Hz per second
  int increment = 1000;
  int optimum_overlap = 1;
  float limiter = 1.0f;
  int paste_algorithm = 0;
  int auto_drift_quality = 1;
  int coherent_integration = 0;
  int auto_drift = 0;
  int anti_alias_zoom = 0;
  int auto_average_paste = 0;
  int transform_cache_on = 0;
  int drift_slide = 0;
  float drift_slide_inverse = 0.0f;
  int samples_gathered = 0;
  int beam_path_count = 0;
  int overlap_setting = 0;      // read by compute_window_widths
  int no_drift = 1;             // |drift| < 1e-5 Hz/s
  float drift_bins_per_slice = 0.0f;  // signed drift per slice of the fixed-drift sum
};
extern drift_settings_record drift_settings;

struct drift_beam {
  average_accumulator accumulator;
  slice_ring ring;
};
extern drift_beam drift_beams[drift_mapping_count];
// The auto-drift path set's slice ring.
extern slice_ring auto_drift_ring;

struct transform_cache_record {
  int on = 0;
  int slice_count = 0;
  int floats_per_slice = 0;
  uint8_t* valid[drift_mapping_count] = {};    // slice_count + 1 bytes
  float* spectra[drift_mapping_count] = {};
};
extern transform_cache_record transform_cache;

// Forgets a ring's buffers without freeing them.
void clear_slice_ring(slice_ring& ring);
// Frees a ring's slot and shift-flag buffers and clears both pointers.
void free_slice_ring(slice_ring& ring);

void reset_beam(int reset_accumulator, int full);
void set_drift_origin(float slice);
void reset_deferred_drift();
void free_auto_drift();
void free_drift_buffers(int all, int keep_cache);
void reconfigure_drift_integrator(int reset, int reallocate, int redraw);
void update_drift_parameters(int flag, int status);
void antialias_zoom_slices(int apply);

// Hand-offs of the average banks to the auto-drift search. Until that search
// exists they keep nothing: a deferred result is always complete and a
// paste search leaves the destination as reset.
void queue_deferred_slice(const float* spectrum, int n, const float* gain);
int deferred_drift_complete();
void paste_drift_search(const float* rows, int bins, int row_count, average_accumulator& acc);
void alloc_drift_paths(int paths, int bins);
void init_drift_paths(int paths);
void flush_deferred_drift(int wait);
// Sets the drift rate (Hz/s); until the integrator exists only the setting.
void set_drift_rate(float rate, int turn_off_auto, int redraw);
