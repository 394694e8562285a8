// The average window and its twelve banks as the engine and the display see
// them: the accumulator type the line builders feed, the bank records, the
// window's settings and the entry points that keep it in step. The window
// itself is not built yet: it never opens, so the refresh calls do nothing.
// The window's widgets, GCs and drawing are in average_window.h.
#pragma once

#include <cstdint>

#include "core/window_placement.h"

inline constexpr uint32_t accumulator_count_limit = 0xfffe0000u;
inline constexpr int accumulator_entries = 32768;

// A running sum of power spectra that can follow a linear frequency drift.
struct average_accumulator {
  uint8_t equalized = 0;   // the sums already carry the equalization gains
  uint8_t auto_drift = 0;  // slices go to the deferred drift search
  uint8_t no_drift = 1;    // plain sum, no rotation
  float drift_hz_per_s = 0.0f;
  float drift_bins_per_slice = 0.0f;  // signed
  float deferred_weight = 0.0f;
  float fraction = 0.0f;   // fractional bin offset of the drift, within [-0.5, 0.5]
  int rotation = 0;        // physical index of bin 0 in sum; -1 while rebuilt
  float* sum = nullptr;    // one float per bin
  uint32_t count = 0;      // slices, saturating at accumulator_count_limit
  float* best_drift = nullptr;
  int* rotation_history = nullptr;
  float* second_sum = nullptr;
  int restart_countdown = 0;
};

// Binds an accumulator to its arrays (null: none); no rotation history.
void init_accumulator(average_accumulator& acc, float* sum, float* second_sum, float* best_drift);
// count + 1, saturating at accumulator_count_limit.
void bump_accumulator_count(average_accumulator& acc);
// Adds one spectrum of n bins. Plain sum: added (or, with the average
// window's decay on and no paste running, blended with weight, count kept).
// Fixed drift: the sum's origin follows the drift by at most one bin per
// slice, the freed bin cleared; with equalize each bin is first multiplied by
// its equalization gain. Auto drift: only the weight is kept (the deferred
// search does not exist yet).
void accumulate_slice(const float* spectrum, int n, average_accumulator& acc, int equalize, float weight);
// Writes the n sums in natural bin order (undoing the rotation) times scale;
// nothing when the rotation index or n minus it is negative.
void read_accumulator(const average_accumulator& acc, int n, float scale, float* destination);
// As read_accumulator; an auto-drift accumulator's paths would be brought up
// to date first (no paths exist yet).
void read_accumulator_deferred(const average_accumulator& acc, int n, float scale, float* destination,
                               int mapping);
// Sliding-window adds of bins first..end-1 into a mapping's beam. The beam
// is never on in this build (beam width below 2), so nothing is added.
void accumulate_slice_window(const float* spectrum, int first, int end, average_accumulator& acc, int mapping,
                             int equalize);
void accumulate_slice_window_nodrift(const float* values, int first, int end, average_accumulator& acc,
                                     int mapping);

inline constexpr int average_bank_count = 12;
struct average_bank {
  int curve_points = -1;   // cached curve point count, -1 stale
  average_accumulator accumulator;
};
extern average_bank average_banks[average_bank_count];

struct average_destination_record {
  int bank = 0;              // 0..11
  int collect_channel = -1;  // input mapping being collected, -1 none
  int paste = 0;
  int decay = 0;
  float decay_weight = 0.0f;
};
extern average_destination_record average_destination;

struct average_window_record {
  window_placement placement{0, -1, -1, -1, 65536, 410};
  int zoom[4] = {-1, -1, -1, -1};  // W, H, X, Y
  int save_raw = 0, save_psd = 0, auto_save = 0, auto_clear = 0, decay = 0;
  int timer = 0, last_bank = 11, duration = 60;
  int overlap_slide = 0;
  int harmonic_bars_shown = 0;
  int readout_refresh = 0;
  int first_visible_bin = 0;
  int plot_height = 0;
  float db_zoom = 1.0f;
  float scroll_value = 0.0f;
  float psd_offset = 0.0f;
};
extern average_window_record average_window_state;

// Marks one bank's curve stale, or every bank's with -1.
void average_invalidate_curve(int bank);
// The row of dB decibels below full scale on a 136 dB plot of g rows
// scrolled by o: nearest((g x dB - o) / 136) in single precision.
int db_to_row(float db, float g, float o);
// The row of PSD value p on a plot of g rows scrolled by o:
// nearest((PSD top - p - o) x g x PSD scale) with the level calibration's
// PSD top (p0) and scale (p3).
int psd_to_row(float p, float g, float o);

void average_cancel_drag(int redraw);
void average_erase_cursor();
void average_erase_harmonic_bars(int redraw);
void average_mark_equalized(int flag);
void average_new_data();
void average_refresh_scales();
void average_set_cursor(int bin, int level_row, int with_readout);
void average_set_harmonic_bars(float bins, int level, int with_readout, int with_bars);
void average_size_changed(int bins, int flag);
void average_sync_channel(int force, int clear, int auto_drift);
void average_tick();
void average_timer_transforms();
void update_average_buttons();
void update_average_title();
int update_average_window(int layout, int pixmap, int title, int frequency_axis, int level_axis);
int average_window_shown();
