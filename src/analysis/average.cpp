#include "analysis/average.h"

#include <algorithm>
#include <cmath>

#include "engine/window_functions.h"

#include "analysis/equalization.h"

average_bank average_banks[average_bank_count];
average_destination_record average_destination;
average_window_record average_window_state;

void init_accumulator(average_accumulator& acc, float* sum, float* second_sum, float* best_drift) {
  acc.sum = sum;
  acc.second_sum = second_sum;
  acc.best_drift = best_drift;
  acc.rotation_history = nullptr;
}

void bump_accumulator_count(average_accumulator& acc) {
  if (acc.count < accumulator_count_limit) ++acc.count;
}

void accumulate_slice(const float* spectrum, int n, average_accumulator& acc, int equalize, float weight) {
  if (!spectrum || !acc.sum || n <= 0) return;
  const bool blend = average_destination.decay && !average_destination.paste;
  if (acc.no_drift) {
    if (blend) {
      for (int i = 0; i < n; ++i) acc.sum[i] = (1.0f - weight) * acc.sum[i] + weight * spectrum[i];
    } else {
      for (int i = 0; i < n; ++i) acc.sum[i] += spectrum[i];
      bump_accumulator_count(acc);
    }
    return;
  }
  if (acc.auto_drift) {
    acc.deferred_weight = weight;
    return;
  }
  if (acc.rotation < 0 || acc.rotation >= n) return;  // no valid origin: nothing to add to
  // Drift step: at most one bin per slice; the bin that rotates in starts empty.
  float h = acc.drift_bins_per_slice + acc.fraction;
  if (acc.drift_bins_per_slice > 0.0f) {
    if (h > 0.5f) {
      h -= 1.0f;
      acc.rotation = acc.rotation == 0 ? n - 1 : acc.rotation - 1;
      acc.sum[acc.rotation] = 0.0f;
    }
  } else if (h < -0.5f) {
    acc.sum[acc.rotation] = 0.0f;
    acc.rotation = acc.rotation + 1 == n ? 0 : acc.rotation + 1;
    h += 1.0f;
  }
  acc.fraction = h;
  const float* gain = equalize ? equalization_state.equalization_gain_table : nullptr;
  // Bin i goes to physical (rotation + i) mod n: two contiguous runs.
  const int r = acc.rotation;
  auto add_run = [&](int from_bin, int to_physical, int length) {
    float* dst = acc.sum + to_physical;
    const float* src = spectrum + from_bin;
    for (int k = 0; k < length; ++k) {
      const float v = gain ? src[k] * gain[from_bin + k] : src[k];
      dst[k] = blend ? (1.0f - weight) * dst[k] + weight * v : dst[k] + v;
    }
  };
  add_run(0, r, n - r);
  add_run(n - r, 0, r);
  if (!blend) bump_accumulator_count(acc);
}

void read_accumulator(const average_accumulator& acc, int n, float scale, float* destination) {
  const int r = acc.rotation;
  if (!acc.sum || !destination || r < 0 || n - r < 0) return;
  // Bin k of the natural order sits at (k + r) mod n in the rotated sum.
  for (int k = 0; k < n - r; ++k) destination[k] = acc.sum[k + r] * scale;
  for (int k = n - r; k < n; ++k) destination[k] = acc.sum[k - (n - r)] * scale;
}

void read_accumulator_deferred(const average_accumulator& acc, int n, float scale, float* destination, int) {
  read_accumulator(acc, n, scale, destination);
}

void accumulate_slice_window(const float*, int, int, average_accumulator&, int, int) {}
void accumulate_slice_window_nodrift(const float*, int, int, average_accumulator&, int) {}

void average_invalidate_curve(int bank) {
  if (bank == -1) {
    for (auto& b : average_banks) b.curve_points = -1;
  } else if (bank >= 0 && bank < average_bank_count) {
    average_banks[bank].curve_points = -1;
  }
}

int db_to_row(float db, float g, float o) { return static_cast<int>(std::lrintf((g * db - o) / 136.0f)); }

int psd_to_row(float p, float g, float o) {
  const float row = (level_calibration.p0 - p - o) * g * level_calibration.p3;
  return static_cast<int>(std::lrintf(std::clamp(row, -1e9f, 1e9f)));
}

void average_cancel_drag(int) {}
void average_erase_cursor() {}
void average_erase_harmonic_bars(int) { average_window_state.harmonic_bars_shown = 0; }
void average_mark_equalized(int) {}
void average_new_data() {}
void average_refresh_scales() {}
void average_set_cursor(int, int, int) {}
void average_set_harmonic_bars(float, int, int, int) {}
void average_size_changed(int, int) {}
void average_sync_channel(int, int, int) {}
void average_tick() {}
void average_timer_transforms() {}
void update_average_buttons() {}
void update_average_title() {}
int update_average_window(int, int, int, int, int) { return 0; }
