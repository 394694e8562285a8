// GoogleTest first: Xlib macros (None, Bool) break it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "analysis/drift_beam.h"
#include "analysis/shift_cache.h"
#include "dsp/vector_ops.h"

namespace {

const bool kernels_chosen = (vector_ops_init(), true);

struct cache_owner {
  shift_pattern_cache* cache = alloc_shift_cache();
  ~cache_owner() { free_shift_cache(cache); }
};

// A block of n random slices and a flag table with one row per path.
struct block_fixture {
  int n, bins, paths;
  std::vector<std::vector<float>> data;
  std::vector<const float*> slice;
  std::vector<int> slot_index;
  slice_ring ring;
  block_fixture(int n_, int bins_, int paths_, unsigned seed) : n(n_), bins(bins_), paths(paths_) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    data.assign(n, std::vector<float>(bins));
    for (auto& s : data)
      for (auto& x : s) x = u(rng);
    for (auto& s : data) slice.push_back(s.data());
    // Columns in the table deliberately not 0..n-1: the slots of a ring.
    for (int i = 0; i < n; ++i) slot_index.push_back((i + 3) % (n + 4));
    EXPECT_EQ(alloc_slice_ring(ring, 0, n + 4, 1, paths), 1);
  }
  ~block_fixture() { free_slice_ring(ring); }
  // Path p gets the pattern key in direction dir (+1 up, -1 down); slice 0
  // carries a shift too, which must not matter.
  void set_path(int p, int key, int dir) {
    int8_t* f = ring_flags(ring, p);
    f[slot_index[0]] = static_cast<int8_t>(dir);
    for (int i = 1; i < n; ++i) f[slot_index[i]] = static_cast<int8_t>((key >> (i - 1)) & 1 ? dir : 0);
  }
  // The shifted sum written out plainly, in the same add order.
  std::vector<float> naive(int key, int dir) const {
    std::vector<float> r(data[n - 1]);
    int c = 0;
    for (int i = n - 2; i >= 0; --i) {
      if ((key >> i) & 1) ++c;
      for (int k = 0; k < bins; ++k) {
        const int from = dir > 0 ? k - c : k + c;
        if (from >= 0 && from < bins) r[k] += data[i][from];
      }
    }
    return r;
  }
};

bool same_bits(const float* a, const std::vector<float>& b) {
  return std::memcmp(a, b.data(), b.size() * sizeof(float)) == 0;
}

}  // namespace

// Every key of short blocks and random keys of long ones, downward paths
// first (as the searches walk them), then upward after the purge; each sum
// twice (computed, then from the cache).
TEST(shift_pattern_cache, sums_equal_the_naive_shifted_sum) {
  cache_owner owner;
  ASSERT_NE(owner.cache, nullptr);
  struct row {
    int n, bins, keys;  // keys 0: all of them
    unsigned seed;
  } rows[] = {{1, 64, 0, 1}, {2, 64, 0, 2}, {3, 64, 0, 3}, {4, 100, 0, 4}, {5, 64, 0, 5},
              {6, 256, 0, 6}, {7, 64, 0, 7}, {8, 1024, 0, 8}, {10, 1000, 200, 9}, {12, 512, 200, 10},
              {13, 2048, 120, 11}};
  for (const row& r : rows) {
    const int key_count = 1 << (r.n - 1);
    std::mt19937 rng(r.seed);
    std::vector<int> keys;
    if (r.keys == 0) {
      for (int k = 0; k < key_count; ++k) keys.push_back(k);
    } else {
      keys.push_back(0);
      for (int i = 1; i < r.keys; ++i) keys.push_back(static_cast<int>(rng() % key_count));
    }
    const int per_dir = static_cast<int>(keys.size());
    block_fixture f(r.n, r.bins, 2 * per_dir, r.seed);
    for (int i = 0; i < per_dir; ++i) {
      f.set_path(i, keys[i], -1);
      f.set_path(per_dir + i, keys[i], +1);
    }
    reset_shift_cache(*owner.cache, r.n, r.bins);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) reset_shift_cache(*owner.cache, r.n, r.bins);
      for (int p = 0; p < 2 * per_dir; ++p) {
        const int dir = p < per_dir ? -1 : 1;
        const int key = keys[p % per_dir];
        const std::vector<float> want = f.naive(key, dir);
        for (int again = 0; again < 2; ++again) {
          const float* got = shift_pattern_sum(*owner.cache, r.n, f.ring, p, f.slot_index.data(), f.slice.data(), r.bins);
          ASSERT_TRUE(same_bits(got, want)) << "n " << r.n << " key " << key << " dir " << dir;
        }
      }
    }
  }
}

