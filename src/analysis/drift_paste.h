// Paste algorithms: when the average window pastes a selection with auto
// drift on, every slice of the selection is searched along straight drift
// paths at once, and the destination keeps per bin the largest path sum and
// the rate that gave it.
#pragma once

#include <cstdint>

#include "analysis/average.h"

inline constexpr int paste_algorithm_count = 4;
inline constexpr const char* paste_algorithm_names[paste_algorithm_count] = {"folding", "double stuff",
                                                                             "running sum", "O(n^2)"};
enum : int { paste_folding = 0, paste_double_stuff = 1, paste_running_sum = 2, paste_brute_force = 3 };

// 2 / 2^quality: the path spacing the quality asks for.
float paste_quality_step(int quality);
// Every float of row written k times in a row into dest (n x k floats).
void replicate_bins(const float* row, int n, int k, float* dest);
// Smallest k >= 1 with 2^k >= n; 0 for n <= 0.
int ceil_log2(long long n);
// The "out of memory ERROR" dialog of a halted paste.
void paste_out_of_memory(uint64_t bytes);
// Text of that dialog after its title (for tests).
void paste_out_of_memory_text(uint64_t bytes, char* out, int size);

struct paste_search_params {
  int algorithm = paste_folding;
  int quality = 1;
  float limiter = 1.0f;
  float max_drift_rate = 0.0f;  // Hz/s at the limiter
  // -1 when slice 0 is the latest: a rate found in slice order is then
  // recorded with the opposite sign, so positive always means rising.
  float rate_sign = 1.0f;
  int progress = 0;  // drive the progress bar, honouring Stop
};

// The selected search over S slices of B bins (S x B floats, slice 0
// first). target has been reset; afterwards sum is the per-bin maximum,
// best_drift (when present) the rate in Hz/s, count S and equalized 1.
// Returns 1 when done, 0 when stopped (target holds the best so far), -1
// when out of memory (target left reset; the dialog has been shown), 2 when
// there were fewer than 2 slices (a single slice is stored with drift 0).
int paste_search(const float* slices, int B, int S, average_accumulator& target, const paste_search_params& p);
// The average window's entry: paste_search with the drift settings and the
// progress bar.
void paste_drift_search(const float* slices, int B, int S, average_accumulator& target);

// Beam width from the spectrogram's time zoom (anti-alias on zoom): returns
// whether it is above 1; with apply a changed width is reconfigured and
// redrawn.
int antialias_zoom_slices(int apply);
