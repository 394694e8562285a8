#include "analysis/equalization.h"

equalization_state_record equalization_state;
equalization_window_record equalization_window;

void equalize_db_clamped(float* line, int first, int end, float ceiling) {
  const float* table = equalization_state.equalization_db_table;
  if (!line || !table || first < 0) return;
  for (int i = first; i < end; ++i) {
    const float v = line[i] + table[i];
    line[i] = v > ceiling ? ceiling : v;
  }
}

// The custom curve comes with the equalization window: until then the flat
// curve stays selected.
void load_custom_equalization() {
  if (equalization_window.curve_type != 0) equalization_state.curve_type = 0;
}

void refresh_equalization() {}
void stop_auto_collect() { equalization_window.auto_collect = 0; }
void update_grab_average_sensitivity() {}

int equalization_text_values(float*, int) { return -1; }
void set_custom_equalization(const float*, int) {}
void select_custom_equalization() {}
void remember_custom_rate(float) {}
