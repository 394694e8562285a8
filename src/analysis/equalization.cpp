/*
 * Turns the selected correction curve into the two per-bin tables the engine reads.
 * compute_equalization drains the pipeline, then fills curve_db with zeros, the stored custom
 * curve, or a formula curve normalized by set_custom_equalization. build_equalization_tables then
 * turns curve_db plus the level into the file-local dB and gain arrays that equalization_state
 * points at. Type changes go through set_equalization_curve_type before the recompute. quiet
 * suppresses display work while a curve file is read.
 */
#include "analysis/equalization.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/average.h"
#include "analysis/spectrum_file.h"
#include "core/rates.h"
#include "core/views.h"
#include "engine/engine_hooks.h"
#include "engine/geometry.h"
#include "engine/line_requests.h"
#include "engine/pipeline.h"
#include "engine/window_functions.h"

equalization_state_record equalization_state;

namespace {

// Backing storage for the state record's table pointers; only the first current_bins() entries are
// written on each build.
float gain_table[equalization_bins_max];
float db_table[equalization_bins_max];

// Set while a curve is read without a display to refresh (start-up).
bool quiet = false;

// Squares of the corner frequencies, in single precision as the weighting
// standard's constants are usually given.
constexpr float corner_low = 424.36f;           // 20.6 Hz
constexpr float corner_a1 = 11599.29f;          // 107.7 Hz
constexpr float corner_a2 = 544496.4375f;       // 737.9 Hz
constexpr float corner_b = 25122.25f;           // 158.5 Hz
constexpr float corner_high = 1.4884e8f;        // 12200 Hz

// A negative bin count becomes 0, so every loop over the curve arrays does nothing; a count above
// the arrays is cut to their size.
int current_bins() { return std::clamp(geometry.transform_bins, 0, equalization_bins_max); }

// With the negated test, NaN also takes the floor, since NaN >= floor is false. For example, A
// weighting at f = 0 gives log10(0) = -inf, which becomes -50.
float floored(double v, float floor) {
  if (!(v >= floor)) return floor;  // NaN and -inf too
  return static_cast<float>(v);
}

}  // namespace

// Returning early when the type is unchanged avoids draining the pipeline for nothing; otherwise
// the drain comes before the write, so no line in flight sees the type change.
void set_equalization_curve_type(int type) {
  if (type == equalization_state.curve_type) return;
  // The workers read the type with every line.
  drain_pipeline();
  equalization_state.curve_type = type;
}

// The formula types are computed in double from f². The piecewise N- and X-curves meet at their
// joins: N gives -7 at 40 Hz and -10 at 5000 Hz from both sides. X gives -3 at 4000 Hz and
// -3·log2(5) at 10000 Hz.
float equalization_curve_value(int type, float f, float alpha) {
  const double f2 = static_cast<double>(f) * f;
  const double lo = f2 + corner_low, hi = f2 + corner_high;
  switch (type) {
    case equalization_a:
      return floored(20.0 * std::log10(corner_high * f2 * f2 /
                                       (lo * std::sqrt(f2 + corner_a1) * std::sqrt(f2 + corner_a2) * hi)) +
                         2.0,
                     -50.0f);
    case equalization_b:
      return floored(20.0 * std::log10(corner_high * f2 * f / (lo * std::sqrt(f2 + corner_b) * hi)) + 0.17,
                     -50.0f);
    case equalization_c:
    case equalization_d:
      return floored(20.0 * std::log10(corner_high * f2 / (lo * hi)) + 0.06, -50.0f);
    case equalization_n:
      if (f < 100.0f) return floored(-7.0 * std::log(f / 100.0) / std::log(0.4), -50.0f);
      if (f <= 1600.0f) return 0.0f;
      if (f < 5000.0f) return floored(-10.0 * std::log(f / 1600.0) / std::log(3.125), -50.0f);
      return floored(-8.0 * std::log(f / 5000.0) / std::log(1.6) - 10.0, -50.0f);
    case equalization_x:
      if (f <= 2000.0f) return 0.0f;
      if (f < 10000.0f) return floored(-3.0 * std::log2(f / 2000.0), -50.0f);
      return floored(-3.0 * std::log2(5.0) - 6.0 * std::log2(f / 10000.0), -50.0f);
    case equalization_alpha:
      if (f <= 1.0f) return 0.0f;
      // The -135 floor stays above set_custom_equalization's -136 cut, so deep alpha values are
      // kept as they are rather than replaced.
      return floored(-static_cast<double>(alpha) * std::log2(f), -135.0f);
    case equalization_pinking:
      if (f <= 1.0f) return 0.0f;
      return floored(-3.0 * std::log2(f), -50.0f);
    default:
      return 0.0f;
  }
}

