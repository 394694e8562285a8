#include "analysis/average.h"

#include <cmath>

average_bank average_banks[average_bank_count];
average_destination_record average_destination;
average_window_record average_window_state;

void init_accumulator(average_accumulator& acc, float* sum, float* restart_sum, float* best_drift) {
  acc.sum = sum;
  acc.restart_sum = restart_sum;
  acc.best_drift = best_drift;
}

void bump_accumulator_count(average_accumulator& acc) {
  if (acc.count < accumulator_count_limit) ++acc.count;
}

void read_accumulator(const average_accumulator& acc, int n, float scale, float* destination) {
  const int r = acc.rotation;
  if (!acc.sum || !destination || r < 0 || n - r < 0) return;
  // Bin k of the natural order sits at (k + r) mod n in the rotated sum.
  for (int k = 0; k < n - r; ++k) destination[k] = acc.sum[k + r] * scale;
  for (int k = n - r; k < n; ++k) destination[k] = acc.sum[k - (n - r)] * scale;
}

void average_invalidate_curve(int bank) {
  if (bank == -1) {
    for (auto& b : average_banks) b.curve_points = -1;
  } else if (bank >= 0 && bank < average_bank_count) {
    average_banks[bank].curve_points = -1;
  }
}

int db_to_row(float db, float g, float o) { return static_cast<int>(std::lrintf((g * db - o) / 136.0f)); }

void open_average_window(Widget, XtPointer, XtPointer) {}
void average_cancel_drag(int) {}
void average_draw_readout(Drawable) {}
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
int average_window_shown() { return average_window_state.placement.shown && average_window_state.shell != nullptr; }
