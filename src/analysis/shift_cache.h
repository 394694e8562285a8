// Block sums of a few consecutive slices shifted by a path's drift pattern.
// Within a block each drift path moves at most one bin per slice, always in
// its own direction, so its block sum depends only on which slices shift:
// every path with the same pattern shares one sum.
#pragma once

#include <cstddef>
#include <cstdint>

struct slice_ring;

inline constexpr int shift_cache_max_slices = 13;
inline constexpr int shift_cache_keys = 4096;     // 2^(13 - 1) patterns
inline constexpr int shift_cache_slots = 512;     // owner table
inline constexpr int shift_cache_pool_floats = 524288;
inline constexpr int16_t shift_cache_no_slot = -1;
inline constexpr uint16_t shift_cache_free = 0xffff;

struct shift_pattern_cache {
  int dirty = 0;        // purged for upward shifts in this block
  int uses = 0;         // lookups in this block
  int key_count = 0;    // 2^(n - 1)
  int bins = 0;         // floats per block sum
  int capacity = 0;     // block sums the pool holds: min(524288 / bins, 512)
  int used = 0;         // pool slots handed out since the block began
  int last_victim = 0;  // round-robin position, kept across blocks
  int pool_offset = 0;  // floats handed out
  // Slot numbers rather than pointers: the record's size does not depend on
  // the pointer width, and a slot always fits 16 bits (512 slots).
  int16_t keys[shift_cache_keys];
  uint16_t owners[shift_cache_slots];
  float pool[shift_cache_pool_floats];
};

// The bytes one cache takes (what the memory texts report).
inline constexpr std::size_t shift_cache_bytes = sizeof(shift_pattern_cache);

// A zeroed cache on the heap with every slot free; null when out of memory.
shift_pattern_cache* alloc_shift_cache();
void free_shift_cache(shift_pattern_cache* cache);

// Start of a block of n slices (1..13) of bins floats (1..32768).
void reset_shift_cache(shift_pattern_cache& cache, int n, int bins);
// The block sum of the path whose flags stand in the ring's flag table at
// row path, columns slot_index[0..n-1]; slice[n - 1] is the newest slice.
// The sum is in the frame of the newest slice, bins pushed past either edge
// dropped. Valid until the cache is reset or the slot is evicted.
const float* shift_pattern_sum(shift_pattern_cache& cache, int n, const slice_ring& ring, int path,
                               const int* slot_index, const float* const* slice, int bins);
// Drops every cached pattern but key 0 (no shift, the same either way).
void invalidate_shift_cache(shift_pattern_cache& cache);