// Values are normalized against the largest usable value, so every result is zero or more. For
// example, {-10, -40} gives m = -10 and corrections {0, 30}. A curve can be normalized in place,
// because m is found before any entry is written. Results are capped at 1e30.
void set_custom_equalization(const float* values, int bins) {
  if (values == nullptr || bins <= 0) return;
  const int n = std::min(bins, equalization_bins_max);
  auto usable = [](float v) { return std::isfinite(v) && v > -136.0f ? v : -135.0f; };
  float m = usable(values[0]);
  for (int i = 1; i < n; ++i) m = std::max(m, usable(values[i]));
  // The differences in double, so a huge spread cannot overflow to inf.
  for (int i = 0; i < n; ++i) {
    const double d = static_cast<double>(m) - usable(values[i]);
    equalization_state.curve_db[i] = static_cast<float>(std::min(d, 1.0e30));
  }
}

// Here u converts dB to table units, and gain_max is 2^F - 1. A zero correction gives t = gain_max
// and so a gain of exactly 1. Entries of 136 or more, and NaN, become gain 1 and dB 0. With scale
// ≤ 0, u is 0, so every gain is 1. An empty or null curve leaves both tables untouched and returns
// the level.
float build_equalization_tables_with(const float* curve, int n, int level, float full_scale, float scale,
                                     float* db_out, float* gain_out, float* gain_max_out) {
  const double u = scale > 0.0f ? 1.0 / (136.0 * scale) : 0.0;
  const double gain_max = std::exp2(static_cast<double>(full_scale)) - 1.0;
  if (gain_max_out) *gain_max_out = static_cast<float>(gain_max);
  if (n <= 0 || curve == nullptr) return static_cast<float>(level);
  double largest = static_cast<double>(level) + curve[0];
  for (int i = 0; i < n; ++i) {
    const double v = curve[i];
    if (!(v < 136.0)) {
      gain_out[i] = 1.0f;
      db_out[i] = 0.0f;
      continue;
    }
    const double g = v + level;
    largest = std::max(largest, g);
    db_out[i] = static_cast<float>(g * u);
    const double t = std::exp2(full_scale - g * u) - 1.0;
    gain_out[i] = t > 0.0 ? static_cast<float>(gain_max / t) : 1.0f;
  }
  return static_cast<float>(largest);
}

// Binds the calibration values and the file-local arrays. After this, the state record's pointers
// are no longer null.
float build_equalization_tables(const float* curve, int n, int level) {
  equalization_state_record& s = equalization_state;
  const float m = build_equalization_tables_with(curve, n, level, db_calibration.full_scale_level,
                                                 db_calibration.calibration_scale, db_table, gain_table,
                                                 &s.gain_max);
  s.equalization_db_table = db_table;
  s.equalization_gain_table = gain_table;
  return m;
}

// The flat type zeroes the curve and skips the table build, since the engine reads the tables only
// while the curve is not flat. An out-of-range type falls back to flat first.
void compute_equalization(equalization_update u) {
  equalization_state_record& s = equalization_state;
  const int n = current_bins();
  // Workers read the type and the tables of each line.
  drain_pipeline();
  if (s.curve_type < 0 || s.curve_type >= equalization_curve_count) set_equalization_curve_type(equalization_flat);
  switch (s.curve_type) {
    case equalization_flat:
      std::fill_n(s.curve_db, n, 0.0f);
      s.max_correction = 0.0f;
      break;
    case equalization_custom:
      // The just-read or grabbed curve in curve_db becomes the stored custom curve.
      if (u.store_custom) {
        std::copy_n(s.curve_db, n, s.custom_curve_db);
      } else {
        // A stale stored curve is zeroed over the full array, so a custom curve of mismatched bins
        // is never applied.
        if (s.custom_stale) {
          std::fill_n(s.custom_curve_db, equalization_bins_max, 0.0f);
          s.custom_stale = 0;
        }
        std::copy_n(s.custom_curve_db, n, s.curve_db);
      }
      break;
    default:
      for (int i = 0; i < n; ++i) {
        // fabs lets bins below zero, shifted by base_frequency, take the curve value at their
        // magnitude.
        const double hz = std::fabs(i * hz_per_bin + base_frequency);
        s.curve_db[i] = equalization_curve_value(s.curve_type, static_cast<float>(hz), s.alpha);
      }
      // Normalization in place: formula curves become corrections measured from their highest
      // point.
      set_custom_equalization(s.curve_db, n);
      break;
  }
  if (s.curve_type != equalization_flat) s.max_correction = build_equalization_tables(s.curve_db, n, s.level);
  request_equalization_view(u.update_window ? 1 : 0);
  // The display is refreshed only when asked, and never during a quiet file read; the view request
  // above is always made.
  if (!u.update_window || quiet) return;
  engine_hooks.force_display_refresh();
  average_invalidate_curve(-1);
  if (average_window_shown()) request_average_update({});
  if (u.redraw_spectro) redraw_spectrogram({.reset_lines = true});
}

equalization_view_request_record equalization_view_request;

