/*
 * Caches one summed spectrum per shift pattern of a block of slices. reset_shift_cache starts each
 * block; shift_pattern_sum turns a path's flags into a key and returns that key's sum, building it
 * in a slot from take_slot when absent. keys maps pattern to slot and owners maps slot back to
 * pattern; owners outlive resets, so each use checks that both still agree.
 */
#include "analysis/shift_cache.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <new>

#include "analysis/drift_beam.h"
#include "dsp/vector_ops.h"

shift_pattern_cache* alloc_shift_cache() {
  void* p = std::calloc(1, sizeof(shift_pattern_cache));
  if (!p) return nullptr;
  auto* cache = new (p) shift_pattern_cache;
  // Zeroes from calloc would read as slot 0 and key 0, so both tables get their empty markers.
  std::fill(std::begin(cache->keys), std::end(cache->keys), shift_cache_no_slot);
  std::fill(std::begin(cache->owners), std::end(cache->owners), shift_cache_free);
  return cache;
}

void free_shift_cache(shift_pattern_cache* cache) { std::free(cache); }

void reset_shift_cache(shift_pattern_cache& cache, int n, int bins) {
  n = std::clamp(n, 1, shift_cache_max_slices);
  bins = std::clamp(bins, 1, accumulator_entries);
  cache.dirty = 0;
  cache.uses = 0;
  // One bit per slice after the first: n = 13 gives 4096 keys, the whole table.
  cache.key_count = 1 << (n - 1);
  cache.bins = bins;
  // bins = 2048 gives 256 sums; bins = 512 gives 1024, cut to the 512-entry owner table.
  cache.capacity = std::min(shift_cache_pool_floats / bins, shift_cache_slots);
  cache.used = 0;
  cache.pool_offset = 0;
  if (cache.last_victim >= cache.capacity) cache.last_victim = 0;
  std::fill(cache.keys, cache.keys + cache.key_count, shift_cache_no_slot);
}

void invalidate_shift_cache(shift_pattern_cache& cache) {
  int last_zero = -1;
  for (int s = 0; s < shift_cache_slots; ++s) {
    const uint16_t owner = cache.owners[s];
    if (owner == shift_cache_free) continue;
    if (owner == 0 && cache.keys[0] == s) {
      last_zero = s;
      continue;
    }
    // Only a key that still points here loses its sum; a stale owner from an
    // earlier block must not drop the same key's current slot.
    if (owner < shift_cache_keys && cache.keys[owner] == s) cache.keys[owner] = shift_cache_no_slot;
    cache.owners[s] = shift_cache_free;
  }
  // When key 0's sum survives, eviction resumes just after its slot, making it the last to go;
  // otherwise the pool restarts at slot 0.
  if (last_zero >= 0) {
    cache.last_victim = last_zero;
  } else {
    cache.used = 0;
    cache.pool_offset = 0;
  }
  cache.dirty = 1;
}

namespace {

int take_slot(shift_pattern_cache& cache, int key) {
  int slot;
  if (cache.used < cache.capacity) {
    slot = cache.used++;
    cache.pool_offset += cache.bins;
  } else {
    // Pool full: the slot after the last one taken is reused, wrapping at capacity.
    slot = cache.last_victim + 1 >= cache.capacity ? 0 : cache.last_victim + 1;
    const uint16_t owner = cache.owners[slot];
    if (owner != shift_cache_free && owner < shift_cache_keys && cache.keys[owner] == slot)
      cache.keys[owner] = shift_cache_no_slot;
  }
  cache.last_victim = slot;
  cache.owners[slot] = static_cast<uint16_t>(key);
  cache.keys[key] = static_cast<int16_t>(slot);
  return slot;
}

}  // namespace

const float* shift_pattern_sum(shift_pattern_cache& cache, int n, const slice_ring& ring, int path,
                               const int* slot_index, const float* const* slice, int bins) {
  const int8_t* flags = ring_flags(ring, path);
  int key = 0;
  bool upward = false;
  // Bit i - 1 is set when slice i shifts; n = 4 with flags 0, 1, 0 for slices 1..3 gives key 2.
  for (int i = 1; i < n; ++i) {
    const int f = flags[slot_index[i]];
    if (f != 0) key |= 1 << (i - 1);
    if (f > 0) upward = true;
  }
  // The key carries no direction, so the first upward pattern of a block purges every sum but key
  // 0's; dirty keeps this to once a block.
  if (upward && !cache.dirty) invalidate_shift_cache(cache);
  ++cache.uses;
  if (cache.keys[key] != shift_cache_no_slot) return cache.pool + static_cast<long>(cache.keys[key]) * cache.bins;
  const int slot = take_slot(cache, key);
  float* result = cache.pool + static_cast<long>(slot) * cache.bins;
  const vector_op_table& v = vector_ops;
  v.vec_copy_floats(slice[n - 1], result, bins);
  int c = 0;
  // c counts the shifts between slice i and the newest; upward moves bin j to j + c, otherwise bin
  // j + c lands on j. With n = 3 and slice 1 shifted, slice 1 is added straight and slice 0 one
  // bin over.
  for (int i = n - 2; i >= 0; --i) {
    if (flags[slot_index[i + 1]] != 0) ++c;
    if (c >= bins) continue;  // shifted wholly past the edge
    if (c == 0)
      v.vec_add_floats(result, slice[i], bins);
    else if (upward)
      v.vec_add_floats(result + c, slice[i], bins - c);
    else
      v.vec_add_floats(result, slice[i] + c, bins - c);
  }
  return result;
}
