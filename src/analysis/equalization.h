// Equalization: a correction curve over frequency (a weighting, a noise
// slope or a custom curve measured from an average) turned into two per-bin
// tables: dB offsets in log2 power units that the line builders add to log
// spectra, and linear power gains that accumulators, pastes and measurements
// multiply in. No X here: the window's side is in equalization_window.h.
#pragma once

#include "core/window_placement.h"

inline constexpr int equalization_bins_max = 32768;
inline constexpr int equalization_curve_count = 10;

enum equalization_curve : int {
  equalization_flat = 0,
  equalization_custom = 1,
  equalization_a = 2,
  equalization_b = 3,
  equalization_c = 4,
  equalization_d = 5,  // only by option; computed as the C curve
  equalization_n = 6,
  equalization_x = 7,
  equalization_alpha = 8,
  equalization_pinking = 9
};

inline constexpr const char* equalization_curve_names[equalization_curve_count] = {
    "flat",        "custom",  "A weighting", "B weighting",   "C weighting",
    "D weighting", "N-curve", "X-curve",     "1 / f ^ alpha", "pinking"};

// The level adjustment steps: 0, -10, ..., -140 dB.
inline constexpr int equalization_level_min = -140;
// The vertical scale of the curve picture: 152 pixels for 136 dB.
inline constexpr float equalization_pixels_per_db = 1.117647f;
inline constexpr int equalization_curve_columns = 512;
inline constexpr int equalization_curve_height = 152;

struct equalization_state_record {
  window_placement placement;
  int curve_type = equalization_flat;  // index into equalization_curve_names
  float custom_rate = -1.0f;  // rate of a custom curve refused for its rate; -1 none
  float alpha = 1.0f;         // exponent of 1 / f ^ alpha
  int level = 0;              // level adjustment in dB, 0 .. -140 in steps of 10
  int custom_stale = 1;       // the stored custom curve must be read before use
  int auto_collect = 0;       // Auto Collect runs (read by the engine)
  int collect_bank = 0;       // the average destination before Auto Collect
  float max_correction = 0.0f;
  float gain_max = 0.0f;      // 2^F - 1, F the full-scale level
  float curve_db[equalization_bins_max] = {};         // correction per bin, dB
  float custom_curve_db[equalization_bins_max] = {};  // the stored custom correction
  // Null until first built; then the two arrays below. The engine reads them
  // only while the curve is not flat.
  float* equalization_gain_table = nullptr;  // per-bin linear power gain
  float* equalization_db_table = nullptr;    // per-bin gain in log2 power units
};
extern equalization_state_record equalization_state;
// The settings code's name for the same record (placement, type, alpha,
// level and the auto-collect flag).
using equalization_window_record = equalization_state_record;
inline equalization_state_record& equalization_window = equalization_state;

// Changes the curve type with no line in flight (the tables follow with
// compute_equalization).
void set_equalization_curve_type(int type);

// Curve value in dB at frequency f (Hz, not negative) before the correction
// step, floored: the weightings and the N-, X-, pinking and 1/f^alpha curves.
// Flat and custom give 0.
float equalization_curve_value(int type, float f, float alpha);

// What a recomputed curve also does.
struct equalization_update {
  bool store_custom = false;    // the curve just read or grabbed becomes the stored custom curve
  bool update_window = false;   // the displays follow
  bool redraw_spectro = false;  // ... and the spectrogram is recomputed
};
// Recomputes the curve and its tables for the current type.
void compute_equalization(equalization_update u);
// Recomputes when a curve other than flat is selected.
void refresh_equalization();
// A spectrum of n dB values becomes the correction: largest value minus
// each, values at or below -136 (or not finite) counting as -135.
void set_custom_equalization(const float* values, int bins);
void select_custom_equalization();
// A custom curve becomes flat and stale (its bins no longer match).
void suspend_custom_equalization();
// The same with the curve file's path (null: none).
void load_custom_equalization_file(const char* path);
void remember_custom_rate(float rate);
// After a file load: a custom curve refused for its rate comes back when
// the new rate matches it within 1 Hz.
void restore_custom_curve_for_rate();
// Adds the dB table to entries first..end-1 of a log2 power line, each
// result lowered to `ceiling` (the full-scale level) when above it. Nothing
// without a table.
void equalize_db_clamped(float* line, int first, int end, float ceiling);
// -custom_curve_db (custom set) or -curve_db per bin; returns the bin count,
// or -1 for a stale stored curve.
int equalization_text_values(float* values, int custom);
// Builds both tables from n curve values with the level; the maximum
// correction. full_scale is F (log2 units), scale the dB display scale s.
float build_equalization_tables(const float* curve, int n, int level);
float build_equalization_tables_with(const float* curve, int n, int level, float full_scale,
                                     float scale, float* db_table, float* gain_table, float* gain_max);
// The 512 rows of the curve picture: each column the largest correction of
// its bins (more than 512 bins) or its bin repeated (fewer), at 1.117647
// pixels per dB, clamped to -32768..32767.
void equalization_curve_rows(const float* curve, int bins, int* rows);

// The equalization window is to show the model again: its controls and,
// with draw, the curve. The window's view takes the request.
struct equalization_view_request_record {
  int update = 0, draw = 0;
};
extern equalization_view_request_record equalization_view_request;
void request_equalization_view(int draw);

// Checks of the options: 1 when the value can be used, else 0.
bool equalization_alpha_valid(int hundredths);
bool equalization_level_valid(int level);