void request_equalization_view(int draw) {
  equalization_view_request.update = 1;
  // draw is OR-ed in, so a pending draw request survives until the view takes it.
  equalization_view_request.draw |= draw;
  mark_changed(view_state::equalization);
}

void refresh_equalization() {
  if (equalization_state.curve_type != equalization_flat) compute_equalization({.update_window = true});
}

void select_custom_equalization() {
  set_equalization_curve_type(equalization_custom);
  equalization_state.custom_stale = 0;
  compute_equalization({.store_custom = true, .update_window = true, .redraw_spectro = true});
}

// A formula curve is only recomputed, for the current bin count; a custom curve is turned flat and
// marked stale.
void suspend_custom_equalization() {
  equalization_state_record& s = equalization_state;
  if (s.curve_type == equalization_flat) return;
  if (s.curve_type == equalization_custom) {
    set_equalization_curve_type(equalization_flat);
    s.custom_stale = 1;
  }
  compute_equalization({.update_window = true});
}

void remember_custom_rate(float rate) {
  if (equalization_state.curve_type == equalization_custom) equalization_state.custom_rate = rate;
}

// A failed read or a null path falls back to flat. For formula types, store_custom has no effect
// and the curve is only recomputed.
void load_custom_equalization_file(const char* path) {
  equalization_state_record& s = equalization_state;
  if (s.curve_type == equalization_custom) {
    quiet = true;
    // The reader makes an accepted curve the custom one and selects it.
    const int ok = path != nullptr && load_spectrum_file(path, equalization_curve_bank, 0, 1) == 1;
    quiet = false;
    if (!ok) set_equalization_curve_type(equalization_flat);
  }
  if (s.curve_type != equalization_flat) compute_equalization({.store_custom = true});
}

// The rate is cleared before the test, so a mismatch drops it for good. The negated test also
// rejects NaN; a stored 44100 with a new rate of 44100.5 differs by 0.5 and is restored.
void restore_custom_curve_for_rate() {
  equalization_state_record& s = equalization_state;
  if (s.custom_rate == -1.0f) return;
  const float rate = s.custom_rate;
  s.custom_rate = -1.0f;
  if (!(std::fabs(static_cast<float>(spectrum_rate) - rate) <= 1.0f)) return;
  set_equalization_curve_type(equalization_custom);
  engine_hooks.load_custom_equalization();
  request_equalization_view(1);
}

// Does nothing when no table has been built yet, when first is negative, or when end ≤ first. end
// is capped at the array size.
void equalize_db_clamped(float* line, int first, int end, float ceiling) {
  const float* table = equalization_state.equalization_db_table;
  if (!line || !table || first < 0) return;
  end = std::min(end, equalization_bins_max);
  for (int i = first; i < end; ++i) {
    const float v = line[i] + table[i];
    line[i] = v > ceiling ? ceiling : v;
  }
}

int equalization_text_values(float* values, int custom) {
  if (values == nullptr) return -1;
  // A stale stored curve is no curve: nothing to write over a kept file.
  if (custom && equalization_state.custom_stale) return -1;
  const int n = current_bins();
  const float* curve = custom ? equalization_state.custom_curve_db : equalization_state.curve_db;
  // Negating the correction gives the spectrum relative to its top again: {0, 30} is written as
  // {0, -30}.
  for (int i = 0; i < n; ++i) values[i] = -curve[i];
  return n;
}

void equalization_curve_rows(const float* curve, int bins, int* rows) {
  constexpr int columns = equalization_curve_columns;
  auto row = [](float v) {
    const double y = std::rint(static_cast<double>(v) * equalization_pixels_per_db);
    if (!(y >= -32768.0)) return y > 0.0 ? 32767 : -32768;  // NaN counts as the top
    return static_cast<int>(std::min(y, 32767.0));
  };
  if (curve == nullptr || bins <= 0) {
    std::fill_n(rows, columns, 0);
    return;
  }
  bins = std::min(bins, equalization_bins_max);
  // With bins ≤ 512, each bin is spread over several columns; 256 bins fill two columns each.
  if (bins <= columns) {
    for (int x = 0; x < columns; ++x) rows[x] = row(curve[static_cast<long>(x) * bins / columns]);
    return;
  }
  // With more bins, each column shows the largest correction of its k bins; 2048 bins give k = 4.
  const int k = bins / columns;
  for (int x = 0; x < columns; ++x) {
    float m = curve[x * k];
    for (int j = 1; j < k; ++j) m = std::max(m, curve[x * k + j]);
    rows[x] = row(m);
  }
}

// The value 0..1000 covers alpha from 0 to 10.00.
bool equalization_alpha_valid(int hundredths) { return hundredths >= 0 && hundredths <= 1000; }

bool equalization_level_valid(int level) {
  // For negative levels C++'s % gives a negative remainder, so -25 % 10 = -5 is rejected, while
  // -30 passes.
  return level <= 0 && level >= equalization_level_min && level % 10 == 0;
}
