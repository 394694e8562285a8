// The transform cache's memory: each mapping's spectra of a loaded file by
// slice, sized and freed by the drift integrator, read and stored by the
// pipeline's jobs (engine/pipeline.h).
#pragma once

#include <cstdint>

inline constexpr int transform_cache_mappings = 9;
struct transform_cache_record {
  int transform_cache_on = 0;  // the cache is wanted
  int cache_slices = 0;        // slices of the loaded file
  int floats_per_slice = 0;    // transform_size
  // Per mapping (followers of a redundancy master use the master's entry).
  uint8_t* valid[transform_cache_mappings] = {};    // cache_slices + 1 slot states
  float* spectra[transform_cache_mappings] = {};    // cache_slices x floats_per_slice
};
extern transform_cache_record transform_cache;
