// The drift integrator as the engine sees it: its settings, the per-mapping
// beams and slice rings, the transform cache, the memory they take and the
// entry points that keep it consistent with the geometry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/average.h"
#include "analysis/drift_beam.h"
#include "core/window_placement.h"
#include "engine/transform_cache.h"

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

static_assert(transform_cache_mappings == drift_mapping_count);

// Every block of the integrator's memory comes from here: zeroed, and null
// when the size is above 2^31 - 1 bytes (not tried) or the allocator fails.
// Tests replace the allocator to make chosen steps fail.
// A replacement returns zeroed memory that drift_free (free) releases.
using drift_allocator_fn = void* (*)(std::size_t bytes);
extern drift_allocator_fn drift_allocator;  // null: calloc
void* drift_alloc(uint64_t bytes);
void drift_free(void* block);

// Path spacing for a search: rint(range x n / a) steps (at least 2) of
// range / steps - 0.0000001; one step of 1 per unit of range when n <= 0 or
// the step would exceed 1. Paths = steps + 1.
struct drift_steps {
  int steps = 0;
  float step = 1.0f;
  int paths() const { return steps + 1; }
};
drift_steps drift_step_count(float a, long long n, float range);

// The four allocation steps whose failure shows a dialog.
enum class drift_alloc_step : int { beam_ring, beam_paths, auto_paths, cache };
// Text of the "out of memory ERROR" dialog after its title.
void drift_out_of_memory_text(drift_alloc_step step, uint64_t bytes, long long count, char* out, int size);
// Byte counts of the steps as the dialogs and status texts report them.
uint64_t beam_ring_bytes(int slots, int bins);
uint64_t beam_path_bytes(int paths, int slots, int bins);
uint64_t auto_path_set_bytes(int paths, int bins);
uint64_t transform_cache_entry_bytes(int slices, int transform_size);

// Frees the auto-drift path set (completing a deferred search first).
void free_auto_drift();
// Per mapping: the cache entry (with free_cache or the cache off), the
// paths and the beam ring; with free_auto also the auto-drift path set.
void free_drift_buffers(int free_cache, int free_auto);
// What a reconfiguration throws away and shows besides the new geometry.
struct drift_reconfigure {
  bool set_beam_scale = false;  // the window's beam scale follows, not only its text
  bool free_cache = false;      // the transform cache entries go (stale ones go anyway)
  bool free_auto = false;       // the auto-drift path set goes (with auto drift, the averages too)
};
// The one entry of every change that affects the integrator's geometry.
void reconfigure_drift_integrator(drift_reconfigure r);
// Frees and reallocates for the geometry; 1, or -1 when an allocation failed.
int manage_drift_integrator_(int free_cache, int free_auto);
// Derived slide, path counts, rates; with preview only the path counts and
// the status texts. Returns preview.
int update_drift_parameters(int use_optimum_slide, int preview);
// Transform cache, coherent integration and auto drift off (and the beam
// width 0 with zero_width).
void drift_integrator_off(int zero_width);
// 1, or -1 after a failure (dialog shown, feature off).
int alloc_beam_slices(int width, int slices);
int alloc_transform_cache(int skip, uint64_t valid_bytes, uint64_t spectrum_bytes, int slices, int mapping);
// The slide the integrator derives from: min(slide, optimum slide).
int drift_optimum_slide();

// What the drift integrator window is to show again; the window's view
// takes the request (and clears it) when the views are refreshed. rate and
// beam: the texts, with *_scale also the scales; controls: the toggles and
// the sensitivity of the controls; status: the derived rates and sizes.
struct drift_view_request_record {
  int rate = 0, rate_scale = 0, beam = 0, beam_scale = 0, controls = 0, status = 0;
};
extern drift_view_request_record drift_view_request;
void request_drift_rate(int set_scale);
void request_drift_beam(int set_scale);
void request_drift_controls();
void request_drift_status();
void clamp_drift_rate(int show);
void set_max_drift_rate(float rate);

// Hand-offs of the average banks to the auto-drift search. Until that search
// exists they keep nothing: a deferred result is always complete and a
// paste search leaves the destination as reset.
// Paths of a mapping's beam (mapping >= 0, slots per path history) or, for
// -1, the auto-drift path set with its queue and cache; 1, or -1 on failure.
int alloc_drift_paths(int mapping, int slots);
// Sets the drift rate (Hz/s): with apply the beams follow it; show_scale
// also moves the window's scale.
void set_drift_rate(float rate, int apply, int show_scale);
