// Equalization as the engine sees it: the curve tables the line builders
// apply and the window's settings. Only the flat curve exists until the
// equalization window is built: the tables stay empty and curve type 0.
#pragma once

#include "core/window_placement.h"

struct equalization_state_record {
  int curve_type = 0;                      // 0 flat = off
  float* equalization_gain_table = nullptr;  // per-bin linear power gain
  float* equalization_db_table = nullptr;    // per-bin gain in log2 power units
};
extern equalization_state_record equalization_state;

struct equalization_window_record {
  window_placement placement;
  int curve_type = 0;
  float alpha = 0.0f;
  int level = 0;
  int save_custom = 0;
  int auto_collect = 0;
};
extern equalization_window_record equalization_window;

// Adds the dB table to entries first..end-1 of a log2 power line, each
// result lowered to `ceiling` (the full-scale level) when above it. Nothing
// without a table.
void equalize_db_clamped(float* line, int first, int end, float ceiling);
void load_custom_equalization();
void refresh_equalization();
void stop_auto_collect();
void update_grab_average_sensitivity();

// The custom curve as text-file values and back. Until the equalization
// curves exist there is no curve to write (-1) and a read curve is kept
// nowhere.
int equalization_text_values(float* values, int arg);
void set_custom_equalization(const float* values, int bins);
void select_custom_equalization();
void remember_custom_rate(float rate);