TEST(shift_pattern_cache, capacity_and_single_slice_blocks) {
  cache_owner owner;
  shift_pattern_cache& c = *owner.cache;
  struct row {
    int n, bins, capacity, key_count;
  } rows[] = {{1, 64, 512, 1}, {13, 64, 512, 4096}, {4, 1024, 512, 8}, {6, 2048, 256, 32}, {12, 32768, 16, 2048}};
  for (const row& r : rows) {
    reset_shift_cache(c, r.n, r.bins);
    EXPECT_EQ(c.capacity, r.capacity) << r.bins;
    EXPECT_EQ(c.key_count, r.key_count) << r.n;
  }
  block_fixture f(1, 64, 2, 20);
  f.set_path(0, 0, -1);
  f.set_path(1, 0, +1);
  reset_shift_cache(c, 1, 64);
  for (int p = 0; p < 2; ++p)
    EXPECT_TRUE(same_bits(shift_pattern_sum(c, 1, f.ring, p, f.slot_index.data(), f.slice.data(), 64), f.data[0]));
  // The record's real size: keys as 16-bit slot numbers, no pointers.
  EXPECT_EQ(shift_cache_bytes, sizeof(shift_pattern_cache));
  EXPECT_GE(shift_cache_bytes, static_cast<std::size_t>(shift_cache_pool_floats) * sizeof(float) +
                                   shift_cache_keys * sizeof(int16_t) + shift_cache_slots * sizeof(uint16_t));
}

// Key 0 survives the purge that the first upward pattern runs; the other
// downward sums go (an upward pattern of the same key must not find them).
TEST(shift_pattern_cache, key_zero_survives_the_direction_purge) {
  cache_owner owner;
  shift_pattern_cache& c = *owner.cache;
  block_fixture f(4, 128, 4, 30);
  f.set_path(0, 0, -1);
  f.set_path(1, 5, -1);
  f.set_path(2, 5, +1);
  f.set_path(3, 0, +1);
  reset_shift_cache(c, 4, 128);
  const float* zero = shift_pattern_sum(c, 4, f.ring, 0, f.slot_index.data(), f.slice.data(), 128);
  shift_pattern_sum(c, 4, f.ring, 1, f.slot_index.data(), f.slice.data(), 128);
  EXPECT_EQ(c.dirty, 0);
  const float* up = shift_pattern_sum(c, 4, f.ring, 2, f.slot_index.data(), f.slice.data(), 128);
  EXPECT_EQ(c.dirty, 1);
  EXPECT_TRUE(same_bits(up, f.naive(5, +1)));
  const float* zero_again = shift_pattern_sum(c, 4, f.ring, 3, f.slot_index.data(), f.slice.data(), 128);
  EXPECT_EQ(zero_again, zero);
  EXPECT_TRUE(same_bits(zero_again, f.naive(0, +1)));
}

// A full pool takes the slot after the last victim; the evicted pattern is
// computed again when asked for.
TEST(shift_pattern_cache, full_pool_evicts_round_robin) {
  cache_owner owner;
  shift_pattern_cache& c = *owner.cache;
  const int bins = 32768, n = 6;  // capacity 16, 32 keys
  block_fixture f(n, bins, 32, 40);
  for (int k = 0; k < 32; ++k) f.set_path(k, k, -1);
  reset_shift_cache(c, n, bins);
  ASSERT_EQ(c.capacity, 16);
  const float* first = nullptr;
  for (int k = 0; k < 16; ++k) {
    const float* s = shift_pattern_sum(c, n, f.ring, k, f.slot_index.data(), f.slice.data(), bins);
    if (k == 0) first = s;
  }
  EXPECT_EQ(c.last_victim, 15);
  const float* s16 = shift_pattern_sum(c, n, f.ring, 16, f.slot_index.data(), f.slice.data(), bins);
  EXPECT_EQ(s16, first);  // slot 0 reused
  EXPECT_EQ(c.last_victim, 0);
  EXPECT_TRUE(same_bits(s16, f.naive(16, -1)));
  const float* s0 = shift_pattern_sum(c, n, f.ring, 0, f.slot_index.data(), f.slice.data(), bins);
  EXPECT_EQ(c.last_victim, 1);
  EXPECT_EQ(s0, c.pool + bins);
  EXPECT_TRUE(same_bits(s0, f.naive(0, -1)));
  // Key 16 still cached in slot 0.
  EXPECT_EQ(shift_pattern_sum(c, n, f.ring, 16, f.slot_index.data(), f.slice.data(), bins), first);
}
